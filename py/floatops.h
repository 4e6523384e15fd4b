// Python's arithmetic rules on single-precision values, independent of the object layer: floor
// division and modulo, the power cases, hashing and the conversion to an integer value.
#pragma once

#include <stdint.h>

// x // y and x % y for y != 0 (the caller raises ZeroDivisionError first): the remainder takes the
// sign of y (a zero remainder too), the quotient is the matching floor, and a zero quotient has the
// sign of x / y.
void qk_float_divmod(float x, float y, float *quo, float *rem);
float qk_float_modulo(float x, float y);

typedef enum {
    QK_FLOAT_POW_OK,       // *result holds x ** y
    QK_FLOAT_POW_ZERO_DIV, // 0.0 to a negative power: ZeroDivisionError
    QK_FLOAT_POW_COMPLEX,  // negative base, finite non-integer exponent: a complex power
} qk_float_pow_kind_t;

qk_float_pow_kind_t qk_float_pow(float x, float y, float *result);

// The hash of a float, equal to the hash of an integer of the same value: the value modulo 2^32
// (negated for negative values) for integral values, the value truncated toward zero otherwise;
// 0 for NaN and infinities.
int32_t qk_float_hash(float f);
