// Arbitrary-precision integers: the value behind big `int` objects.
//
// A value is a sign and a magnitude. The magnitude is an array of 16-bit digits, least significant
// first; `len` digits are in use and the top one is never 0, so zero has `len` 0 and is never
// negative. Most operations write into a destination that may be one of the operands (`_inpl`).
//
// Digit storage comes from the heap unless `fixed_dig` is set: then the digits belong to the caller
// (an array on the stack, or static data) and the value must never need more than `alloc` digits.
// A small integer taking part in a mixed operation is viewed that way, over two stack digits
// (mpz_init_fixed_from_int), so mixed operations need no allocation for it.
//
// Any function that may grow a destination may allocate (and so raise MemoryError). None of them
// raises for any other reason: callers check divisors, shift counts and conversions first.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uint16_t mpz_dig_t;
typedef uint32_t mpz_dbl_dig_t;
typedef int32_t mpz_dbl_dig_signed_t;
#define MPZ_DIG_SIZE (16)
#define MPZ_DIG_MASK ((mpz_dig_t)0xFFFF)

// Digits needed for any 32-bit machine value, and for any 64-bit one.
#define MPZ_NUM_DIG_FOR_INT (2)
#define MPZ_NUM_DIG_FOR_LL (4)

typedef struct _mpz_t {
    uint32_t neg : 1;       // the value is negative (never for zero)
    uint32_t fixed_dig : 1; // `dig` is borrowed and must never be reallocated
    uint32_t alloc : 30;    // digits allocated
    size_t len;             // digits in use; the top one is non-zero
    mpz_dig_t *dig;         // least significant digit first
} mpz_t;

static_assert(sizeof(mpz_t) == 3 * sizeof(void *), "mpz_t is three words");

// Called once per multiplier digit of a long multiplication so that background work is not starved;
// installed by the firmware (null: nothing to run).
extern void (*mpz_background_hook)(void);

// ---- Life cycle ----

void mpz_init_zero(mpz_t *z);
void mpz_init_from_int(mpz_t *z, int32_t val); // may allocate
// A value over the caller's `dig` array of `alloc` digits (at least MPZ_NUM_DIG_FOR_INT for val).
void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t alloc, int32_t val);
void mpz_deinit(mpz_t *z); // frees heap digits; the value becomes zero

// ---- Setting ----

void mpz_set(mpz_t *dest, const mpz_t *src); // may allocate
void mpz_set_from_int(mpz_t *z, int32_t val);
// With is_signed false, val is read as an unsigned long long.
void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed);
// Truncates toward zero. The caller rejects NaN and infinities.
void mpz_set_from_float(mpz_t *z, float f);
// Reads digits of `base` (2..36; letters in either case, '_' skipped) from str until the first
// character that is not one, and stores the value, negated when `neg`. Returns the number of
// characters consumed. May allocate.
size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned base);
// The integer in `len` bytes of buf; with `is_signed`, two's complement. May allocate.
void mpz_set_from_bytes(mpz_t *z, bool big_endian, bool is_signed, size_t len, const uint8_t *buf);

// ---- Queries ----

static inline bool mpz_is_zero(const mpz_t *z) {
    return z->len == 0;
}
static inline bool mpz_is_neg(const mpz_t *z) {
    return z->neg != 0;
}
static inline bool mpz_is_odd(const mpz_t *z) {
    return z->len > 0 && (z->dig[0] & 1) != 0;
}
static inline bool mpz_is_even(const mpz_t *z) {
    return !mpz_is_odd(z);
}
int mpz_sign(const mpz_t *z);                // -1, 0 or 1
int mpz_cmp(const mpz_t *a, const mpz_t *b); // <0, 0, >0
size_t mpz_bit_length(const mpz_t *z);       // bits of the magnitude; 0 for zero
// Hash: the digits folded from the top into a wrapping 32-bit word, negated for negative values.
int32_t mpz_hash(const mpz_t *z);

// ---- Conversions ----

bool mpz_as_int_checked(const mpz_t *z, int32_t *value);   // false when out of range
bool mpz_as_uint_checked(const mpz_t *z, uint32_t *value); // false when negative or too big
bool mpz_as_ll_checked(const mpz_t *z, int64_t *value);
uint32_t mpz_as_uint_truncated(const mpz_t *z); // the low 32 bits of the two's complement
// The nearest single-precision value (ties to even); infinity beyond the float range.
float mpz_as_float(const mpz_t *z);
// The nearest single-precision value to a / b (b non-zero), rounded once.
float mpz_true_divide_as_float(const mpz_t *a, const mpz_t *b);
// Writes the value into `len` bytes (two's complement for negatives, so 0xFF fill) and returns
// whether it fits: 0 <= z < 2^(8 len) unsigned, -2^(8 len - 1) <= z < 2^(8 len - 1) signed.
bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf);

// Size of a text buffer that holds the value in `base` with the given prefix and separators,
// including a terminating NUL.
size_t mpz_as_str_size(const mpz_t *z, size_t base, const char *prefix, char comma);
// Writes the value in base 2..36: digits '0'..'9' then base_char ('a' or 'A') onwards, `comma`
// (if not 0) between groups of 3 digits in base 10 and 4 in other bases, then `prefix` after the
// sign. Returns the length, not counting the NUL written after it. May allocate.
size_t mpz_as_str_inpl(const mpz_t *z, size_t base, const char *prefix, char base_char, char comma, char *str);

// ---- Arithmetic (dest may be an operand; may allocate) ----

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z);
void mpz_neg_inpl(mpz_t *dest, const mpz_t *z);
void mpz_not_inpl(mpz_t *dest, const mpz_t *z); // ~z == -z - 1
void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// lhs ** rhs: 1 for rhs == 0, else 0 for a zero base or a negative exponent (the caller handles those).
void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// (lhs ** rhs) mod m with the sign of m; rhs must not be negative, m must not be zero.
void mpz_pow3_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, const mpz_t *m);
// The inverse of a modulo m (m > 0): dest in [0, m) with a * dest == 1 (mod m). Returns false, with
// dest unchanged, when a and m share a factor.
bool mpz_invmod(mpz_t *dest, const mpz_t *a, const mpz_t *m);
// Floor division: quo rounds toward negative infinity, rem takes the sign of rhs. quo and rem must be
// distinct; either may be null, and either may be an operand. rhs must not be zero.
void mpz_divmod_inpl(mpz_t *quo, mpz_t *rem, const mpz_t *lhs, const mpz_t *rhs);
void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t n);
// Arithmetic shift: negative values round toward negative infinity.
void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t n);
// Bitwise operators as on two's complement values sign-extended to infinity.
void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
