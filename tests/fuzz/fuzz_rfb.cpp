// A seeded random-input driver for the display stream's RFB engine: viewer byte streams that are
// mutations of real sessions (handshakes of each version, pixel formats good and bad, encoding
// lists, update requests, keys, cut text) or plain random bytes, fed in random slices between
// update builds against displays of random sizes.
//
// usage: fuzz_rfb [--iterations N] [--seconds S] [--seed SEED] [--max-len BYTES] [--verbose]
//
// After every step the engine must keep its queue inside the work block, leave the guard bytes
// around the block untouched, and never announce more rectangles than the display has blocks;
// every update it sends must parse as whole rectangles inside the display. On a failure the
// driver prints the seed, the iteration and the input, and exits with status 1.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "supervisor/shared/web_workflow/rfb.h"
#include "tests/fuzz/fuzz_options.h"

namespace {

// The one random source for inputs, slicing, display sizes and dirty areas; main seeds it once, so
// a seed and an iteration count replay a run exactly.
std::mt19937 rng;
// The display size check_display reports to the engine; pick_display_size changes it mid-session
// to force resizes.
uint16_t display_w, display_h;
uint64_t fake_now;
size_t keys_seen;
// Counters only reported in the final summary line.
size_t sessions_streaming, updates_checked;

// Uniform in [0, n-1], e.g. pick(8) gives 0..7; n of 0 returns 0 instead of building a
// distribution with upper bound n-1 wrapped around.
size_t pick(size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng);
}

// Mostly the board's own size or small displays (cheap to stream), now and then up to the limit.
void pick_display_size(void) {
    // Kinds 0-3 (half the time) give 320x240, 4-6 give up to 199 per side, and 7 gives up to
    // RFB_MAX_SIDE inclusive; zero sides are possible in both random cases.
    size_t kind = pick(8);
    if (kind < 4) {
        display_w = 320;
        display_h = 240;
    } else if (kind < 7) {
        display_w = uint16_t(pick(200));
        display_h = uint16_t(pick(200));
    } else {
        display_w = uint16_t(pick(RFB_MAX_SIDE + 1));
        display_h = uint16_t(pick(RFB_MAX_SIDE + 1));
    }
}

void check_display(rfb_session_t *s) {
    // Called by the engine through HOST; on any size or format change it records the new display
    // and marks every block dirty, so the next build resends the whole screen.
    if (s->width != display_w || s->height != display_h || s->format != RFB_FORMAT_RGB565LE) {
        s->width = display_w;
        s->height = display_h;
        s->format = RFB_FORMAT_RGB565LE;
        rfb_session_mark_all(s);
    }
}

// Fills w*h pixels row by row with a position-derived pattern kept to 24 bits, so the caller must
// supply room for w*h values.
void read_pixels(rfb_session_t *, uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint32_t *rgb) {
    for (uint32_t i = 0; i < uint32_t(w) * h; i++) {
        rgb[i] = (x * 31u + y * 17u + i * 7u) & 0xFFFFFF;
    }
}

void key_byte(rfb_session_t *, uint8_t) {
    keys_seen++;
}

uint64_t now_ms(void) {
    return fake_now;
}

// Positional initialiser, so these must follow the field order of rfb_host_t.
const rfb_host_t HOST = {check_display, read_pixels, key_byte, now_ms};

// Big-endian bytes: be16(0x1234) gives "\x12\x34"; be32 joins two halves.
std::string be16(uint32_t v) {
    return std::string{char(v >> 8), char(v)};
}
std::string be32(uint32_t v) {
    return be16(v >> 16) + be16(v);
}

// Pieces of real sessions: three good version strings first, client messages from here on.
constexpr size_t FIRST_MESSAGE = 9;

// make_input picks the good version strings by indexes 0-2, so they must stay first; pieces 3-8
// are further handshake pieces, and from FIRST_MESSAGE on come client messages: SetEncodings,
// FramebufferUpdateRequest, KeyEvent, PointerEvent and ClientCutText, some with extreme counts or
// lengths.
std::vector<std::string> corpus() {
    std::vector<std::string> c = {
        "RFB 003.008\n",
        "RFB 003.007\n",
        "RFB 003.003\n",
        "RFB 003.889\n",
        "RFB 004.000\n",
        "RFB 003.00",
        std::string(1, '\x01'),
        std::string(1, '\x02'),
        std::string(1, '\0'),
        std::string("\x02\x00") + be16(2) + be32(5) + be32(0),
        std::string("\x02\x00") + be16(3) + be32(0) + be32(5) + be32(uint32_t(-223)),
        std::string("\x02\x00") + be16(65535),
        std::string("\x03\x00") + be16(0) + be16(0) + be16(320) + be16(240),
        std::string("\x03\x01") + be16(0) + be16(0) + be16(320) + be16(240),
        std::string("\x04\x01\x00\x00") + be32(0xFFE3),
        std::string("\x04\x01\x00\x00") + be32('c'),
        std::string("\x04\x00\x00\x00") + be32(0xFF0D),
        std::string("\x05\x00") + be16(5) + be16(9),
        std::string("\x06\x00\x00\x00") + be32(3) + "abc",
        std::string("\x06\x00\x00\x00") + be32(0xFFFFFFFF),
    };
    // Pixel-format bodies of 16 bytes; entries list 13 values and the rest are zero.
    const uint8_t formats[][16] = {
        {32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0},  {16, 16, 1, 1, 0, 31, 0, 63, 0, 31, 11, 5, 0},
        {8, 8, 0, 1, 0, 7, 0, 7, 0, 3, 0, 3, 6},           {8, 8, 0, 0, 0, 7, 0, 7, 0, 3, 0, 3, 6},
        {24, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0},  {32, 24, 0, 1, 1, 0, 0, 255, 0, 255, 16, 8, 0},
        {32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 255, 8, 0},
    };
    for (const auto &f : formats) {
        // Message type 0 and three padding bytes make a SetPixelFormat; the explicit length is
        // needed because the literal is all NULs.
        c.push_back(std::string("\0\0\0\0", 4) + std::string(reinterpret_cast<const char *>(f), 16));
    }
    return c;
}

std::string make_input(const std::vector<std::string> &c, size_t max_len) {
    std::string in;
    // One input in ten is plain random bytes shorter than max_len.
    if (pick(10) == 0) {
        size_t n = pick(max_len);
        for (size_t i = 0; i < n; i++) {
            in += char(rng());
        }
        return in;
    }
    // Mostly a proper start, then a random walk through the pieces.
    if (pick(4) != 0) {
        // Version 3.3 (index 2) lets the viewer choose no security type, so only the ClientInit
        // byte follows; 3.7 and 3.8 send a security-type byte first.
        size_t v = pick(3);
        in = c[v] + (v == 2 ? "\x01" : "\x01\x01");
    }
    // Each round continues with chance 15/16, about 15 pieces on average, and stops early once
    // max_len is reached.
    while (in.size() < max_len && pick(16) != 0) {
        // Mostly client messages; now and then a handshake piece out of place.
        std::string piece = c[pick(8) == 0 ? pick(c.size()) : FIRST_MESSAGE + pick(c.size() - FIRST_MESSAGE)];
        // One piece in six gets one byte overwritten and one in six is cut to a random length,
        // possibly empty.
        switch (pick(6)) {
            case 0:
                if (!piece.empty()) {
                    piece[pick(piece.size())] = char(rng());
                }
                break;
            case 1:
                piece.resize(pick(piece.size() + 1));
                break;
            default:
                break;
        }
        in += piece;
    }
    // The last piece can overshoot max_len.
    if (in.size() > max_len) {
        in.resize(max_len);
    }
    return in;
}

// Parses one update (or a DesktopSize message) held in `out`; an error text, or empty.
std::string check_update(const std::string &out, const rfb_session_t &s, size_t *rects_expected, bool *mid_update) {
    // rects_expected and mid_update carry over between calls, so an update split across several
    // builds is checked as one; only the first part must start with the type-0 header and its
    // rectangle count.
    size_t at = 0;
    auto u16 = [&](size_t p) { return uint32_t(uint8_t(out[p])) << 8 | uint8_t(out[p + 1]); };
    if (!*mid_update) {
        if (out.size() < 4 || out[0] != 0) {
            return "update without its header";
        }
        *rects_expected = u16(2);
        *mid_update = true;
        at = 4;
        // Blocks are 64x16, so 320x240 gives 5*15 = 75; a count of 1 is allowed beyond that for a
        // lone DesktopSize rectangle, e.g. on a display with a zero side where blocks is 0.
        size_t blocks = size_t((s.width + 63) / 64) * ((s.height + 15) / 16);
        if (*rects_expected > blocks && *rects_expected != 1) {
            return "more rectangles than blocks";
        }
    }
    while (at < out.size()) {
        if (at + 12 > out.size()) {
            return "rectangle header cut";
        }
        // Each rectangle header is 12 bytes: x, y, w, h and a signed 32-bit encoding.
        uint32_t x = u16(at), y = u16(at + 2), w = u16(at + 4), h = u16(at + 6);
        int32_t e = int32_t(u16(at + 8) << 16 | u16(at + 10));
        at += 12;
        if (e == RFB_ENCODING_DESKTOP_SIZE) {
            if (x != 0 || y != 0 || w != s.width || h != s.height) {
                return "bad desktop size rectangle";
            }
        } else {
            // Any pixel rectangle must be one non-empty block at most 64x16, lying wholly inside
            // the display.
            if (w == 0 || h == 0 || w > 64 || h > 16 || x + w > s.width || y + h > s.height) {
                return "rectangle outside the display";
            }
            if (e == RFB_ENCODING_RAW) {
                // Raw data is w*h pixels, e.g. 64x16 at 2 bytes each is 2048 bytes.
                at += size_t(w) * h * s.pixel_bytes;
            } else if (e == RFB_ENCODING_HEXTILE) {
                // Hextile tiles are 16 wide and h is at most 16, so there is a single tile row; w
                // of 40 gives tiles 16, 16 and 8 wide.
                for (uint32_t tx = 0; tx < w; tx += 16) {
                    uint32_t tw = w - tx < 16 ? w - tx : 16;
                    if (at >= out.size()) {
                        return "hextile cut";
                    }
                    uint8_t sub = uint8_t(out[at++]);
                    if (sub & 1) {
                        at += size_t(tw) * h * s.pixel_bytes;
                        continue;
                    }
                    // Flag 2 adds a background pixel, flag 4 a foreground pixel; flag 8 brings a
                    // subrectangle count, each subrectangle taking two bytes plus a pixel when
                    // flag 16 is set.
                    at += ((sub & 2) ? s.pixel_bytes : 0) + ((sub & 4) ? s.pixel_bytes : 0);
                    if (sub & 8) {
                        if (at >= out.size()) {
                            return "hextile count cut";
                        }
                        size_t n = uint8_t(out[at++]);
                        at += n * (2 + ((sub & 16) ? s.pixel_bytes : 0));
                    }
                }
            } else {
                return "unknown encoding sent";
            }
        }
        // Lengths are skipped without reading, so overrunning the buffer is caught here once per
        // rectangle.
        if (at > out.size()) {
            return "rectangle data cut";
        }
        if (*rects_expected == 0) {
            return "more rectangles than announced";
        }
        (*rects_expected)--;
    }
    // Once every announced rectangle has arrived, the next output must open with a fresh header.
    if (*rects_expected == 0) {
        *mid_update = false;
    }
    return "";
}

} // namespace

int main(int argc, char **argv) {
    fuzz_options o;
    // Set before parsing so --max-len can override it.
    o.max_len = 600;
    if (!parse_fuzz_options(argc, argv, o)) {
        return 2;
    }
    rng.seed(o.seed);
    const std::vector<std::string> c = corpus();
    constexpr size_t GUARD = 64;
    // 64 guard bytes on each side of the work block, refilled with 0xA5 every iteration and
    // checked after the session ends.
    std::vector<uint8_t> memory(GUARD + RFB_WORK_SIZE + GUARD);
    uint8_t *work = memory.data() + GUARD;
    auto start = std::chrono::steady_clock::now();
    unsigned long i = 0;
    for (; o.iterations == 0 || i < o.iterations; i++) {
        // The clock is read only every 256 iterations.
        if (o.seconds > 0 && (i & 255) == 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > o.seconds) {
            break;
        }
        std::string in = make_input(c, o.max_len);
        memset(memory.data(), 0xA5, memory.size());
        pick_display_size();
        fake_now = 0;
        rfb_session_t s;
        rfb_session_start(&s, work, &HOST, nullptr, pick(2) == 0);
        // Output queued by starting the session is discarded unchecked.
        s.out_len = 0;
        size_t at = 0;
        size_t rects_expected = 0;
        bool mid_update = false;
        std::string why;
        bool handshake_done = false;
        while (at < in.size() && why.empty()) {
            // Slices of 1 to 40 bytes put message boundaries at random places within a feed.
            size_t n = 1 + pick(40);
            for (size_t k = 0; k < n && at < in.size(); k++) {
                rfb_session_feed(&s, uint8_t(in[at++]));
            }
            if (s.out_len > RFB_OUT_MAX) {
                why = "queue past the work block";
                break;
            }
            bool was_message = handshake_done;
            // was_message holds the previous step's state, so output from the step that finishes
            // the handshake is still dropped as handshake replies.
            handshake_done = s.state >= RFB_STATE_MESSAGE && s.state != RFB_STATE_CLOSING;
            if (!was_message) {
                s.out_len = 0; // handshake bytes
            }
            if (pick(8) == 0) {
                pick_display_size();
            }
            if (pick(3) == 0) {
                // x and y range over -50..1149 and sizes over 0..1199, well past any display, so
                // the engine must clip.
                rfb_session_mark_dirty(&s, int(pick(1200)) - 50, int(pick(1200)) - 50, int(pick(1200)),
                                       int(pick(1200)));
            }
            // Up to four builds per slice, the fake clock moving 0 to 5 ms each time and the
            // deadline always 3 ms ahead.
            for (int step = 0; step < 4 && why.empty(); step++) {
                fake_now += pick(6);
                bool built = rfb_session_build(&s, fake_now + 3);
                if (s.out_len > RFB_OUT_MAX) {
                    why = "queue past the work block";
                    break;
                }
                if (built && s.out_len > 0) {
                    std::string out(reinterpret_cast<char *>(rfb_session_output(&s)), s.out_len);
                    why = check_update(out, s, &rects_expected, &mid_update);
                    updates_checked++;
                }
                // Output is consumed after every build, as a socket would drain it.
                s.out_len = 0;
                if (s.failed) {
                    break;
                }
            }
            if (s.failed || s.state == RFB_STATE_CLOSING) {
                break;
            }
        }
        // Counts sessions still in the message state at their last step.
        sessions_streaming += handshake_done ? 1 : 0;
        for (size_t g = 0; g < GUARD && why.empty(); g++) {
            if (memory[g] != 0xA5 || memory[GUARD + RFB_WORK_SIZE + g] != 0xA5) {
                why = "guard bytes around the work block overwritten";
            }
        }
        if (!why.empty()) {
            // Rerunning with this seed and at least i+1 iterations reaches the same input.
            fprintf(stderr, "fuzz_rfb: %s (seed %u, iteration %lu)\ninput: %s\n", why.c_str(), unsigned(o.seed), i,
                    escaped(in).c_str());
            return 1;
        }
        if (o.verbose && i % 10000 == 0) {
            fprintf(stderr, "%lu inputs\n", i);
        }
    }
    printf("fuzz_rfb: %lu inputs, no failure (seed %u; %zu sessions past the handshake, %zu update parts checked, "
           "%zu key bytes)\n",
           i, unsigned(o.seed), sessions_streaming, updates_checked, keys_seen);
    return 0;
}
