// Floor division, modulo, power cases and hashing of floats (see floatops.h).

#include "py/floatops.h"

#include <assert.h>
#include <math.h>
#include <string.h>

#include "py/hashmix.h"

void qk_float_divmod(float x, float y, float *quo, float *rem) {
    assert(y != 0.0f);
    float mod = fmodf(x, y);
    float div = (x - mod) / y;
    if (mod == 0.0f) {
        mod = copysignf(0.0f, y);
    } else if ((mod < 0.0f) != (y < 0.0f)) {
        mod += y;
        div -= 1.0f;
    }
    float floordiv;
    if (div != 0.0f) {
        floordiv = floorf(div);
        if (div - floordiv > 0.5f) {
            floordiv += 1.0f; // (x - mod) / y was inexact just below an integer
        }
    } else {
        floordiv = copysignf(0.0f, x / y);
    }
    *quo = floordiv;
    *rem = mod;
}

float qk_float_modulo(float x, float y) {
    assert(y != 0.0f);
    float mod = fmodf(x, y);
    if (mod == 0.0f) {
        return copysignf(0.0f, y);
    }
    if ((mod < 0.0f) != (y < 0.0f)) {
        mod += y;
    }
    return mod;
}

qk_float_pow_kind_t qk_float_pow(float x, float y, float *result) {
    if (x == 0.0f && y < 0.0f) {
        return QK_FLOAT_POW_ZERO_DIV;
    }
    if (x < 0.0f && isfinite(x) && isfinite(y) && y != floorf(y)) {
        return QK_FLOAT_POW_COMPLEX;
    }
    if (y == 0.5f && x > 0.0f) {
        // the square root, correctly rounded and far cheaper than the general power (which
        // differs only for a negative zero or infinity, left out here)
        *result = sqrtf(x);
        return QK_FLOAT_POW_OK;
    }
    *result = powf(x, y);
    return QK_FLOAT_POW_OK;
}

int32_t qk_float_hash(float f) {
    if (!isfinite(f)) {
        return 0;
    }
    float t = truncf(f);
    if (t != f) {
        // A fraction equals no integer, so its hash is free: mix all its bits, so that values
        // between two integers do not all share the integer's hash.
        uint32_t bits;
        memcpy(&bits, &f, sizeof(bits));
        return (int32_t)qk_hash_avalanche(bits);
    }
    if (fabsf(t) < 2147483648.0f) {
        return (int32_t)t;
    }
    // An integral value beyond a machine word: m * 2^e with e >= 8; its low 32 bits, as the
    // big-integer hash folds them.
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    int e = (int)((bits >> 23) & 0xFF) - 150;
    uint32_t m = (bits & 0x7FFFFF) | 0x800000;
    uint32_t low = e >= 32 ? 0 : m << e;
    return (int32_t)(f < 0 ? 0u - low : low);
}
