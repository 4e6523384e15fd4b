// Floor division, modulo and overflow checks for small integers (see smallint.h).

#include "py/smallint.h"

#include <assert.h>

#define SMALL_INT_MIN (-1073741824)
#define SMALL_INT_MAX (1073741823)

int32_t qk_small_int_floor_divide(int32_t num, int32_t denom) {
    assert(denom != 0);
    int32_t q = num / denom; // truncates toward zero
    if ((num % denom != 0) && ((num < 0) != (denom < 0))) {
        --q;
    }
    return q;
}

int32_t qk_small_int_modulo(int32_t dividend, int32_t divisor) {
    assert(divisor != 0);
    int32_t r = dividend % divisor; // takes the dividend's sign
    if (r != 0 && ((r < 0) != (divisor < 0))) {
        r += divisor;
    }
    return r;
}

bool qk_small_int_mul_overflow(int32_t x, int32_t y) {
    int64_t p = (int64_t)x * y;
    return p < SMALL_INT_MIN || p > SMALL_INT_MAX;
}
