// The web workflow's HTTP request record and its parser, which takes one byte at a time.
//
// The parser reads the request line and the header block; the body, if any, stays in the socket
// for the reply step to read. It allocates nothing and never fails on long input: fields that do
// not fit their buffers are cut, and the cut is remembered so that a cut path is never acted on.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum request_state_t : uint8_t {
    STATE_METHOD = 0,
    STATE_PATH = 1,
    STATE_VERSION = 2,
    STATE_HEADER_KEY = 3,
    STATE_HEADER_VALUE = 4,
    STATE_BODY = 5,
};

struct web_request_t {
    request_state_t state;
    char method[8];
    char path[256];
    char destination[256];
    char header_key[64];
    char header_value[256];
    char origin[64];
    char host[64];
    uint32_t content_length;
    uint32_t offset;
    uint64_t timestamp_ms;
    bool redirect;
    bool done;
    bool in_progress;
    bool authenticated;
    bool expect;
    bool json;
    bool websocket;
    bool new_socket;
    char websocket_key[25];
    // Beyond the wire fields: what the parser had to cut or could not read.
    bool path_too_long;      // the path or X-Destination did not fit
    bool bad_content_length; // Content-Length was not a plain decimal number that fits 32 bits
};

// What the parser needs to know of the server: the expected Basic credential (Base64 of
// ":" + password).
struct web_request_config_t {
    const char *api_password;
};

enum web_parse_result_t {
    WEB_PARSE_MORE = 0,  // keep feeding bytes
    WEB_PARSE_DONE = 1,  // the header block is complete
    WEB_PARSE_ERROR = 2, // not a request this server understands
};

// Back to the start of a request; `new_socket` marks a connection that has sent nothing yet.
void web_request_reset(web_request_t *request, bool new_socket);
web_parse_result_t web_request_feed(web_request_t *request, const web_request_config_t *config, uint8_t byte);

// Decodes "%XY" escapes in place (up to the NUL); "+" is left alone. Returns the decoded length,
// which is less than strlen of the result when an escape produced a NUL byte.
size_t web_percent_decode_in_place(char *text);

// Base64 (RFC 4648, with "=" fill) of the first `len` bytes of `buf`, in place, NUL-terminated.
// Nothing changes when the result and its NUL would not fit in `limit` bytes; returns whether it
// was encoded.
bool web_base64_in_place(char *buf, size_t len, size_t limit);
// Base64 of `len` bytes into `out` (room for 4 * ceil(len / 3) + 1 bytes), NUL-terminated.
void web_base64_encode(const uint8_t *in, size_t len, char *out);
