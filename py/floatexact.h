// Exact arithmetic for converting between single-precision floats and decimal text.
//
// Every finite float is sig * 2^exp with a 24-bit integer sig, and every decimal text is an integer
// times a power of ten; comparing the two exactly needs integers of a few hundred bits, never more
// than QK_FLOATEXACT_WORDS words. The numbers live on the stack: no heap, no raising.
#pragma once

#include <stdint.h>
#include <string.h>

#define QK_FLOATEXACT_WORDS (26)

typedef struct _qk_floatexact_t {
    uint32_t len; // words in use, the top one non-zero
    uint32_t w[QK_FLOATEXACT_WORDS];
} qk_floatexact_t;

static inline void qk_floatexact_set(qk_floatexact_t *a, uint64_t v) {
    a->len = 0;
    while (v != 0) {
        a->w[a->len++] = (uint32_t)v;
        v >>= 32;
    }
}

static inline void qk_floatexact_mul_add(qk_floatexact_t *a, uint32_t m, uint32_t add) {
    uint64_t carry = add;
    for (uint32_t i = 0; i < a->len; ++i) {
        carry += (uint64_t)a->w[i] * m;
        a->w[i] = (uint32_t)carry;
        carry >>= 32;
    }
    if (carry != 0) {
        a->w[a->len++] = (uint32_t)carry; // callers keep values within QK_FLOATEXACT_WORDS
    }
}

static inline void qk_floatexact_mul_pow10(qk_floatexact_t *a, int n) {
    for (; n >= 9; n -= 9) {
        qk_floatexact_mul_add(a, 1000000000u, 0);
    }
    static const uint32_t small[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    if (n > 0) {
        qk_floatexact_mul_add(a, small[n], 0);
    }
}

static inline void qk_floatexact_shl(qk_floatexact_t *a, int n) {
    if (a->len == 0 || n <= 0) {
        return;
    }
    uint32_t words = (uint32_t)n / 32;
    uint32_t bits = (uint32_t)n % 32;
    uint32_t len = a->len;
    a->w[len + words] = 0;
    for (uint32_t i = len; i-- > 0;) {
        uint64_t v = (uint64_t)a->w[i] << bits;
        a->w[i + words + 1] |= (uint32_t)(v >> 32);
        a->w[i + words] = (uint32_t)v;
    }
    for (uint32_t i = 0; i < words; ++i) {
        a->w[i] = 0;
    }
    a->len = len + words + 1;
    while (a->len > 0 && a->w[a->len - 1] == 0) {
        --a->len;
    }
}

static inline int qk_floatexact_cmp(const qk_floatexact_t *a, const qk_floatexact_t *b) {
    if (a->len != b->len) {
        return a->len < b->len ? -1 : 1;
    }
    for (uint32_t i = a->len; i-- > 0;) {
        if (a->w[i] != b->w[i]) {
            return a->w[i] < b->w[i] ? -1 : 1;
        }
    }
    return 0;
}

// a := a + b
static inline void qk_floatexact_add(qk_floatexact_t *a, const qk_floatexact_t *b) {
    uint64_t carry = 0;
    uint32_t n = a->len > b->len ? a->len : b->len;
    for (uint32_t i = 0; i < n; ++i) {
        carry += (uint64_t)(i < a->len ? a->w[i] : 0) + (i < b->len ? b->w[i] : 0);
        a->w[i] = (uint32_t)carry;
        carry >>= 32;
    }
    a->len = n;
    if (carry != 0) {
        a->w[a->len++] = (uint32_t)carry;
    }
}

// a := a - b, with a >= b
static inline void qk_floatexact_sub(qk_floatexact_t *a, const qk_floatexact_t *b) {
    int64_t borrow = 0;
    for (uint32_t i = 0; i < a->len; ++i) {
        borrow += (int64_t)a->w[i] - (i < b->len ? b->w[i] : 0);
        a->w[i] = (uint32_t)borrow;
        borrow >>= 32;
    }
    while (a->len > 0 && a->w[a->len - 1] == 0) {
        --a->len;
    }
}

// The parts of a non-negative finite float (or of the bits 0x7F800000, read as 2^128): value = sig * 2^exp.
static inline void qk_float_bits_parts(uint32_t bits, uint32_t *sig, int *exp) {
    uint32_t e = bits >> 23;
    uint32_t f = bits & 0x7FFFFF;
    if (e == 0) {
        *sig = f;
        *exp = -149;
    } else {
        *sig = f | 0x800000;
        *exp = (int)e - 150;
    }
}

// The midpoint of the adjacent non-negative floats with bits b and b + 1: value = *mid * 2^*exp.
static inline void qk_float_bits_midpoint(uint32_t b, uint32_t *mid, int *exp) {
    uint32_t s0, s1;
    int e0, e1;
    qk_float_bits_parts(b, &s0, &e0);
    qk_float_bits_parts(b + 1, &s1, &e1);
    // the exponents differ by at most one, at a binade boundary
    int e = e0 < e1 ? e0 : e1;
    *mid = (s0 << (e0 - e)) + (s1 << (e1 - e));
    *exp = e - 1;
}
