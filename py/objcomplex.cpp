// The complex type: construction, printing, arithmetic in single precision, `real`, `imag` and
// `conjugate`. Integers and floats meet complex numbers through the reflected operators: their own
// slots refuse a complex operand, and the runtime then asks the complex one.
#include "py/objcomplex.h"

#include <math.h>
#include <string.h>

#include "py/argcheck.h"
#include "py/floatops.h"
#include "py/formatfloat.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"

qk_obj_t qk_obj_new_complex(qk_float_t real, qk_float_t imag) {
    qk_obj_complex_t *o = qk_obj_malloc(qk_obj_complex_t, &qk_type_complex);
    o->real = real;
    o->imag = imag;
    return QK_OBJ_FROM_PTR(o);
}

// Overrides the core's default: complex objects give their parts.
bool qk_obj_complex_get_maybe(qk_obj_t o, qk_float_t *real, qk_float_t *imag) {
    // Only the exact complex type qualifies; an instance of a subclass returns false here.
    if (!qk_obj_is_exact_type(o, &qk_type_complex)) {
        return false;
    }
    const qk_obj_complex_t *c = (const qk_obj_complex_t *)QK_OBJ_TO_PTR(o);
    *real = c->real;
    *imag = c->imag;
    return true;
}

namespace {

// A number as a complex pair: an object's own __complex__ comes before its __float__. False for
// anything else.
bool get_parts(qk_obj_t o, qk_float_t *real, qk_float_t *imag) {
    // Only instances of user classes are asked. Their COMPLEX_MAYBE result is used only if it is
    // itself an exact complex; otherwise conversion falls back to qk_obj_get_complex_maybe.
    if (qk_obj_is_instance_of_user_class(o)) {
        qk_obj_t c = qk_unary_op(QK_UNARY_OP_COMPLEX_MAYBE, o);
        if (c != QK_OBJ_NULL && qk_obj_complex_get_maybe(c, real, imag)) {
            return true;
        }
    }
    return qk_obj_get_complex_maybe(o, real, imag);
}

// ---- Construction ----

// An argument that can bring no imaginary part.
bool is_real_number(qk_obj_t o) {
    // complex_make_new uses this to decide whether an argument's parts must be summed.
    return qk_obj_is_int(o) || qk_obj_is_float(o) || qk_obj_is_bool(o);
}

qk_obj_t complex_from_text(const char *s, size_t len) {
    qk_parse_dec_t r;
    qk_parse_decimal_text(s, len, true, true, &r);
    // Text that isn't a number raises. Otherwise the parser's real and imaginary parts are used as
    // they are, so one string can supply both parts.
    if (r.kind == QK_PARSE_DEC_SYNTAX) {
        qk_raise_ValueError(QK_ERROR_TEXT("invalid syntax for number"));
    }
    return qk_obj_new_complex(r.real, r.imag);
}

// complex(), complex(real), complex(real, imag), complex(text)
qk_obj_t complex_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    (void)type;
    static const qk_arg_t allowed[] = {
        {QK_QSTR_real, QK_ARG_OBJ, {.u_rom_obj = QK_ROM_INT(0)}},
        {QK_QSTR_imag, QK_ARG_OBJ, {.u_rom_obj = QK_ROM_INT(0)}},
    };
    qk_arg_val_t vals[QK_ARRAY_SIZE(allowed)];
    qk_arg_parse_all_kw_array(n_args, n_kw, args, QK_ARRAY_SIZE(allowed), allowed, vals);
    qk_obj_t re = vals[0].u_obj;
    qk_obj_t im = vals[1].u_obj;
    // A string must be the only argument; even an added imag=0 raises TypeError.
    if (qk_obj_is_str(re)) {
        if (n_args + n_kw > 1) {
            qk_raise_TypeError(nullptr);
        }
        size_t len;
        const char *s = qk_obj_str_get_data(re, &len);
        return complex_from_text(s, len);
    }
    qk_float_t a_re, a_im, b_re, b_im;
    // Both arguments are converted before anything else, so a bad second argument raises even when
    // the first would be returned unchanged.
    if (!get_parts(re, &a_re, &a_im)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("can't convert %s to complex"), qk_obj_get_type_str(re));
    }
    if (!get_parts(im, &b_re, &b_im)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("can't convert %s to complex"), qk_obj_get_type_str(im));
    }
    // A lone exact complex argument is returned as the same object, with no copy made.
    if (n_args + n_kw == 1 && qk_obj_is_exact_type(re, &qk_type_complex)) {
        return re;
    }
    // real + imag * 1j; parts are only summed when a complex argument brings one, so that the
    // sign of a zero part survives (complex(0, -0.0) has the imaginary part -0.0)
    qk_float_t r = is_real_number(im) ? a_re : a_re - b_im;
    qk_float_t i = is_real_number(re) ? b_re : a_im + b_re;
    return qk_obj_new_complex(r, i);
}

// ---- Printing ----

// (real+imagj), or imagj alone when the real part is +0.
void complex_print(const qk_print_t *print, qk_obj_t o_in, qk_print_kind_t kind) {
    (void)kind;
    const qk_obj_complex_t *o = (const qk_obj_complex_t *)QK_OBJ_TO_PTR(o_in);
    char buf[24];
    // A real part of -0.0 fails this test and prints in the parenthesized form, so its sign stays
    // visible.
    if (o->real == 0.0f && !signbit(o->real)) {
        size_t len = qk_format_float(o->imag, buf, sizeof(buf), 'g', QK_FLOAT_PREC_REPR, 0);
        print->print_strn(print->data, buf, len);
        qk_print_str(print, "j");
        return;
    }
    qk_print_str(print, "(");
    size_t len = qk_format_float(o->real, buf, sizeof(buf), 'g', QK_FLOAT_PREC_REPR, 0);
    print->print_strn(print->data, buf, len);
    // The imaginary part is formatted with a forced sign, which gives (1+2j) or (1-2j).
    len = qk_format_float(o->imag, buf, sizeof(buf), 'g', QK_FLOAT_PREC_REPR, '+');
    print->print_strn(print->data, buf, len);
    qk_print_str(print, "j)");
}

// ---- Operators ----

qk_obj_t complex_unary_op(qk_unary_op_t op, qk_obj_t o_in) {
    const qk_obj_complex_t *o = (const qk_obj_complex_t *)QK_OBJ_TO_PTR(o_in);
    switch (op) {
        case QK_UNARY_OP_BOOL:
            // True when either part is non-zero; a NaN part compares unequal to 0 and so counts as
            // true.
            return qk_obj_new_bool(o->real != 0 || o->imag != 0);
        case QK_UNARY_OP_HASH:
            // a complex number with no imaginary part hashes as its real part does
            return QK_OBJ_NEW_SMALL_INT(
                (qk_int_t)((uint32_t)qk_float_hash(o->real) + 1000003u * (uint32_t)qk_float_hash(o->imag)));
        case QK_UNARY_OP_POSITIVE:
        // Both return the object itself; get_parts needs COMPLEX_MAYBE to yield an exact complex.
        case QK_UNARY_OP_COMPLEX_MAYBE:
            return o_in;
        case QK_UNARY_OP_NEGATIVE:
            return qk_obj_new_complex(-o->real, -o->imag);
        case QK_UNARY_OP_ABS:
            // hypotf avoids the overflow that squaring large parts would cause.
            return qk_obj_new_float(hypotf(o->real, o->imag));
        default:
            return QK_OBJ_NULL;
    }
}

void complex_divide(qk_float_t a, qk_float_t b, qk_float_t c, qk_float_t d, qk_float_t *re, qk_float_t *im) {
    // Only a divisor with both parts zero raises; one zero part is fine.
    if (c == 0 && d == 0) {
        qk_raise_msg(&qk_type_ZeroDivisionError, QK_ERROR_TEXT("complex divide by zero"));
    }
    // scaled by the larger part of the divisor, which keeps the intermediate values in range
    if (fabsf(c) >= fabsf(d)) {
        // Example: (1+2j)/(3+4j) takes the else branch because 3 < 4. Then r = 0.75, den = 6.25,
        // re = 2.75 / 6.25 = 0.44 and im = 0.5 / 6.25 = 0.08.
        qk_float_t r = d / c;
        qk_float_t den = c + d * r;
        *re = (a + b * r) / den;
        *im = (b - a * r) / den;
    } else {
        qk_float_t r = c / d;
        qk_float_t den = c * r + d;
        *re = (a * r + b) / den;
        *im = (b * r - a) / den;
    }
}

void complex_power(qk_float_t a, qk_float_t b, qk_float_t c, qk_float_t d, qk_float_t *re, qk_float_t *im) {
    // Any base raised to the power 0 is 1, including 0 to the power 0.
    if (c == 0 && d == 0) {
        *re = 1;
        *im = 0;
        return;
    }
    if (a == 0 && b == 0) {
        // Zero raised to a power with an imaginary part, or with a negative real part, raises; to
        // a positive real power it is 0.
        if (d != 0 || c < 0) {
            qk_raise_msg(&qk_type_ZeroDivisionError, QK_ERROR_TEXT("0.0 to a complex power"));
        }
        *re = 0;
        *im = 0;
        return;
    }
    // Integer-valued real exponents with magnitude up to 100 take the exact path; all others go
    // through logarithms.
    if (d == 0 && c == nearbyintf(c) && fabsf(c) <= 100) {
        // small integer exponents by repeated squaring, exact where multiplication is
        int n = (int)fabsf(c);
        // x accumulates the result and p holds successive squares of the base. For (1+1j) ** 2,
        // the low bit is 0, so p becomes 2j; the next bit multiplies x = 1 by 2j, giving 2j.
        qk_float_t xr = 1, xi = 0, pr = a, pi = b;
        while (n > 0) {
            if (n & 1) {
                qk_float_t t = xr * pr - xi * pi;
                xi = xr * pi + xi * pr;
                xr = t;
            }
            qk_float_t t = pr * pr - pi * pi;
            pi = 2 * pr * pi;
            pr = t;
            n >>= 1;
        }
        // A negative exponent takes the reciprocal of the positive power.
        if (c < 0) {
            complex_divide(1, 0, xr, xi, re, im);
        } else {
            *re = xr;
            *im = xi;
        }
        return;
    }
    // z ** w = exp(w * log z)
    qk_float_t log_abs = logf(hypotf(a, b));
    qk_float_t arg = atan2f(b, a);
    qk_float_t mag = expf(c * log_abs - d * arg);
    qk_float_t angle = d * log_abs + c * arg;
    *re = mag * cosf(angle);
    *im = mag * sinf(angle);
}

} // namespace

qk_obj_t qk_obj_complex_binary_op(qk_binary_op_t op, qk_float_t lhs_real, qk_float_t lhs_imag, qk_obj_t rhs_in) {
    qk_float_t rhs_real, rhs_imag;
    // A right operand that isn't a number returns NULL, leaving the operation unsupported here.
    if (!qk_obj_get_complex_maybe(rhs_in, &rhs_real, &rhs_imag)) {
        return QK_OBJ_NULL;
    }
    // In-place forms become plain ones, since every result is a new object. Reversed forms become
    // plain ones with the two operands swapped.
    if (op >= QK_BINARY_OP_INPLACE_OR && op <= QK_BINARY_OP_INPLACE_POWER) {
        op = (qk_binary_op_t)(op + QK_BINARY_OP_INPLACE_TO_PLAIN);
    }
    if (op >= QK_BINARY_OP_REVERSE_OR && op <= QK_BINARY_OP_REVERSE_POWER) {
        // rhs op lhs
        op = (qk_binary_op_t)(op - QK_BINARY_OP_PLAIN_TO_REVERSE);
        qk_float_t t = lhs_real;
        lhs_real = rhs_real;
        rhs_real = t;
        t = lhs_imag;
        lhs_imag = rhs_imag;
        rhs_imag = t;
    }
    qk_float_t re, im;
    switch (op) {
        case QK_BINARY_OP_EQUAL:
            // Parts are compared with float ==, so a value with a NaN part is not equal even to
            // itself.
            return qk_obj_new_bool(lhs_real == rhs_real && lhs_imag == rhs_imag);
        case QK_BINARY_OP_ADD:
            re = lhs_real + rhs_real;
            im = lhs_imag + rhs_imag;
            break;
        case QK_BINARY_OP_SUBTRACT:
            re = lhs_real - rhs_real;
            im = lhs_imag - rhs_imag;
            break;
        case QK_BINARY_OP_MULTIPLY:
            re = lhs_real * rhs_real - lhs_imag * rhs_imag;
            im = lhs_real * rhs_imag + lhs_imag * rhs_real;
            break;
        case QK_BINARY_OP_TRUE_DIVIDE:
            complex_divide(lhs_real, lhs_imag, rhs_real, rhs_imag, &re, &im);
            break;
        case QK_BINARY_OP_POWER:
            complex_power(lhs_real, lhs_imag, rhs_real, rhs_imag, &re, &im);
            break;
        case QK_BINARY_OP_FLOOR_DIVIDE:
        case QK_BINARY_OP_MODULO:
        case QK_BINARY_OP_DIVMOD:
            // Floor division, modulo and divmod raise rather than returning NULL.
            qk_raise_TypeError(QK_ERROR_TEXT("can't truncate-divide a complex number"));
        // Ordering and all other operators are unsupported here.
        default:
            return QK_OBJ_NULL;
    }
    return qk_obj_new_complex(re, im);
}

namespace {

qk_obj_t complex_binary_op(qk_binary_op_t op, qk_obj_t lhs_in, qk_obj_t rhs_in) {
    const qk_obj_complex_t *lhs = (const qk_obj_complex_t *)QK_OBJ_TO_PTR(lhs_in);
    // The slot unpacks the left complex into two floats and passes them to the exported operator.
    return qk_obj_complex_binary_op(op, lhs->real, lhs->imag, rhs_in);
}

// ---- Attributes and methods ----

void complex_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    // A store or delete, marked by dest[0] being set, is left unhandled, so real and imag cannot
    // be assigned.
    if (dest[0] != QK_OBJ_NULL) {
        return; // read-only
    }
    const qk_obj_complex_t *self = (const qk_obj_complex_t *)QK_OBJ_TO_PTR(self_in);
    if (attr == QK_QSTR_real) {
        // Each part is returned as a new float object.
        dest[0] = qk_obj_new_float(self->real);
    } else if (attr == QK_QSTR_imag) {
        dest[0] = qk_obj_new_float(self->imag);
    } else {
        dest[1] = QK_OBJ_SENTINEL; // the methods
    }
}

qk_obj_t complex_conjugate(qk_obj_t self_in) {
    const qk_obj_complex_t *self = (const qk_obj_complex_t *)QK_OBJ_TO_PTR(self_in);
    // Negates only the imaginary part.
    return qk_obj_new_complex(self->real, -self->imag);
}
QK_DEFINE_CONST_FUN_OBJ_1(complex_conjugate_obj, complex_conjugate);

const qk_rom_map_elem_t complex_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_conjugate), QK_ROM_PTR(&complex_conjugate_obj)},
};
QK_DEFINE_CONST_DICT(complex_locals_dict, complex_locals_dict_table);

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(qk_type_complex, QK_QSTR_complex, TYPE_FLAG_EQ_IRREFLEXIVE | TYPE_FLAG_EQ_ANY_TYPE,
    make_new, complex_make_new,
    print, complex_print,
    unary_op, complex_unary_op,
    binary_op, complex_binary_op,
    attr, complex_attr,
    locals_dict, (qk_obj_dict_t *)&complex_locals_dict);
