// The WebSocket frame parser, fed one byte at a time, and the header writer.
#include "supervisor/shared/web_workflow/websocket_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An arbitrary masking key; the parser must undo whatever key a frame carries, so any four bytes
// serve.
constexpr uint8_t MASK[4] = {0x37, 0xFA, 0x21, 0x3D};

// A frame as a client sends it: first byte as given, the shortest length encoding (or the one
// forced by `len_size`), the mask, and the masked payload.
std::string client_frame(uint8_t first, const std::string &payload, bool masked = true, int len_size = -1) {
    std::string f(1, char(first));
    uint64_t n = payload.size();
    if (len_size < 0) {
        // Picks the shortest encoding: 125 fits the seven-bit field, 126 through 65535 need the
        // 16-bit form, and 65536 upward need the 64-bit one.
        len_size = n < 126 ? 0 : n <= 0xFFFF ? 2 : 8;
    }
    uint8_t mask_bit = masked ? 0x80 : 0;
    if (len_size == 0) {
        f += char(mask_bit | n);
    } else {
        // 126 in the length field announces a 16-bit length, and 127 announces a 64-bit one.
        f += char(mask_bit | (len_size == 2 ? 126 : 127));
        // Length bytes go most significant first, so 300 in two bytes becomes 0x01 0x2C.
        for (int i = len_size - 1; i >= 0; i--) {
            f += char(uint8_t(n >> (8 * i)));
        }
    }
    if (masked) {
        f.append(reinterpret_cast<const char *>(MASK), 4);
    }
    for (size_t i = 0; i < n; i++) {
        // Payload byte i is XORed with key byte i mod 4; an unmasked frame XORs with zero and goes
        // out as is.
        f += char(uint8_t(payload[i]) ^ (masked ? MASK[i % 4] : 0));
    }
    return f;
}

// One frame as the parser reported it: header fields taken at its start, payload bytes gathered
// afterwards, and done set once the parser says the frame is complete.
struct frame_seen {
    uint8_t opcode;
    bool fin;
    uint64_t length;
    std::string payload;
    bool done;
};

struct run_result {
    std::vector<frame_seen> frames;
    bool error = false;
    uint16_t status = 0;
    // Bytes fed, including the one that raised the error, so a test can check exactly where the
    // parser gave up.
    size_t consumed = 0;
};

// Feeds `bytes` one at a time, gathering what the parser reports, up to the first error.
run_result run(ws_frame_parser_t *p, const std::string &bytes) {
    run_result r;
    for (unsigned char c : bytes) {
        uint8_t out = 0;
        ws_feed_result_t res = ws_frame_parser_feed(p, c, &out);
        r.consumed++;
        if (res == WS_FEED_ERROR) {
            r.error = true;
            r.status = p->close_status;
            break;
        }
        if (res == WS_FEED_FRAME_START) {
            r.frames.push_back({p->opcode, p->fin, p->payload_length, "", false});
        } else if (res == WS_FEED_PAYLOAD) {
            EXPECT_FALSE(r.frames.empty());
            r.frames.back().payload += char(out);
        } else {
            // Header, length and mask bytes report nothing and must never leave a frame finished.
            EXPECT_FALSE(ws_frame_parser_frame_done(p));
        }
        // Checked after every byte: a zero-length frame finishes on the same byte that starts it,
        // and a longer one on its last payload byte.
        if (ws_frame_parser_frame_done(p)) {
            EXPECT_FALSE(r.frames.empty());
            r.frames.back().done = true;
        }
    }
    return r;
}

// Frames up to one MiB are accepted unless a test sets its own limit.
run_result run(const std::string &bytes, uint32_t max_payload = 1u << 20) {
    ws_frame_parser_t p;
    ws_frame_parser_init(&p, max_payload);
    return run(&p, bytes);
}

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) {
        // Bytes follow i*7 plus i/251, so the sequence does not repeat every 256 bytes and a
        // dropped, doubled or misplaced byte changes the comparison.
        s[i] = char((i * 7 + i / 251) & 0xFF);
    }
    return s;
}

TEST(WebSocketFrame, MaskedTextIsUnmaskedByteByByte) {
    run_result r = run(client_frame(0x81, "ab"));
    ASSERT_FALSE(r.error);
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(r.frames[0].opcode, WS_OPCODE_TEXT);
    EXPECT_TRUE(r.frames[0].fin);
    EXPECT_EQ(r.frames[0].length, 2u);
    EXPECT_EQ(r.frames[0].payload, "ab");
    EXPECT_TRUE(r.frames[0].done);
}

TEST(WebSocketFrame, EveryLengthClassDeliversItsWholePayload) {
    // Lengths at the edges of the three encodings, with the shortest encoding and with longer
    // ones than needed (which are allowed).
    struct {
        size_t length;
        int len_size;
    } cases[] = {{0, -1}, {1, -1}, {125, -1}, {126, -1}, {300, -1}, {65535, -1}, {65536, -1},
                 {70000, -1}, {5, 2}, {200, 8}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << " size " << c.len_size);
        std::string payload = pattern(c.length);
        // Two frames back to back: the second must start cleanly after the first.
        run_result r = run(client_frame(0x82, payload, true, c.len_size) + client_frame(0x81, "z"));
        ASSERT_FALSE(r.error);
        ASSERT_EQ(r.frames.size(), 2u);
        EXPECT_EQ(r.frames[0].opcode, WS_OPCODE_BINARY);
        EXPECT_EQ(r.frames[0].length, c.length);
        EXPECT_TRUE(r.frames[0].payload == payload);
        EXPECT_TRUE(r.frames[0].done);
        EXPECT_EQ(r.frames[1].payload, "z");
    }
}

TEST(WebSocketFrame, FragmentsWithControlFramesBetween) {
    // Ping (0x89) and pong (0x8A) frames sit between the fragments of a text message, and a binary
    // message starts after it ends; control frames are allowed there and must not break the
    // fragment sequence.
    std::string bytes = client_frame(0x01, "hel") + client_frame(0x89, "pp") + client_frame(0x00, "lo ") +
                        client_frame(0x8A, "") + client_frame(0x80, "you") + client_frame(0x02, "x") +
                        client_frame(0x80, "y");
    run_result r = run(bytes);
    ASSERT_FALSE(r.error);
    ASSERT_EQ(r.frames.size(), 7u);
    const uint8_t opcodes[] = {1, 9, 0, 10, 0, 2, 0};
    const bool fins[] = {false, true, false, true, true, false, true};
    const char *payloads[] = {"hel", "pp", "lo ", "", "you", "x", "y"};
    for (size_t i = 0; i < 7; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.frames[i].opcode, opcodes[i]);
        EXPECT_EQ(r.frames[i].fin, fins[i]);
        EXPECT_EQ(r.frames[i].payload, payloads[i]);
        EXPECT_TRUE(r.frames[i].done);
    }
}

TEST(WebSocketFrame, ProtocolViolationsGiveTheirCloseStatus) {
    // The first 64-bit length byte has its top bit set, which the parser must reject as soon as it
    // sees that third byte.
    std::string long_len_top_bit = std::string("\x82\xFF\x80", 3) + std::string(7, '\0');
    // A 64-bit length of 2 MiB, twice the limit given below, which can only be judged once all
    // eight length bytes are in, hence 10 bytes consumed.
    std::string over_limit = std::string("\x82\xFF", 2) + std::string("\0\0\0\0\0\x20\0\0", 8);
    struct {
        const char *what;
        std::string bytes;
        uint16_t status;
        // Where the error fires: opcode and reserved-bit faults on the first byte, a missing mask
        // bit or an oversized control length on the second, a one-byte close payload after its two
        // header and four mask bytes, and a second unfragmented start on the byte after the
        // seven-byte first fragment.
        size_t consumed;
    } cases[] = {
        {"unmasked text", client_frame(0x81, "ab", false), WS_CLOSE_PROTOCOL_ERROR, 2},
        {"unmasked close", client_frame(0x88, "\x03\xE8", false), WS_CLOSE_PROTOCOL_ERROR, 2},
        {"opcode 3", client_frame(0x83, "a"), WS_CLOSE_PROTOCOL_ERROR, 1},
        {"opcode 7", client_frame(0x87, "a"), WS_CLOSE_PROTOCOL_ERROR, 1},
        {"opcode 11", client_frame(0x8B, "a"), WS_CLOSE_PROTOCOL_ERROR, 1},
        {"opcode 15", client_frame(0x8F, "a"), WS_CLOSE_PROTOCOL_ERROR, 1},
        {"reserved bit", client_frame(0xC1, "a"), WS_CLOSE_PROTOCOL_ERROR, 1},
        {"fragmented ping", client_frame(0x09, "a"), WS_CLOSE_PROTOCOL_ERROR, 1},
        {"ping of 126 bytes", client_frame(0x89, std::string(126, 'p')), WS_CLOSE_PROTOCOL_ERROR, 2},
        {"close with one byte", client_frame(0x88, "\x03"), WS_CLOSE_PROTOCOL_ERROR, 6},
        {"continuation first", client_frame(0x80, "a"), WS_CLOSE_PROTOCOL_ERROR, 1},
        {"new message inside one", client_frame(0x01, "a") + client_frame(0x81, "b"), WS_CLOSE_PROTOCOL_ERROR, 8},
        {"64-bit length with top bit", long_len_top_bit, WS_CLOSE_PROTOCOL_ERROR, 3},
        {"2 MiB frame", over_limit, WS_CLOSE_TOO_BIG, 10},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        ws_frame_parser_t p;
        ws_frame_parser_init(&p, 1u << 20);
        run_result r = run(&p, c.bytes);
        EXPECT_TRUE(r.error);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.consumed, c.consumed);
        // A failed parser refuses everything until it is started again.
        uint8_t out;
        // After an error every further byte is refused; only ws_frame_parser_init makes the parser
        // usable again.
        EXPECT_EQ(ws_frame_parser_feed(&p, 0x81, &out), WS_FEED_ERROR);
        ws_frame_parser_init(&p, 1u << 20);
        EXPECT_FALSE(run(&p, client_frame(0x81, "ok")).error);
    }
}

TEST(WebSocketFrame, LengthLimitIsInclusive) {
    EXPECT_FALSE(run(client_frame(0x82, std::string(100, 'a')), 100).error);
    run_result small = run(client_frame(0x82, std::string(101, 'a')), 100);
    EXPECT_TRUE(small.error);
    EXPECT_EQ(small.status, WS_CLOSE_TOO_BIG);
    // 101 fits the seven-bit length, so the limit trips on the second byte; 301 needs the 16-bit
    // form, so it trips on the fourth.
    EXPECT_EQ(small.consumed, 2u);
    EXPECT_FALSE(run(client_frame(0x82, std::string(300, 'a')), 300).error);
    run_result extended = run(client_frame(0x82, std::string(301, 'a')), 300);
    EXPECT_EQ(extended.status, WS_CLOSE_TOO_BIG);
    EXPECT_EQ(extended.consumed, 4u);
    // Control frames are bounded by their own limit, not the data limit.
    EXPECT_FALSE(run(client_frame(0x89, std::string(125, 'p')), 10).error);
}

std::vector<uint8_t> header(uint8_t opcode, bool fin, uint64_t length) {
    // The buffer is sized by WS_MAX_HEADER, and only the n bytes the writer reports are kept.
    uint8_t out[WS_MAX_HEADER];
    size_t n = ws_frame_write_header(out, opcode, fin, length);
    return std::vector<uint8_t>(out, out + n);
}

TEST(WebSocketFrame, HeaderWriterUsesTheShortestLength) {
    using v = std::vector<uint8_t>;
    // Written headers carry no mask bit and no key: the first byte is FIN (0x80) combined with the
    // opcode, and lengths follow the same 7, 16 and 64-bit rule as client_frame.
    EXPECT_EQ(header(WS_OPCODE_TEXT, true, 0), (v{0x81, 0x00}));
    EXPECT_EQ(header(WS_OPCODE_TEXT, true, 125), (v{0x81, 0x7D}));
    EXPECT_EQ(header(WS_OPCODE_TEXT, true, 126), (v{0x81, 0x7E, 0x00, 0x7E}));
    EXPECT_EQ(header(WS_OPCODE_TEXT, true, 200), (v{0x81, 0x7E, 0x00, 0xC8}));
    EXPECT_EQ(header(WS_OPCODE_BINARY, true, 65535), (v{0x82, 0x7E, 0xFF, 0xFF}));
    EXPECT_EQ(header(WS_OPCODE_BINARY, false, 65536), (v{0x02, 0x7F, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00}));
    EXPECT_EQ(header(WS_OPCODE_PONG, true, 4), (v{0x8A, 0x04}));
    // 0x123456789A needs more than 16 bits, so it takes the 64-bit form, written most significant
    // byte first.
    EXPECT_EQ(header(WS_OPCODE_CONTINUATION, true, 0x123456789AULL),
              (v{0x80, 0x7F, 0, 0, 0, 0x12, 0x34, 0x56, 0x78, 0x9A}));
    uint8_t close[4];
    // A close frame is four bytes: the header, a payload length of 2, and the status code in
    // big-endian order.
    ASSERT_EQ(ws_frame_write_close(close, WS_CLOSE_TAKEN_OVER), 4u);
    EXPECT_EQ(v(close, close + 4), (v{0x88, 0x02, 0x0F, 0xA0}));
    ws_frame_write_close(close, WS_CLOSE_NORMAL);
    EXPECT_EQ(v(close, close + 4), (v{0x88, 0x02, 0x03, 0xE8}));
}

} // namespace
