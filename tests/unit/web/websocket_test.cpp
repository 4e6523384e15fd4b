// The serial channel over a real loopback connection: input decoding into the ring, Ctrl-C,
// pings, closes, protocol errors, take-over, output frames and the UTF-8 hold-back; and the
// UTF-8 scanner it relies on.
#include "supervisor/shared/web_workflow/websocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include "supervisor/shared/interpreter_hooks.h"
#include "supervisor/shared/interrupt_char.h"
#include "supervisor/shared/web_workflow/utf8_stream.h"

namespace {

// A connected pair: `client` is the test's end (blocking, with a time-out), `server` the end
// handed to the channel.
struct loop_pair {
    socketpool_socketpool_obj_t pool = {};
    socketpool_socket_obj_t listener = {}, client = {}, server = {};

    void open() {
        socketpool_socket_reset(&listener);
        socketpool_socket_reset(&client);
        socketpool_socket_reset(&server);
        // Every socket starts from a reset object, and all three come from the same zeroed pool,
        // so each open() begins from a clean state even when a test reopens the pair.
        uint32_t loopback = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(common_hal_socketpool_socket(&pool, SOCKETPOOL_AF_INET, SOCKETPOOL_SOCK_STREAM, 0, &listener), 0);
        uint16_t port = 0;
        // Tries successive ports until one binds, starting at 30000 plus the process id modulo
        // 10000; for example, pid 12345 starts at port 32345. This lets concurrent test processes
        // usually pick different ports.
        for (uint16_t p = 30000 + uint16_t(getpid() % 10000); port == 0; p++) {
            if (common_hal_socketpool_socket_bind(&listener, loopback, p) == 0) {
                port = p;
            }
        }
        ASSERT_EQ(common_hal_socketpool_socket_listen(&listener, 1), 0);
        ASSERT_EQ(common_hal_socketpool_socket(&pool, SOCKETPOOL_AF_INET, SOCKETPOOL_SOCK_STREAM, 0, &client), 0);
        // The two-second client time-out makes recv() and closed_by_device() return instead of
        // blocking when the device sends nothing.
        common_hal_socketpool_socket_settimeout(&client, 2000);
        ASSERT_EQ(common_hal_socketpool_socket_connect(&client, loopback, port), 0);
        common_hal_socketpool_socket_settimeout(&listener, 2000);
        // A time-out on the listener keeps accept from hanging. Once the single connection is
        // accepted, the listener is closed, leaving only the connected pair.
        ASSERT_GT(socketpool_socket_accept(&listener, nullptr, &server), 0);
        common_hal_socketpool_socket_close(&listener);
    }
    void close() {
        common_hal_socketpool_socket_close(&client);
        common_hal_socketpool_socket_close(&server);
    }

    void send(const std::string &bytes) {
        ASSERT_EQ(socketpool_socket_send(&client, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()),
                  ptrdiff_t(bytes.size()));
        // Loopback delivers at once, but give the host a moment to queue it.
        usleep(2000);
    }
    // Exactly `n` bytes from the device (less if it closes or stays silent for 2 s).
    std::string recv(size_t n) {
        std::string out;
        uint8_t buf[4096];
        while (out.size() < n) {
            // Asks only for the bytes still missing, capped at the buffer size. Bytes of a
            // following frame stay queued for the next recv() call.
            ptrdiff_t got = socketpool_socket_recv_into(&client, buf, std::min(sizeof(buf), n - out.size()));
            // A zero or negative result ends the loop early. The shorter string returned then
            // fails the caller's comparison.
            if (got <= 0) {
                break;
            }
            out.append(reinterpret_cast<char *>(buf), size_t(got));
        }
        return out;
    }
    // True when the device has ended the connection.
    bool closed_by_device() {
        uint8_t b;
        ptrdiff_t got = socketpool_socket_recv_into(&client, &b, 1);
        // A zero-byte read or either of these two negative results counts as closed. A data byte
        // or any other result gives false.
        return got == 0 || got == -107 || got == -104;
    }
};

// Builds a client frame. The first byte is passed in. The length byte has bit 0x80 set for
// "masked" and uses the 126 marker plus a big-endian 16-bit length at 126 and above. Then come the
// key and the payload, each byte XORed with key[i % 4]. For example, masked(0x81, "ab") gives
// 0x81, 0x82, the key, then 'a'^0xA1 and 'b'^0x07. There is no 64-bit length form, so payloads
// must stay under 65536 bytes.
std::string masked(uint8_t first, const std::string &payload, const uint8_t key[4] = nullptr) {
    static const uint8_t default_key[4] = {0xA1, 0x07, 0x5C, 0xE3};
    key = key ? key : default_key;
    std::string f(1, char(first));
    size_t n = payload.size();
    if (n < 126) {
        f += char(0x80 | n);
    } else {
        f += char(0x80 | 126);
        f += char(n >> 8);
        f += char(n & 0xFF);
    }
    f.append(reinterpret_cast<const char *>(key), 4);
    for (size_t i = 0; i < n; i++) {
        f += char(uint8_t(payload[i]) ^ key[i % 4]);
    }
    return f;
}

// Drains decoded input until the channel reports nothing available; with more than a ring's worth
// queued this also pulls the rest out of the socket.
std::string read_all_input(void) {
    std::string out;
    while (websocket_client_available() > 0) {
        out += websocket_client_read_char();
    }
    return out;
}

class Channel : public ::testing::Test {
  protected:
    loop_pair pair;
    // websocket_init runs before each take-over so no ring contents or parser state carries over
    // from the previous test.
    void SetUp() override {
        websocket_init();
        pair.open();
        websocket_take_socket(&lk_serial, &pair.server);
    }
    // The channel's own socket is closed first, then both test ends. The interrupt character and
    // any pending exception are reset so one test cannot affect the next.
    void TearDown() override {
        common_hal_socketpool_socket_close(&lk_serial.socket);
        pair.close();
        qk_interrupt_char = -1;
        supervisor_interpreter_clear_pending_exception();
    }
};

TEST_F(Channel, TakesTheSocketFromTheServer) {
    // After the hand-over the server object reads as closed, so lk_serial.socket is the only live
    // handle to the connection.
    EXPECT_TRUE(common_hal_socketpool_socket_get_closed(&pair.server));
    EXPECT_TRUE(websocket_client_connected());
    EXPECT_EQ(websocket_client_available(), 0u);
    // Reading with nothing available yields 0xFF rather than blocking.
    EXPECT_EQ(websocket_client_read_char(), char(0xFF));
}

TEST_F(Channel, MaskedTextBecomesInput) {
    pair.send(masked(0x81, "ab"));
    // No websocket_background call precedes this, so asking for availability must itself read and
    // decode the socket.
    EXPECT_EQ(websocket_client_available(), 2u);
    EXPECT_EQ(websocket_client_read_char(), 'a');
    EXPECT_EQ(websocket_client_read_char(), 'b');
    EXPECT_EQ(websocket_client_read_char(), char(0xFF));
    // header_index is back at 0, so the parser stopped exactly at a frame boundary.
    EXPECT_EQ(lk_serial.parser.header_index, 0u);
}

TEST_F(Channel, FrameSplitAcrossReceivesIsResumed) {
    // Sending one byte at a time, with websocket_background after each, makes the parser stop and
    // resume inside the header, the key and the payload. Binary (0x82) and text (0x81) payloads
    // land in the same input.
    std::string f = masked(0x82, "split") + masked(0x81, "!");
    for (char c : f) {
        pair.send(std::string(1, c));
        websocket_background();
    }
    EXPECT_EQ(read_all_input(), "split!");
}

TEST_F(Channel, InputBeyondTheRingWaitsInTheSocket) {
    std::string text;
    for (int i = 0; i < 300; i++) {
        text += char('a' + i % 26);
    }
    pair.send(masked(0x81, text));
    websocket_background();
    // 300 bytes exceed the ring, so availability is capped at WEBSOCKET_RING_SIZE while the rest
    // stays in the socket. The full text still arrives once reading frees space.
    EXPECT_EQ(websocket_client_available(), uint32_t(WEBSOCKET_RING_SIZE));
    EXPECT_EQ(read_all_input(), text);
}

TEST_F(Channel, InterruptCharacterEmptiesTheRingAndRaises) {
    qk_interrupt_char = 3;
    // The interrupt byte discards "ab", which had already been decoded, while "cd" after it in the
    // same frame is kept.
    pair.send(masked(0x81, std::string("ab\x03") + "cd"));
    EXPECT_EQ(read_all_input(), "cd");
    EXPECT_TRUE(supervisor_interpreter_has_pending_exception());
    supervisor_interpreter_clear_pending_exception();
    // Without a program or REPL input watching for it, 0x03 is plain input.
    qk_interrupt_char = -1;
    pair.send(masked(0x81, "\x03"));
    EXPECT_EQ(read_all_input(), "\x03");
    EXPECT_FALSE(supervisor_interpreter_has_pending_exception());
}

TEST_F(Channel, PingIsAnsweredWithItsData) {
    // The reply is a pong (0x8A) carrying the ping's four bytes, with a length byte lacking 0x80
    // because device frames are unmasked. The text frame after the ping is still decoded.
    pair.send(masked(0x89, "\x01\x02\x03\x04") + masked(0x81, "z"));
    EXPECT_EQ(read_all_input(), "z");
    EXPECT_EQ(pair.recv(6), std::string("\x8A\x04\x01\x02\x03\x04", 6));
}

TEST_F(Channel, CloseIsAnsweredAndEndsTheConnection) {
    // The close reply repeats the two status bytes the client sent (0x03 0xE8, that is 1000).
    pair.send(masked(0x88, "\x03\xE8"));
    websocket_background();
    EXPECT_EQ(pair.recv(4), std::string("\x88\x02\x03\xE8", 4));
    EXPECT_TRUE(pair.closed_by_device());
    EXPECT_FALSE(websocket_client_connected());
    EXPECT_TRUE(common_hal_socketpool_socket_get_closed(&lk_serial.socket));
}

TEST_F(Channel, ProtocolErrorsCloseWithTheirStatus) {
    struct {
        const char *what;
        std::string bytes;
        std::string answer;
    } cases[] = {
        {"unmasked", std::string("\x81\x02hi", 4), std::string("\x88\x02\x03\xEA", 4)},
        {"opcode 3", masked(0x83, "x"), std::string("\x88\x02\x03\xEA", 4)},
        {"too long", std::string("\x82\xFF\0\0\0\x01\0\0\0\0", 10), std::string("\x88\x02\x03\xF1", 4)},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The first case uses the fixture's connection; later cases find the previous one closed,
        // so a fresh pair is opened and its server end handed over again.
        if (!websocket_client_connected()) {
            pair.close();
            pair.open();
            websocket_take_socket(&lk_serial, &pair.server);
        }
        pair.send(c.bytes);
        websocket_background();
        EXPECT_EQ(pair.recv(4), c.answer);
        EXPECT_TRUE(pair.closed_by_device());
        EXPECT_FALSE(websocket_client_connected());
    }
}

TEST_F(Channel, PeerGoingAwayFreesTheSlot) {
    // Only four bytes go out: the frame header, the length byte and two of the four key bytes. The
    // peer then vanishes while the parser is still inside the key.
    pair.send(masked(0x81, "abc").substr(0, 4));
    common_hal_socketpool_socket_close(&pair.client);
    usleep(2000);
    websocket_background();
    EXPECT_FALSE(websocket_client_connected());
    EXPECT_TRUE(common_hal_socketpool_socket_get_closed(&lk_serial.socket));
    // Output to nobody is dropped quietly.
    websocket_client_write("x", 1);
}

TEST_F(Channel, NewClientTakesOverWith4000) {
    pair.send(masked(0x81, "q"));
    websocket_background();
    // A second pair with its own pool models another client arriving while the first is still
    // connected.
    loop_pair second;
    second.open();
    websocket_take_socket(&lk_serial, &second.server);
    // Taking a new socket closes the old client with status bytes 0x0F 0xA0, which is 4000.
    EXPECT_EQ(pair.recv(4), std::string("\x88\x02\x0F\xA0", 4));
    EXPECT_TRUE(pair.closed_by_device());
    // Decoded input survives the change of client; the new parser starts at a frame boundary.
    second.send(masked(0x81, "r"));
    EXPECT_EQ(read_all_input(), "qr");
    second.close();
}

TEST_F(Channel, OutputFramesUseEachLengthForm) {
    struct {
        size_t length;
        std::string header;
    } cases[] = {
        {1, std::string("\x81\x01", 2)},
        {125, std::string("\x81\x7D", 2)},
        {200, std::string("\x81\x7E\x00\xC8", 4)},
        {70000, std::string("\x81\x7F\0\0\0\0\0\x01\x11\x70", 10)},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.length);
        std::string text;
        for (size_t i = 0; i < c.length; i++) {
            text += char('A' + i % 23);
        }
        websocket_client_write(text.data(), uint32_t(text.size()));
        EXPECT_EQ(pair.recv(c.header.size()), c.header);
        EXPECT_TRUE(pair.recv(c.length) == text);
    }
}

TEST_F(Channel, OutputKeepsUtf8CharactersWhole) {
    // Bytes that end partway through a character are held back. The first write sends nothing; the
    // second completes é and adds x, framed as three bytes, while E2 82 wait. The third write
    // completes €.
    websocket_client_write("\xC3", 1);          // nothing yet: the character is incomplete
    websocket_client_write("\xA9x\xE2\x82", 4); // é and x; the start of € waits
    websocket_client_write("\xAC", 1);
    EXPECT_EQ(pair.recv(5), std::string("\x81\x03\xC3\xA9x", 5));
    EXPECT_EQ(pair.recv(5), std::string("\x81\x03\xE2\x82\xAC", 5));
    // Bytes that are not UTF-8 go as a binary frame.
    websocket_client_write("a\xFF", 2);
    EXPECT_EQ(pair.recv(4),
              std::string("\x82\x02"
                          "a\xFF",
                          4));
}

TEST(Utf8Scan, CompletePartAndValidity) {
    struct {
        const char *what;
        std::string head, tail;
        size_t complete;
        bool valid;
    } cases[] = {
        {"ascii", "", "abc", 3, true},
        {"empty", "", "", 0, true},
        {"two-byte", "", "\xC3\xA9", 2, true},
        {"four-byte", "", "\xF0\x9F\x90\x8D", 4, true},
        {"cut two-byte", "", "a\xC3", 1, true},
        {"cut four-byte", "", "a\xF0\x9F\x90", 1, true},
        {"joined across pieces", "\xF0\x9F", "\x90\x8Dz", 5, true},
        {"still incomplete", "\xE2", "\x82", 0, true},
        {"stray continuation", "",
         "a\x80"
         "b",
         3, false},
        {"lead cut by another lead", "", "\xC3\xC3\xA9", 3, false},
        {"overlong", "", "\xC0\xAF", 2, false},
        {"overlong three-byte", "", "\xE0\x80\xAF", 3, false},
        {"surrogate", "", "\xED\xA0\x80", 3, false},
        {"above U+10FFFF", "", "\xF4\x90\x80\x80", 4, false},
        {"0xFF", "", "\xFF", 1, false},
        {"invalid then cut", "", "\xFF\xE2\x82", 1, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // head and tail are scanned as one sequence. complete counts bytes up to the last
        // character boundary, including invalid bytes, as in "stray continuation" where it is 3.
        // For "joined across pieces", F0 9F + 90 8D is one four-byte character plus z, giving 5.
        // For "invalid then cut", 0xFF counts 1 and sets valid to false, while the cut E2 82 is
        // left out.
        utf8_scan_t r = utf8_scan(reinterpret_cast<const uint8_t *>(c.head.data()), c.head.size(),
                                  reinterpret_cast<const uint8_t *>(c.tail.data()), c.tail.size());
        EXPECT_EQ(r.complete, c.complete);
        EXPECT_EQ(r.valid, c.valid);
    }
}

} // namespace
