// UTF-8 validation, walking and counting. The counting loops look at four bytes at a time: a word
// with no byte of 0x80 or above is four ASCII characters, which is the common case.
#include "py/unicode.h"

#include <string.h>

bool utf8_check(const byte *p, size_t len) {
    const byte *end = p + len;
    while (p < end) {
        byte c = *p++;
        size_t more;
        uint32_t cp;
        if (c < 0x80) {
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if ((size_t)(end - p) < more) {
            return false;
        }
        for (size_t i = 0; i < more; i++) {
            if (!utf8_is_cont(p[i])) {
                return false;
            }
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        p += more;
        // Overlong forms, surrogates and values beyond the code space are invalid.
        static const uint32_t min_cp[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < min_cp[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
    }
    return true;
}

unichar utf8_get_char(const byte *s) {
    unichar c = *s;
    if (c < 0x80) {
        return c;
    }
    size_t n = utf8_lead_len((byte)c);
    c &= 0x7F >> n;
    for (size_t i = 1; i < n; i++) {
        c = (c << 6) | (s[i] & 0x3F);
    }
    return c;
}

static inline uint32_t load_word(const byte *p) {
    uint32_t w;
    memcpy(&w, p, sizeof(w));
    return w;
}

size_t utf8_charlen(const byte *s, size_t len) {
    size_t n = 0;
    size_t i = 0;
    // fast path: whole words of ASCII
    for (; i + 4 <= len; i += 4) {
        uint32_t w = load_word(s + i);
        if ((w & 0x80808080u) == 0) {
            n += 4;
        } else {
            // A byte counts unless it is a continuation byte (10xxxxxx).
            uint32_t cont = (w & ~(w << 1)) & 0x80808080u;
            n += 4 - (size_t)__builtin_popcount(cont);
        }
    }
    for (; i < len; i++) {
        n += !utf8_is_cont(s[i]);
    }
    return n;
}

size_t utf8_offset_of(const byte *s, size_t len, size_t n) {
    size_t i = 0;
    // fast path: skip ASCII words while at least 4 code points remain to skip
    while (n >= 4 && i + 4 <= len && (load_word(s + i) & 0x80808080u) == 0) {
        i += 4;
        n -= 4;
    }
    while (i < len) {
        if (!utf8_is_cont(s[i])) {
            if (n == 0) {
                return i;
            }
            n--;
        }
        i++;
    }
    return len;
}

size_t utf8_encode(unichar c, byte *buf) {
    if (c < 0x80) {
        buf[0] = (byte)c;
        return 1;
    }
    if (c < 0x800) {
        buf[0] = (byte)(0xC0 | (c >> 6));
        buf[1] = (byte)(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        buf[0] = (byte)(0xE0 | (c >> 12));
        buf[1] = (byte)(0x80 | ((c >> 6) & 0x3F));
        buf[2] = (byte)(0x80 | (c & 0x3F));
        return 3;
    }
    buf[0] = (byte)(0xF0 | (c >> 18));
    buf[1] = (byte)(0x80 | ((c >> 12) & 0x3F));
    buf[2] = (byte)(0x80 | ((c >> 6) & 0x3F));
    buf[3] = (byte)(0x80 | (c & 0x3F));
    return 4;
}
