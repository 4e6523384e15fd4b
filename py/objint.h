// The int type: small integers in the object word and int objects carrying an mpz value.
//
// Both forms are one type and compare, hash and compute alike; every arithmetic result that fits
// the small range comes back as a small integer. A small operand of a mixed operation is viewed
// as an mpz over two stack digits, so it costs no allocation.
#pragma once

#include "py/mpz.h"
#include "py/obj.h"

typedef struct _qk_obj_int_t {
    qk_obj_base_t base;
    mpz_t mpz;
} qk_obj_int_t;

// A fresh int object with value zero. May allocate.
qk_obj_int_t *qk_obj_int_new_mpz(void);
// Always an int object: the digits of `base` from *str (at most len characters, '_' skipped), the
// value negated when `neg`; *str is moved past the digits used. May allocate.
qk_obj_t qk_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned base);
// The integer part of f (toward zero); a small integer when it fits. NaN raises ValueError and an
// infinity OverflowError ("can't convert %s to int"). May allocate.
qk_obj_t qk_obj_new_int_from_float(qk_float_t f);

// -1, 0 or 1 for a small integer or an int object.
int qk_obj_int_sign(qk_obj_t self_in);
// The nearest float (ties to even); infinity beyond the float range.
qk_float_t qk_obj_int_as_float_impl(qk_const_obj_t self_in);
// Bits of the magnitude, as int.bit_length() gives them.
size_t qk_obj_int_bit_length(qk_obj_t self_in);

// Writes the integer into len bytes (two's complement for negative values). With overflow_check,
// a negative value when !is_signed raises OverflowError "can't convert negative int to unsigned"
// and a value that does not fit raises OverflowError "value would overflow a %d byte buffer".
void qk_obj_int_to_bytes(qk_obj_t self_in, size_t len, byte *buf, bool big_endian, bool is_signed, bool overflow_check);
// The non-negative integer in len bytes (with is_signed, two's complement). May allocate.
qk_obj_t qk_obj_int_from_bytes_impl(bool big_endian, size_t len, const byte *buf, bool is_signed);

// Text of an integer in base 2..36 with a prefix after the sign, 'a' or 'A' for digits above 9 and
// an optional separator every 3 (base 10) or 4 digits. buf must hold qk_obj_int_format_size bytes;
// returns the length (a NUL follows). May allocate.
size_t qk_int_format_size(size_t num_bits, unsigned base, const char *prefix, char comma);
size_t qk_obj_int_format_size(qk_obj_t self_in, unsigned base, const char *prefix, char comma);
size_t qk_obj_int_formatted(char *buf, qk_obj_t self_in, unsigned base, const char *prefix, char base_char, char comma);

// pow(base, exp, mod) on integers; the result takes the sign of mod. Raises ValueError for a zero
// mod, and for a negative exp when base has no inverse modulo mod. May allocate.
qk_obj_t qk_obj_int_pow3(qk_obj_t base, qk_obj_t exp, qk_obj_t mod);

void qk_obj_int_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind);
// The int type's operator slots, for both forms (the runtime handles small-only operations itself).
qk_obj_t qk_obj_int_unary_op(qk_unary_op_t op, qk_obj_t o_in);
qk_obj_t qk_obj_int_binary_op(qk_binary_op_t op, qk_obj_t lhs_in, qk_obj_t rhs_in);
// The same for two ints (no bools) whose values and result fit a 64-bit word: comparisons, + - *
// // % & | ^ >>, in plain (not in-place) form. Null when an operand or the result does not fit or the
// operation is not one of these; raises ZeroDivisionError.
qk_obj_t qk_obj_int_binary_op_word(qk_binary_op_t op, qk_obj_t lhs, qk_obj_t rhs);
// The value of an int (small, or an int object) that lies strictly between -2^63 and 2^63; false
// for any other. Inline: running sums and word arithmetic ask it for every item.
static inline bool qk_obj_int_as_word(qk_const_obj_t o, long long *value) {
    if (qk_obj_is_small_int(o)) {
        *value = QK_OBJ_SMALL_INT_VALUE(o);
        return true;
    }
    static_assert(MPZ_DIG_SIZE == 16, "four digits make a word");
    const mpz_t *z = &((const qk_obj_int_t *)QK_OBJ_TO_PTR(o))->mpz;
    const mpz_dig_t *d = z->dig;
    // Two 32-bit halves: 64-bit shifts by a variable count are slow on this machine.
    uint32_t lo = 0, hi = 0;
    switch (z->len) {
        case 0:
            break;
        case 1:
            lo = d[0];
            break;
        case 2:
            lo = d[0] | ((uint32_t)d[1] << 16);
            break;
        case 3:
            lo = d[0] | ((uint32_t)d[1] << 16);
            hi = d[2];
            break;
        case 4:
            if (d[3] & 0x8000) {
                return false;
            }
            lo = d[0] | ((uint32_t)d[1] << 16);
            hi = d[2] | ((uint32_t)d[3] << 16);
            break;
        default:
            return false;
    }
    unsigned long long v = ((unsigned long long)hi << 32) | lo;
    *value = z->neg ? -(long long)v : (long long)v;
    return true;
}
// int(), int(x), int(text, base).
qk_obj_t qk_obj_int_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args);
