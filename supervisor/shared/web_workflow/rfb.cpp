// The display stream's RFB session: handshake, client messages, keys and the building of updates.
#include <string.h>

#include "supervisor/shared/web_workflow/rfb.h"

namespace {

// Client message type bytes as RFB numbers them; message_length gives each one's fixed part.
constexpr uint8_t MSG_SET_PIXEL_FORMAT = 0;
constexpr uint8_t MSG_SET_ENCODINGS = 2;
constexpr uint8_t MSG_UPDATE_REQUEST = 3;
constexpr uint8_t MSG_KEY_EVENT = 4;
constexpr uint8_t MSG_POINTER_EVENT = 5;
constexpr uint8_t MSG_CUT_TEXT = 6;

// The two Control keysyms only set control_down and yield no byte.
constexpr uint32_t KEY_CONTROL_L = 0xFFE3;
constexpr uint32_t KEY_CONTROL_R = 0xFFE4;

// Queued before any input, and its first 8 bytes are the pattern the client's version line must
// match.
const char SERVER_VERSION[] = "RFB 003.008\n";
const char SERVER_NAME[] = "Native simulator - native_sim";
const char SECURITY_REASON[] = "Unsupported security type";

// The first RFB_OUT_RESERVED bytes of the work block stay free so the stream can put a transport
// header right before the queued data.
uint8_t *out_base(rfb_session_t *s) {
    return s->work + RFB_OUT_RESERVED;
}

uint32_t *block_of(rfb_session_t *s) {
    return reinterpret_cast<uint32_t *>(s->work + RFB_BLOCK_OFFSET);
}

// Queues bytes; a queue that would overflow is a fault of the engine's own accounting, and the
// session is dropped rather than the work block overrun.
bool queue(rfb_session_t *s, const void *data, size_t len) {
    // On overflow nothing is copied; callers that ignore the result still stop, because failed is
    // set.
    if (s->out_len + len > RFB_OUT_MAX) {
        s->failed = true;
        return false;
    }
    memcpy(out_base(s) + s->out_len, data, len);
    s->out_len += uint32_t(len);
    return true;
}

void put16(uint8_t *p, uint32_t v) {
    // Big-endian, the order of every RFB field: put16(p, 0x1234) stores 0x12, then 0x34.
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void put32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint16_t get16(const uint8_t *p) {
    return uint16_t(p[0] << 8 | p[1]);
}

uint32_t get32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void queue32(rfb_session_t *s, uint32_t v) {
    uint8_t b[4];
    put32(b, v);
    queue(s, b, 4);
}

// Each input step goes through here: it names the next state, how many bytes complete its unit,
// and restarts the input buffer.
void expect(rfb_session_t *s, rfb_state_t state, uint8_t needed) {
    s->state = state;
    s->input_len = 0;
    s->input_needed = needed;
}

void set_format(rfb_session_t *s, const rfb_pixel_format_t *pf) {
    s->pf = *pf;
    // Derives channel_bits and pixel_bytes, which every later pixel conversion uses.
    rfb_pixel_format_prepare(pf, s->channel_bits, &s->pixel_bytes);
}

void write_pixel_format(uint8_t *p, const rfb_pixel_format_t *pf) {
    p[0] = pf->bits_per_pixel;
    p[1] = pf->depth;
    p[2] = pf->big_endian;
    p[3] = pf->true_colour;
    put16(p + 4, pf->max[0]);
    put16(p + 6, pf->max[1]);
    put16(p + 8, pf->max[2]);
    p[10] = pf->shift[0];
    p[11] = pf->shift[1];
    p[12] = pf->shift[2];
    p[13] = p[14] = p[15] = 0;
}

void server_init(rfb_session_t *s) {
    s->host->check_display(s);
    // RGB565 panels are offered 16 bits per pixel, 5-6-5 at shifts 11, 5 and 0; all others get 32
    // bits with 8-bit channels at 16, 8 and 0.
    bool rgb565 = s->format == RFB_FORMAT_RGB565LE || s->format == RFB_FORMAT_RGB565BE;
    rfb_pixel_format_t pf = rgb565 ? rfb_pixel_format_t{16, 16, 0, 1, {31, 63, 31}, {11, 5, 0}}
                                   : rfb_pixel_format_t{32, 24, 0, 1, {255, 255, 255}, {16, 8, 0}};
    uint8_t msg[24];
    // ServerInit is 24 bytes: width and height, the 16-byte pixel format, then the 4-byte name
    // length, with the name after it. A zero dimension is sent as 1.
    put16(msg, s->width == 0 ? 1 : s->width);
    put16(msg + 2, s->height == 0 ? 1 : s->height);
    write_pixel_format(msg + 4, &pf);
    put32(msg + 20, sizeof(SERVER_NAME) - 1);
    queue(s, msg, sizeof(msg));
    queue(s, SERVER_NAME, sizeof(SERVER_NAME) - 1);
    set_format(s, &pf);
    // The size the viewer was told; rfb_session_build compares it with the display to detect a
    // resize.
    s->client_width = s->width;
    s->client_height = s->height;
    rfb_session_mark_all(s);
    expect(s, RFB_STATE_MESSAGE, 1);
}

void version(rfb_session_t *s) {
    const uint8_t *in = s->input;
    // "RFB 003.008\n" gives minor 8, "RFB 003.889\n" is capped to 8, and "RFB 003.005\n" falls
    // back to 3.
    if (memcmp(in, SERVER_VERSION, 8) != 0 || in[9] < '0' || in[9] > '9' || in[10] < '0' || in[10] > '9') {
        s->failed = true;
        return;
    }
    int minor = (in[9] - '0') * 10 + (in[10] - '0');
    if (minor >= 7) {
        s->minor_version = minor >= 8 ? 8 : 7;
        // 3.7 and 3.8 get a list holding one type, 1 (None); 3.3 is told the type directly as a
        // 32-bit 1 and goes straight to ClientInit with no security result.
        const uint8_t types[] = {1, 1};
        queue(s, types, sizeof(types));
        expect(s, RFB_STATE_SECURITY, 1);
    } else {
        s->minor_version = 3;
        queue32(s, 1);
        expect(s, RFB_STATE_CLIENT_INIT, 1);
    }
}

void security(rfb_session_t *s) {
    // Only type 1 is accepted; 3.8 is sent a result of 0, 3.7 nothing.
    if (s->input[0] == 1) {
        if (s->minor_version == 8) {
            queue32(s, 0);
        }
        expect(s, RFB_STATE_CLIENT_INIT, 1);
        return;
    }
    // A refused type gets a failed result, with a reason under 3.8; CLOSING lets the queued bytes
    // go out before the stream drops the viewer.
    queue32(s, 1);
    if (s->minor_version == 8) {
        queue32(s, sizeof(SECURITY_REASON) - 1);
        queue(s, SECURITY_REASON, sizeof(SECURITY_REASON) - 1);
    }
    s->state = RFB_STATE_CLOSING;
}

void key_event(rfb_session_t *s) {
    if (!s->keys_allowed) {
        return;
    }
    // A KeyEvent is type, down flag, two padding bytes and a 32-bit keysym; other keys act on
    // press only.
    bool down = s->input[1] != 0;
    uint32_t keysym = get32(s->input + 4);
    if (keysym == KEY_CONTROL_L || keysym == KEY_CONTROL_R) {
        s->control_down = down;
        return;
    }
    if (!down) {
        return;
    }
    uint8_t bytes[4];
    size_t n = rfb_key_bytes(keysym, s->control_down, bytes);
    for (size_t i = 0; i < n; i++) {
        s->host->key_byte(s, bytes[i]);
    }
}

// The total length of a client message from its type; 0 for a type the server does not know.
uint8_t message_length(uint8_t type) {
    // Lengths include the type byte; for SetEncodings and CutText they cover only the fixed
    // header, whose count says what follows.
    switch (type) {
        case MSG_SET_PIXEL_FORMAT:
            return 20;
        case MSG_SET_ENCODINGS:
            return 4;
        case MSG_UPDATE_REQUEST:
            return 10;
        case MSG_KEY_EVENT:
            return 8;
        case MSG_POINTER_EVENT:
            return 6;
        case MSG_CUT_TEXT:
            return 8;
        default:
            return 0;
    }
}

void message(rfb_session_t *s) {
    const uint8_t *in = s->input;
    switch (in[0]) {
        case MSG_SET_PIXEL_FORMAT: {
            // The format follows the type and three padding bytes; it is only stored here and
            // applied by rfb_session_build between updates, so one update never mixes formats.
            const uint8_t *p = in + 4;
            s->next_pf = rfb_pixel_format_t{p[0],
                                            p[1],
                                            uint8_t(p[2] != 0),
                                            uint8_t(p[3] != 0),
                                            {get16(p + 4), get16(p + 6), get16(p + 8)},
                                            {p[10], p[11], p[12]}};
            s->next_pf_set = true;
            break;
        }
        case MSG_SET_ENCODINGS:
            // A new list replaces the old one; its count is then read one 4-byte entry at a time.
            s->use_hextile = false;
            s->raw_listed = false;
            s->desktop_size = false;
            s->to_read = get16(in + 2);
            if (s->to_read > 0) {
                expect(s, RFB_STATE_ENCODINGS, 4);
                return;
            }
            break;
        case MSG_UPDATE_REQUEST:
            // Flag 0 (non-incremental) repaints everything; the requested region is not used, and
            // the update covers all dirty blocks.
            if (in[1] == 0) {
                rfb_session_mark_all(s);
            }
            s->update_requested = true;
            break;
        case MSG_KEY_EVENT:
            key_event(s);
            break;
        case MSG_CUT_TEXT:
            // Clipboard text is counted down in the skip state, never stored, so its 32-bit length
            // may be large.
            s->to_read = get32(in + 4);
            if (s->to_read > 0) {
                expect(s, RFB_STATE_SKIP, 1);
                return;
            }
            break;
        default: // pointer events do nothing here
            break;
    }
    expect(s, RFB_STATE_MESSAGE, 1);
}

void encoding(rfb_session_t *s) {
    int32_t e = int32_t(get32(s->input));
    // Hextile is chosen only when listed before raw: [HEXTILE, RAW] picks it, [RAW, HEXTILE] stays
    // raw.
    if (e == RFB_ENCODING_RAW) {
        s->raw_listed = true;
    } else if (e == RFB_ENCODING_HEXTILE) {
        s->use_hextile = s->use_hextile || !s->raw_listed;
    } else if (e == RFB_ENCODING_DESKTOP_SIZE) {
        s->desktop_size = true;
    }
    if (--s->to_read == 0) {
        expect(s, RFB_STATE_MESSAGE, 1);
    } else {
        s->input_len = 0;
    }
}

// Queues the next pending block as one rectangle.
void send_rectangle(rfb_session_t *s) {
    // Rows before next_block_row are already empty; within the found row the lowest set bit is
    // taken.
    uint16_t row = s->next_block_row;
    while (row < RFB_BLOCK_ROWS && s->pending[row] == 0) {
        row++;
    }
    if (row == RFB_BLOCK_ROWS) {
        // Cannot happen while the count is right; end the update rather than loop.
        s->rects_left = 0;
        return;
    }
    s->next_block_row = row;
    uint16_t bits = s->pending[row];
    uint16_t column = 0;
    while ((bits & (1u << column)) == 0) {
        column++;
    }
    s->pending[row] = uint16_t(bits & ~(1u << column));
    s->rects_left--;

    uint16_t x = uint16_t(column * RFB_BLOCK_WIDTH);
    uint16_t y = uint16_t(row * RFB_BLOCK_HEIGHT);
    // Edge blocks are clipped to what remains of the display past x and y.
    uint16_t w = uint16_t(s->width - x < RFB_BLOCK_WIDTH ? s->width - x : RFB_BLOCK_WIDTH);
    uint16_t h = uint16_t(s->height - y < RFB_BLOCK_HEIGHT ? s->height - y : RFB_BLOCK_HEIGHT);
    uint32_t *block = block_of(s);
    s->host->read_pixels(s, x, y, w, h, block);
    uint32_t count = uint32_t(w) * h;
    for (uint32_t i = 0; i < count; i++) {
        block[i] = rfb_pixel_value(&s->pf, s->channel_bits, block[i]);
    }

    // The 12-byte header and data go straight into the output, not through queue:
    // rfb_session_build calls here only with RFB_RECT_WORST bytes free.
    uint8_t *head = out_base(s) + s->out_len;
    put16(head, x);
    put16(head + 2, y);
    put16(head + 4, w);
    put16(head + 6, h);
    put32(head + 8, uint32_t(s->use_hextile ? RFB_ENCODING_HEXTILE : RFB_ENCODING_RAW));
    uint8_t *data = head + 12;
    size_t len;
    if (s->use_hextile) {
        len = rfb_encode_hextile(block, w, h, s->pixel_bytes, s->pf.big_endian, data);
    } else {
        for (uint32_t i = 0; i < count; i++) {
            rfb_put_pixel(data + i * s->pixel_bytes, block[i], s->pixel_bytes, s->pf.big_endian);
        }
        len = size_t(count) * s->pixel_bytes;
    }
    s->out_len += uint32_t(12 + len);
}

} // namespace

void rfb_session_start(rfb_session_t *s, uint8_t *work, const rfb_host_t *host, void *host_data, bool keys_allowed) {
    *s = rfb_session_t{};
    s->work = work;
    s->host = host;
    s->host_data = host_data;
    s->keys_allowed = keys_allowed;
    s->format = RFB_FORMAT_NONE;
    // The server speaks first; the client's 12-byte version line is awaited next.
    queue(s, SERVER_VERSION, sizeof(SERVER_VERSION) - 1);
    expect(s, RFB_STATE_VERSION, 12);
}

void rfb_session_feed(rfb_session_t *s, uint8_t byte) {
    if (s->failed || s->state == RFB_STATE_CLOSING) {
        return;
    }
    if (s->state == RFB_STATE_SKIP) {
        if (--s->to_read == 0) {
            expect(s, RFB_STATE_MESSAGE, 1);
        }
        return;
    }
    s->input[s->input_len++] = byte;
    // The type byte sets the message length; an unknown type ends the session.
    if (s->state == RFB_STATE_MESSAGE && s->input_len == 1) {
        s->input_needed = message_length(byte);
        if (s->input_needed == 0) {
            s->failed = true;
            return;
        }
    }
    // Handlers run once a whole unit is buffered, and each either calls expect to set up the next
    // or ends the session.
    if (s->input_len < s->input_needed) {
        return;
    }
    switch (s->state) {
        case RFB_STATE_VERSION:
            version(s);
            break;
        case RFB_STATE_SECURITY:
            security(s);
            break;
        case RFB_STATE_CLIENT_INIT:
            server_init(s);
            break;
        case RFB_STATE_MESSAGE:
            message(s);
            break;
        case RFB_STATE_ENCODINGS:
            encoding(s);
            break;
        default:
            break;
    }
}

uint8_t *rfb_session_output(rfb_session_t *s) {
    return out_base(s);
}

bool rfb_session_busy(const rfb_session_t *s) {
    // True while an update has rectangles left, which keeps the stream scheduling passes with no
    // new input.
    return s->rects_left > 0;
}

void rfb_session_mark_dirty(rfb_session_t *s, int x1, int y1, int x2, int y2) {
    if (x1 < 0) {
        x1 = 0;
    }
    if (y1 < 0) {
        y1 = 0;
    }
    // x2 and y2 are exclusive; columns run from x1 / W to (x2 - 1) / W for block width W, so an
    // area one pixel wide at x = W - 1 marks only column 0. Blocks past the grid are clamped to
    // its last row and column.
    if (x2 <= x1 || y2 <= y1) {
        return;
    }
    int c2 = (x2 - 1) / RFB_BLOCK_WIDTH;
    int r2 = (y2 - 1) / RFB_BLOCK_HEIGHT;
    if (c2 >= RFB_BLOCK_COLUMNS) {
        c2 = RFB_BLOCK_COLUMNS - 1;
    }
    if (r2 >= RFB_BLOCK_ROWS) {
        r2 = RFB_BLOCK_ROWS - 1;
    }
    uint16_t bits = 0;
    for (int c = x1 / RFB_BLOCK_WIDTH; c <= c2; c++) {
        bits = uint16_t(bits | 1u << c);
    }
    for (int r = y1 / RFB_BLOCK_HEIGHT; r <= r2; r++) {
        s->dirty[r] |= bits;
    }
}

void rfb_session_mark_all(rfb_session_t *s) {
    // Marks are rebuilt from scratch, so a width or height of 0 leaves nothing dirty.
    memset(s->dirty, 0, sizeof(s->dirty));
    rfb_session_mark_dirty(s, 0, 0, s->width, s->height);
}

bool rfb_session_build(rfb_session_t *s, uint64_t deadline_ms) {
    // States before MESSAGE are the handshake; no update is built during it.
    if (s->failed || s->state < RFB_STATE_MESSAGE || s->state == RFB_STATE_CLOSING) {
        return false;
    }
    if (s->rects_left == 0) {
        // An unusable requested format ends the session; a usable one repaints everything.
        if (s->next_pf_set) {
            s->next_pf_set = false;
            if (!rfb_pixel_format_usable(&s->next_pf)) {
                s->failed = true;
                return false;
            }
            set_format(s, &s->next_pf);
            rfb_session_mark_all(s);
        }
        if (!s->update_requested) {
            return false;
        }
        s->host->check_display(s);
        // A viewer that did not list DesktopSize cannot follow a resize, so the session ends.
        // Otherwise the resize alone answers the request, and pixels wait for the next one with
        // everything marked.
        if (s->width != s->client_width || s->height != s->client_height) {
            if (!s->desktop_size) {
                s->failed = true;
                return false;
            }
            // Update header (type 0, padding, count 1), then one rectangle at 0, 0 of the new size
            // with the pseudo-encoding and no pixel data.
            uint8_t msg[16] = {0, 0, 0, 1};
            put16(msg + 8, s->width);
            put16(msg + 10, s->height);
            put32(msg + 12, uint32_t(RFB_ENCODING_DESKTOP_SIZE));
            if (!queue(s, msg, sizeof(msg))) {
                return false;
            }
            s->client_width = s->width;
            s->client_height = s->height;
            s->update_requested = false;
            rfb_session_mark_all(s);
            return true;
        }
        uint16_t rows = uint16_t((s->height + RFB_BLOCK_HEIGHT - 1) / RFB_BLOCK_HEIGHT);
        uint16_t columns = uint16_t((s->width + RFB_BLOCK_WIDTH - 1) / RFB_BLOCK_WIDTH);
        // 3 columns give 0b111; 16 or more keep all bits.
        uint16_t column_mask = uint16_t(columns >= RFB_BLOCK_COLUMNS ? 0xFFFF : (1u << columns) - 1);
        uint32_t count = 0;
        memset(s->pending, 0, sizeof(s->pending));
        for (uint16_t r = 0; r < rows && r < RFB_BLOCK_ROWS; r++) {
            s->pending[r] = uint16_t(s->dirty[r] & column_mask);
            // Cleared as copied, so areas marked while this update is sent go into the next one.
            s->dirty[r] = 0;
            count += uint32_t(__builtin_popcount(s->pending[r]));
        }
        // With nothing dirty the request stays open until something changes.
        if (count == 0) {
            return false;
        }
        uint8_t msg[4] = {0, 0, 0, 0};
        put16(msg + 2, count);
        if (!queue(s, msg, sizeof(msg))) {
            return false;
        }
        s->rects_left = uint16_t(count);
        s->next_block_row = 0;
        s->update_requested = false;
    }
    bool first = true;
    // The first rectangle is sent even past the deadline, so each call makes progress; the rest
    // resume on later calls from next_block_row.
    while (s->rects_left > 0 && s->out_len + RFB_RECT_WORST <= RFB_OUT_MAX &&
           (first || s->host->now_ms() < deadline_ms)) {
        send_rectangle(s);
        first = false;
    }
    return true;
}

size_t rfb_key_bytes(uint32_t keysym, bool control_down, uint8_t *out) {
    if (keysym >= 32 && keysym <= 126) {
        // With Control held, codes above 63 keep their low five bits: 'c' (99) and 'C' (67) both
        // give 3; codes 32 to 63 pass unchanged.
        out[0] = uint8_t(control_down && keysym > 63 ? keysym & 0x1F : keysym);
        return 1;
    }
    const char *seq = nullptr;
    switch (keysym) {
        // Listed keysyms become one control byte or an escape sequence of up to four bytes, the
        // room out must have; others give nothing.
        case 0xFF08:
            out[0] = 8;
            return 1;
        case 0xFF09:
            out[0] = 9;
            return 1;
        case 0xFF0D:
        case 0xFF8D:
            out[0] = 13;
            return 1;
        case 0xFF1B:
            out[0] = 27;
            return 1;
        case 0xFF50:
            seq = "\x1b[H";
            break;
        case 0xFF51:
            seq = "\x1b[D";
            break;
        case 0xFF52:
            seq = "\x1b[A";
            break;
        case 0xFF53:
            seq = "\x1b[C";
            break;
        case 0xFF54:
            seq = "\x1b[B";
            break;
        case 0xFF57:
            seq = "\x1b[F";
            break;
        case 0xFFFF:
            seq = "\x1b[3~";
            break;
        default:
            return 0;
    }
    size_t n = strlen(seq);
    memcpy(out, seq, n);
    return n;
}
