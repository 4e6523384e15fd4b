// UTF-8 text helpers for str: validation, code-point walking and counting, and the character
// classes of the string methods.
//
// str holds valid UTF-8 only (every way of making a str from bytes checks), so the walkers here
// trust their input: a lead byte says how many continuation bytes follow, and continuation bytes
// (0x80..0xBF) never start a code point. Character classes and case mapping cover ASCII only;
// other code points are neither letters, digits nor space, and map to themselves.
#pragma once

#include "py/qkconfig.h"

typedef uint32_t unichar;

// True when p[0..len) is well-formed UTF-8: no overlong forms, no surrogates, nothing above 0x10FFFF.
bool utf8_check(const byte *p, size_t len);

static inline bool utf8_is_cont(byte c) {
    return (c & 0xC0) == 0x80;
}
// Bytes of the code point starting with lead byte c (1 to 4).
static inline size_t utf8_lead_len(byte c) {
    if (c < 0xC0) {
        return 1;
    }
    if (c < 0xE0) {
        return 2;
    }
    return c < 0xF0 ? 3 : 4;
}
// The code point at s.
unichar utf8_get_char(const byte *s);
// Number of code points in s[0..len).
size_t utf8_charlen(const byte *s, size_t len);
// Byte offset of code point n from s (n must not exceed the count); stops at len.
size_t utf8_offset_of(const byte *s, size_t len, size_t n);
// Code-point index of byte offset off (a code point boundary).
static inline size_t utf8_index_of(const byte *s, size_t off) {
    return utf8_charlen(s, off);
}
// Encodes c into buf (at least 4 bytes); returns the byte count.
size_t utf8_encode(unichar c, byte *buf);

static inline bool unichar_isspace(unichar c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
static inline bool unichar_isdigit(unichar c) {
    return c >= '0' && c <= '9';
}
static inline bool unichar_isupper(unichar c) {
    return c >= 'A' && c <= 'Z';
}
static inline bool unichar_islower(unichar c) {
    return c >= 'a' && c <= 'z';
}
static inline bool unichar_isalpha(unichar c) {
    return unichar_isupper(c) || unichar_islower(c);
}
static inline bool unichar_isalnum(unichar c) {
    return unichar_isalpha(c) || unichar_isdigit(c);
}
static inline bool unichar_isxdigit(unichar c) {
    return unichar_isdigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
static inline unichar unichar_toupper(unichar c) {
    return unichar_islower(c) ? c - 32 : c;
}
static inline unichar unichar_tolower(unichar c) {
    return unichar_isupper(c) ? c + 32 : c;
}
// The value of a hex digit (the caller checked unichar_isxdigit).
static inline unsigned unichar_xdigit_value(unichar c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}
