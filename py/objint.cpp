// The int type (see objint.h): constructors, conversions, text, bytes and the operator slots.

#include "py/objint.h"

#include <assert.h>
#include <float.h>
#include <math.h>
#include <string.h>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objfloat.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"

// ---- Construction ----

qk_obj_int_t *qk_obj_int_new_mpz(void) {
    qk_obj_int_t *o = qk_obj_malloc(qk_obj_int_t, &qk_type_int);
    mpz_init_zero(&o->mpz);
    return o;
}

// The result of an operation: the small integer when the value fits, else the object itself.
static qk_obj_t int_fold(qk_obj_int_t *o) {
    qk_int_t v;
    if (mpz_as_int_checked(&o->mpz, &v) && qk_small_int_fits(v)) {
        return QK_OBJ_NEW_SMALL_INT(v);
    }
    return QK_OBJ_FROM_PTR(o);
}

qk_obj_t qk_obj_new_int(qk_int_t v) {
    if (qk_small_int_fits(v)) {
        return QK_OBJ_NEW_SMALL_INT(v);
    }
    return qk_obj_new_int_from_ll(v);
}

qk_obj_t qk_obj_new_int_from_uint(qk_uint_t v) {
    if ((v & ~(qk_uint_t)QK_SMALL_INT_MAX) == 0) {
        return QK_OBJ_NEW_SMALL_INT(v);
    }
    return qk_obj_new_int_from_ull(v);
}

namespace {

// An int of at most 64 bits with its digits in the same allocation: one allocation instead of two
// for the results of word arithmetic. Its only pointers are the static type and its own digits, so
// the collector need not scan it.
struct int_with_digits_t {
    qk_obj_int_t obj;
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_LL];
};

// A word-sized int of magnitude `mag`, negated when `neg`: its digits written as two 32-bit halves
// straight into the object's own storage.
qk_obj_t int_from_magnitude(uint64_t mag, bool neg) {
    int_with_digits_t *o = (int_with_digits_t *)gc_alloc(sizeof(int_with_digits_t), GC_ALLOC_FLAG_NO_SCAN);
    if (o == nullptr) {
        m_malloc_fail(sizeof(int_with_digits_t));
    }
    uint32_t lo = (uint32_t)mag;
    uint32_t hi = (uint32_t)(mag >> 32);
    o->obj.base.type = &qk_type_int;
    o->obj.mpz.neg = neg && mag != 0;
    o->obj.mpz.fixed_dig = 1;
    o->obj.mpz.alloc = MPZ_NUM_DIG_FOR_LL;
    o->obj.mpz.len = hi != 0 ? (hi > MPZ_DIG_MASK ? 4 : 3) : lo != 0 ? (lo > MPZ_DIG_MASK ? 2 : 1) : 0;
    o->obj.mpz.dig = o->dig;
    memcpy(o->dig, &lo, sizeof(lo));
    memcpy(o->dig + 2, &hi, sizeof(hi));
    return QK_OBJ_FROM_PTR(&o->obj);
}

// A fresh int object (value zero) with room for `ndig` digits right behind it in the same
// allocation, fixed in place: for results whose size is bounded before they are computed (sums,
// differences, products), one allocation instead of two, and one the collector never scans.
qk_obj_int_t *int_new_with_room(size_t ndig) {
    if (ndig < MPZ_NUM_DIG_FOR_INT) {
        ndig = MPZ_NUM_DIG_FOR_INT;
    }
    assert(ndig < (1u << 30) && "digit count beyond the alloc field");
    size_t bytes = sizeof(qk_obj_int_t) + ndig * sizeof(mpz_dig_t);
    qk_obj_int_t *o = (qk_obj_int_t *)gc_alloc(bytes, GC_ALLOC_FLAG_NO_SCAN);
    if (o == nullptr) {
        m_malloc_fail(bytes);
    }
    o->base.type = &qk_type_int;
    o->mpz.neg = 0;
    o->mpz.fixed_dig = 1;
    o->mpz.alloc = (uint32_t)ndig;
    o->mpz.len = 0;
    o->mpz.dig = (mpz_dig_t *)(o + 1);
    return o;
}

} // namespace

qk_obj_t qk_obj_new_int_from_ll(long long v) {
    return v < 0 ? int_from_magnitude(0 - (uint64_t)v, true) : int_from_magnitude((uint64_t)v, false);
}

qk_obj_t qk_obj_new_int_from_ull(unsigned long long v) {
    return int_from_magnitude(v, false);
}

qk_obj_t qk_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned base) {
    qk_obj_int_t *o = qk_obj_int_new_mpz();
    *str += mpz_set_from_str(&o->mpz, *str, len, neg, base);
    return QK_OBJ_FROM_PTR(o);
}

qk_obj_t qk_obj_new_int_from_float(qk_float_t f) {
    if (isnan(f)) {
        qk_raise_msg_varg(&qk_type_ValueError, QK_ERROR_TEXT("can't convert %s to int"), "NaN");
    }
    if (isinf(f)) {
        qk_raise_msg_varg(&qk_type_OverflowError, QK_ERROR_TEXT("can't convert %s to int"), "inf");
    }
    if (f > -1073741825.0f && f < 1073741824.0f) {
        // fast path: the truncated value is a small integer
        return QK_OBJ_NEW_SMALL_INT((qk_int_t)f);
    }
    qk_obj_int_t *o = qk_obj_int_new_mpz();
    mpz_set_from_float(&o->mpz, f);
    return int_fold(o);
}

// ---- Conversions ----

// An integer operand viewed as an mpz: an int object's own value, or a small integer over the
// caller's two digits.
static const mpz_t *int_as_mpz(qk_const_obj_t o, mpz_t *tmp, mpz_dig_t *dig) {
    if (qk_obj_is_small_int(o)) {
        mpz_init_fixed_from_int(tmp, dig, MPZ_NUM_DIG_FOR_INT, QK_OBJ_SMALL_INT_VALUE(o));
        return tmp;
    }
    return &((const qk_obj_int_t *)o)->mpz;
}

qk_int_t qk_obj_int_get_checked(qk_const_obj_t self_in) {
    if (qk_obj_is_small_int(self_in)) {
        return QK_OBJ_SMALL_INT_VALUE(self_in);
    }
    qk_int_t value;
    if (!mpz_as_int_checked(&((const qk_obj_int_t *)self_in)->mpz, &value)) {
        qk_raise_OverflowError(QK_ERROR_TEXT("overflow converting long int to machine word"));
    }
    return value;
}

qk_int_t qk_obj_int_get_truncated(qk_const_obj_t self_in) {
    if (qk_obj_is_small_int(self_in)) {
        return QK_OBJ_SMALL_INT_VALUE(self_in);
    }
    return (qk_int_t)mpz_as_uint_truncated(&((const qk_obj_int_t *)self_in)->mpz);
}

int qk_obj_int_sign(qk_obj_t self_in) {
    if (qk_obj_is_small_int(self_in)) {
        qk_int_t v = QK_OBJ_SMALL_INT_VALUE(self_in);
        return v < 0 ? -1 : v > 0;
    }
    return mpz_sign(&((const qk_obj_int_t *)QK_OBJ_TO_PTR(self_in))->mpz);
}

qk_float_t qk_obj_int_as_float_impl(qk_const_obj_t self_in) {
    if (qk_obj_is_small_int(self_in)) {
        return (qk_float_t)QK_OBJ_SMALL_INT_VALUE(self_in);
    }
    return mpz_as_float(&((const qk_obj_int_t *)self_in)->mpz);
}

size_t qk_obj_int_bit_length(qk_obj_t self_in) {
    mpz_t tmp;
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
    return mpz_bit_length(int_as_mpz(self_in, &tmp, dig));
}

void qk_obj_int_to_bytes(qk_obj_t self_in, size_t len, byte *buf, bool big_endian, bool is_signed,
                         bool overflow_check) {
    mpz_t tmp;
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *z = int_as_mpz(self_in, &tmp, dig);
    if (overflow_check && !is_signed && mpz_is_neg(z)) {
        qk_raise_OverflowError(QK_ERROR_TEXT("can't convert negative int to unsigned"));
    }
    bool fits = mpz_as_bytes(z, big_endian, is_signed, len, buf);
    if (overflow_check && !fits) {
        qk_raise_msg_varg(&qk_type_OverflowError, QK_ERROR_TEXT("value would overflow a %d byte buffer"), (int)len);
    }
}

qk_obj_t qk_obj_int_from_bytes_impl(bool big_endian, size_t len, const byte *buf, bool is_signed) {
    if (!is_signed) {
        // fast path: accumulate in a machine word while the value stays small
        qk_uint_t value = 0;
        size_t i = 0;
        for (; i < len; ++i) {
            if (value > 0x3FFFFF) {
                break;
            }
            value = (value << 8) | buf[big_endian ? i : len - 1 - i];
        }
        if (i == len) {
            return qk_obj_new_int_from_uint(value);
        }
    }
    qk_obj_int_t *o = qk_obj_int_new_mpz();
    mpz_set_from_bytes(&o->mpz, big_endian, is_signed, len, buf);
    return int_fold(o);
}

// ---- Text ----

size_t qk_int_format_size(size_t num_bits, unsigned base, const char *prefix, char comma) {
    assert(base >= 2 && base <= 36);
    size_t log2_base = 31 - __builtin_clz(base);  // a digit carries at least this many bits
    size_t num_digits = num_bits / log2_base + 3; // rounding, sign and NUL
    size_t num_commas = comma ? num_digits / (base == 10 ? 3 : 4) : 0;
    return num_digits + num_commas + (prefix != nullptr ? strlen(prefix) : 0);
}

size_t qk_obj_int_format_size(qk_obj_t self_in, unsigned base, const char *prefix, char comma) {
    return qk_int_format_size(qk_obj_int_bit_length(self_in), base, prefix, comma);
}

size_t qk_obj_int_formatted(char *buf, qk_obj_t self_in, unsigned base, const char *prefix, char base_char,
                            char comma) {
    mpz_t tmp;
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
    return mpz_as_str_inpl(int_as_mpz(self_in, &tmp, dig), base, prefix, base_char, comma, buf);
}

void qk_obj_int_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    char local[48];
    size_t size = qk_obj_int_format_size(self_in, 10, nullptr, 0);
    char *buf = size <= sizeof(local) ? local : m_new(char, size);
    size_t len = qk_obj_int_formatted(buf, self_in, 10, nullptr, 'a', 0);
    print->print_strn(print->data, buf, len);
    if (buf != local) {
        m_del(char, buf, size);
    }
}

// ---- Operators ----

qk_obj_t qk_obj_int_unary_op(qk_unary_op_t op, qk_obj_t o_in) {
    if (qk_obj_is_small_int(o_in)) {
        qk_int_t v = QK_OBJ_SMALL_INT_VALUE(o_in);
        switch (op) {
            case QK_UNARY_OP_BOOL:
                return qk_obj_new_bool(v != 0);
            case QK_UNARY_OP_HASH:
            case QK_UNARY_OP_POSITIVE:
            case QK_UNARY_OP_INT_MAYBE:
                return o_in;
            case QK_UNARY_OP_FLOAT_MAYBE:
                return qk_obj_new_float((qk_float_t)v);
            case QK_UNARY_OP_NEGATIVE:
                return qk_obj_new_int(-v); // -(-2^30) leaves the small range
            case QK_UNARY_OP_INVERT:
                return QK_OBJ_NEW_SMALL_INT(~v);
            case QK_UNARY_OP_ABS:
                return v < 0 ? qk_obj_new_int(-v) : o_in;
            default:
                return QK_OBJ_NULL;
        }
    }
    const mpz_t *z = &((qk_obj_int_t *)QK_OBJ_TO_PTR(o_in))->mpz;
    qk_obj_int_t *res;
    switch (op) {
        case QK_UNARY_OP_BOOL:
            return qk_obj_new_bool(!mpz_is_zero(z));
        case QK_UNARY_OP_HASH:
            return QK_OBJ_NEW_SMALL_INT(mpz_hash(z));
        case QK_UNARY_OP_POSITIVE:
        case QK_UNARY_OP_INT_MAYBE:
            return o_in;
        case QK_UNARY_OP_FLOAT_MAYBE:
            return qk_obj_new_float(mpz_as_float(z));
        case QK_UNARY_OP_NEGATIVE:
            res = qk_obj_int_new_mpz();
            mpz_neg_inpl(&res->mpz, z);
            return int_fold(res);
        case QK_UNARY_OP_INVERT:
            res = qk_obj_int_new_mpz();
            mpz_not_inpl(&res->mpz, z);
            return int_fold(res);
        case QK_UNARY_OP_ABS:
            if (!mpz_is_neg(z)) {
                return o_in;
            }
            res = qk_obj_int_new_mpz();
            mpz_abs_inpl(&res->mpz, z);
            return int_fold(res);
        default:
            return QK_OBJ_NULL;
    }
}

// A shift count: not negative, and within a machine word.
static size_t int_shift_count(const mpz_t *count) {
    if (mpz_is_neg(count)) {
        qk_raise_ValueError(QK_ERROR_TEXT("negative shift count"));
    }
    qk_int_t n;
    if (!mpz_as_int_checked(count, &n)) {
        qk_raise_OverflowError(QK_ERROR_TEXT("overflow converting long int to machine word"));
    }
    return (size_t)n;
}

static bool is_sequence_for_repeat(qk_obj_t o) {
    return qk_obj_is_str(o) || qk_obj_is_exact_type(o, &qk_type_bytes) || qk_obj_is_tuple_exact(o) ||
        qk_obj_is_list_exact(o);
}

qk_obj_t qk_obj_int_binary_op(qk_binary_op_t op, qk_obj_t lhs_in, qk_obj_t rhs_in) {
    if (op >= QK_BINARY_OP_INPLACE_OR && op <= QK_BINARY_OP_INPLACE_POWER) {
        op = (qk_binary_op_t)(op + QK_BINARY_OP_INPLACE_TO_PLAIN); // in place and plain alike
    }
    // booleans compute as 0 and 1, on either side
    if (lhs_in == qk_const_false || lhs_in == qk_const_true) {
        lhs_in = QK_OBJ_NEW_SMALL_INT(lhs_in == qk_const_true);
    }
    if (rhs_in == qk_const_false || rhs_in == qk_const_true) {
        rhs_in = QK_OBJ_NEW_SMALL_INT(rhs_in == qk_const_true);
    }
    if (!qk_obj_is_int(lhs_in)) {
        return QK_OBJ_NULL;
    }
    if (!qk_obj_is_int(rhs_in)) {
        if (qk_obj_is_float(rhs_in)) {
            qk_float_t lhs_val = qk_obj_int_as_float_impl(lhs_in);
            if (op <= QK_BINARY_OP_MORE_EQUAL && isinf(lhs_val) && isinf(qk_obj_float_get(rhs_in))) {
                // an integer too large for a float is still finite: it lies inside the infinities
                lhs_val = copysignf(FLT_MAX, lhs_val);
            }
            return qk_obj_float_binary_op(op, lhs_val, rhs_in);
        }
        if (op == QK_BINARY_OP_MULTIPLY && is_sequence_for_repeat(rhs_in)) {
            // n * sequence is the sequence's repetition
            const qk_obj_type_t *t = qk_obj_get_type(rhs_in);
            qk_binary_op_fun_t f = QK_OBJ_TYPE_GET_SLOT_OR_NULL(t, binary_op);
            return f != nullptr ? f(QK_BINARY_OP_MULTIPLY, rhs_in, lhs_in) : QK_OBJ_NULL;
        }
        return QK_OBJ_NULL;
    }

    qk_obj_t word_res = qk_obj_int_binary_op_word(op, lhs_in, rhs_in);
    if (word_res != QK_OBJ_NULL) {
        return word_res;
    }

    mpz_t l_tmp, r_tmp;
    mpz_dig_t l_dig[MPZ_NUM_DIG_FOR_INT], r_dig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *l = int_as_mpz(lhs_in, &l_tmp, l_dig);
    const mpz_t *r = int_as_mpz(rhs_in, &r_tmp, r_dig);

    switch (op) {
        case QK_BINARY_OP_LESS:
            return qk_obj_new_bool(mpz_cmp(l, r) < 0);
        case QK_BINARY_OP_MORE:
            return qk_obj_new_bool(mpz_cmp(l, r) > 0);
        case QK_BINARY_OP_EQUAL:
            return qk_obj_new_bool(mpz_cmp(l, r) == 0);
        case QK_BINARY_OP_LESS_EQUAL:
            return qk_obj_new_bool(mpz_cmp(l, r) <= 0);
        case QK_BINARY_OP_MORE_EQUAL:
            return qk_obj_new_bool(mpz_cmp(l, r) >= 0);
        case QK_BINARY_OP_TRUE_DIVIDE:
            if (mpz_is_zero(r)) {
                qk_raise_ZeroDivisionError();
            }
            return qk_obj_new_float(mpz_true_divide_as_float(l, r));
        case QK_BINARY_OP_POWER:
            if (mpz_is_neg(r)) {
                // a negative exponent makes it a float power
                return qk_obj_float_binary_op(op, mpz_as_float(l), qk_obj_new_float(mpz_as_float(r)));
            }
            break;
        case QK_BINARY_OP_FLOOR_DIVIDE:
        case QK_BINARY_OP_MODULO:
        case QK_BINARY_OP_DIVMOD:
            if (mpz_is_zero(r)) {
                qk_raise_ZeroDivisionError();
            }
            break;
        case QK_BINARY_OP_OR:
        case QK_BINARY_OP_XOR:
        case QK_BINARY_OP_AND:
        case QK_BINARY_OP_LSHIFT:
        case QK_BINARY_OP_RSHIFT:
        case QK_BINARY_OP_ADD:
        case QK_BINARY_OP_SUBTRACT:
        case QK_BINARY_OP_MULTIPLY:
            break;
        default:
            return QK_OBJ_NULL;
    }

    // Arithmetic: a new object for the result, folded back to a small integer when it fits. The
    // operands' digits are still referenced only from here and from their objects. Sums and
    // products know their largest size: digits of the longer operand and one more for a carry,
    // the digits of both for a product.
    size_t longer = l->len > r->len ? l->len : r->len;
    qk_obj_int_t *res = op == QK_BINARY_OP_ADD || op == QK_BINARY_OP_SUBTRACT ? int_new_with_room(longer + 1)
        : op == QK_BINARY_OP_MULTIPLY                                         ? int_new_with_room(l->len + r->len)
                                                                              : qk_obj_int_new_mpz();
    mpz_t *d = &res->mpz;
    switch (op) {
        case QK_BINARY_OP_OR:
            mpz_or_inpl(d, l, r);
            break;
        case QK_BINARY_OP_XOR:
            mpz_xor_inpl(d, l, r);
            break;
        case QK_BINARY_OP_AND:
            mpz_and_inpl(d, l, r);
            break;
        case QK_BINARY_OP_LSHIFT:
            mpz_shl_inpl(d, l, int_shift_count(r));
            break;
        case QK_BINARY_OP_RSHIFT:
            mpz_shr_inpl(d, l, int_shift_count(r));
            break;
        case QK_BINARY_OP_ADD:
            mpz_add_inpl(d, l, r);
            break;
        case QK_BINARY_OP_SUBTRACT:
            mpz_sub_inpl(d, l, r);
            break;
        case QK_BINARY_OP_MULTIPLY:
            mpz_mul_inpl(d, l, r);
            break;
        case QK_BINARY_OP_POWER:
            mpz_pow_inpl(d, l, r);
            break;
        case QK_BINARY_OP_FLOOR_DIVIDE:
            mpz_divmod_inpl(d, nullptr, l, r);
            break;
        case QK_BINARY_OP_MODULO:
            mpz_divmod_inpl(nullptr, d, l, r);
            break;
        default: { // DIVMOD
            qk_obj_int_t *rem = qk_obj_int_new_mpz();
            mpz_divmod_inpl(d, &rem->mpz, l, r);
            qk_obj_t items[2] = {int_fold(res), int_fold(rem)};
            return qk_obj_new_tuple(2, items);
        }
    }
    return int_fold(res);
}

qk_obj_t qk_obj_int_pow3(qk_obj_t base, qk_obj_t exp, qk_obj_t mod) {
    qk_obj_t args[3] = {base, exp, mod};
    for (qk_obj_t &a : args) {
        if (a == qk_const_false || a == qk_const_true) {
            a = QK_OBJ_NEW_SMALL_INT(a == qk_const_true);
        }
        if (!qk_obj_is_int(a)) {
            qk_raise_msg_varg(&qk_type_TypeError, QK_ERROR_TEXT("unsupported types for %q: '%q', '%q'"),
                              QK_QSTR___pow__, (qstr)qk_obj_get_type(args[0])->name, (qstr)qk_obj_get_type(a)->name);
        }
    }
    mpz_t b_tmp, e_tmp, m_tmp;
    mpz_dig_t b_dig[MPZ_NUM_DIG_FOR_INT], e_dig[MPZ_NUM_DIG_FOR_INT], m_dig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *b = int_as_mpz(args[0], &b_tmp, b_dig);
    const mpz_t *e = int_as_mpz(args[1], &e_tmp, e_dig);
    const mpz_t *m = int_as_mpz(args[2], &m_tmp, m_dig);
    if (mpz_is_zero(m)) {
        qk_raise_ValueError(QK_ERROR_TEXT("pow() 3rd argument cannot be 0"));
    }
    qk_obj_int_t *res = qk_obj_int_new_mpz();
    if (mpz_is_neg(e)) {
        // base ** -n == (base^-1) ** n modulo m. The inverse is a bare mpz on this frame: its digits
        // are then reachable from here by their own address. A temporary int object would be
        // reached only through &obj->mpz, an interior pointer the collector does not follow, and
        // could be swept while mpz_pow3_inpl allocates.
        mpz_t inv;
        mpz_init_zero(&inv);
        mpz_abs_inpl(&res->mpz, m);
        if (!mpz_invmod(&inv, b, &res->mpz)) {
            qk_raise_ValueError(QK_ERROR_TEXT("base is not invertible for the given modulus"));
        }
        mpz_neg_inpl(&res->mpz, e);
        mpz_pow3_inpl(&res->mpz, &inv, &res->mpz, m);
        mpz_deinit(&inv);
    } else {
        mpz_pow3_inpl(&res->mpz, b, e, m);
    }
    return int_fold(res);
}

// ---- int() ----

// Parses integer text: a small integer, or an int object for longer digit strings.
static qk_obj_t int_from_text(const char *text, size_t len, int base) {
    return qk_parse_num_integer(text, len, base, nullptr);
}

// int(text) for text of one to nine decimal digits and nothing else (as in digit sums over str(n)):
// the value without the parser's set-up for signs, spaces, prefixes and underscores. Null for any
// other text, which the parser then reads (and rejects where it must).
static qk_obj_t int_from_plain_digits(const char *text, size_t len) {
    if (len == 0 || len > 9) {
        return QK_OBJ_NULL;
    }
    qk_int_t v = 0;
    for (size_t i = 0; i < len; ++i) {
        unsigned d = (unsigned)(unsigned char)text[i] - '0';
        if (d > 9) {
            return QK_OBJ_NULL;
        }
        v = v * 10 + (qk_int_t)d;
    }
    return qk_obj_new_int(v); // below 10^9: a small integer
}

qk_obj_t qk_obj_int_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    (void)type;
    qk_obj_t with_base[2];
    if (n_kw == 1 && n_args == 1 && args[1] == QK_OBJ_NEW_QSTR(QK_QSTR_base)) {
        // int(text, base=b)
        with_base[0] = args[0];
        with_base[1] = args[2];
        args = with_base;
        n_args = 2;
        n_kw = 0;
    }
    if (n_kw != 0) {
        qk_raise_TypeError(QK_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    if (n_args > 2) {
        qk_raise_msg_varg(&qk_type_TypeError, QK_ERROR_TEXT("function expected at most %d arguments, got %d"), 2,
                          (int)n_args);
    }
    if (n_args == 0) {
        return QK_OBJ_NEW_SMALL_INT(0);
    }
    qk_obj_t o = args[0];
    if (n_args == 1) {
        if (qk_obj_is_int(o)) {
            return o;
        }
        if (qk_obj_is_str(o)) {
            // a str has no conversion of its own: straight to its text
            size_t len;
            const char *s = (const char *)qk_str_data_len(o, &len);
            qk_obj_t r = int_from_plain_digits(s, len);
            return r != QK_OBJ_NULL ? r : int_from_text(s, len, 10);
        }
        // the object's own conversion (bool, __int__ of a class)
        const qk_obj_type_t *t = qk_obj_get_type(o);
        qk_unary_op_fun_t unary = QK_OBJ_TYPE_GET_SLOT_OR_NULL(t, unary_op);
        if (unary != nullptr) {
            qk_obj_t r = unary(QK_UNARY_OP_INT_MAYBE, o);
            if (r != QK_OBJ_NULL) {
                return r;
            }
        }
        if (qk_obj_is_instance_of_user_class(o) && qk_obj_type_native_base(t) != nullptr) {
            // a class derived from float, str or bytes converts as its built-in part
            o = qk_obj_cast_to_native_base(o, qk_obj_type_native_base(t));
        }
        if (qk_obj_is_str(o) || qk_obj_is_exact_type(o, &qk_type_bytes)) {
            size_t len;
            const char *s = qk_obj_str_get_data(o, &len);
            return int_from_text(s, len, 10);
        }
        qk_buffer_info_t bufinfo;
        if (qk_get_buffer(o, &bufinfo, QK_BUFFER_READ)) {
            return int_from_text((const char *)bufinfo.buf, bufinfo.len, 10);
        }
        if (qk_obj_is_float(o)) {
            return qk_obj_new_int_from_float(qk_obj_float_get(o));
        }
        qk_raise_TypeError_int_conversion(o);
    }
    // int(text, base)
    qk_int_t base = qk_obj_get_int(args[1]);
    if (qk_obj_is_str(o) || qk_obj_is_exact_type(o, &qk_type_bytes)) {
        size_t len;
        const char *s = qk_obj_str_get_data(o, &len);
        return int_from_text(s, len, base);
    }
    qk_buffer_info_t bufinfo;
    if (!qk_obj_is_float(o) && !qk_obj_is_int(o) && qk_get_buffer(o, &bufinfo, QK_BUFFER_READ)) {
        return int_from_text((const char *)bufinfo.buf, bufinfo.len, base);
    }
    qk_raise_TypeError_int_conversion(o);
}

// ---- Methods ----

// Argument `pos` (counting self or cls), given by position or by keyword `name`; `dflt` when
// absent. Keywords must be among `names`.
static qk_obj_t int_method_arg(size_t n_args, const qk_obj_t *args, qk_map_t *kw, size_t pos, qstr name,
                               qk_obj_t dflt) {
    qk_map_elem_t *e = kw->used != 0 ? qk_map_lookup(kw, QK_OBJ_NEW_QSTR(name), QK_MAP_LOOKUP) : nullptr;
    if (e != nullptr && pos < n_args) {
        qk_raise_msg_varg(&qk_type_TypeError, QK_ERROR_TEXT("function got multiple values for argument '%q'"), name);
    }
    return e != nullptr ? e->value : pos < n_args ? args[pos] : dflt;
}

static void int_method_check(size_t n_args, size_t n_args_max, qk_map_t *kw, const qstr *names, size_t n_names) {
    if (n_args > n_args_max) {
        qk_raise_msg_varg(&qk_type_TypeError, QK_ERROR_TEXT("function expected at most %d arguments, got %d"),
                          (int)n_args_max, (int)n_args);
    }
    for (size_t i = 0; i < kw->alloc; ++i) {
        qk_obj_t key = kw->table[i].key;
        if (key == QK_OBJ_NULL || key == QK_OBJ_SENTINEL) {
            continue;
        }
        bool known = false;
        for (size_t k = 0; k < n_names; ++k) {
            known |= key == QK_OBJ_NEW_QSTR(names[k]);
        }
        if (!known) {
            qk_raise_TypeError(QK_ERROR_TEXT("extra keyword arguments given"));
        }
    }
}

// True when o is the text "little", false for "big"; `strict` rejects anything else.
static bool int_byteorder_is_little(qk_obj_t o, bool strict) {
    if (qk_obj_is_str(o)) {
        size_t len;
        const char *s = qk_obj_str_get_data(o, &len);
        if (len == 6 && memcmp(s, "little", 6) == 0) {
            return true;
        }
        if (len == 3 && memcmp(s, "big", 3) == 0) {
            return false;
        }
    }
    if (strict) {
        qk_raise_msg_varg(&qk_type_ValueError, QK_ERROR_TEXT("Invalid %q"), QK_QSTR_byteorder);
    }
    return false; // any other value is big-endian
}

// int.to_bytes(length=1, byteorder="big", *, signed=False)
static qk_obj_t int_to_bytes(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    static const qstr names[] = {QK_QSTR_length, QK_QSTR_byteorder, QK_QSTR_signed};
    int_method_check(n_args, 3, kw, names, QK_ARRAY_SIZE(names));
    qk_int_t len = qk_obj_get_int(int_method_arg(n_args, args, kw, 1, QK_QSTR_length, QK_OBJ_NEW_SMALL_INT(1)));
    if (len < 0) {
        qk_raise_msg(&qk_type_ValueError, nullptr);
    }
    bool little = int_byteorder_is_little(int_method_arg(n_args, args, kw, 2, QK_QSTR_byteorder, qk_const_none), false);
    bool is_signed = qk_obj_is_true(int_method_arg(n_args, args, kw, 99, QK_QSTR_signed, qk_const_false));
    byte local[16];
    byte *buf = (size_t)len <= sizeof(local) ? local : m_new(byte, len);
    qk_obj_int_to_bytes(args[0], (size_t)len, buf, !little, is_signed, true);
    qk_obj_t result = qk_obj_new_bytes(buf, (size_t)len);
    if (buf != local) {
        m_del(byte, buf, len);
    }
    return result;
}
static QK_DEFINE_CONST_FUN_OBJ_KW(int_to_bytes_obj, 1, int_to_bytes);

// int.from_bytes(bytes, byteorder="big", *, signed=False), a class method
static qk_obj_t int_from_bytes(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    static const qstr names[] = {QK_QSTR_bytes, QK_QSTR_byteorder, QK_QSTR_signed};
    int_method_check(n_args, 3, kw, names, QK_ARRAY_SIZE(names));
    qk_obj_t data = int_method_arg(n_args, args, kw, 1, QK_QSTR_bytes, QK_OBJ_NULL);
    if (data == QK_OBJ_NULL) {
        qk_raise_msg_varg(&qk_type_TypeError, QK_ERROR_TEXT("'%q' argument required"), QK_QSTR_bytes);
    }
    qk_obj_t order = int_method_arg(n_args, args, kw, 2, QK_QSTR_byteorder, QK_OBJ_NULL);
    bool little = order != QK_OBJ_NULL && int_byteorder_is_little(order, true);
    bool is_signed = qk_obj_is_true(int_method_arg(n_args, args, kw, 99, QK_QSTR_signed, qk_const_false));
    if (qk_obj_is_exact_type(data, &qk_type_bytes)) {
        size_t len;
        const char *s = qk_obj_str_get_data(data, &len);
        return qk_obj_int_from_bytes_impl(!little, len, (const byte *)s, is_signed);
    }
    qk_buffer_info_t bufinfo;
    qk_get_buffer_raise(data, &bufinfo, QK_BUFFER_READ);
    return qk_obj_int_from_bytes_impl(!little, bufinfo.len, (const byte *)bufinfo.buf, is_signed);
}
static QK_DEFINE_CONST_FUN_OBJ_KW(int_from_bytes_fun_obj, 2, int_from_bytes);
static const qk_rom_obj_static_class_method_t int_from_bytes_obj = {{&qk_type_classmethod},
                                                                    QK_OBJ_FROM_PTR((void *)&int_from_bytes_fun_obj)};

static qk_obj_t int_bit_length(qk_obj_t self_in) {
    return QK_OBJ_NEW_SMALL_INT((qk_int_t)qk_obj_int_bit_length(self_in));
}
static QK_DEFINE_CONST_FUN_OBJ_1(int_bit_length_obj, int_bit_length);

static const qk_rom_map_elem_t int_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_from_bytes), QK_ROM_PTR(&int_from_bytes_obj)},
    {QK_ROM_QSTR(QK_QSTR_to_bytes), QK_ROM_PTR(&int_to_bytes_obj)},
    {QK_ROM_QSTR(QK_QSTR_bit_length), QK_ROM_PTR(&int_bit_length_obj)},
};
static QK_DEFINE_CONST_DICT(int_locals_dict, int_locals_dict_table);

QK_DEFINE_CONST_OBJ_TYPE(qk_type_int, QK_QSTR_int, TYPE_FLAG_JSON_PRINTABLE,
    make_new, qk_obj_int_make_new,
    print, qk_obj_int_print,
    unary_op, qk_obj_int_unary_op,
    binary_op, qk_obj_int_binary_op,
    locals_dict, (qk_obj_dict_t *)&int_locals_dict);
