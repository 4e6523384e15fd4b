// The overflow check of small-integer products (see smallint.h).

#include "py/smallint.h"

#define SMALL_INT_MIN (-1073741824)
#define SMALL_INT_MAX (1073741823)

bool qk_small_int_mul_overflow(int32_t x, int32_t y) {
    int64_t p = (int64_t)x * y;
    return p < SMALL_INT_MIN || p > SMALL_INT_MAX;
}
