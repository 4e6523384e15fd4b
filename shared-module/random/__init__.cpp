// The yasmarang generator behind `random`, and the uniform draws built on it.
#include "shared-module/random/__init__.h"

#include <string.h>

#include "shared-bindings/os/__init__.h"
#include "supervisor/shared/tick.h"

namespace {

// Generator state shared by every draw; seeding puts n, d and dat back to these same starting
// values.
uint32_t yasmarang_pad = 0xEDA4BABA;
uint32_t yasmarang_n = 69;
uint32_t yasmarang_d = 233;
uint8_t yasmarang_dat = 0;
bool yasmarang_seeded = false;

// k must be between 1 and 31 for both shifts to be defined; the calls here use 3 and 1.
inline uint32_t rotl(uint32_t x, unsigned k) {
    return (x << k) | (x >> (32 - k));
}

inline uint32_t rotr(uint32_t x, unsigned k) {
    return (x >> k) | (x << (32 - k));
}

// Only the pad is replaced; n, d and dat keep their current values.
void seed_from_hardware(void) {
    yasmarang_seeded = true;
    uint8_t bytes[4];
    if (common_hal_os_urandom(bytes, sizeof bytes)) {
        memcpy(&yasmarang_pad, bytes, sizeof yasmarang_pad);
    } else {
        yasmarang_pad = supervisor_ticks_ms32();
    }
}

} // namespace

uint32_t yasmarang(void) {
    if (!yasmarang_seeded) {
        seed_from_hardware();
    }
    yasmarang_pad += yasmarang_dat + yasmarang_d * yasmarang_n;
    yasmarang_pad = rotl(yasmarang_pad, 3);
    yasmarang_n = yasmarang_pad | 2;
    yasmarang_d ^= rotr(yasmarang_pad, 1);
    yasmarang_dat = (uint8_t)(yasmarang_dat ^ yasmarang_pad ^ (yasmarang_d >> 8) ^ 1);
    return yasmarang_pad ^ (yasmarang_d << 5) ^ (yasmarang_pad >> 18) ^ ((uint32_t)yasmarang_dat << 1);
}

// For n = 10 the mask grows 1, 3, 7, 15; draws in 0..15 are kept only below 10, so each of 0..9 is
// equally likely.
uint32_t yasmarang_randbelow(uint32_t n) {
    uint32_t mask = 1;
    while ((n & mask) < n) {
        mask = (mask << 1) | 1;
    }
    uint32_t r;
    do {
        r = yasmarang() & mask;
    } while (r >= n);
    return r;
}

void shared_modules_random_seed(qk_uint_t seed) {
    yasmarang_pad = (uint32_t)seed;
    yasmarang_n = 69;
    yasmarang_d = 233;
    yasmarang_dat = 0;
    yasmarang_seeded = true;
}

uint32_t shared_modules_random_getrandbits(uint8_t k) {
    // k of 32 or more takes all bits, avoiding a 32-bit shift; k = 5 gives mask 31.
    uint32_t mask = k >= 32 ? 0xFFFFFFFFu : (1u << k) - 1;
    return yasmarang() & mask;
}

qk_int_t shared_modules_random_randrange(qk_int_t start, qk_int_t count, qk_int_t step) {
    // Unsigned arithmetic wraps modulo 2**32, so negative starts and steps still come out right:
    // start 10, step 3, count 5 gives 10, 13, 16, 19 or 22.
    return (qk_int_t)((uint32_t)start + (uint32_t)step * yasmarang_randbelow((uint32_t)count));
}

qk_int_t shared_modules_random_randint(qk_int_t a, qk_int_t b) {
    // For a = -3 and b = 3 the span is 7, so the offset is 0..6 and the result -3..3.
    uint32_t span = (uint32_t)b - (uint32_t)a + 1;
    // A range covering all 2**32 values wraps the span to 0: every draw is in range.
    uint32_t offset = span == 0 ? yasmarang() : yasmarang_randbelow(span);
    return (qk_int_t)((uint32_t)a + offset);
}

qk_float_t shared_modules_random_random(void) {
    // 0x3F800000 is the IEEE 754 single for 1.0; 23 random mantissa bits give a float in [1, 2),
    // and subtracting 1 maps it to [0, 1).
    uint32_t bits = 0x3F800000u | (yasmarang() & 0x7FFFFFu);
    float one_to_two;
    memcpy(&one_to_two, &bits, sizeof one_to_two);
    return one_to_two - 1.0f;
}

qk_float_t shared_modules_random_uniform(qk_float_t a, qk_float_t b) {
    return a + (b - a) * shared_modules_random_random();
}
