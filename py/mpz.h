// Arbitrary-precision integers: magnitude as 16-bit digits, least significant first, and a sign.
//
// Zero has len 0 and is never negative; the top digit in use is never 0. A value whose digits are
// borrowed (fixed_dig) must never need more of them.
#pragma once

#include "py/qkconfig.h"

typedef uint16_t mpz_dig_t;
typedef uint32_t mpz_dbl_dig_t;
#define MPZ_DIG_SIZE (16)
// Digits of a machine word and of a long long.
#define MPZ_NUM_DIG_FOR_INT (2)
#define MPZ_NUM_DIG_FOR_LL (4)

typedef struct _mpz_t {
    size_t neg : 1;
    size_t fixed_dig : 1;
    size_t alloc : 30; // digits allocated
    size_t len;        // digits in use
    mpz_dig_t *dig;
} mpz_t;
static_assert(sizeof(mpz_t) == 12, "mpz layout");

void mpz_init_zero(mpz_t *z);
// Over the caller's digit array (fixed), holding val.
void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t dig_alloc, qk_int_t val);
void mpz_deinit(mpz_t *z);
// Digit arrays are allocated without triggering a collection; may raise MemoryError.
void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed);

// -1, 0 or 1 as z1 is below, equal to or above z2.
int mpz_cmp(const mpz_t *z1, const mpz_t *z2);
// The value when it fits a signed machine word.
bool mpz_as_int_checked(const mpz_t *z, qk_int_t *value);
// The low 32 bits in two's complement.
qk_uint_t mpz_as_uint_truncated(const mpz_t *z);
// Digits folded from the most significant one (h = h * 65536 + digit), negated when negative.
qk_int_t mpz_hash(const mpz_t *z);
qk_float_t mpz_as_float(const mpz_t *z);
// Text of z in base 2..32 (digits then base_char), with an optional prefix and comma separator
// every 3 (base 10) or 4 digits. str must hold mpz_as_str_size bytes; returns the length.
size_t mpz_as_str_size(const mpz_t *z, size_t base, const char *prefix, char comma);
size_t mpz_as_str_inpl(const mpz_t *z, size_t base, const char *prefix, char base_char, char comma, char *str);
