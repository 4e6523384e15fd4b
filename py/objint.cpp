// The int type: printing, comparison, equality and hashing of small integers and int objects, and
// the constructors from machine values. Arithmetic on int objects joins this file with the rest
// of the arbitrary-precision library.
#include "py/objint.h"

#include "py/objfloat.h"
#include "py/print.h"
#include "py/runtime.h"

qk_obj_int_t *qk_obj_int_new_mpz(void) {
    qk_obj_int_t *o = qk_obj_malloc(qk_obj_int_t, &qk_type_int);
    mpz_init_zero(&o->mpz);
    return o;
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

qk_obj_t qk_obj_new_int_from_ll(long long v) {
    qk_obj_int_t *o = qk_obj_int_new_mpz();
    mpz_set_from_ll(&o->mpz, v, true);
    return QK_OBJ_FROM_PTR(o);
}

qk_obj_t qk_obj_new_int_from_ull(unsigned long long v) {
    qk_obj_int_t *o = qk_obj_int_new_mpz();
    mpz_set_from_ll(&o->mpz, (long long)v, false);
    return QK_OBJ_FROM_PTR(o);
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
    const mpz_t *z = &((qk_obj_int_t *)QK_OBJ_TO_PTR(self_in))->mpz;
    return z->len == 0 ? 0 : z->neg ? -1 : 1;
}

qk_float_t qk_obj_int_as_float_impl(qk_const_obj_t self_in) {
    if (qk_obj_is_small_int(self_in)) {
        return (qk_float_t)QK_OBJ_SMALL_INT_VALUE(self_in);
    }
    return mpz_as_float(&((const qk_obj_int_t *)self_in)->mpz);
}

void qk_obj_int_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    if (qk_obj_is_small_int(self_in)) {
        qk_printf(print, "%d", (int)QK_OBJ_SMALL_INT_VALUE(self_in));
        return;
    }
    const mpz_t *z = &((qk_obj_int_t *)QK_OBJ_TO_PTR(self_in))->mpz;
    size_t size = mpz_as_str_size(z, 10, nullptr, 0);
    char buf[size];
    size_t len = mpz_as_str_inpl(z, 10, nullptr, 'a', 0, buf);
    print->print_strn(print->data, buf, len);
}

// An integer operand viewed as an mpz: an int object's own value, or a small integer over the
// caller's two digits.
static const mpz_t *int_as_mpz(qk_obj_t o, mpz_t *tmp, mpz_dig_t *dig) {
    if (qk_obj_is_small_int(o)) {
        mpz_init_fixed_from_int(tmp, dig, MPZ_NUM_DIG_FOR_INT, QK_OBJ_SMALL_INT_VALUE(o));
        return tmp;
    }
    return &((qk_obj_int_t *)QK_OBJ_TO_PTR(o))->mpz;
}

qk_obj_t qk_obj_int_unary_op(qk_unary_op_t op, qk_obj_t o_in) {
    const mpz_t *z = &((qk_obj_int_t *)QK_OBJ_TO_PTR(o_in))->mpz;
    switch (op) {
        case QK_UNARY_OP_BOOL:
            return qk_obj_new_bool(z->len != 0);
        case QK_UNARY_OP_HASH:
            return QK_OBJ_NEW_SMALL_INT(mpz_hash(z));
        case QK_UNARY_OP_POSITIVE:
        case QK_UNARY_OP_INT_MAYBE:
            return o_in;
        case QK_UNARY_OP_FLOAT_MAYBE:
            return qk_obj_new_float(mpz_as_float(z));
        default:
            return QK_OBJ_NULL;
    }
}

qk_obj_t qk_obj_int_binary_op(qk_binary_op_t op, qk_obj_t lhs_in, qk_obj_t rhs_in) {
    if (rhs_in == qk_const_false || rhs_in == qk_const_true) {
        rhs_in = QK_OBJ_NEW_SMALL_INT(rhs_in == qk_const_true);
    }
    if (qk_obj_is_float(rhs_in)) {
        return qk_obj_float_binary_op(op, qk_obj_int_as_float_impl(lhs_in), rhs_in);
    }
    if (!qk_obj_is_int(rhs_in) || !qk_obj_is_int(lhs_in)) {
        return QK_OBJ_NULL;
    }
    mpz_t l_tmp, r_tmp;
    mpz_dig_t l_dig[MPZ_NUM_DIG_FOR_INT], r_dig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *l = int_as_mpz(lhs_in, &l_tmp, l_dig);
    const mpz_t *r = int_as_mpz(rhs_in, &r_tmp, r_dig);
    int cmp = mpz_cmp(l, r);
    switch (op) {
        case QK_BINARY_OP_LESS:
            return qk_obj_new_bool(cmp < 0);
        case QK_BINARY_OP_MORE:
            return qk_obj_new_bool(cmp > 0);
        case QK_BINARY_OP_EQUAL:
            return qk_obj_new_bool(cmp == 0);
        case QK_BINARY_OP_LESS_EQUAL:
            return qk_obj_new_bool(cmp <= 0);
        case QK_BINARY_OP_MORE_EQUAL:
            return qk_obj_new_bool(cmp >= 0);
        default:
            return QK_OBJ_NULL;
    }
}

// The type's slots see small integers too when asked through the generic operations.
static qk_obj_t int_unary_op(qk_unary_op_t op, qk_obj_t o_in) {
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
            default:
                return QK_OBJ_NULL;
        }
    }
    return qk_obj_int_unary_op(op, o_in);
}

QK_DEFINE_CONST_OBJ_TYPE(qk_type_int, QK_QSTR_int, TYPE_FLAG_JSON_PRINTABLE,
    print, qk_obj_int_print,
    unary_op, int_unary_op,
    binary_op, qk_obj_int_binary_op);
