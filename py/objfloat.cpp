// The float type: printing, comparison, equality and hashing of inline single-precision floats.
// The arithmetic of the full float type builds on these.
#include "py/objfloat.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "py/objint.h"
#include "py/print.h"

// Shortest %g text (6 to 9 significant digits) that reads back as the same stored float (the
// object word keeps 30 bits of it), with ".0" added when it would read as an integer.
void qk_obj_float_print(const qk_print_t *print, qk_obj_t o, qk_print_kind_t kind) {
    (void)kind;
    qk_float_t f = qk_obj_float_get(o);
    char buf[32];
    int n = 0;
    for (int prec = 6; prec <= 9; prec++) {
        n = snprintf(buf, sizeof(buf), "%.*g", prec, (double)f);
        if (f != f || qk_obj_float_get(qk_obj_new_float(strtof(buf, nullptr))) == f) {
            break;
        }
    }
    print->print_strn(print->data, buf, (size_t)n);
    if (strspn(buf, "-0123456789") == (size_t)n) {
        print->print_strn(print->data, ".0", 2);
    }
}

qk_int_t qk_float_hash(qk_float_t f) {
    if (f == f && __builtin_fabsf(f) < 1073741824.0f && f == (qk_float_t)(qk_int_t)f) {
        return (qk_int_t)f;
    }
    qk_uint_t bits;
    memcpy(&bits, &f, sizeof(bits));
    return (qk_int_t)(bits >> 1);
}

qk_obj_t qk_obj_float_binary_op(qk_binary_op_t op, qk_float_t lhs_val, qk_obj_t rhs) {
    qk_float_t rhs_val;
    if (!qk_obj_get_float_maybe(rhs, &rhs_val)) {
        return QK_OBJ_NULL;
    }
    switch (op) {
        case QK_BINARY_OP_LESS:
            return qk_obj_new_bool(lhs_val < rhs_val);
        case QK_BINARY_OP_MORE:
            return qk_obj_new_bool(lhs_val > rhs_val);
        case QK_BINARY_OP_EQUAL:
            return qk_obj_new_bool(lhs_val == rhs_val);
        case QK_BINARY_OP_LESS_EQUAL:
            return qk_obj_new_bool(lhs_val <= rhs_val);
        case QK_BINARY_OP_MORE_EQUAL:
            return qk_obj_new_bool(lhs_val >= rhs_val);
        default:
            return QK_OBJ_NULL;
    }
}

static qk_obj_t float_binary_op(qk_binary_op_t op, qk_obj_t lhs, qk_obj_t rhs) {
    return qk_obj_float_binary_op(op, qk_obj_float_get(lhs), rhs);
}

static qk_obj_t float_unary_op(qk_unary_op_t op, qk_obj_t o) {
    qk_float_t f = qk_obj_float_get(o);
    switch (op) {
        case QK_UNARY_OP_BOOL:
            return qk_obj_new_bool(f != 0);
        case QK_UNARY_OP_HASH:
            return QK_OBJ_NEW_SMALL_INT(qk_float_hash(f));
        case QK_UNARY_OP_POSITIVE:
        case QK_UNARY_OP_FLOAT_MAYBE:
            return o;
        case QK_UNARY_OP_NEGATIVE:
            return qk_obj_new_float(-f);
        case QK_UNARY_OP_ABS:
            return qk_obj_new_float(__builtin_fabsf(f));
        default:
            return QK_OBJ_NULL;
    }
}

QK_DEFINE_CONST_OBJ_TYPE(qk_type_float, QK_QSTR_float,
    TYPE_FLAG_EQ_IRREFLEXIVE | TYPE_FLAG_EQ_ANY_TYPE | TYPE_FLAG_JSON_PRINTABLE,
    print, qk_obj_float_print,
    unary_op, float_unary_op,
    binary_op, float_binary_op);
