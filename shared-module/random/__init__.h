// The portable side of `random`: the small 32-bit yasmarang generator and the draws built on it.
//
// One generator serves the whole firmware. It is not reset between program runs, so a program
// that never seeds continues the sequence where the previous run left it; the first draw after
// power-up seeds it from the hardware random source.
#pragma once

#include <stdint.h>

#include "py/obj.h"

void shared_modules_random_seed(qk_uint_t seed);
// The low k bits of one draw, 0 < k <= 32.
uint32_t shared_modules_random_getrandbits(uint8_t k);
// A value of start + step * i for a uniform i in [0, count); the caller checked count >= 1.
qk_int_t shared_modules_random_randrange(qk_int_t start, qk_int_t count, qk_int_t step);
// a <= result <= b; the caller checked a <= b.
qk_int_t shared_modules_random_randint(qk_int_t a, qk_int_t b);
// A multiple of 2**-23 in [0, 1).
qk_float_t shared_modules_random_random(void);
// A value between a and b (either order).
qk_float_t shared_modules_random_uniform(qk_float_t a, qk_float_t b);

// One raw step of the generator; seeds it first if nothing has.
uint32_t yasmarang(void);
// A uniform value in [0, n) by rejection over the smallest covering bit mask (no modulo bias);
// n >= 1.
uint32_t yasmarang_randbelow(uint32_t n);
