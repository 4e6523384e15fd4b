// Arithmetic helpers for small integers (the 31-bit values kept in the object word), with Python's
// floor rules: a quotient rounds toward negative infinity and a remainder takes the divisor's sign.
#pragma once

#include <stdint.h>

// Neither helper accepts a zero divisor; the caller raises ZeroDivisionError first. The operands are
// small integers, so the results always fit a machine word (-2^30 // -1 is 2^30). Inline: the
// interpreter's loop divides small integers itself.
static inline int32_t qk_small_int_floor_divide(int32_t num, int32_t denom) {
    int32_t q = num / denom; // truncates toward zero
    if ((num % denom != 0) && ((num < 0) != (denom < 0))) {
        --q;
    }
    return q;
}

static inline int32_t qk_small_int_modulo(int32_t dividend, int32_t divisor) {
    int32_t r = dividend % divisor; // takes the dividend's sign
    if (r != 0 && ((r < 0) != (divisor < 0))) {
        r += divisor;
    }
    return r;
}

// True when x * y does not fit the small-integer range (then the caller goes to big integers).
bool qk_small_int_mul_overflow(int32_t x, int32_t y);
