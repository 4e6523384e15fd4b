// The `math` module in single precision: constants, the functions of the C library with Python's
// error rules (ValueError "math domain error" for arguments outside a function's domain,
// OverflowError for results beyond the float range), and the integer functions.
#include <bit>
#include <math.h>

#include "py/argcheck.h"
#include "py/modbuiltins.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/runtime.h"

namespace {

// ---- Errors ----

[[noreturn]] void math_error(void) {
    // Raises the same text for every domain failure in this file, so callers such as checked,
    // math_log, math_pow and math_fmod never go on past it.
    qk_raise_ValueError(QK_ERROR_TEXT("math domain error"));
}

// How a function's result is checked against its argument.
enum check_t : uint8_t {
    // The result is returned whatever it is, NaN and infinities included.
    CHECK_NONE,
    CHECK_DOMAIN,   // a NaN from a non-NaN argument is a domain error
    CHECK_OVERFLOW, // also: an infinity from a finite argument overflowed
    CHECK_POLE,     // also: an infinity from a finite argument is a domain error (log(0))
};

// Applies check to a result computed from x. For example, sqrt(-1) gives NaN from the non-NaN -1,
// so ValueError; exp(100.0) overflows expf to inf from a finite x, so OverflowError; log10(0)
// gives -inf from the finite 0 under CHECK_POLE, so ValueError. A NaN or infinite x lets its NaN
// or infinity through, so exp(inf) returns inf.
qk_obj_t checked(qk_float_t result, qk_float_t x, check_t check) {
    // Testing !isnan(x) lets a NaN argument give a NaN result without an error.
    if (check != CHECK_NONE && isnan(result) && !isnan(x)) {
        math_error();
    }
    // Under CHECK_DOMAIN an infinite result from a finite x is returned unchanged; only
    // CHECK_OVERFLOW and CHECK_POLE act on it.
    if (isinf(result) && isfinite(x)) {
        if (check == CHECK_POLE) {
            math_error();
        }
        if (check == CHECK_OVERFLOW) {
            qk_raise_OverflowError(nullptr);
        }
    }
    return qk_obj_new_float(result);
}

// ---- Functions of one float ----

#define MATH_FUN_1(py_name, expr, check) \
    qk_obj_t math_##py_name(qk_obj_t x_obj) { \
        qk_float_t x = qk_obj_get_float(x_obj); \
        return checked((expr), x, (check)); \
    } \
    QK_DEFINE_CONST_FUN_OBJ_1(math_##py_name##_obj, math_##py_name)

// The x < 0 test is false for -0.0, so sqrt(-0.0) reaches sqrtf and returns -0.0 instead of
// failing.
MATH_FUN_1(sqrt, x < 0 ? NAN : sqrtf(x), CHECK_DOMAIN);
MATH_FUN_1(exp, expf(x), CHECK_OVERFLOW);
MATH_FUN_1(expm1, expm1f(x), CHECK_OVERFLOW);
// Negatives are forced to NaN, a domain error, while 0 reaches the C function, whose -inf from a
// finite argument CHECK_POLE turns into a domain error.
MATH_FUN_1(log10, x < 0 ? NAN : log10f(x), CHECK_POLE);
MATH_FUN_1(log2, x < 0 ? NAN : log2f(x), CHECK_POLE);
// log1p(-1) gives -inf and fails through CHECK_POLE; below -1 the argument is forced to NaN.
MATH_FUN_1(log1p, x < -1 ? NAN : log1pf(x), CHECK_POLE);
// An infinite argument is forced to NaN so that, coming from a non-NaN argument, it raises the
// domain error.
MATH_FUN_1(cos, isinf(x) ? NAN : cosf(x), CHECK_DOMAIN);
MATH_FUN_1(sin, isinf(x) ? NAN : sinf(x), CHECK_DOMAIN);
MATH_FUN_1(tan, isinf(x) ? NAN : tanf(x), CHECK_DOMAIN);
MATH_FUN_1(acos, acosf(x), CHECK_DOMAIN);
MATH_FUN_1(asin, asinf(x), CHECK_DOMAIN);
MATH_FUN_1(atan, atanf(x), CHECK_DOMAIN);
// cosh and sinh can leave the single-precision range from a finite argument, as cosh(100.0) does,
// which raises OverflowError.
MATH_FUN_1(cosh, coshf(x), CHECK_OVERFLOW);
MATH_FUN_1(sinh, sinhf(x), CHECK_OVERFLOW);
MATH_FUN_1(tanh, tanhf(x), CHECK_DOMAIN);
MATH_FUN_1(acosh, acoshf(x), CHECK_DOMAIN);
MATH_FUN_1(asinh, asinhf(x), CHECK_DOMAIN);
// At |x| == 1 atanhf gives an infinity, which CHECK_DOMAIN would let through, so the guard turns
// everything outside the open range (-1, 1) into NaN and a domain error.
MATH_FUN_1(atanh, fabsf(x) >= 1 ? NAN : atanhf(x), CHECK_DOMAIN);
MATH_FUN_1(erf, erff(x), CHECK_DOMAIN);
MATH_FUN_1(erfc, erfcf(x), CHECK_DOMAIN);
MATH_FUN_1(fabs, fabsf(x), CHECK_NONE);
// Scaling under CHECK_NONE: a huge finite value that scales to inf is returned as inf.
MATH_FUN_1(degrees, x *(180.0f / (qk_float_t)M_PI), CHECK_NONE);
MATH_FUN_1(radians, x *((qk_float_t)M_PI / 180.0f), CHECK_NONE);

// gamma and lgamma have poles at 0 and the negative integers
bool at_pole(qk_float_t x) {
    // For example, at_pole(-2.0) is true, while at_pole(-2.5) and at_pole(3.0) are false. -inf
    // also counts, since floorf(-inf) is -inf. NaN fails both comparisons and is not a pole.
    return x <= 0 && x == floorf(x);
}
// A pole is forced to NaN so that it reports a domain error; a large argument such as gamma(40.0)
// overflows the float range and raises OverflowError.
MATH_FUN_1(gamma, at_pole(x) ? NAN : tgammaf(x), CHECK_OVERFLOW);
MATH_FUN_1(lgamma, at_pole(x) ? NAN : lgammaf(x), CHECK_OVERFLOW);

// log(x[, base])
qk_obj_t math_log(size_t n_args, const qk_obj_t *args) {
    // The x <= 0 test rejects log(0) and negatives up front; a NaN x fails the comparison and
    // gives NaN.
    qk_float_t x = qk_obj_get_float(args[0]);
    if (x <= 0) {
        math_error();
    }
    qk_float_t l = logf(x);
    if (n_args == 2) {
        qk_float_t base = qk_obj_get_float(args[1]);
        if (base <= 0 || base == 1) {
            // base 1 divides by zero in the formula below; Python reports it as such
            if (base == 1) {
                qk_raise_ZeroDivisionError();
            }
            math_error();
        }
        // The base's logarithm divides the natural one: log(8, 2) is logf(8) / logf(2), about 3 in
        // float precision.
        l /= logf(base);
    }
    return qk_obj_new_float(l);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(math_log_obj, 1, 2, math_log);

// ---- Functions of two floats ----

qk_obj_t math_pow(qk_obj_t x_obj, qk_obj_t y_obj) {
    qk_float_t x = qk_obj_get_float(x_obj);
    qk_float_t y = qk_obj_get_float(y_obj);
    // Two domain errors are caught before powf is called: 0 to a negative power, as in pow(0, -1),
    // and a negative base with a finite non-integer exponent, as in pow(-8, 0.5). A negative base
    // with an infinite exponent goes on to powf.
    if ((x == 0 && y < 0) || (x < 0 && isfinite(y) && y != floorf(y))) {
        math_error();
    }
    qk_float_t r = powf(x, y);
    // Overflow counts only when both inputs are finite: pow(10, 50) raises OverflowError, while
    // pow(inf, 2) returns inf.
    if (isinf(r) && isfinite(x) && isfinite(y)) {
        qk_raise_OverflowError(nullptr);
    }
    return qk_obj_new_float(r);
}
QK_DEFINE_CONST_FUN_OBJ_2(math_pow_obj, math_pow);

// The arguments come in y, x order, as in atan2f, so atan2(1, 0) is pi/2.
qk_obj_t math_atan2(qk_obj_t y, qk_obj_t x) {
    return qk_obj_new_float(atan2f(qk_obj_get_float(y), qk_obj_get_float(x)));
}
QK_DEFINE_CONST_FUN_OBJ_2(math_atan2_obj, math_atan2);

qk_obj_t math_copysign(qk_obj_t x, qk_obj_t y) {
    return qk_obj_new_float(copysignf(qk_obj_get_float(x), qk_obj_get_float(y)));
}
QK_DEFINE_CONST_FUN_OBJ_2(math_copysign_obj, math_copysign);

qk_obj_t math_fmod(qk_obj_t x_obj, qk_obj_t y_obj) {
    qk_float_t x = qk_obj_get_float(x_obj);
    qk_float_t y = qk_obj_get_float(y_obj);
    // fmod(x, 0) and fmod(inf, y) are domain errors; fmod(x, inf) reaches fmodf and returns x.
    if (y == 0 || isinf(x)) {
        math_error();
    }
    return qk_obj_new_float(fmodf(x, y));
}
QK_DEFINE_CONST_FUN_OBJ_2(math_fmod_obj, math_fmod);

// hypot(*coordinates): the Euclidean distance from the origin.
qk_obj_t math_hypot(size_t n_args, const qk_obj_t *args) {
    // Because r starts at 0, hypot() with no arguments returns 0.0.
    qk_float_t r = 0;
    bool has_nan = false;
    for (size_t i = 0; i < n_args; i++) {
        qk_float_t v = qk_obj_get_float(args[i]);
        // An infinity wins over any NaN, even one already seen, so hypot(nan, inf) is inf.
        if (isinf(v)) {
            return qk_obj_new_float(INFINITY);
        }
        has_nan |= isnan(v);
        // The coordinates are folded in pairs: hypot(3, 4, 12) runs hypotf(0, 3) = 3, then
        // hypotf(3, 4) = 5, then hypotf(5, 12) = 13.
        r = hypotf(r, v);
    }
    return qk_obj_new_float(has_nan ? NAN : r);
}
QK_DEFINE_CONST_FUN_OBJ_VAR(math_hypot_obj, 0, math_hypot);

// ldexp(x, i) = x * 2**i
qk_obj_t math_ldexp(qk_obj_t x_obj, qk_obj_t i_obj) {
    qk_float_t x = qk_obj_get_float(x_obj);
    qk_int_t i = qk_obj_get_int(i_obj);
    // For example, ldexp(3, 2) is 12; ldexp(1, 200) leaves the float range, becomes inf from a
    // finite x and raises OverflowError.
    qk_float_t r = ldexpf(x, i);
    if (isinf(r) && isfinite(x)) {
        qk_raise_OverflowError(nullptr);
    }
    return qk_obj_new_float(r);
}
QK_DEFINE_CONST_FUN_OBJ_2(math_ldexp_obj, math_ldexp);

// frexp(x) = (m, e) with x = m * 2**e and 0.5 <= |m| < 1 (m 0 for x 0)
qk_obj_t math_frexp(qk_obj_t x_obj) {
    int e = 0;
    // For example, frexp(8.0) gives m 0.5 and e 4, since 8 = 0.5 * 2**4.
    qk_float_t m = frexpf(qk_obj_get_float(x_obj), &e);
    qk_obj_t items[2] = {qk_obj_new_float(m), QK_OBJ_NEW_SMALL_INT(e)};
    return qk_obj_new_tuple(2, items);
}
QK_DEFINE_CONST_FUN_OBJ_1(math_frexp_obj, math_frexp);

// modf(x) = (fractional part, integral part), both with x's sign
qk_obj_t math_modf(qk_obj_t x_obj) {
    qk_float_t x = qk_obj_get_float(x_obj);
    qk_float_t ipart;
    // For example, modf(-3.5) gives (-0.5, -3.0).
    qk_float_t fpart = modff(x, &ipart);
    qk_obj_t items[2] = {qk_obj_new_float(fpart), qk_obj_new_float(ipart)};
    return qk_obj_new_tuple(2, items);
}
QK_DEFINE_CONST_FUN_OBJ_1(math_modf_obj, math_modf);

// isclose(a, b, *, rel_tol=1e-09, abs_tol=0.0)
qk_obj_t math_isclose(size_t n_args, const qk_obj_t *args, qk_map_t *kw_args) {
    static const qk_arg_t allowed[] = {
        {QK_QSTR_a, QK_ARG_OBJ | QK_ARG_REQUIRED, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_b, QK_ARG_OBJ | QK_ARG_REQUIRED, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_rel_tol, QK_ARG_OBJ | QK_ARG_KW_ONLY, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_abs_tol, QK_ARG_OBJ | QK_ARG_KW_ONLY, {.u_rom_obj = QK_ROM_INT(0)}},
    };
    qk_arg_val_t vals[QK_ARRAY_SIZE(allowed)];
    qk_arg_parse_all(n_args, args, kw_args, QK_ARRAY_SIZE(allowed), allowed, vals);
    qk_float_t a = qk_obj_get_float(vals[0].u_obj);
    qk_float_t b = qk_obj_get_float(vals[1].u_obj);
    // A rel_tol left as None takes 1e-9; abs_tol defaults to the integer 0, which qk_obj_get_float
    // reads as 0.0.
    qk_float_t rel_tol = vals[2].u_obj == qk_const_none ? 1e-9f : qk_obj_get_float(vals[2].u_obj);
    qk_float_t abs_tol = qk_obj_get_float(vals[3].u_obj);
    if (rel_tol < 0 || abs_tol < 0) {
        qk_raise_ValueError(nullptr);
    }
    // Testing equality first makes isclose(inf, inf) True; after this test any infinity gives
    // False.
    if (a == b) {
        return qk_const_true;
    }
    if (isinf(a) || isinf(b)) {
        return qk_const_false;
    }
    qk_float_t diff = fabsf(a - b);
    // For example, isclose(0, 1e-10) has diff 1e-10 against bounds 0, 1e-19 and abs_tol 0, so it
    // is False; with abs_tol=1e-9 it is True. A NaN makes diff NaN, every comparison fails and the
    // result is False.
    return qk_obj_new_bool(diff <= fabsf(rel_tol * a) || diff <= fabsf(rel_tol * b) || diff <= abs_tol);
}
QK_DEFINE_CONST_FUN_OBJ_KW(math_isclose_obj, 0, math_isclose);

// ---- Classification ----

qk_obj_t math_isfinite(qk_obj_t x) {
    return qk_obj_new_bool(isfinite(qk_obj_get_float(x)));
}
QK_DEFINE_CONST_FUN_OBJ_1(math_isfinite_obj, math_isfinite);

qk_obj_t math_isinf(qk_obj_t x) {
    return qk_obj_new_bool(isinf(qk_obj_get_float(x)));
}
QK_DEFINE_CONST_FUN_OBJ_1(math_isinf_obj, math_isinf);

qk_obj_t math_isnan(qk_obj_t x) {
    return qk_obj_new_bool(isnan(qk_obj_get_float(x)));
}
QK_DEFINE_CONST_FUN_OBJ_1(math_isnan_obj, math_isnan);

// ---- Rounding to integers ----

// ceil, floor and trunc give integers; an integer argument is returned unchanged.
qk_obj_t to_int(qk_obj_t x_obj, float (*round_fun)(float)) {
    // An int is returned as it is, so a large integer keeps its exact value instead of passing
    // through a float.
    if (qk_obj_is_int(x_obj)) {
        return x_obj;
    }
    if (qk_obj_is_bool(x_obj)) {
        return QK_OBJ_NEW_SMALL_INT(x_obj == qk_const_true);
    }
    // For example, floor(-2.5) takes floorf's -3.0 to the int -3, and ceil(-2.5) gives -2.
    return qk_obj_new_int_from_float(round_fun(qk_obj_get_float(x_obj)));
}

qk_obj_t math_ceil(qk_obj_t x) {
    return to_int(x, ceilf);
}
QK_DEFINE_CONST_FUN_OBJ_1(math_ceil_obj, math_ceil);

qk_obj_t math_floor(qk_obj_t x) {
    return to_int(x, floorf);
}
QK_DEFINE_CONST_FUN_OBJ_1(math_floor_obj, math_floor);

qk_obj_t math_trunc(qk_obj_t x) {
    return to_int(x, truncf);
}
QK_DEFINE_CONST_FUN_OBJ_1(math_trunc_obj, math_trunc);

// ---- Integer functions (any size) ----

qk_obj_t int_arg(qk_obj_t o) {
    // Bools count as 0 and 1; floats and other non-int objects raise TypeError, so gcd(2.0) fails.
    if (qk_obj_is_bool(o)) {
        return QK_OBJ_NEW_SMALL_INT(o == qk_const_true);
    }
    if (!qk_obj_is_int(o)) {
        qk_raise_TypeError_int_conversion(o);
    }
    return o;
}

bool is_negative(qk_obj_t i) {
    return qk_obj_int_sign(i) < 0;
}

qk_obj_t int_abs(qk_obj_t i) {
    // Negation goes through the generic unary operation, so it works for integers of any size.
    return is_negative(i) ? qk_unary_op(QK_UNARY_OP_NEGATIVE, i) : i;
}

// Euclid's algorithm on absolute values, which keeps every remainder non-negative. Trace gcd2(12,
// -18): a 12, b 18; 12 % 18 = 12 gives a 18, b 12; then a 12, b 6; then a 6, b 0, and 6 is
// returned. gcd2(0, 0) returns 0.
qk_obj_t gcd2(qk_obj_t a, qk_obj_t b) {
    a = int_abs(a);
    b = int_abs(b);
    while (qk_obj_int_sign(b) != 0) {
        qk_obj_t r = qk_binary_op(QK_BINARY_OP_MODULO, a, b);
        a = b;
        b = r;
    }
    return a;
}

// gcd(*integers): 0 for none
qk_obj_t math_gcd(size_t n_args, const qk_obj_t *args) {
    // Starting from 0 works because gcd2(0, x) is |x|: gcd(12, 18, 8) runs through 12, 6 and 2.
    qk_obj_t g = QK_OBJ_NEW_SMALL_INT(0);
    for (size_t i = 0; i < n_args; i++) {
        g = gcd2(g, int_arg(args[i]));
    }
    return g;
}
QK_DEFINE_CONST_FUN_OBJ_VAR(math_gcd_obj, 0, math_gcd);

// lcm(*integers): 1 for none, 0 when any is 0
qk_obj_t math_lcm(size_t n_args, const qk_obj_t *args) {
    qk_obj_t l = QK_OBJ_NEW_SMALL_INT(1);
    for (size_t i = 0; i < n_args; i++) {
        qk_obj_t a = int_abs(int_arg(args[i]));
        // Once l is 0 it stays 0, but each later argument is still passed through int_arg, so a
        // non-integer among them still raises TypeError.
        if (qk_obj_int_sign(a) == 0 || qk_obj_int_sign(l) == 0) {
            l = QK_OBJ_NEW_SMALL_INT(0);
            continue;
        }
        qk_obj_t g = gcd2(l, a);
        // Dividing before multiplying keeps the intermediate value small: lcm(4, 6) has l 4 and g
        // 2, and 4 // 2 * 6 = 12.
        l = qk_binary_op(QK_BINARY_OP_MULTIPLY, qk_binary_op(QK_BINARY_OP_FLOOR_DIVIDE, l, g), a);
    }
    return l;
}
QK_DEFINE_CONST_FUN_OBJ_VAR(math_lcm_obj, 0, math_lcm);

// factorial(n) for n >= 0
qk_obj_t math_factorial(qk_obj_t n_obj) {
    qk_obj_t n = int_arg(n_obj);
    if (is_negative(n)) {
        qk_raise_ValueError(nullptr);
    }
    qk_int_t count = qk_obj_get_int(n);
    qk_obj_t r = QK_OBJ_NEW_SMALL_INT(1);
    // The loop counts from 2 up to n, so 0 and 1 leave r at 1; factorial(5) multiplies 1*2*3*4*5 =
    // 120.
    for (qk_int_t i = 2; i <= count; i++) {
        r = qk_binary_op(QK_BINARY_OP_MULTIPLY, r, QK_OBJ_NEW_SMALL_INT(i));
    }
    return r;
}
QK_DEFINE_CONST_FUN_OBJ_1(math_factorial_obj, math_factorial);

// isqrt(n): the largest integer whose square is at most n (Newton's iteration from above)
qk_obj_t math_isqrt(qk_obj_t n_obj) {
    qk_obj_t n = int_arg(n_obj);
    if (is_negative(n)) {
        qk_raise_ValueError(nullptr);
    }
    // Without this return, n 0 starts at x 1, steps to x 0 and then divides by it.
    if (qk_obj_int_sign(n) == 0) {
        return n;
    }
    qk_obj_t one = QK_OBJ_NEW_SMALL_INT(1);
    // a start at or above the root: 2 ** ceil(bits / 2)
    size_t bits = qk_obj_int_bit_length(n);
    // Since n < 2**bits, 2**ceil(bits/2) is at least sqrt(n). For n = 10: 4 bits, so x starts at 1
    // << 2 = 4.
    qk_obj_t x = qk_binary_op(QK_BINARY_OP_LSHIFT, one, QK_OBJ_NEW_SMALL_INT((bits + 1) / 2));
    for (;;) {
        qk_obj_t y = qk_binary_op(
            QK_BINARY_OP_RSHIFT, qk_binary_op(QK_BINARY_OP_ADD, x, qk_binary_op(QK_BINARY_OP_FLOOR_DIVIDE, n, x)), one);
        // The loop stops once y = (x + n // x) >> 1 no longer falls. For n = 10: x 4 gives y (4 +
        // 2) >> 1 = 3 < 4, so x becomes 3; then y is (3 + 3) >> 1 = 3, not less, and 3 is
        // returned.
        if (!qk_obj_is_true(qk_binary_op(QK_BINARY_OP_LESS, y, x))) {
            return x;
        }
        x = y;
    }
}
QK_DEFINE_CONST_FUN_OBJ_1(math_isqrt_obj, math_isqrt);

// prod(iterable, *, start=1)
qk_obj_t math_prod(size_t n_args, const qk_obj_t *args, qk_map_t *kw_args) {
    static const qk_arg_t allowed[] = {
        {QK_QSTR_iterable, QK_ARG_OBJ | QK_ARG_REQUIRED, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_start, QK_ARG_OBJ | QK_ARG_KW_ONLY, {.u_rom_obj = QK_ROM_INT(1)}},
    };
    qk_arg_val_t vals[QK_ARRAY_SIZE(allowed)];
    qk_arg_parse_all(n_args, args, kw_args, QK_ARRAY_SIZE(allowed), allowed, vals);
    // The product starts from start (default 1), so an empty iterable returns start; prod([2, 3],
    // start=4) gives 24. The generic multiply combines items in iteration order, so any types that
    // support * work.
    qk_obj_t r = vals[1].u_obj;
    qk_obj_iter_buf_t iter_buf;
    qk_obj_t iter = qk_getiter(vals[0].u_obj, &iter_buf);
    qk_obj_t item;
    while ((item = qk_iternext(iter)) != QK_OBJ_NULL) {
        r = qk_binary_op(QK_BINARY_OP_MULTIPLY, r, item);
    }
    return r;
}
QK_DEFINE_CONST_FUN_OBJ_KW(math_prod_obj, 1, math_prod);

// ---- Constants ----

// The object word of a float constant, as the object layer stores it.
constexpr qk_uint_t float_word(float f) {
    // std::bit_cast needs qk_uint_t and float to be the same size. The float's bits lose their two
    // lowest bits, which are replaced by the pattern 2, and QK_OBJ_FLOAT_OFFSET is subtracted.
    // This builds the word at compile time, so the constants can sit in the constant table below.
    qk_uint_t bits = std::bit_cast<qk_uint_t>(f);
    return ((bits & ~3u) | 2u) - QK_OBJ_FLOAT_OFFSET;
}
#define QK_ROM_FLOAT(f) ((qk_rom_obj_t)(uintptr_t)float_word(f))

// e, pi, tau and inf are single-precision roundings of the C constants, encoded by float_word at
// compile time.
const qk_rom_map_elem_t math_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_math)},
    {QK_ROM_QSTR(QK_QSTR_e), QK_ROM_FLOAT((float)M_E)},
    {QK_ROM_QSTR(QK_QSTR_pi), QK_ROM_FLOAT((float)M_PI)},
    {QK_ROM_QSTR(QK_QSTR_tau), QK_ROM_FLOAT((float)(2 * M_PI))},
    {QK_ROM_QSTR(QK_QSTR_inf), QK_ROM_FLOAT(INFINITY)},
    {QK_ROM_QSTR(QK_QSTR_nan), (qk_rom_obj_t)(uintptr_t)QK_OBJ_WORD_FLOAT_NAN},
    {QK_ROM_QSTR(QK_QSTR_sqrt), QK_ROM_PTR(&math_sqrt_obj)},
    {QK_ROM_QSTR(QK_QSTR_pow), QK_ROM_PTR(&math_pow_obj)},
    {QK_ROM_QSTR(QK_QSTR_exp), QK_ROM_PTR(&math_exp_obj)},
    {QK_ROM_QSTR(QK_QSTR_expm1), QK_ROM_PTR(&math_expm1_obj)},
    {QK_ROM_QSTR(QK_QSTR_log), QK_ROM_PTR(&math_log_obj)},
    {QK_ROM_QSTR(QK_QSTR_log2), QK_ROM_PTR(&math_log2_obj)},
    {QK_ROM_QSTR(QK_QSTR_log10), QK_ROM_PTR(&math_log10_obj)},
    {QK_ROM_QSTR(QK_QSTR_log1p), QK_ROM_PTR(&math_log1p_obj)},
    {QK_ROM_QSTR(QK_QSTR_cos), QK_ROM_PTR(&math_cos_obj)},
    {QK_ROM_QSTR(QK_QSTR_sin), QK_ROM_PTR(&math_sin_obj)},
    {QK_ROM_QSTR(QK_QSTR_tan), QK_ROM_PTR(&math_tan_obj)},
    {QK_ROM_QSTR(QK_QSTR_acos), QK_ROM_PTR(&math_acos_obj)},
    {QK_ROM_QSTR(QK_QSTR_asin), QK_ROM_PTR(&math_asin_obj)},
    {QK_ROM_QSTR(QK_QSTR_atan), QK_ROM_PTR(&math_atan_obj)},
    {QK_ROM_QSTR(QK_QSTR_atan2), QK_ROM_PTR(&math_atan2_obj)},
    {QK_ROM_QSTR(QK_QSTR_cosh), QK_ROM_PTR(&math_cosh_obj)},
    {QK_ROM_QSTR(QK_QSTR_sinh), QK_ROM_PTR(&math_sinh_obj)},
    {QK_ROM_QSTR(QK_QSTR_tanh), QK_ROM_PTR(&math_tanh_obj)},
    {QK_ROM_QSTR(QK_QSTR_acosh), QK_ROM_PTR(&math_acosh_obj)},
    {QK_ROM_QSTR(QK_QSTR_asinh), QK_ROM_PTR(&math_asinh_obj)},
    {QK_ROM_QSTR(QK_QSTR_atanh), QK_ROM_PTR(&math_atanh_obj)},
    {QK_ROM_QSTR(QK_QSTR_ceil), QK_ROM_PTR(&math_ceil_obj)},
    {QK_ROM_QSTR(QK_QSTR_floor), QK_ROM_PTR(&math_floor_obj)},
    {QK_ROM_QSTR(QK_QSTR_trunc), QK_ROM_PTR(&math_trunc_obj)},
    {QK_ROM_QSTR(QK_QSTR_copysign), QK_ROM_PTR(&math_copysign_obj)},
    {QK_ROM_QSTR(QK_QSTR_fabs), QK_ROM_PTR(&math_fabs_obj)},
    {QK_ROM_QSTR(QK_QSTR_fmod), QK_ROM_PTR(&math_fmod_obj)},
    {QK_ROM_QSTR(QK_QSTR_frexp), QK_ROM_PTR(&math_frexp_obj)},
    {QK_ROM_QSTR(QK_QSTR_ldexp), QK_ROM_PTR(&math_ldexp_obj)},
    {QK_ROM_QSTR(QK_QSTR_modf), QK_ROM_PTR(&math_modf_obj)},
    {QK_ROM_QSTR(QK_QSTR_hypot), QK_ROM_PTR(&math_hypot_obj)},
    {QK_ROM_QSTR(QK_QSTR_isclose), QK_ROM_PTR(&math_isclose_obj)},
    {QK_ROM_QSTR(QK_QSTR_isfinite), QK_ROM_PTR(&math_isfinite_obj)},
    {QK_ROM_QSTR(QK_QSTR_isinf), QK_ROM_PTR(&math_isinf_obj)},
    {QK_ROM_QSTR(QK_QSTR_isnan), QK_ROM_PTR(&math_isnan_obj)},
    {QK_ROM_QSTR(QK_QSTR_degrees), QK_ROM_PTR(&math_degrees_obj)},
    {QK_ROM_QSTR(QK_QSTR_radians), QK_ROM_PTR(&math_radians_obj)},
    {QK_ROM_QSTR(QK_QSTR_erf), QK_ROM_PTR(&math_erf_obj)},
    {QK_ROM_QSTR(QK_QSTR_erfc), QK_ROM_PTR(&math_erfc_obj)},
    {QK_ROM_QSTR(QK_QSTR_gamma), QK_ROM_PTR(&math_gamma_obj)},
    {QK_ROM_QSTR(QK_QSTR_lgamma), QK_ROM_PTR(&math_lgamma_obj)},
    {QK_ROM_QSTR(QK_QSTR_factorial), QK_ROM_PTR(&math_factorial_obj)},
    {QK_ROM_QSTR(QK_QSTR_gcd), QK_ROM_PTR(&math_gcd_obj)},
    {QK_ROM_QSTR(QK_QSTR_lcm), QK_ROM_PTR(&math_lcm_obj)},
    {QK_ROM_QSTR(QK_QSTR_isqrt), QK_ROM_PTR(&math_isqrt_obj)},
    {QK_ROM_QSTR(QK_QSTR_prod), QK_ROM_PTR(&math_prod_obj)},
};
QK_DEFINE_CONST_DICT(math_module_globals, math_module_globals_table);

} // namespace

QK_DEFINE_CONST_MODULE(qk_module_math, math_module_globals);
