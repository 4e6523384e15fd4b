// The web workflow's HTTP request record and its parser, which takes one byte at a time.
#include "supervisor/shared/web_workflow/request.h"

#include <strings.h>

#include <cstring>

namespace {

// The request line must end in exactly these bytes, checked one per call by the version state;
// "HTTP/1.0" fails at its last digit, and the line feed that follows is skipped by the header-key
// state.
constexpr char VERSION_TEXT[] = "HTTP/1.1\r";
// The product's generic multicast-DNS host name.
constexpr char GENERIC_HOST[] = "larkspur.local";

// Stores the byte when the field has room for it and a NUL; reports a cut.
bool append(char *field, size_t size, uint32_t *offset, uint8_t byte) {
    // One byte stays for the terminator: with size 8 at most 7 bytes are kept, leaving offset at
    // 7, where the caller later writes the NUL.
    if (*offset + 1 < size) {
        field[(*offset)++] = char(byte);
        return true;
    }
    return false;
}

void copy_cut(char *dest, size_t size, const char *src) {
    // Cuts to size - 1 bytes so the copy always ends in a NUL.
    size_t n = strlen(src);
    if (n >= size) {
        n = size - 1;
    }
    memcpy(dest, src, n);
    dest[n] = '\0';
}

// Leading decimal digits as a number; false when there are none, something else follows, or the
// value does not fit.
bool parse_decimal(const char *text, uint64_t max, uint64_t *value) {
    // Since max is at most UINT32_MAX or UINT64_MAX / 1000000 here, v * 10 cannot wrap before the
    // check. "42" gives 42 and true; "42x" stores 42 but returns false; "" gives 0 and false; a
    // value past max stores max and returns false.
    uint64_t v = 0;
    const char *p = text;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + uint64_t(*p - '0');
        if (v > max) {
            *value = max;
            return false;
        }
        p++;
    }
    *value = v;
    return p != text && *p == '\0';
}

void apply_header(web_request_t *r, const web_request_config_t *config) {
    const char *key = r->header_key;
    const char *value = r->header_value;
    // Only "Basic " followed by exactly the configured string counts; with no password or an empty
    // one no request is authenticated, and each Authorization header replaces the previous
    // verdict.
    if (strcasecmp(key, "Authorization") == 0) {
        r->authenticated = strncmp(value, "Basic ", 6) == 0 && config->api_password != nullptr &&
            config->api_password[0] != '\0' && strcmp(value + 6, config->api_password) == 0;
    } else if (strcasecmp(key, "Host") == 0) {
        // Matches the generic name alone or followed by ":port", not a longer name that merely
        // starts with it; the value is kept either way, cut to the host field.
        size_t n = sizeof(GENERIC_HOST) - 1;
        r->redirect = strncmp(value, GENERIC_HOST, n) == 0 && (value[n] == '\0' || value[n] == ':');
        copy_cut(r->host, sizeof(r->host), value);
    } else if (strcasecmp(key, "Content-Length") == 0) {
        uint64_t v = 0;
        // A malformed or oversized length is flagged, not rejected here; the stored value is then
        // the leading digits or UINT32_MAX.
        r->bad_content_length = !parse_decimal(value, UINT32_MAX, &v);
        r->content_length = uint32_t(v);
    } else if (strcasecmp(key, "Expect") == 0) {
        r->expect = strcmp(value, "100-continue") == 0;
    } else if (strcasecmp(key, "Accept") == 0) {
        r->json = strcasecmp(value, "application/json") == 0;
    } else if (strcasecmp(key, "Origin") == 0) {
        copy_cut(r->origin, sizeof(r->origin), value);
    } else if (strcasecmp(key, "X-Timestamp") == 0) {
        uint64_t v = 0;
        // A malformed timestamp is not flagged: leading digits are kept, an out-of-range one
        // becomes the cap, and no digits give 0.
        parse_decimal(value, UINT64_MAX / 1000000, &v);
        r->timestamp_ms = v;
    } else if (strcasecmp(key, "Upgrade") == 0) {
        r->websocket = strcmp(value, "websocket") == 0;
    } else if (strcasecmp(key, "Sec-WebSocket-Key") == 0) {
        // Only a 24-character key is taken, copied with its NUL; any other length leaves the field
        // unchanged.
        if (strlen(value) == 24) {
            memcpy(r->websocket_key, value, 25);
        }
    } else if (strcasecmp(key, "X-Destination") == 0) {
        if (strlen(value) >= sizeof(r->destination)) {
            r->path_too_long = true;
        }
        copy_cut(r->destination, sizeof(r->destination), value);
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

constexpr char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

void web_request_reset(web_request_t *request, bool new_socket) {
    // header_key and header_value are not cleared: each is written and terminated before
    // apply_header reads it.
    request->state = STATE_METHOD;
    request->origin[0] = '\0';
    request->host[0] = '\0';
    request->content_length = 0;
    request->offset = 0;
    request->timestamp_ms = 0;
    request->redirect = false;
    request->done = false;
    request->in_progress = false;
    request->authenticated = false;
    request->expect = false;
    request->json = false;
    request->websocket = false;
    request->new_socket = new_socket;
    request->path_too_long = false;
    request->bad_content_length = false;
    // Fields that only some requests set must not carry over from the last one.
    request->destination[0] = '\0';
    request->websocket_key[0] = '\0';
    request->method[0] = '\0';
    request->path[0] = '\0';
}

web_parse_result_t web_request_feed(web_request_t *r, const web_request_config_t *config, uint8_t byte) {
    // offset indexes whichever field the current state fills and is zeroed at each transition.
    switch (r->state) {
        case STATE_METHOD:
            if (byte == ' ') {
                r->method[r->offset] = '\0';
                r->offset = 0;
                r->state = STATE_PATH;
            } else {
                append(r->method, sizeof(r->method), &r->offset, byte);
            }
            return WEB_PARSE_MORE;
        case STATE_PATH:
            if (byte == ' ') {
                r->path[r->offset] = '\0';
                r->offset = 0;
                r->state = STATE_VERSION;
            } else if (!append(r->path, sizeof(r->path), &r->offset, byte)) {
                r->path_too_long = true;
            }
            return WEB_PARSE_MORE;
        case STATE_VERSION:
            if (char(byte) != VERSION_TEXT[r->offset]) {
                return WEB_PARSE_ERROR;
            }
            r->offset++;
            if (r->offset == sizeof(VERSION_TEXT) - 1) {
                r->offset = 0;
                r->state = STATE_HEADER_KEY;
            }
            return WEB_PARSE_MORE;
        case STATE_HEADER_KEY:
            // A carriage return where a key would start is the blank line ending the headers; its
            // line feed is the next byte, consumed by the body state as it reports DONE, so the
            // body begins at the socket's next byte.
            if (byte == '\r') {
                r->state = STATE_BODY;
            } else if (byte == '\n') {
                // The end of the previous line.
            } else if (byte == ':') {
                r->header_key[r->offset] = '\0';
                r->offset = 0;
                r->state = STATE_HEADER_VALUE;
            } else {
                // Keys longer than 63 characters are cut silently and then match no known header.
                append(r->header_key, sizeof(r->header_key), &r->offset, byte);
            }
            return WEB_PARSE_MORE;
        case STATE_HEADER_VALUE:
            // offset 0 means the colon was just read and exactly one space must follow; after that
            // offset is one more than the characters stored. "Host: ab\r" stores 'a' and 'b',
            // leaves offset 3, and the carriage return puts the NUL at index 2. An empty value or
            // a missing space is an error.
            if (r->offset == 0) {
                if (byte != ' ') {
                    return WEB_PARSE_ERROR;
                }
                r->offset = 1;
            } else if (byte == '\r') {
                r->header_value[r->offset - 1] = '\0';
                r->offset = 0;
                r->state = STATE_HEADER_KEY;
                apply_header(r, config);
            } else {
                // Room for 255 characters and the NUL; later bytes are dropped, and only a cut
                // X-Destination is flagged.
                if (r->offset <= sizeof(r->header_value) - 1) {
                    r->header_value[r->offset - 1] = char(byte);
                    r->offset++;
                } else if (strcasecmp(r->header_key, "X-Destination") == 0) {
                    r->path_too_long = true;
                }
            }
            return WEB_PARSE_MORE;
        case STATE_BODY:
            r->done = true;
            return WEB_PARSE_DONE;
    }
    return WEB_PARSE_ERROR;
}

size_t web_percent_decode_in_place(char *text) {
    char *out = text;
    const char *in = text;
    while (*in != '\0') {
        // An escape needs two more characters before the NUL; a '%' near the end is copied as is.
        if (in[0] == '%' && in[1] != '\0' && in[2] != '\0') {
            // Digits outside 0-9 and A-F read as lower-case letters, as the web pages expect;
            // anything else decodes to a byte that no valid name holds.
            int hi = hex_value(in[1]);
            int lo = hex_value(in[2]);
            // "%2z" reads 'z' as ('z' - 'a' + 10) & 0xF = 3, giving 0x23; "%G1" reads 'G' as 0,
            // giving 0x01.
            hi = hi < 0 ? (in[1] - 'a' + 10) & 0xF : hi;
            lo = lo < 0 ? (in[2] - 'a' + 10) & 0xF : lo;
            *out++ = char((hi << 4) | lo);
            in += 3;
        } else {
            *out++ = *in++;
        }
    }
    *out = '\0';
    return size_t(out - text);
}

bool web_base64_in_place(char *buf, size_t len, size_t limit) {
    // Four characters per started group of three bytes: len 5 gives 2 groups and 8 characters, so
    // limit must be at least 9.
    size_t out_len = 4 * ((len + 2) / 3);
    if (limit < out_len + 1) {
        return false;
    }
    // From the last group to the first, so that each group is read before it is overwritten.
    size_t groups = (len + 2) / 3;
    // out_len is never below len, so the terminator lands past every input byte.
    buf[out_len] = '\0';
    // Group g reads bytes 3g to 3g + 2 and writes 4g to 4g + 3; since 4g is never below 3g, only
    // bytes of this group or later, already encoded ones are overwritten.
    for (size_t g = groups; g-- > 0;) {
        size_t i = g * 3;
        uint32_t b0 = uint8_t(buf[i]);
        uint32_t b1 = i + 1 < len ? uint8_t(buf[i + 1]) : 0;
        uint32_t b2 = i + 2 < len ? uint8_t(buf[i + 2]) : 0;
        uint32_t triple = (b0 << 16) | (b1 << 8) | b2;
        char *o = buf + g * 4;
        o[0] = BASE64_ALPHABET[(triple >> 18) & 63];
        o[1] = BASE64_ALPHABET[(triple >> 12) & 63];
        // Missing bytes read as 0 and their characters become '=': the single byte 0x4D gives
        // "TQ==".
        o[2] = i + 1 < len ? BASE64_ALPHABET[(triple >> 6) & 63] : '=';
        o[3] = i + 2 < len ? BASE64_ALPHABET[triple & 63] : '=';
    }
    return true;
}

void web_base64_encode(const uint8_t *in, size_t len, char *out) {
    memcpy(out, in, len);
    // The limit passed is exactly the documented room, so the encoding always proceeds.
    web_base64_in_place(out, len, 4 * ((len + 2) / 3) + 1);
}
