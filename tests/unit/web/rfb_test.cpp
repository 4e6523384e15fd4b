// The display stream's RFB engine on its own: handshake, client messages, keys, change tracking,
// and Raw and Hextile rectangles decoded by the test and compared with the frame the host drew.
#include "supervisor/shared/web_workflow/rfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The host the engine talks to: a frame of 0xRRGGBB pixels and the keys it was given.
struct fake_host {
    // The defaults, 320 x 240 in little-endian RGB565, are what the ServerInit in the handshake
    // test reports: 16 bits per pixel, maxima 31, 63, 31 and shifts 11, 5, 0.
    uint16_t width = 320;
    uint16_t height = 240;
    rfb_display_format_t format = RFB_FORMAT_RGB565LE;
    std::vector<uint32_t> frame;
    // Every byte the engine hands to key_byte, in order.
    std::string keys;
    int checks = 0;
    // The clock now_ms returns; a test sets it to put a build past its deadline.
    uint64_t now = 0;
};
// The host callbacks receive only the session, not the fixture, so they reach the fake host
// through this global, which SetUp points at the fixture's host.
fake_host *current;

// When the host's size or format differs from the session's, the session takes the host's values
// and marks the whole screen changed, so the next update covers everything;
// SizeChangeNeedsDesktopSize relies on this.
void check_display(rfb_session_t *s) {
    current->checks++;
    if (s->width != current->width || s->height != current->height || s->format != current->format) {
        s->width = current->width;
        s->height = current->height;
        s->format = current->format;
        rfb_session_mark_all(s);
    }
}

// Copies a w by h area into rgb row after row with stride w, reading the frame with the host's
// width as its stride.
void read_pixels(rfb_session_t *, uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint32_t *rgb) {
    for (uint16_t j = 0; j < h; j++) {
        for (uint16_t i = 0; i < w; i++) {
            rgb[j * w + i] = current->frame[(y + j) * current->width + x + i];
        }
    }
}

void key_byte(rfb_session_t *, uint8_t b) {
    current->keys += char(b);
}

uint64_t now_ms(void) {
    return current->now;
}

// Field order follows rfb_host_t: display check, pixel read, key output, clock.
const rfb_host_t HOST = {check_display, read_pixels, key_byte, now_ms};

using bytes = std::vector<uint8_t>;

// RFB sends multi-byte numbers big-endian, most significant byte first.
bytes be16(uint32_t v) {
    return {uint8_t(v >> 8), uint8_t(v)};
}
bytes be32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
// Joins the byte pieces, in order, into one message.
bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

struct Rfb : ::testing::Test {
    fake_host host;
    rfb_session_t s = {};
    // Scratch memory of RFB_WORK_SIZE bytes handed to the session at every start; the fixture
    // keeps it alive as long as the session.
    std::vector<uint8_t> work = std::vector<uint8_t>(RFB_WORK_SIZE);

    void SetUp() override {
        current = &host;
        // A gradient in which neighbouring pixels differ, e.g. x 1, y 2 gives 0x070A03; paint
        // masks to 24 bits, so large x * 7 values lose their high bits.
        paint([](int x, int y) { return uint32_t((x * 7) << 16 | (y * 5) << 8 | ((x + y) & 0xff)); });
        // The last argument lets key events reach the host, and
        // KeyEventsFollowControlAndPermission restarts with false to show them dropped. Starting
        // already queues the server's version string, which each test takes first.
        rfb_session_start(&s, work.data(), &HOST, nullptr, true);
    }

    template <typename F>
    void paint(F f) {
        // The frame is resized to the current width and height, so a test changes those before
        // painting and read_pixels stays in bounds.
        host.frame.assign(size_t(host.width) * host.height, 0);
        for (int y = 0; y < host.height; y++) {
            for (int x = 0; x < host.width; x++) {
                host.frame[y * host.width + x] = f(x, y) & 0xFFFFFF;
            }
        }
    }

    void feed(const bytes &b) {
        for (uint8_t c : b) {
            // One byte per call, so the engine never sees a whole message at once.
            rfb_session_feed(&s, c);
        }
    }
    void feed(const std::string &t) { feed(bytes(t.begin(), t.end())); }
    // What the engine queued, taken out of the queue.
    bytes take() {
        uint8_t *p = rfb_session_output(&s);
        bytes out(p, p + s.out_len);
        // Emptying out_len means the next take returns only bytes queued after this one.
        s.out_len = 0;
        return out;
    }
    // Builds until the update is complete; the whole output.
    bytes build_all() {
        bytes out;
        // Each build gets 1000 as its budget. A build that returns false, or a session no longer
        // busy, ends the update, and the joined parts form one FramebufferUpdate.
        while (rfb_session_build(&s, 1000)) {
            bytes part = take();
            out.insert(out.end(), part.begin(), part.end());
            if (!rfb_session_busy(&s)) {
                break;
            }
        }
        return out;
    }
    void handshake(const char *version = "RFB 003.008\n") {
        // The server speaks first with its 3.8 version string; the viewer's version decides
        // whether a security list follows.
        EXPECT_EQ(take(), bytes({'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n'}));
        feed(std::string(version));
        take();
        // Only versions that reach RFB_STATE_SECURITY (3.7 and 3.8 here) send a type list, and the
        // viewer picks type 1, no authentication. For 3.3 the server names the type itself, and
        // this step is skipped.
        if (s.state == RFB_STATE_SECURITY) {
            feed(bytes{1});
            take();
        }
        // ClientInit with the shared flag 1; the ServerInit that answers it is discarded.
        feed(bytes{1});
        take();
        ASSERT_EQ(s.state, RFB_STATE_MESSAGE);
    }
    void set_format(uint8_t bpp, uint8_t depth, bool big, std::array<uint16_t, 3> max, std::array<uint8_t, 3> shift) {
        // SetPixelFormat, 20 bytes in all: message type 0, three padding bytes, bits per pixel,
        // depth, big-endian flag, true-colour flag (always 1 here), three big-endian maxima, three
        // shifts and three padding bytes.
        feed(cat({{0, 0, 0, 0, bpp, depth, uint8_t(big), 1},
                  be16(max[0]),
                  be16(max[1]),
                  be16(max[2]),
                  {shift[0], shift[1], shift[2], 0, 0, 0}}));
    }
    void set_encodings(std::initializer_list<int32_t> list) {
        // SetEncodings: type 2, one padding byte, a 16-bit count, then each encoding as a signed
        // 32-bit number.
        feed(cat({{2, 0}, be16(uint32_t(list.size()))}));
        for (int32_t e : list) {
            feed(be32(uint32_t(e)));
        }
    }
    void request(bool incremental, uint16_t x = 0, uint16_t y = 0, uint16_t w = 1, uint16_t h = 1) {
        // FramebufferUpdateRequest: type 3, the incremental flag, then x, y, width and height; the
        // tests expect the whole display to be served even for the default 1 x 1 area.
        feed(cat({{3, uint8_t(incremental)}, be16(x), be16(y), be16(w), be16(h)}));
    }
};

// The viewer side: reads pixels of a format back to the value the engine should have sent.
struct pixel_reader {
    // Bytes per pixel: 1, 2 or 4.
    uint8_t bytes;
    bool big;
    uint32_t read(const uint8_t *p) const {
        uint32_t v = 0;
        for (int i = 0; i < bytes; i++) {
            // For two little-endian bytes this is p[0] | p[1] << 8; big-endian puts p[0] in the
            // high byte instead.
            v |= uint32_t(p[i]) << (8 * (big ? bytes - 1 - i : i));
        }
        return v;
    }
};

// The expected pixel value, computed independently of the engine.
uint32_t expected_value(uint32_t rgb, std::array<uint16_t, 3> max, std::array<uint8_t, 3> shift) {
    // Each 8-bit channel keeps only as many high bits as its maximum needs, the smallest count
    // with 2^bits - 1 >= max: max 31 gives 5 bits, so red 0xFF becomes 31 and, with shift 11,
    // 0xF800.
    uint32_t r = rgb >> 16 & 0xff, g = rgb >> 8 & 0xff, b = rgb & 0xff;
    auto scale = [](uint32_t c, uint16_t m) {
        int bits = 0;
        while ((1u << bits) - 1 < m) {
            bits++;
        }
        return c >> (8 - bits);
    };
    return scale(r, max[0]) << shift[0] | scale(g, max[1]) << shift[1] | scale(b, max[2]) << shift[2];
}

// One decoded rectangle: position, size, signed encoding number and its pixel values in row order.
struct rect {
    uint16_t x, y, w, h;
    int32_t encoding;
    std::vector<uint32_t> pixels; // decoded values
};

// A Hextile decoder written from the protocol's description, for checking the encoder.
size_t decode_hextile(const uint8_t *p, size_t avail, rect &r, const pixel_reader &pr) {
    // Walks 16 x 16 tiles left to right and top to bottom and returns the bytes it used. In the
    // subencoding byte, flag 1 marks a raw tile, 2 a new background, 4 a new foreground, 8 a
    // subrectangle count and 16 a colour for each subrectangle.
    size_t at = 0;
    // Background and foreground carry over from tile to tile, so a tile that sets neither reuses
    // the last ones.
    uint32_t bg = 0, fg = 0;
    // Prefilled with a marker so that a pixel no tile writes cannot match the frame.
    r.pixels.assign(size_t(r.w) * r.h, 0xDEADBEEF);
    for (int ty = 0; ty < r.h; ty += 16) {
        for (int tx = 0; tx < r.w; tx += 16) {
            // Edge tiles are narrower or shorter: a width of 150 gives tiles at x 0, 16, ..., 144,
            // the last one 6 pixels wide.
            int tw = std::min(16, r.w - tx), th = std::min(16, r.h - ty);
            if (at >= avail) {
                ADD_FAILURE() << "hextile data ends early";
                return avail;
            }
            uint8_t sub = p[at++];
            if (sub & 1) {
                for (int y = 0; y < th; y++) {
                    for (int x = 0; x < tw; x++) {
                        r.pixels[(ty + y) * r.w + tx + x] = pr.read(p + at);
                        at += pr.bytes;
                    }
                }
                // A raw tile carries no subrectangles, so the rest of the tile handling is
                // skipped.
                continue;
            }
            if (sub & 2) {
                bg = pr.read(p + at);
                at += pr.bytes;
            }
            if (sub & 4) {
                fg = pr.read(p + at);
                at += pr.bytes;
            }
            for (int y = 0; y < th; y++) {
                for (int x = 0; x < tw; x++) {
                    r.pixels[(ty + y) * r.w + tx + x] = bg;
                }
            }
            if (sub & 8) {
                uint8_t n = p[at++];
                for (int i = 0; i < n; i++) {
                    uint32_t c = fg;
                    if (sub & 16) {
                        c = pr.read(p + at);
                        at += pr.bytes;
                        fg = c; // as some viewers do: the last coloured subrectangle sticks
                    }
                    // Each subrectangle takes two bytes. The first holds x and y in its high and
                    // low nibbles, the second width minus one and height minus one. So 0x80, 0x0F
                    // is x 8, y 0, one pixel wide and 16 high.
                    int sx = p[at] >> 4, sy = p[at] & 15, sw = (p[at + 1] >> 4) + 1, sh = (p[at + 1] & 15) + 1;
                    at += 2;
                    EXPECT_LE(sx + sw, tw);
                    EXPECT_LE(sy + sh, th);
                    // The loops stop at the tile edge, so an oversized subrectangle, already
                    // reported above, cannot write into a neighbouring tile.
                    for (int y = sy; y < sy + sh && y < th; y++) {
                        for (int x = sx; x < sx + sw && x < tw; x++) {
                            r.pixels[(ty + y) * r.w + tx + x] = c;
                        }
                    }
                }
            }
        }
    }
    return at;
}

// Splits a FramebufferUpdate into rectangles, decoding their pixels.
std::vector<rect> parse_update(const bytes &b, const pixel_reader &pr) {
    // A FramebufferUpdate is type 0, a padding byte and a 16-bit rectangle count, followed by
    // 12-byte rectangle headers, each with its data.
    std::vector<rect> rects;
    if (b.size() < 4 || b[0] != 0) {
        ADD_FAILURE() << "not a framebuffer update";
        return rects;
    }
    size_t n = size_t(b[2]) << 8 | b[3];
    size_t at = 4;
    for (size_t i = 0; i < n; i++) {
        if (at + 12 > b.size()) {
            ADD_FAILURE() << "update ends after " << i << " of " << n << " rectangles";
            return rects;
        }
        rect r;
        const uint8_t *h = b.data() + at;
        r.x = uint16_t(h[0] << 8 | h[1]);
        r.y = uint16_t(h[2] << 8 | h[3]);
        r.w = uint16_t(h[4] << 8 | h[5]);
        r.h = uint16_t(h[6] << 8 | h[7]);
        // The encoding is signed, so pseudo-encodings such as DesktopSize, -223, read as negative.
        // Rectangles of any other encoding are kept with no data read and no pixels.
        r.encoding = int32_t(uint32_t(h[8]) << 24 | uint32_t(h[9]) << 16 | uint32_t(h[10]) << 8 | h[11]);
        at += 12;
        if (r.encoding == RFB_ENCODING_RAW) {
            size_t len = size_t(r.w) * r.h * pr.bytes;
            if (at + len > b.size()) {
                ADD_FAILURE() << "raw data ends early";
                return rects;
            }
            for (size_t k = 0; k < size_t(r.w) * r.h; k++) {
                r.pixels.push_back(pr.read(b.data() + at + k * pr.bytes));
            }
            at += len;
        } else if (r.encoding == RFB_ENCODING_HEXTILE) {
            at += decode_hextile(b.data() + at, b.size() - at, r, pr);
        }
        rects.push_back(r);
    }
    // Leftover bytes mean the header's count or a rectangle's data length was wrong.
    EXPECT_EQ(at, b.size()) << "bytes after the last rectangle";
    return rects;
}

void expect_rects_match_frame(const std::vector<rect> &rects, const fake_host &host, std::array<uint16_t, 3> max,
                              std::array<uint8_t, 3> shift) {
    // An ASSERT inside this void helper returns from the helper at the first mismatch, while the
    // calling test carries on.
    for (const rect &r : rects) {
        ASSERT_EQ(r.pixels.size(), size_t(r.w) * r.h);
        for (int y = 0; y < r.h; y++) {
            for (int x = 0; x < r.w; x++) {
                // Each decoded value is compared with the frame pixel at the rectangle's position,
                // converted with the maxima and shifts the viewer asked for.
                uint32_t want = expected_value(host.frame[(r.y + y) * host.width + r.x + x], max, shift);
                ASSERT_EQ(r.pixels[y * r.w + x], want) << "pixel " << r.x + x << "," << r.y + y;
            }
        }
    }
}

TEST_F(Rfb, Version38HandshakeGivesSecurityResultAndServerInit) {
    EXPECT_EQ(take(), bytes({'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n'}));
    feed(std::string("RFB 003.008\n"));
    // A one-entry security list offering type 1.
    EXPECT_EQ(take(), bytes({1, 1}));
    feed(bytes{1});
    // SecurityResult 0, success, which only 3.8 sends.
    EXPECT_EQ(take(), bytes({0, 0, 0, 0}));
    // ClientInit 0: the viewer does not ask for a shared session.
    feed(bytes{0});
    std::string name = "Native simulator - native_sim";
    // ServerInit holds the width and the height, then the 16-byte pixel format: 16 bpp, depth 16,
    // little-endian, true colour, the RGB565 maxima and shifts, and three padding bytes. The
    // name's length, 29, and the name follow.
    bytes want = cat({be16(320),
                      be16(240),
                      {16, 16, 0, 1},
                      be16(31),
                      be16(63),
                      be16(31),
                      {11, 5, 0, 0, 0, 0},
                      be32(29),
                      bytes(name.begin(), name.end())});
    EXPECT_EQ(take(), want);
    EXPECT_EQ(s.state, RFB_STATE_MESSAGE);
}

TEST_F(Rfb, OlderVersionsSkipTheSecurityResult) {
    // 3.3: the server names the type as a 32-bit value and the viewer goes straight to ClientInit.
    take();
    feed(std::string("RFB 003.003\n"));
    // 3.3 has no list: the server states type 1 as a 32-bit number and moves straight to
    // ClientInit.
    EXPECT_EQ(take(), be32(1));
    EXPECT_EQ(s.state, RFB_STATE_CLIENT_INIT);
    feed(bytes{1});
    // ServerInit is 24 bytes (width 2, height 2, pixel format 16, name length 4) plus the 29-byte
    // name.
    EXPECT_EQ(take().size(), 24u + 29u);

    // 3.7: a type list, but no result after the choice.
    rfb_session_start(&s, work.data(), &HOST, nullptr, true);
    // The restart above begins a fresh handshake on the same session, and its version string is
    // taken unread.
    take();
    feed(std::string("RFB 003.007\n"));
    EXPECT_EQ(take(), bytes({1, 1}));
    feed(bytes{1});
    // 3.7 sends nothing after the choice, unlike 3.8's 4-byte result.
    EXPECT_EQ(take(), bytes{});
    feed(bytes{1});
    EXPECT_EQ(take().size(), 24u + 29u);
    EXPECT_EQ(s.minor_version, 7);
}

TEST_F(Rfb, UnsupportedSecurityTypeIsRefusedWithItsReason) {
    take();
    feed(std::string("RFB 003.008\n"));
    take();
    feed(bytes{2});
    std::string reason = "Unsupported security type";
    // Failure status 1, then the reason's length, 25, and its text.
    EXPECT_EQ(take(), cat({be32(1), be32(25), bytes(reason.begin(), reason.end())}));
    EXPECT_EQ(s.state, RFB_STATE_CLOSING);
    // Nothing more is read from a viewer being closed.
    feed(bytes{1});
    EXPECT_EQ(take(), bytes{});
}

TEST_F(Rfb, BadInputFailsTheSession) {
    struct bad_case {
        const char *what;
        bytes input;
    } cases[] = {
        {"not a version", bytes({'H', 'T', 'T', 'P', '/', '1', '.', '1', ' ', '2', '0', '0'})},
        {"version with letters", bytes({'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', 'x', '8', '\n'})},
    };
    // Both inputs break the "RFB xxx.yyy\n" version line, and each fails the session before any
    // reply.
    for (const bad_case &c : cases) {
        rfb_session_start(&s, work.data(), &HOST, nullptr, true);
        take();
        feed(c.input);
        EXPECT_TRUE(s.failed) << c.what;
    }
    // Message types the engine does not handle fail the session; the other tests use types 0, 2,
    // 3, 4, 5 and 6.
    for (uint8_t type : {1, 7, 9, 127, 255}) {
        rfb_session_start(&s, work.data(), &HOST, nullptr, true);
        handshake();
        feed(bytes{type});
        EXPECT_TRUE(s.failed) << "message type " << int(type);
    }
}

TEST_F(Rfb, EncodingListOrderDecidesBetweenRawAndHextile) {
    handshake();
    struct {
        std::vector<int32_t> list;
        bool hextile, raw, desktop;
    } cases[] = {
        {{0, 5}, false, true, false},          {{5, 0}, true, true, false}, {{5}, true, false, false},
        {{-223, 7, 16, 5}, true, false, true}, {{}, false, false, false},
    };
    // Each SetEncodings replaces the earlier choice. Hextile (5) is used only when listed before
    // Raw (0), and any Raw sets raw_listed. -223 turns on desktop_size, the other numbers are
    // ignored, and the empty list clears all three.
    for (auto &c : cases) {
        feed(cat({{2, 0}, be16(uint32_t(c.list.size()))}));
        for (int32_t e : c.list) {
            feed(be32(uint32_t(e)));
        }
        EXPECT_EQ(s.use_hextile, c.hextile);
        EXPECT_EQ(s.raw_listed, c.raw);
        EXPECT_EQ(s.desktop_size, c.desktop);
        EXPECT_EQ(s.state, RFB_STATE_MESSAGE);
    }
}

TEST_F(Rfb, LongMessagesAreReadThroughWithoutOutput) {
    handshake();
    // A huge encoding list: every entry is read, none is kept, and the next message still parses.
    feed(cat({{2, 0}, be16(65535)}));
    // 65535 is the largest count the 16-bit field holds.
    for (int i = 0; i < 65535; i++) {
        feed(be32(uint32_t(1000 + i)));
    }
    EXPECT_EQ(s.state, RFB_STATE_MESSAGE);
    // Cut text is skipped; a pointer event is ignored.
    feed(cat({{6, 0, 0, 0}, be32(40000)}));
    // The header above is ClientCutText: type 6, three padding bytes and a 32-bit length; these
    // are its 40000 text bytes.
    feed(bytes(40000, 'x'));
    // PointerEvent: type 5, button mask 1, then x 10 and y 10 as 16-bit numbers.
    feed(bytes{5, 1, 0, 10, 0, 10});
    EXPECT_EQ(s.state, RFB_STATE_MESSAGE);
    EXPECT_FALSE(s.failed);
    EXPECT_EQ(take(), bytes{});
    EXPECT_EQ(host.keys, "");
}

TEST_F(Rfb, FirstFullRequestSendsEveryBlockOfA320x240Display) {
    handshake();
    set_encodings({0});
    request(false);
    bytes out = build_all();
    // Two bytes per pixel, little-endian: the format the session starts with.
    std::vector<rect> rects = parse_update(out, {2, false});
    // The display is cut into 64 x 16 blocks: 320 / 64 = 5 columns times 240 / 16 = 15 rows gives
    // 75 rectangles.
    ASSERT_EQ(rects.size(), 75u);
    int rightmost = 0;
    for (const rect &r : rects) {
        EXPECT_EQ(r.h, 16);
        EXPECT_EQ(r.w, 64);
        EXPECT_EQ(r.encoding, RFB_ENCODING_RAW);
        rightmost = std::max(rightmost, r.x + r.w);
    }
    EXPECT_EQ(rightmost, 320);
    expect_rects_match_frame(rects, host, {31, 63, 31}, {11, 5, 0});
}

TEST_F(Rfb, RawAndHextileMatchTheFrameInSeveralFormats) {
    struct fmt_case {
        uint8_t bpp, depth;
        bool big;
        std::array<uint16_t, 3> max;
        std::array<uint8_t, 3> shift;
    } formats[] = {
        {32, 24, false, {255, 255, 255}, {16, 8, 0}}, {32, 24, true, {255, 255, 255}, {0, 8, 16}},
        {16, 16, false, {31, 63, 31}, {11, 5, 0}},    {16, 15, true, {31, 31, 31}, {10, 5, 0}},
        {8, 8, false, {7, 7, 3}, {0, 3, 6}},
    };
    // A frame with flat areas, two-colour detail, many-colour noise and a partial last block.
    host.width = 150;
    host.height = 37;
    // A fixed seed makes the noise columns repeatable; each call gives 32 bits, and paint keeps
    // the low 24.
    std::mt19937 rng(7);
    paint([&](int x, int y) -> uint32_t {
        if (x < 40) {
            return 0x102030;
        }
        if (x < 80) {
            return ((x / 3 + y / 2) % 2) ? 0xFFFFFF : 0x0000FF;
        }
        if (x < 100) {
            return (x == y + 80) ? 0xFF0000 : (x % 5 == 0 ? 0x00FF00 : 0x202020);
        }
        return rng();
    });
    for (bool hextile : {false, true}) {
        for (const fmt_case &f : formats) {
            // Each combination starts a new session, so format and encodings from the previous
            // case do not carry over.
            rfb_session_start(&s, work.data(), &HOST, nullptr, true);
            handshake();
            set_format(f.bpp, f.depth, f.big, f.max, f.shift);
            set_encodings(hextile ? std::initializer_list<int32_t>{5} : std::initializer_list<int32_t>{0});
            request(false);
            bytes out = build_all();
            ASSERT_FALSE(s.failed);
            // Bytes per pixel follow bits per pixel: 32 gives 4, 16 gives 2, 8 gives 1.
            std::vector<rect> rects = parse_update(out, {uint8_t(f.bpp / 8), f.big});
            // 150 splits as 64 + 64 + 22 and 37 as 16 + 16 + 5.
            ASSERT_EQ(rects.size(), 3u * 3u) << "blocks of 150 x 37";
            for (const rect &r : rects) {
                EXPECT_EQ(r.encoding, hextile ? RFB_ENCODING_HEXTILE : RFB_ENCODING_RAW);
            }
            SCOPED_TRACE(testing::Message() << "bpp " << int(f.bpp) << (hextile ? " hextile" : " raw"));
            expect_rects_match_frame(rects, host, f.max, f.shift);
        }
    }
}

TEST_F(Rfb, HextileIsCompactForFlatAndTwoColourTiles) {
    host.width = 64;
    host.height = 16;
    // Columns 0 to 31 are green, column 40 red and the rest green, so the four 16-wide tiles are
    // flat, flat, one red column, flat.
    paint([](int x, int) -> uint32_t { return x < 32 ? 0x00FF00 : (x == 40 ? 0xFF0000 : 0x00FF00); });
    handshake();
    set_encodings({5});
    request(false);
    bytes out = build_all();
    // The update header is type 0 and padding, then 1 rectangle at 0,0 of 64 x 16 with encoding 5.
    // Green becomes 63 << 5 = 0x07E0, sent as E0 07, and red becomes 31 << 11 = 0xF800, sent as 00
    // F8. Tile 3's 0x0C means foreground plus subrectangles; the count 1 and the subrectangle at x
    // 8, y 0, 1 x 16 follow.
    bytes want = cat({{0, 0},
                      be16(1),
                      be16(0),
                      be16(0),
                      be16(64),
                      be16(16),
                      be32(5),
                      // tile 1: background green; tile 2: same background, nothing
                      // (pixels of this viewer are little-endian)
                      {2, 0xE0, 0x07},
                      {0},
                      // tile 3: one red column as a foreground subrectangle at x 8
                      {0x0C, 0x00, 0xF8},
                      {1, 8 << 4 | 0, 0 << 4 | 15},
                      // tile 4: flat again, background unchanged
                      {0}});
    EXPECT_EQ(out, want);
}

TEST_F(Rfb, IncrementalRequestSendsOnlyChangedBlocks) {
    handshake();
    set_encodings({0});
    request(false);
    build_all();
    // Nothing changed: the request stays outstanding and nothing is sent.
    request(true);
    // A build returns false while nothing is marked changed, and the request is kept for later.
    EXPECT_FALSE(rfb_session_build(&s, 1000));
    EXPECT_TRUE(s.update_requested);
    // One pixel changes in block column 2, block row 3.
    host.frame[50 * 320 + 130] = 0xABCDEF;
    // End corners are exclusive, so only pixel 130,50 is marked: block 130 / 64 = 2 across and 50
    // / 16 = 3 down.
    rfb_session_mark_dirty(&s, 130, 50, 131, 51);
    bytes out = build_all();
    std::vector<rect> rects = parse_update(out, {2, false});
    ASSERT_EQ(rects.size(), 1u);
    // That block starts at 2 * 64 = 128 across and 3 * 16 = 48 down.
    EXPECT_EQ(rects[0].x, 128);
    EXPECT_EQ(rects[0].y, 48);
    EXPECT_EQ(rects[0].w, 64);
    EXPECT_EQ(rects[0].h, 16);
    expect_rects_match_frame(rects, host, {31, 63, 31}, {11, 5, 0});
    // Sending the update uses up the request.
    EXPECT_FALSE(s.update_requested);
}

TEST_F(Rfb, ChangeMarksCoverTheBlocksTouched) {
    struct {
        int x1, y1, x2, y2;
        std::vector<std::pair<int, uint16_t>> rows; // row, bits
    } cases[] = {
        {0, 0, 1, 1, {{0, 0x1}}},
        {63, 15, 65, 17, {{0, 0x3}, {1, 0x3}}},
        {64, 16, 128, 32, {{1, 0x2}}},
        {10, 10, 10, 20, {}},                                  // empty
        {900, 1000, 2000, 1100, {{62, 0xC000}, {63, 0xC000}}}, // clipped to the map
    };
    for (auto &c : cases) {
        // The map holds one 16-bit word per block row, with one bit per 64-pixel block column.
        memset(s.dirty, 0, sizeof(s.dirty));
        // x1, y1 are inclusive and x2, y2 exclusive. So 63,15 to 65,17 touches columns 0 and 1 and
        // rows 0 and 1, giving 0x3 in both rows. 64,16 to 128,32 stays in column 1 of row 1.
        rfb_session_mark_dirty(&s, c.x1, c.y1, c.x2, c.y2);
        // The last case starts at column 900 / 64 = 14 and row 1000 / 16 = 62, so after clipping
        // it sets bits 14 and 15 of rows 62 and 63.
        uint16_t want[RFB_BLOCK_ROWS] = {};
        for (auto &r : c.rows) {
            want[r.first] = r.second;
        }
        for (int r = 0; r < RFB_BLOCK_ROWS; r++) {
            EXPECT_EQ(s.dirty[r], want[r]) << "area " << c.x1 << "," << c.y1 << " row " << r;
        }
    }
}

TEST_F(Rfb, UpdateStopsAtTheBudgetAndResumes) {
    handshake();
    // At 32 bits per pixel each 64 x 16 block is 4096 bytes of pixels.
    set_format(32, 24, false, {255, 255, 255}, {16, 8, 0});
    set_encodings({0});
    request(false);
    host.now = 5000; // past the deadline: only one rectangle a step
    ASSERT_TRUE(rfb_session_build(&s, 1000));
    bytes first = take();
    // The first step carries the 4-byte update header, one 12-byte rectangle header and 64 x 16 x
    // 4 bytes of pixels.
    EXPECT_EQ(first.size(), 4u + 12u + 64u * 16u * 4u);
    // 74 of the 75 blocks remain.
    EXPECT_EQ(s.rects_left, 74);
    int steps = 1;
    bytes rest;
    while (rfb_session_busy(&s)) {
        ASSERT_TRUE(rfb_session_build(&s, 1000));
        bytes part = take();
        rest.insert(rest.end(), part.begin(), part.end());
        steps++;
    }
    // One rectangle per step: the first build plus 74 more.
    EXPECT_EQ(steps, 75);
    // The steps' output, joined in order, parses as one ordinary update.
    first.insert(first.end(), rest.begin(), rest.end());
    std::vector<rect> rects = parse_update(first, {4, false});
    EXPECT_EQ(rects.size(), 75u);
    expect_rects_match_frame(rects, host, {255, 255, 255}, {16, 8, 0});
}

TEST_F(Rfb, PixelFormatChecks) {
    struct {
        // The fields in order: bits per pixel, depth, big-endian, true colour, maxima and shifts.
        rfb_pixel_format_t pf;
        bool usable;
    } cases[] = {
        {{32, 24, 0, 1, {255, 255, 255}, {16, 8, 0}}, true},
        {{16, 16, 1, 1, {31, 63, 31}, {11, 5, 0}}, true},
        {{8, 8, 0, 1, {7, 7, 3}, {5, 2, 0}}, true},
        {{8, 8, 0, 1, {1, 1, 1}, {0, 1, 2}}, true},
        {{8, 8, 0, 0, {7, 7, 3}, {5, 2, 0}}, false},          // colour map
        {{24, 24, 0, 1, {255, 255, 255}, {16, 8, 0}}, false}, // 24 bits
        {{32, 24, 0, 1, {256, 255, 255}, {16, 8, 0}}, false},
        {{32, 24, 0, 1, {254, 255, 255}, {16, 8, 0}}, false},
        {{32, 24, 0, 1, {0, 255, 255}, {16, 8, 0}}, false},
        {{16, 16, 0, 1, {31, 63, 31}, {12, 5, 0}}, false}, // red past the pixel
        {{32, 24, 0, 1, {255, 255, 255}, {200, 8, 0}}, false},
    };
    // In these cases a usable format is true colour with 8, 16 or 32 bits per pixel. Each maximum
    // is one less than a power of two, from 1 to 255, and each channel fits inside the pixel. Red
    // with max 31 at shift 12 would need bit 16 of a 16-bit pixel.
    for (auto &c : cases) {
        EXPECT_EQ(rfb_pixel_format_usable(&c.pf), c.usable)
            << int(c.pf.bits_per_pixel) << " " << c.pf.max[0] << " " << int(c.pf.shift[0]);
    }
}

TEST_F(Rfb, UnusableFormatFailsBeforeTheNextUpdate) {
    handshake();
    // 24 bits per pixel is not a usable format.
    set_format(24, 24, false, {255, 255, 255}, {16, 8, 0});
    EXPECT_FALSE(s.failed) << "applied only before an update";
    request(false);
    // The format is checked when an update is built: the build produces nothing and fails the
    // session.
    EXPECT_FALSE(rfb_session_build(&s, 1000));
    EXPECT_TRUE(s.failed);
}

TEST_F(Rfb, SizeChangeNeedsDesktopSize) {
    handshake();
    // The viewer lists Raw and DesktopSize.
    set_encodings({0, -223});
    request(false);
    build_all();
    // The host turns to portrait, and check_display notices at the next build.
    host.width = 240;
    host.height = 320;
    paint([](int x, int y) { return uint32_t(x ^ y); });
    request(true);
    ASSERT_TRUE(rfb_session_build(&s, 1000));
    // The reply is a single DesktopSize pseudo-rectangle carrying the new size and no pixels.
    EXPECT_EQ(take(), cat({{0, 0}, be16(1), be16(0), be16(0), be16(240), be16(320), be32(uint32_t(-223))}));
    // The next request is served in full at the new size.
    request(true);
    std::vector<rect> rects = parse_update(build_all(), {2, false});
    // 240 / 64 rounds up to 4 block columns, and 320 / 16 is 20 rows.
    EXPECT_EQ(rects.size(), 4u * 20u);
    expect_rects_match_frame(rects, host, {31, 63, 31}, {11, 5, 0});

    // A viewer that cannot follow a size change is dropped.
    rfb_session_start(&s, work.data(), &HOST, nullptr, true);
    // The handshake reports the host's 240 x 320, so switching the host back to 320 x 240 is a
    // change that this viewer, without -223, cannot be told about.
    handshake();
    set_encodings({0});
    host.width = 320;
    host.height = 240;
    paint([](int, int) { return 0u; });
    request(true);
    // The build sends nothing and fails the session.
    EXPECT_FALSE(rfb_session_build(&s, 1000));
    EXPECT_TRUE(s.failed);
}

TEST_F(Rfb, KeySymbolsBecomeConsoleBytes) {
    struct {
        uint32_t keysym;
        bool control;
        std::string bytes;
    } cases[] = {
        {'a', false, "a"},         {'A', false, "A"},         {' ', false, " "},          {'~', false, "~"},
        {'c', true, "\x03"},       {'[', true, "\x1b"},       {'1', true, "1"},           {0xFF08, false, "\x08"},
        {0xFF09, false, "\t"},     {0xFF0D, false, "\r"},     {0xFF8D, false, "\r"},      {0xFF1B, false, "\x1b"},
        {0xFF50, false, "\x1b[H"}, {0xFF51, false, "\x1b[D"}, {0xFF52, false, "\x1b[A"},  {0xFF53, false, "\x1b[C"},
        {0xFF54, false, "\x1b[B"}, {0xFF57, false, "\x1b[F"}, {0xFFFF, false, "\x1b[3~"}, {0xFF55, false, ""},
        {0xFF56, false, ""},       {0xFFE1, false, ""},       {127, false, ""},           {0x20AC, false, ""},
    };
    // Printable ASCII passes as is. With control, a letter or '[' gives its control code ('c' to
    // 3, '[' to ESC), and '1' passes unchanged. The X keysyms BackSpace, Tab, Return, KP_Enter and
    // Escape give single bytes. Home, the arrows, End and Delete give ANSI escape sequences. Page
    // Up, Page Down, Shift, 127 and the non-ASCII 0x20AC give nothing.
    for (auto &c : cases) {
        // Eight bytes hold the longest sequence here, ESC [ 3 ~.
        uint8_t out[8];
        size_t n = rfb_key_bytes(c.keysym, c.control, out);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), n), c.bytes) << std::hex << c.keysym;
    }
}

TEST_F(Rfb, KeyEventsFollowControlAndPermission) {
    handshake();
    // KeyEvent: type 4, the down flag, two padding bytes and the 32-bit keysym.
    auto key = [&](bool down, uint32_t sym) { feed(cat({{4, uint8_t(down), 0, 0}, be32(sym)})); };
    key(true, 'p');
    // Releases produce no bytes.
    key(false, 'p');
    // 0xFFE3 is Control_L: while it is pressed the next 'c' becomes 3, and after its release 'c'
    // is plain again.
    key(true, 0xFFE3);
    key(true, 'c');
    key(false, 0xFFE3);
    key(true, 'c');
    // Return gives "\r".
    key(true, 0xFF0D);
    EXPECT_EQ(host.keys,
              std::string("p\x03"
                          "c\r"));

    // Starting with false drops key events without failing the session.
    rfb_session_start(&s, work.data(), &HOST, nullptr, false);
    host.keys.clear();
    handshake();
    key(true, 'x');
    EXPECT_EQ(host.keys, "");
    EXPECT_FALSE(s.failed);
}

TEST(RfbPixels, DisplayFormatsUnpackToRgb) {
    struct {
        rfb_display_format_t format;
        uint8_t depth;
        bool lsb_first;
        std::vector<uint8_t> row;
        std::vector<uint32_t> want;
    } cases[] = {
        {RFB_FORMAT_BGRX8888, 32, true, {0x30, 0x20, 0x10, 0x99, 0xFF, 0, 0, 0}, {0x102030, 0x0000FF}},
        {RFB_FORMAT_BGR888, 24, true, {0x30, 0x20, 0x10, 0, 0, 0xFF}, {0x102030, 0xFF0000}},
        {RFB_FORMAT_RGB565LE,
         16,
         true,
         {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x10, 0x84},
         {0xFF0000, 0x00FF00, 0x0000FF, 0x848284}},
        {RFB_FORMAT_RGB565BE, 16, true, {0xF8, 0x00, 0x84, 0x10}, {0xFF0000, 0x848284}},
        {RFB_FORMAT_RGB332, 8, true, {0xE0, 0x1C, 0x03, 0x49}, {0xFF0000, 0x00FF00, 0x0000FF, 0x484855}},
        {RFB_FORMAT_GRAY8, 8, true, {0x00, 0x7F, 0xFF}, {0x000000, 0x7F7F7F, 0xFFFFFF}},
        {RFB_FORMAT_RGBD4, 4, true, {0x8C}, {0xFFFF00, 0xFF0000}},
        {RFB_FORMAT_RGBD4, 4, false, {0x8C}, {0xFF0000, 0xFFFF00}},
        {RFB_FORMAT_GRAY, 1, false, {0xA0}, {0xFFFFFF, 0, 0xFFFFFF, 0}},
        {RFB_FORMAT_GRAY, 1, true, {0x05}, {0xFFFFFF, 0, 0xFFFFFF, 0}},
        {RFB_FORMAT_GRAY, 2, false, {0x1B}, {0, 0x555555, 0xAAAAAA, 0xFFFFFF}},
        {RFB_FORMAT_GRAY, 4, true, {0xF0}, {0, 0xFFFFFF}},
    };
    // BGRX8888 reads blue, green and red and ignores the fourth byte. RGB565 0x8410 widens each
    // channel by repeating its top bits, giving 0x848284. lsb_first decides whether a shared
    // byte's low or high nibble or bit comes first.
    for (auto &c : cases) {
        std::vector<uint32_t> got(c.want.size());
        // The fourth argument is the index of the first pixel to read in the row, here 0.
        rfb_unpack_pixels(c.format, c.depth, c.lsb_first, c.row.data(), 0, uint32_t(got.size()), got.data());
        EXPECT_EQ(got, c.want) << "format " << int(c.format) << " depth " << int(c.depth);
    }
    // A run that starts inside a shared byte.
    uint8_t row[] = {0x1B};
    uint32_t two[2];
    // Starting at pixel 2 of the 2-bit grey byte 0x1B (00 01 10 11, high bits first) takes its
    // last two levels.
    rfb_unpack_pixels(RFB_FORMAT_GRAY, 2, false, row, 2, 2, two);
    EXPECT_EQ(two[0], 0xAAAAAAu);
    EXPECT_EQ(two[1], 0xFFFFFFu);
}

// Encodes three 16 x 4 tiles directly and checks them with decode_hextile, which keeps the last
// coloured subrectangle as the foreground.
TEST(RfbPixels, HextileResendsTheForegroundAfterAColouredTile) {
    // Tiles: black with a white dot; black with a red and a blue dot; black with a white dot again.
    // Viewers that keep the last coloured subrectangle as the foreground would paint the third
    // dot blue unless its foreground is sent again.
    const uint16_t w = 48, h = 4;
    std::vector<uint32_t> values(w * h, 0);
    values[1] = 0xFFFFFF;
    values[16 + 1] = 0xFF0000;
    values[16 + 3] = 0x0000FF;
    values[32 + 1] = 0xFFFFFF;
    // Room for four raw tiles at up to 4 bytes a pixel, each with its subencoding byte; 48 x 4
    // needs only three.
    std::vector<uint8_t> out(4 * (1 + 16 * 16 * 4));
    // Arguments are values, width, height, bytes per pixel, the byte-order flag that pixel_reader
    // reads as big, and the output; it returns the bytes written.
    size_t n = rfb_encode_hextile(values.data(), w, h, 4, false, out.data());
    rect r{0, 0, w, h, RFB_ENCODING_HEXTILE, {}};
    // The decoder must use exactly the bytes written, no more and no fewer.
    EXPECT_EQ(decode_hextile(out.data(), n, r, {4, false}), n);
    EXPECT_EQ(r.pixels, values);
}

TEST(RfbPixels, HextileNeverOutgrowsRawAndDecodesBack) {
    std::mt19937 rng(3);
    std::vector<uint8_t> out(4 * (1 + 16 * 16 * 4));
    // Random sizes stay within 64 x 16, one row of at most four tiles, so the output buffer always
    // has room for raw tiles.
    for (int round = 0; round < 300; round++) {
        uint16_t w = uint16_t(1 + rng() % 64), h = uint16_t(1 + rng() % 16);
        // 1, 2 or 4 bytes per pixel.
        uint8_t bytes = uint8_t(1u << (rng() % 3));
        int colours = 1 + int(rng() % 5);
        std::vector<uint32_t> values(size_t(w) * h);
        for (auto &v : values) {
            // Each value is a colour index repeated in every byte and cut to the pixel width, e.g.
            // index 3 with 2 bytes gives 0x0303; so few colours give flat and two-colour tiles.
            v = (rng() % colours) * 0x01010101u & ((bytes == 4) ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1);
        }
        size_t n = rfb_encode_hextile(values.data(), w, h, bytes, round % 2 == 0, out.data());
        size_t tiles = (w + 15) / 16;
        // A raw tile costs one subencoding byte plus its pixels, at most 1 + 16 * h * bytes, so
        // the bound is what raw tiles would take.
        EXPECT_LE(n, tiles * (1 + 16 * size_t(h) * bytes));
        rect r{0, 0, w, h, RFB_ENCODING_HEXTILE, {}};
        // Even rounds use the big-endian flag and odd rounds do not.
        size_t used = decode_hextile(out.data(), n, r, {bytes, round % 2 == 0});
        EXPECT_EQ(used, n);
        ASSERT_EQ(r.pixels, values) << "round " << round << " " << w << "x" << h << " colours " << colours;
    }
}

} // namespace
