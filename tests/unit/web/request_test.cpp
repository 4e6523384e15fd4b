// The web workflow's request parser, fed one byte at a time, and its text helpers (percent
// decoding, Base64 in place).
#include "supervisor/shared/web_workflow/request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Base64 of ":secret".
constexpr char PASSWORD[] = "OnNlY3JldA==";

struct parsed {
    web_parse_result_t result;
    size_t consumed;
    web_request_t request;
};

parsed parse(const std::string &text) {
    // Filling the request with a nonzero pattern before web_request_reset(..., true) means the
    // checks below would see leftover bytes in any field the full reset left alone.
    parsed p = {};
    memset(&p.request, 0x5a, sizeof(p.request)); // stale bytes from an earlier request
    web_request_reset(&p.request, true);
    // The parser compares the Authorization credential with this Base64 text, which encodes
    // ":secret".
    web_request_config_t config = {PASSWORD};
    p.result = WEB_PARSE_MORE;
    // Bytes are fed one at a time, and feeding stops at the first result other than
    // WEB_PARSE_MORE, so consumed is the index of the last byte fed plus one; for WEB_PARSE_DONE
    // that is the byte that ends the blank line.
    for (size_t i = 0; i < text.size() && p.result == WEB_PARSE_MORE; i++) {
        p.result = web_request_feed(&p.request, &config, uint8_t(text[i]));
        p.consumed = i + 1;
    }
    return p;
}

std::string request(const std::string &line, const std::string &headers = "") {
    // The extra CR LF after the headers is the blank line that ends the head; each header in
    // headers must already end in CR LF.
    return line + "\r\n" + headers + "\r\n";
}

TEST(WebRequest, RequestLineAndHeadersAreRead) {
    // Header names arrive in mixed case (authorization, ACCEPT) and are still recognised; the
    // trailing "body" lies past the head and is never fed.
    parsed p = parse(request("PUT /fs/a%20b.py HTTP/1.1",
                             "Host: 127.0.0.1:8080\r\nauthorization: Basic OnNlY3JldA==\r\nContent-Length: 1234\r\n"
                             "Expect: 100-continue\r\nACCEPT: Application/JSON\r\nOrigin: http://localhost:3000\r\n"
                             "X-Timestamp: 1700000000123\r\nX-Destination: /fs/new.py\r\n") +
                     "body");
    ASSERT_EQ(p.result, WEB_PARSE_DONE);
    EXPECT_STREQ(p.request.method, "PUT");
    EXPECT_STREQ(p.request.path, "/fs/a%20b.py");
    EXPECT_STREQ(p.request.host, "127.0.0.1:8080");
    EXPECT_TRUE(p.request.authenticated);
    EXPECT_EQ(p.request.content_length, 1234u);
    EXPECT_FALSE(p.request.bad_content_length);
    // Accept's value is compared without regard to case, so "Application/JSON" sets json, while
    // Expect must be exactly "100-continue" (see HeaderValues).
    EXPECT_TRUE(p.request.expect);
    EXPECT_TRUE(p.request.json);
    EXPECT_STREQ(p.request.origin, "http://localhost:3000");
    // X-Timestamp is read as a 64-bit millisecond count; 1700000000123 does not fit in 32 bits.
    EXPECT_EQ(p.request.timestamp_ms, 1700000000123ull);
    EXPECT_STREQ(p.request.destination, "/fs/new.py");
    EXPECT_TRUE(p.request.done);
    EXPECT_FALSE(p.request.redirect);
    EXPECT_FALSE(p.request.path_too_long);
}

TEST(WebRequest, BodyIsNotConsumed) {
    std::string head = request("PUT /fs/x HTTP/1.1", "Content-Length: 4\r\n");
    parsed p = parse(head + "body");
    ASSERT_EQ(p.result, WEB_PARSE_DONE);
    // consumed equals the head's length, so the four body bytes stay unread for whoever reads the
    // body next.
    EXPECT_EQ(p.consumed, head.size());
}

TEST(WebRequest, MalformedInputIsAnError) {
    // Each input is a head alone with no body, and the parser must reject each one.
    const char *cases[] = {
        "GET / HTTP/1.0\r\n\r\n",           // only HTTP/1.1
        "GET / http/1.1\r\n\r\n",           // the version is exact
        "GET / HTTP/1.1\n\r\n",             // the line ends in CR LF
        "GET / HTTP/1.1\r\nHost:x\r\n\r\n", // a value starts with one space
        "GET /  HTTP/1.1\r\n\r\n",          // a second space ends the path early
    };
    for (const char *c : cases) {
        EXPECT_EQ(parse(c).result, WEB_PARSE_ERROR) << c;
    }
}

// Each case sends one header with a GET, so every flag the row does not set must stay false.
TEST(WebRequest, HeaderValues) {
    struct {
        const char *header;
        bool authenticated, json, expect, websocket, redirect, bad_length;
        // The content_length expected after parsing, including the value held at the 32-bit
        // maximum.
        uint32_t length;
    } cases[] = {
        {"Authorization: Basic OnNlY3JldA==", true, false, false, false, false, false, 0},
        {"Authorization: basic OnNlY3JldA==", false, false, false, false, false, false, 0},
        {"Authorization: Basic dTpzZWNyZXQ=", false, false, false, false, false, false, 0}, // user "u"
        {"Authorization: Basic OnNlY3JldA== ", false, false, false, false, false, false, 0},
        {"Accept: application/json, text/html", false, false, false, false, false, false, 0},
        {"Accept: APPLICATION/JSON", false, true, false, false, false, false, 0},
        {"Expect: 100-Continue", false, false, false, false, false, false, 0},
        {"Upgrade: websocket", false, false, false, true, false, false, 0},
        {"Upgrade: WebSocket", false, false, false, false, false, false, 0},
        {"Host: larkspur.local", false, false, false, false, true, false, 0},
        {"Host: larkspur.local:80", false, false, false, false, true, false, 0},
        {"Host: larkspur.localhost", false, false, false, false, false, false, 0},
        {"Content-Length: 12abc", false, false, false, false, false, true, 12},
        {"Content-Length: -5", false, false, false, false, false, true, 0},
        {"Content-Length: ", false, false, false, false, false, true, 0},
        {"Content-Length: 4294967295", false, false, false, false, false, false, 4294967295u},
        {"Content-Length: 4294967296", false, false, false, false, false, true, 4294967295u},
        {"Content-Length: 99999999999999999999999", false, false, false, false, false, true, 4294967295u},
    };
    // In row order, the rows show the following: the Basic scheme is case-sensitive, and the
    // credential must match exactly with no trailing space. Accept must be exactly
    // application/json in any case, Expect exactly 100-continue, and Upgrade exactly websocket. A
    // Host ending in .local sets redirect with or without a port, while .localhost does not.
    for (const auto &c : cases) {
        parsed p = parse(request("GET / HTTP/1.1", std::string(c.header) + "\r\n"));
        ASSERT_EQ(p.result, WEB_PARSE_DONE) << c.header;
        EXPECT_EQ(p.request.authenticated, c.authenticated) << c.header;
        EXPECT_EQ(p.request.json, c.json) << c.header;
        EXPECT_EQ(p.request.expect, c.expect) << c.header;
        EXPECT_EQ(p.request.websocket, c.websocket) << c.header;
        EXPECT_EQ(p.request.redirect, c.redirect) << c.header;
        EXPECT_EQ(p.request.bad_content_length, c.bad_length) << c.header;
        // Content-Length keeps the digits it read before a bad character, so "12abc" gives 12 with
        // the bad flag. Empty or negative values give 0, flagged. A value above 4294967295 is
        // flagged and held at that 32-bit maximum rather than wrapping.
        EXPECT_EQ(p.request.content_length, c.length) << c.header;
    }
}

TEST(WebRequest, LongFieldsAreCutAndALongPathIsFlagged) {
    // "/fs/" plus 300 letters is 304 characters, past the 255 the path buffer keeps.
    std::string long_path = "/fs/" + std::string(300, 'a');
    parsed p = parse(request("GETTINGLONG " + long_path + " HTTP/1.1",
                             std::string(100, 'K') + ": v\r\nOrigin: http://" + std::string(100, 'o') +
                                 "\r\nX-Other: " + std::string(400, 'v') + "\r\n"));
    ASSERT_EQ(p.result, WEB_PARSE_DONE);
    // The method buffer keeps seven characters, so "GETTINGLONG" is cut to "GETTING" and parsing
    // still completes.
    EXPECT_STREQ(p.request.method, "GETTING");
    EXPECT_EQ(strlen(p.request.path), 255u);
    EXPECT_TRUE(p.request.path_too_long);
    EXPECT_EQ(strlen(p.request.origin), 63u);
    EXPECT_EQ(strlen(p.request.header_value), 255u);

    // An overlong X-Destination sets the same path_too_long flag as an overlong path.
    parsed d = parse(request("MOVE /fs/a HTTP/1.1", "X-Destination: /fs/" + std::string(300, 'b') + "\r\n"));
    ASSERT_EQ(d.result, WEB_PARSE_DONE);
    EXPECT_TRUE(d.request.path_too_long);

    // "/fs/" plus 251 letters is exactly 255 characters, which is kept whole without the flag.
    parsed ok = parse(request("GET /fs/" + std::string(251, 'a') + " HTTP/1.1"));
    EXPECT_FALSE(ok.request.path_too_long);
    EXPECT_EQ(strlen(ok.request.path), 255u);
}

// Sec-WebSocket-Key is kept only at its full 24 characters; a shorter value leaves websocket_key
// empty.
TEST(WebRequest, WebSocketKeyMustBe24Characters) {
    parsed good = parse(request("GET /lk/serial/ HTTP/1.1", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"));
    EXPECT_STREQ(good.request.websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    parsed bad = parse(request("GET /lk/serial/ HTTP/1.1", "Sec-WebSocket-Key: short\r\n"));
    EXPECT_STREQ(bad.request.websocket_key, "");
}

TEST(WebRequest, ResetClearsWhatTheNextRequestMightNotSet) {
    parsed p = parse(request("MOVE /fs/a HTTP/1.1", "X-Destination: /fs/b\r\nAuthorization: Basic OnNlY3JldA==\r\n"));
    // Passing false, as between one request and the next, is expected to return to STATE_METHOD
    // and to clear destination, authentication, done and new_socket.
    web_request_reset(&p.request, false);
    EXPECT_EQ(p.request.state, STATE_METHOD);
    EXPECT_STREQ(p.request.destination, "");
    EXPECT_FALSE(p.request.authenticated);
    EXPECT_FALSE(p.request.done);
    EXPECT_FALSE(p.request.new_socket);
}

TEST(WebText, PercentDecoding) {
    struct {
        const char *in;
        const char *out;
        size_t len;
    } cases[] = {
        {"/fs/a%20b", "/fs/a b", 7},     {"/fs/%2e%2E/x", "/fs/../x", 8}, {"/fs/a+b", "/fs/a+b", 7},
        {"/fs/%41%4a%4A", "/fs/AJJ", 7}, {"/fs/x%00y", "/fs/x", 7}, // the NUL shows in the decoded length
        {"/fs/%4", "/fs/%4", 6},         {"/fs/%", "/fs/%", 5},
    };
    // The return value is the decoded length, which counts bytes after an embedded NUL. Hex digits
    // are accepted in either case, '+' is left alone, and an escape cut short by the end of the
    // string ("%4", "%") is copied as it stands.
    for (const auto &c : cases) {
        char buf[64];
        strcpy(buf, c.in);
        EXPECT_EQ(web_percent_decode_in_place(buf), c.len) << c.in;
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

// Each call rewrites buf with the padded Base64 of its first len bytes, and the result plus a NUL
// must fit in the size given.
TEST(WebText, Base64InPlace) {
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {":secret", "OnNlY3JldA=="},
    };
    for (const auto &c : cases) {
        char buf[64];
        strcpy(buf, c.in);
        EXPECT_TRUE(web_base64_in_place(buf, strlen(c.in), sizeof(buf))) << c.in;
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    // ":" and a 44-character password fill 60 bytes and a NUL: it fits 63 bytes; 45 does not.
    std::string p44 = ":" + std::string(44, 'p');
    char buf[64];
    strcpy(buf, p44.c_str());
    EXPECT_TRUE(web_base64_in_place(buf, p44.size(), 63));
    EXPECT_EQ(strlen(buf), 60u);
    std::string p45 = ":" + std::string(45, 'p');
    strcpy(buf, p45.c_str());
    // 46 input bytes would need 64 characters plus a NUL, more than 63, so the call refuses and
    // the buffer keeps the original text.
    EXPECT_FALSE(web_base64_in_place(buf, p45.size(), 63));
    EXPECT_EQ(std::string(buf), p45);
}

} // namespace
