// Decimal text of machine words: two digits per step from a table, and 64-bit values cut into
// 32-bit pieces of nine digits so that only one 64-bit division runs per piece.
#include "py/formatword.h"

#include <string.h>

namespace {

constexpr struct digit_pairs_t {
    char text[200];
    constexpr digit_pairs_t() : text() {
        for (int i = 0; i < 100; i++) {
            text[2 * i] = (char)('0' + i / 10);
            text[2 * i + 1] = (char)('0' + i % 10);
        }
    }
} digit_pairs;

// Digits of u ending before end, at least min_digits of them (zero-padded).
char *u32_rev(char *end, uint32_t u, int min_digits) {
    char *p = end;
    while (u >= 100) {
        uint32_t r = u % 100;
        u /= 100;
        p -= 2;
        memcpy(p, &digit_pairs.text[2 * r], 2);
    }
    if (u >= 10) {
        p -= 2;
        memcpy(p, &digit_pairs.text[2 * u], 2);
    } else {
        *--p = (char)('0' + u);
    }
    while (end - p < min_digits) {
        *--p = '0';
    }
    return p;
}

} // namespace

char *qk_format_u32_dec_rev(char *end, uint32_t u) {
    return u32_rev(end, u, 1);
}

char *qk_format_u64_dec_rev_long(char *end, uint64_t u) {
    while (u > 0xFFFFFFFFu) {
        uint64_t q = u / 1000000000u;
        uint32_t r = (uint32_t)(u - q * 1000000000u);
        end = u32_rev(end, r, 9);
        u = q;
    }
    return u32_rev(end, (uint32_t)u, 1);
}

size_t qk_format_i64_dec(char *buf, int64_t v) {
    char tmp[QK_WORD_DEC_MAX];
    uint64_t u = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
    char *p = qk_format_u64_dec_rev(tmp + sizeof(tmp), u);
    if (v < 0) {
        *--p = '-';
    }
    size_t n = tmp + sizeof(tmp) - p;
    memcpy(buf, p, n);
    return n;
}
