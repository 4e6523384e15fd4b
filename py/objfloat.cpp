// The float type (see objfloat.h): construction, printing and arithmetic with Python's rules.

#include "py/objfloat.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include "py/floatops.h"
#include "py/formatfloat.h"
#include "py/objcomplex.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"

qk_obj_t qk_obj_float_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    (void)type;
    // Keywords are refused before the count is checked, so float(x=1) raises the keyword error
    // even though it also has too few positionals.
    if (n_kw != 0) {
        qk_raise_TypeError(QK_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    if (n_args > 1) {
        qk_raise_msg_varg(&qk_type_TypeError, QK_ERROR_TEXT("function expected at most %d arguments, got %d"), 1,
                          (int)n_args);
    }
    // float() with no argument is 0.0, and a float argument is returned unchanged. Text is parsed
    // as a decimal number. Any other object reaches the numeric conversion at the end.
    if (n_args == 0) {
        return qk_obj_new_float(0.0f);
    }
    qk_obj_t o = args[0];
    if (qk_obj_is_float(o)) {
        return o;
    }
    // Only exact bytes takes this branch. Other objects that expose a readable buffer are parsed
    // the same way.
    if (qk_obj_is_str(o) || qk_obj_is_exact_type(o, &qk_type_bytes)) {
        size_t len;
        const char *s = qk_obj_str_get_data(o, &len);
        return qk_parse_num_decimal(s, len, false, false, nullptr);
    }
    qk_buffer_info_t bufinfo;
    // Ints and bools are excluded before the buffer is requested, so they are converted by value
    // at the end and never parsed as bytes.
    if (!qk_obj_is_int(o) && !qk_obj_is_bool(o) && qk_get_buffer(o, &bufinfo, QK_BUFFER_READ)) {
        return qk_parse_num_decimal((const char *)bufinfo.buf, bufinfo.len, false, false, nullptr);
    }
    return qk_obj_new_float(qk_obj_get_float(o));
}

void qk_obj_float_print(const qk_print_t *print, qk_obj_t o, qk_print_kind_t kind) {
    qk_float_t f = qk_obj_float_get(o);
    if (kind == PRINT_JSON && !isfinite(f)) {
        // JSON has no "inf" or "nan"; these are the spellings JSON readers accept
        const char *t = isnan(f) ? "NaN" : f > 0 ? "Infinity" : "-Infinity";
        print->print_strn(print->data, t, strlen(t));
        return;
    }
    // Two bytes are kept out of the formatting size so that ".0" can still be appended below. For
    // example, 1.0 formats as "1", which has no '.', 'e' or 'n', so it becomes "1.0". The text
    // "1e+16" contains 'e' and "inf" or "nan" contain 'n', so those stay as they are.
    char buf[24];
    size_t len = qk_format_float(f, buf, sizeof(buf) - 2, 'g', QK_FLOAT_PREC_REPR, 0);
    // "1" would read back as an int: it gets a point, unlike "1e+16", "inf" and "nan"
    if (strpbrk(buf, ".en") == nullptr) {
        buf[len++] = '.';
        buf[len++] = '0';
    }
    print->print_strn(print->data, buf, len);
}

static qk_obj_t float_unary_op(qk_unary_op_t op, qk_obj_t o) {
    qk_float_t f = qk_obj_float_get(o);
    // Any operation not listed returns null, so the runtime falls back to its generic handling.
    switch (op) {
        case QK_UNARY_OP_BOOL:
            return qk_obj_new_bool(f != 0.0f); // NaN is true
        case QK_UNARY_OP_HASH:
            return QK_OBJ_NEW_SMALL_INT(qk_float_hash(f));
        case QK_UNARY_OP_POSITIVE:
        case QK_UNARY_OP_FLOAT_MAYBE:
            return o;
        case QK_UNARY_OP_NEGATIVE:
            return qk_obj_new_float(-f);
        case QK_UNARY_OP_ABS:
            // signbit is tested rather than f < 0, so -0.0 becomes 0.0 and a NaN with its sign set
            // loses it. Values without the sign bit are returned as the same object.
            return signbit(f) ? qk_obj_new_float(-f) : o;
        default:
            return QK_OBJ_NULL;
    }
}

// The value a float word would keep of f: comparisons are made between stored values, so that an
// integer converted on the fly compares equal to the same integer converted and stored.
static inline qk_float_t as_stored(qk_float_t f) {
    return qk_obj_float_get(qk_obj_new_float(f));
}

qk_obj_t qk_obj_float_binary_op(qk_binary_op_t op, qk_float_t lhs_val, qk_obj_t rhs) {
    qk_float_t rhs_val;
    if (!qk_obj_get_float_maybe(rhs, &rhs_val)) {
        return QK_OBJ_NULL;
    }
    // The five comparisons are numbered at or below MORE_EQUAL and are the only operations that
    // round both sides. For example, with float('inf') > 10**40 the int converts to inf. Both
    // sides are then infinite and rhs is an int, so rhs becomes FLT_MAX and the result is True;
    // equality gives False.
    if (op <= QK_BINARY_OP_MORE_EQUAL) {
        lhs_val = as_stored(lhs_val);
        rhs_val = as_stored(rhs_val);
        if (isinf(rhs_val) && isinf(lhs_val) && qk_obj_is_int(rhs)) {
            // an integer too large for a float is still finite: it lies inside the infinities
            rhs_val = copysignf(FLT_MAX, rhs_val);
        }
    }
    // In-place forms are mapped to their plain operation by a fixed offset. This relies on the
    // enum listing the in-place operations in the same order as the plain ones.
    if (op >= QK_BINARY_OP_INPLACE_OR && op <= QK_BINARY_OP_INPLACE_POWER) {
        op = (qk_binary_op_t)(op + QK_BINARY_OP_INPLACE_TO_PLAIN);
    }
    switch (op) {
        case QK_BINARY_OP_LESS:
            return qk_obj_new_bool(lhs_val < rhs_val);
        case QK_BINARY_OP_MORE:
            return qk_obj_new_bool(lhs_val > rhs_val);
        case QK_BINARY_OP_EQUAL:
            return qk_obj_new_bool(lhs_val == rhs_val); // NaN equals nothing
        case QK_BINARY_OP_LESS_EQUAL:
            return qk_obj_new_bool(lhs_val <= rhs_val);
        case QK_BINARY_OP_MORE_EQUAL:
            return qk_obj_new_bool(lhs_val >= rhs_val);
        case QK_BINARY_OP_ADD:
            return qk_obj_new_float(lhs_val + rhs_val);
        case QK_BINARY_OP_SUBTRACT:
            return qk_obj_new_float(lhs_val - rhs_val);
        case QK_BINARY_OP_MULTIPLY:
            return qk_obj_new_float(lhs_val * rhs_val);
        case QK_BINARY_OP_TRUE_DIVIDE:
            // -0.0 == 0.0 is true, so dividing by negative zero also raises.
            if (rhs_val == 0.0f) {
                qk_raise_ZeroDivisionError();
            }
            return qk_obj_new_float(lhs_val / rhs_val);
        case QK_BINARY_OP_FLOOR_DIVIDE:
        case QK_BINARY_OP_DIVMOD: {
            if (rhs_val == 0.0f) {
                qk_raise_ZeroDivisionError();
            }
            qk_float_t quo, rem;
            // Floor division and divmod share one computation. Floor division keeps only the
            // quotient, while divmod returns (quotient, remainder).
            qk_float_divmod(lhs_val, rhs_val, &quo, &rem);
            if (op == QK_BINARY_OP_FLOOR_DIVIDE) {
                return qk_obj_new_float(quo);
            }
            qk_obj_t items[2] = {qk_obj_new_float(quo), qk_obj_new_float(rem)};
            return qk_obj_new_tuple(2, items);
        }
        case QK_BINARY_OP_MODULO:
            if (rhs_val == 0.0f) {
                qk_raise_ZeroDivisionError();
            }
            return qk_obj_new_float(qk_float_modulo(lhs_val, rhs_val));
        case QK_BINARY_OP_POWER: {
            qk_float_t result;
            switch (qk_float_pow(lhs_val, rhs_val, &result)) {
                case QK_FLOAT_POW_ZERO_DIV:
                    qk_raise_ZeroDivisionError();
                case QK_FLOAT_POW_COMPLEX:
                    // a negative base to a fractional power has a complex result
                    return qk_obj_complex_binary_op(QK_BINARY_OP_POWER, lhs_val, 0, rhs);
                default:
                    return qk_obj_new_float(result);
            }
        }
        default:
            return QK_OBJ_NULL;
    }
}

// This is the slot used when the float is the left operand. The right operand may be any number
// that qk_obj_float_binary_op accepts.
static qk_obj_t float_binary_op(qk_binary_op_t op, qk_obj_t lhs, qk_obj_t rhs) {
    return qk_obj_float_binary_op(op, qk_obj_float_get(lhs), rhs);
}

// The flags go with the code above. Equality can be false for the same object, as with NaN. It can
// hold against other types such as ints. print has a JSON form.
QK_DEFINE_CONST_OBJ_TYPE(qk_type_float, QK_QSTR_float,
    TYPE_FLAG_EQ_IRREFLEXIVE | TYPE_FLAG_EQ_ANY_TYPE | TYPE_FLAG_JSON_PRINTABLE,
    make_new, qk_obj_float_make_new,
    print, qk_obj_float_print,
    unary_op, float_unary_op,
    binary_op, float_binary_op);
