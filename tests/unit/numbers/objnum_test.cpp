// The int and float types through their slots: folding to small integers, mixed operands, Python's
// floor rules, errors with their messages, conversions, bytes and text.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "py/floatops.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "tests/unit/gc/heap_fixture.h"

using namespace heap_test;

namespace {

using Numbers = HeapTest<64 * 1024>;

// Feeds o through the runtime's print helper into a string_print and returns the collected text.
// The default is repr; PRINT_EXC gives "Type: message" for a raised object, and PRINT_STR or
// PRINT_JSON give the other forms.
std::string text(qk_obj_t o, qk_print_kind_t kind = PRINT_REPR) {
    string_print p;
    qk_obj_print_helper(&p.print, o, kind);
    return p.out;
}

// Runs f under a handler and returns what it raised (null when nothing).
template <typename F>
qk_obj_t catch_raise(F f) {
    // nlr_push returns 0 on the first pass. A raise inside f comes back here with a nonzero
    // result, and the raised object is then read from nlr.ret_val.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        // A raise skips the rest of f and the pop, so f must not leave anything that needs
        // cleanup.
        f();
        nlr_pop();
        return QK_OBJ_NULL;
    }
    return (qk_obj_t)nlr.ret_val;
}

// The repr of what f returns, or "Type: message" of what it raised.
template <typename F>
std::string eval(F f) {
    qk_obj_t result = QK_OBJ_NULL;
    // result stays QK_OBJ_NULL when f raises, so the exception is checked first. A null from a
    // normal return prints as "(null)", which is how the slot tests see "not supported".
    qk_obj_t e = catch_raise([&] { result = f(); });
    return e != QK_OBJ_NULL ? text(e, PRINT_EXC) : result == QK_OBJ_NULL ? "(null)" : text(result);
}

// "Type: message" of what f raised, or "" when it raised nothing.
template <typename F>
std::string raised(F f) {
    // Same handler as eval, for calls whose result is not needed.
    qk_obj_t e = catch_raise(f);
    return e == QK_OBJ_NULL ? "" : text(e, PRINT_EXC);
}

// Base 0 lets the parser pick the base from a prefix and rejects literals such as "0777", as
// IntegerErrors shows. The text must be NUL-terminated for strlen.
qk_obj_t num(const char *t) {
    return qk_parse_num_integer(t, strlen(t), 0, nullptr);
}

// Values are kept in single precision, so printed results show about seven significant digits.
qk_obj_t flt(float f) {
    return qk_obj_new_float(f);
}

// Calls the left operand's binary_op slot directly, so tests see exactly what that slot returns,
// including null for operands it does not handle. The slot is called without a null check, so a's
// type must define it.
qk_obj_t binop(qk_binary_op_t op, qk_obj_t a, qk_obj_t b) {
    qk_binary_op_fun_t f = QK_OBJ_TYPE_GET_SLOT(qk_obj_get_type(a), binary_op);
    return f(op, a, b);
}

// Same direct call for the unary_op slot, again with no null check on the slot.
qk_obj_t unop(qk_unary_op_t op, qk_obj_t a) {
    return QK_OBJ_TYPE_GET_SLOT(qk_obj_get_type(a), unary_op)(op, a);
}

// The tests show small integers covering -1073741824..1073741823. Any result inside that range
// must come back folded to a small int, and anything outside it must come back as an int object.
TEST_F(Numbers, ResultsFoldBackToSmallIntegers) {
    // 2**30 = 1073741824 is one above the largest small integer, so the power yields an object.
    qk_obj_t two30 = binop(QK_BINARY_OP_POWER, QK_OBJ_NEW_SMALL_INT(2), QK_OBJ_NEW_SMALL_INT(30));
    EXPECT_FALSE(qk_obj_is_small_int(two30));
    EXPECT_EQ(text(two30), "1073741824");
    // 1073741824 - 1 = 1073741823 fits again, so the object result must be folded back.
    qk_obj_t below = binop(QK_BINARY_OP_SUBTRACT, two30, QK_OBJ_NEW_SMALL_INT(1));
    ASSERT_TRUE(qk_obj_is_small_int(below));
    EXPECT_EQ(QK_OBJ_SMALL_INT_VALUE(below), 1073741823);
    // 1073741824 // 2 = 536870912 also returns to the small range.
    qk_obj_t half = binop(QK_BINARY_OP_FLOOR_DIVIDE, two30, QK_OBJ_NEW_SMALL_INT(2));
    ASSERT_TRUE(qk_obj_is_small_int(half));
    EXPECT_EQ(QK_OBJ_SMALL_INT_VALUE(half), 536870912);
    // negating the smallest small integer leaves the small range, and comes back
    qk_obj_t neg = unop(QK_UNARY_OP_NEGATIVE, QK_OBJ_NEW_SMALL_INT(-1073741824));
    EXPECT_FALSE(qk_obj_is_small_int(neg));
    EXPECT_EQ(text(neg), "1073741824");
    EXPECT_TRUE(qk_obj_is_small_int(unop(QK_UNARY_OP_NEGATIVE, neg)));
    // a 64-bit constructor always builds an object, which still equals the small integer
    qk_obj_t five = qk_obj_new_int_from_ll(5);
    EXPECT_FALSE(qk_obj_is_small_int(five));
    // The object 5 and the small 5 must agree in equality, hash and arithmetic. The hash is the
    // small integer 5 itself, and 5 + 1 folds to a small 6.
    EXPECT_EQ(binop(QK_BINARY_OP_EQUAL, five, QK_OBJ_NEW_SMALL_INT(5)), qk_const_true);
    EXPECT_EQ(unop(QK_UNARY_OP_HASH, five), QK_OBJ_NEW_SMALL_INT(5));
    EXPECT_EQ(binop(QK_BINARY_OP_ADD, five, QK_OBJ_NEW_SMALL_INT(1)), QK_OBJ_NEW_SMALL_INT(6));
}

// Both sides are parsed from text, so values past the small range take the big-integer path.
// Results follow Python's floor rules: the quotient rounds toward minus infinity, and the
// remainder takes the divisor's sign.
TEST_F(Numbers, BigIntegerOperatorsMatchPython) {
    struct Case {
        const char *a;
        qk_binary_op_t op;
        const char *b;
        const char *result;
    };
    // For example, -7 // 2: -3.5 floors to -4, and -7 - (-4 * 2) = 1. For 7 % -2: 7 // -2 = -4,
    // and 7 - 8 = -1. For -70000000000 // 20000000000: -3.5 floors to -4, leaving a remainder of
    // 10000000000. Right shifts floor too: -1099511627777 >> 1 = -549755813888.5, which becomes
    // -549755813889. Bitwise ops act on two's complement: -2**40 has its low 40 bits clear, so |
    // 255 adds 255, giving -1099511627521, and ^ -1 gives -x - 1.
    const Case cases[] = {
        {"-7", QK_BINARY_OP_FLOOR_DIVIDE, "2", "-4"},
        {"-7", QK_BINARY_OP_MODULO, "2", "1"},
        {"7", QK_BINARY_OP_FLOOR_DIVIDE, "-2", "-4"},
        {"7", QK_BINARY_OP_MODULO, "-2", "-1"},
        {"-70000000000", QK_BINARY_OP_FLOOR_DIVIDE, "20000000000", "-4"},
        {"-70000000000", QK_BINARY_OP_MODULO, "20000000000", "10000000000"},
        {"70000000000", QK_BINARY_OP_MODULO, "-20000000000", "-10000000000"},
        {"-1099511627776", QK_BINARY_OP_RSHIFT, "1", "-549755813888"},
        {"-1099511627777", QK_BINARY_OP_RSHIFT, "1", "-549755813889"},
        {"-1", QK_BINARY_OP_AND, "1099511627776", "1099511627776"},
        {"-1099511627776", QK_BINARY_OP_OR, "255", "-1099511627521"},
        {"-1099511627776", QK_BINARY_OP_XOR, "-1", "1099511627775"},
        {"1", QK_BINARY_OP_LSHIFT, "100", "1267650600228229401496703205376"},
        {"123456789012345678901234567890", QK_BINARY_OP_MULTIPLY, "-98765432109876543210",
         "-12193263113702179522496570642237463801111263526900"},
        {"123456789012345678901234567890", QK_BINARY_OP_INPLACE_SUBTRACT, "123456789012345678901234567890", "0"},
        {"3", QK_BINARY_OP_POWER, "100", "515377520732011331036461129765621272702107522001"},
        {"1073741823", QK_BINARY_OP_ADD, "1", "1073741824"},
        {"-1073741824", QK_BINARY_OP_SUBTRACT, "1", "-1073741825"},
        {"1099511627776", QK_BINARY_OP_LESS, "1099511627777", "True"},
        {"-1099511627776", QK_BINARY_OP_MORE_EQUAL, "5", "False"},
    };
    for (const auto &c : cases) {
        // Failures are labelled with both operands and the op's enum value as a number.
        SCOPED_TRACE(std::string(c.a) + " op " + std::to_string(c.op) + " " + c.b);
        // num runs inside the lambda, so a parse error would also be caught. Comparison results
        // print as True or False.
        EXPECT_EQ(eval([&] { return binop(c.op, num(c.a), num(c.b)); }), c.result);
    }
    // divmod returns the tuple (q, r). -100000000000 / 7 is about -14285714285.7, which floors to
    // -14285714286, and -100000000000 + 14285714286 * 7 = 2.
    qk_obj_t dm = binop(QK_BINARY_OP_DIVMOD, num("-100000000000"), num("7"));
    EXPECT_EQ(text(dm), "(-14285714286, 2)");
}

// Covers how int slots treat bool, float and unsupported right operands.
TEST_F(Numbers, MixedOperandsAndFallbacks) {
    qk_obj_t big = num("1099511627776");
    // True counts as 1: 5 + True = 6.
    EXPECT_EQ(text(binop(QK_BINARY_OP_ADD, QK_OBJ_NEW_SMALL_INT(5), qk_const_true)), "6");
    EXPECT_EQ(text(binop(QK_BINARY_OP_ADD, big, qk_const_true)), "1099511627777");
    // The int slot also accepts a bool on the left: True - 1099511627776 = -1099511627775.
    EXPECT_EQ(text(qk_obj_int_binary_op(QK_BINARY_OP_SUBTRACT, qk_const_true, big)), "-1099511627775");
    // A negative exponent switches to a float result: 2 ** -1 = 0.5.
    EXPECT_EQ(text(binop(QK_BINARY_OP_POWER, QK_OBJ_NEW_SMALL_INT(2), QK_OBJ_NEW_SMALL_INT(-1))), "0.5");
    // True division of ints yields a float. 1099511627776 / 4 = 274877906944 prints as
    // 274878000000.0 in single precision.
    EXPECT_EQ(text(binop(QK_BINARY_OP_TRUE_DIVIDE, big, QK_OBJ_NEW_SMALL_INT(4))), "274878000000.0");
    // An int times a float gives a float. 549755813888 prints with seven significant digits.
    EXPECT_EQ(text(binop(QK_BINARY_OP_MULTIPLY, big, flt(0.5f))), "549756000000.0");
    EXPECT_EQ(binop(QK_BINARY_OP_EQUAL, QK_OBJ_NEW_SMALL_INT(2), flt(2.0f)), qk_const_true);
    // exact division of huge values rounds once, instead of overflowing each operand to inf
    qk_obj_t huge = binop(QK_BINARY_OP_LSHIFT, QK_OBJ_NEW_SMALL_INT(1), QK_OBJ_NEW_SMALL_INT(200));
    qk_obj_t huge2 = binop(QK_BINARY_OP_LSHIFT, QK_OBJ_NEW_SMALL_INT(1), QK_OBJ_NEW_SMALL_INT(199));
    // 2**200 alone is beyond single-precision range, yet 2**200 / 2**199 must give exactly 2.0.
    EXPECT_EQ(text(binop(QK_BINARY_OP_TRUE_DIVIDE, huge, huge2)), "2.0");
    // unsupported operands give null so that the runtime can try the other side
    EXPECT_EQ(binop(QK_BINARY_OP_ADD, big, qk_const_none), QK_OBJ_NULL);
    // Matrix multiply and membership are not int operations, so the slot returns null for them
    // too.
    EXPECT_EQ(binop(QK_BINARY_OP_MAT_MULTIPLY, big, big), QK_OBJ_NULL);
    EXPECT_EQ(binop(QK_BINARY_OP_IN, big, big), QK_OBJ_NULL);
}

// Captureless lambdas convert to plain function pointers. Only the raised text is compared, so a
// case that raises nothing fails against "". 2147483648 is 2**31, and qk_obj_int_get_checked must
// raise on it. False as a divisor counts as zero.
TEST_F(Numbers, IntegerErrors) {
    struct Case {
        qk_obj_t (*run)();
        const char *error;
    };
    // For pow3, a modulus of 0 (or False) is rejected. A negative exponent needs the base's
    // inverse modulo m, which does not exist when the two share a factor: gcd(2, 4) = 2, gcd(6, 9)
    // = 3, 0 has no inverse, and 2**64 shares 2**64 with 2**65. "1x" fails even though its length
    // covers only those two characters.
    const Case cases[] = {
        {[] { return binop(QK_BINARY_OP_LSHIFT, num("1"), num("-1")); }, "ValueError: negative shift count"},
        {[] { return binop(QK_BINARY_OP_RSHIFT, num("1099511627776"), num("-1")); },
         "ValueError: negative shift count"},
        {[] { return binop(QK_BINARY_OP_LSHIFT, num("1"), num("1099511627776")); },
         "OverflowError: overflow converting long int to machine word"},
        {[] { return binop(QK_BINARY_OP_FLOOR_DIVIDE, num("1099511627776"), num("0")); },
         "ZeroDivisionError: division by zero"},
        {[] { return binop(QK_BINARY_OP_MODULO, num("7"), qk_const_false); }, "ZeroDivisionError: division by zero"},
        {[] { return binop(QK_BINARY_OP_DIVMOD, num("1099511627776"), num("0")); },
         "ZeroDivisionError: division by zero"},
        {[] { return binop(QK_BINARY_OP_TRUE_DIVIDE, num("1099511627776"), num("0")); },
         "ZeroDivisionError: division by zero"},
        {[] { return qk_obj_new_int_from_float(NAN); }, "ValueError: can't convert NaN to int"},
        {[] { return qk_obj_new_int_from_float(-INFINITY); }, "OverflowError: can't convert inf to int"},
        {[] { return QK_OBJ_NEW_SMALL_INT(qk_obj_int_get_checked(num("2147483648"))); },
         "OverflowError: overflow converting long int to machine word"},
        {[] { return qk_obj_int_pow3(num("2"), num("10"), num("0")); }, "ValueError: pow() 3rd argument cannot be 0"},
        {[] { return qk_obj_int_pow3(num("1099511627776"), num("-1"), qk_const_false); },
         "ValueError: pow() 3rd argument cannot be 0"},
        {[] { return qk_obj_int_pow3(num("2"), num("-1"), num("4")); },
         "ValueError: base is not invertible for the given modulus"},
        {[] { return qk_obj_int_pow3(num("6"), num("-2"), num("-9")); },
         "ValueError: base is not invertible for the given modulus"},
        {[] { return qk_obj_int_pow3(num("0"), num("-1"), num("7")); },
         "ValueError: base is not invertible for the given modulus"},
        {[] { return qk_obj_int_pow3(num("18446744073709551616"), num("-1"), num("36893488147419103232")); },
         "ValueError: base is not invertible for the given modulus"},
        {[] { return num("0777"); }, "ValueError: invalid syntax for integer with base 0"},
        {[] { return qk_parse_num_integer("12", 2, 99, nullptr); }, "ValueError: base must be 2-36"},
        {[] { return qk_parse_num_integer("1x", 2, 10, nullptr); },
         "ValueError: invalid syntax for integer with base 10"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(raised([&] { c.run(); }), c.error);
    }
}

// Results take the modulus's sign: (-2)**3 = -8, and -8 mod 5 = 2. With a modulus of -5, 8 gives
// -2. A negative exponent uses the inverse: 3 * 5 = 15 = 2 * 7 + 1, so 3**-1 mod 7 = 5, and mod -7
// it is 5 - 7 = -2. A modulus of 1 gives 0 for any exponent.
TEST_F(Numbers, ModularPower) {
    struct Case {
        const char *b, *e, *m, *result;
    };
    // In the last case, 2**64 + 1 is odd, so it is invertible mod 2**65. Since (2**64 + 1)**2 =
    // 2**128 + 2**65 + 1 ≡ 1, it is its own inverse.
    const Case cases[] = {
        {"2", "10", "1000", "24"},
        {"-2", "3", "5", "2"},
        {"2", "3", "-5", "-2"},
        {"3", "-1", "7", "5"},
        {"3", "-1", "-7", "-2"},
        {"12345678901234567890", "98765432109876543210", "1000000007", "577648646"},
        {"5", "0", "1", "0"},
        {"3", "-1", "1", "0"},
        {"18446744073709551617", "-1", "36893488147419103232", "18446744073709551617"},
    };
    for (const auto &c : cases) {
        // The streamed message names the base, exponent and modulus of a failing case.
        EXPECT_EQ(eval([&] { return qk_obj_int_pow3(num(c.b), num(c.e), num(c.m)); }), c.result)
            << c.b << " " << c.e << " " << c.m;
    }
}

// From these cases, the fifth argument of qk_obj_int_to_bytes selects signed output and the sixth
// turns the range check on. Unsigned output rejects negatives, and a range error names the buffer
// length.
TEST_F(Numbers, BytesOfIntegers) {
    // Four bytes is the widest write below; 4294967295 = 2**32 - 1 fills it exactly.
    byte buf[4];
    EXPECT_EQ(raised([&] { qk_obj_int_to_bytes(num("256"), 1, buf, true, false, true); }),
              "OverflowError: value would overflow a 1 byte buffer");
    EXPECT_EQ(raised([&] { qk_obj_int_to_bytes(num("-1"), 1, buf, true, false, true); }),
              "OverflowError: can't convert negative int to unsigned");
    EXPECT_EQ(raised([&] { qk_obj_int_to_bytes(num("-1"), 2, buf, false, true, true); }), "");
    // -1 in two's complement is all ones, so both bytes are 0xFF in either byte order.
    EXPECT_EQ(buf[0], 0xFF);
    EXPECT_EQ(buf[1], 0xFF);
    // A signed byte holds -128..127, so -129 overflows even with the signed flag.
    EXPECT_EQ(raised([&] { qk_obj_int_to_bytes(num("-129"), 1, buf, false, true, true); }),
              "OverflowError: value would overflow a 1 byte buffer");
    // 258 is 0x102; with the check off, only the low byte 2 is kept.
    qk_obj_int_to_bytes(num("258"), 1, buf, false, false, false); // no check: the low byte
    EXPECT_EQ(buf[0], 2);
    qk_obj_int_to_bytes(num("4294967295"), 4, buf, true, false, true);
    EXPECT_EQ(buf[0], 0xFF);
    const byte one_little[] = {0x01, 0x00};
    // The first argument selects big-endian: {0x01, 0x00} reads as 1 little-endian and 256
    // big-endian.
    EXPECT_EQ(qk_obj_int_from_bytes_impl(false, 2, one_little, false), QK_OBJ_NEW_SMALL_INT(1));
    EXPECT_EQ(qk_obj_int_from_bytes_impl(true, 2, one_little, false), QK_OBJ_NEW_SMALL_INT(256));
    const byte wide[] = {0x80, 0, 0, 0, 0, 0, 0, 0, 1};
    // Nine big-endian bytes give 0x80 << 64 plus 1 = 2**71 + 1. Read as signed, the set top bit
    // subtracts 2**72, giving -2**71 + 1.
    EXPECT_EQ(text(qk_obj_int_from_bytes_impl(true, sizeof(wide), wide, false)), "2361183241434822606849");
    EXPECT_EQ(text(qk_obj_int_from_bytes_impl(true, sizeof(wide), wide, true)), "-2361183241434822606847");
    const byte ff[] = {0xFF, 0xFF};
    // FF FF read as signed is -1, and the result folds to a small integer.
    EXPECT_EQ(qk_obj_int_from_bytes_impl(true, 2, ff, true), QK_OBJ_NEW_SMALL_INT(-1));
    // bit_length ignores the sign: 0 needs 0 bits, |-255| = 255 needs 8, and 2**100 needs 101.
    EXPECT_EQ(qk_obj_int_bit_length(num("0")), 0u);
    EXPECT_EQ(qk_obj_int_bit_length(num("-255")), 8u);
    EXPECT_EQ(qk_obj_int_bit_length(num("1267650600228229401496703205376")), 101u);
}

// Calls int.<name>(args..., key=value...): for a class method args start after the class. The
// call may raise, so nothing here owns memory that a jump would leak.
qk_obj_t call_int_method(qstr name, std::initializer_list<qk_obj_t> args, std::initializer_list<qk_obj_t> kw = {}) {
    // Finds the method by its qstr name in int's locals_dict.
    qk_obj_dict_t *d = QK_OBJ_TYPE_GET_SLOT(&qk_type_int, locals_dict);
    qk_map_elem_t *e = qk_map_lookup(&d->map, QK_OBJ_NEW_QSTR(name), QK_MAP_LOOKUP);
    EXPECT_NE(e, nullptr);
    qk_obj_t fun = e->value;
    qk_obj_t all[8];
    size_t n = 0;
    // A classmethod entry wraps the real function. It is unwrapped here, and int's type object is
    // passed first, as a bound class method would receive it.
    if (qk_obj_get_type(fun) == &qk_type_classmethod) {
        fun = ((const qk_rom_obj_static_class_method_t *)fun)->fun;
        all[n++] = QK_OBJ_FROM_PTR((void *)&qk_type_int);
    }
    for (qk_obj_t a : args) {
        all[n++] = a;
    }
    // The positional count is fixed before keyword name/value pairs are appended, so kw.size() / 2
    // is the keyword count. all has room for eight entries; the widest call below uses six.
    size_t n_args = n;
    for (qk_obj_t a : kw) {
        all[n++] = a;
    }
    return qk_call_function_n_kw(fun, n_args, kw.size() / 2, all);
}

qk_obj_t str(const char *s) {
    return qk_obj_new_str(s, strlen(s));
}

qk_obj_t kw(qstr name) {
    return QK_OBJ_NEW_QSTR(name);
}

// Results print with repr, so bytes appear as b'...'. In to_bytes, any byteorder other than
// "little" gives big-endian output (as "middle" does), while from_bytes rejects it. With only the
// value given, to_bytes writes one byte, and from_bytes reads big-endian.
TEST_F(Numbers, ToBytesFromBytesAndBitLengthMethods) {
    struct Case {
        qk_obj_t (*run)();
        const char *result;
    };
    // A negative length raises ValueError with an empty message. An unknown keyword and a value
    // given both by position and by keyword raise the two TypeErrors shown. from_bytes needs an
    // object with the buffer protocol. bit_length of -2**40 is 41.
    const Case cases[] = {
        {[] {
             return call_int_method(QK_QSTR_to_bytes, {num("256"), QK_OBJ_NEW_SMALL_INT(1), str("big")});
         },
         "OverflowError: value would overflow a 1 byte buffer"},
        {[] {
             return call_int_method(QK_QSTR_to_bytes, {num("-1"), QK_OBJ_NEW_SMALL_INT(1), str("big")});
         },
         "OverflowError: can't convert negative int to unsigned"},
        {[] {
             return call_int_method(QK_QSTR_to_bytes, {num("-1"), QK_OBJ_NEW_SMALL_INT(2), str("little")},
                                    {kw(QK_QSTR_signed), qk_const_true});
         },
         "b'\\xff\\xff'"},
        {[] {
             return call_int_method(QK_QSTR_to_bytes, {num("1024"), QK_OBJ_NEW_SMALL_INT(2), str("little")});
         },
         "b'\\x00\\x04'"},
        {[] {
             return call_int_method(QK_QSTR_to_bytes, {num("1024"), QK_OBJ_NEW_SMALL_INT(2), str("middle")});
         },
         "b'\\x04\\x00'"},
        {[] { return call_int_method(QK_QSTR_to_bytes, {num("65")}); }, "b'A'"},
        {[] {
             return call_int_method(QK_QSTR_to_bytes, {num("1099511627776")},
                                    {kw(QK_QSTR_length), QK_OBJ_NEW_SMALL_INT(6), kw(QK_QSTR_byteorder), str("big")});
         },
         "b'\\x01\\x00\\x00\\x00\\x00\\x00'"},
        {[] {
             return call_int_method(QK_QSTR_to_bytes, {num("1"), QK_OBJ_NEW_SMALL_INT(-1)});
         },
         "ValueError: "},
        {[] {
             return call_int_method(QK_QSTR_to_bytes, {num("1")}, {kw(QK_QSTR_base), qk_const_true});
         },
         "TypeError: extra keyword arguments given"},
        {[] {
             return call_int_method(QK_QSTR_to_bytes, {num("1"), QK_OBJ_NEW_SMALL_INT(1)},
                                    {kw(QK_QSTR_length), QK_OBJ_NEW_SMALL_INT(1)});
         },
         "TypeError: function got multiple values for argument 'length'"},
        {[] {
             return call_int_method(QK_QSTR_from_bytes, {qk_obj_new_bytes((const byte *)"\x01\x00", 2), str("little")});
         },
         "1"},
        {[] { return call_int_method(QK_QSTR_from_bytes, {qk_obj_new_bytes((const byte *)"\x01\x00", 2)}); }, "256"},
        {[] {
             return call_int_method(QK_QSTR_from_bytes, {qk_obj_new_bytes((const byte *)"\x01\x00", 2), str("middle")});
         },
         "ValueError: Invalid byteorder"},
        {[] {
             return call_int_method(QK_QSTR_from_bytes, {qk_obj_new_bytes((const byte *)"\xfe\xff", 2)},
                                    {kw(QK_QSTR_byteorder), str("little"), kw(QK_QSTR_signed), qk_const_true});
         },
         "-2"},
        {[] { return call_int_method(QK_QSTR_from_bytes, {QK_OBJ_NEW_SMALL_INT(3)}); },
         "TypeError: object with buffer protocol required"},
        {[] { return call_int_method(QK_QSTR_bit_length, {num("-1099511627776")}); }, "41"},
        {[] { return call_int_method(QK_QSTR_bit_length, {num("0")}); }, "0"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(eval(c.run), c.result);
    }
}

// qk_obj_int_format_size gives an upper bound for the text, and qk_obj_int_formatted writes it and
// returns its length. base_char sets the letter case of digits above 9. The separator groups three
// digits in base 10 and four in base 16, and the sign goes before the prefix.
TEST_F(Numbers, IntegerTextInBases) {
    struct Case {
        const char *value;
        unsigned base;
        const char *prefix;
        char base_char, comma;
        const char *text;
    };
    const Case cases[] = {
        {"255", 16, "0x", 'a', 0, "0xff"},
        {"-255", 16, "0x", 'A', 0, "-0xFF"},
        {"5", 2, "0b", 'a', 0, "0b101"},
        {"8", 8, "0o", 'a', 0, "0o10"},
        {"1234567", 10, nullptr, 'a', ',', "1,234,567"},
        {"-1099511627776", 16, "0x", 'a', '_', "-0x100_0000_0000"},
        {"0", 2, "0b", 'a', 0, "0b0"},
    };
    for (const auto &c : cases) {
        qk_obj_t v = num(c.value);
        // The size comes from the same base, prefix and separator, and the written length must
        // stay strictly below it.
        std::string buf(qk_obj_int_format_size(v, c.base, c.prefix, c.comma), '\0');
        size_t n = qk_obj_int_formatted(buf.data(), v, c.base, c.prefix, c.base_char, c.comma);
        EXPECT_LT(n, buf.size());
        // Only the written part of the buffer is compared.
        EXPECT_EQ(buf.substr(0, n), c.text);
    }
}

// int() with no arguments is 0. Text is stripped and may have underscores between digits, and
// bytes parse like text. Floats truncate toward zero (-3.99 gives -3), and True gives 1.
TEST_F(Numbers, IntConstruction) {
    qk_obj_t none[1] = {};
    // none is a one-element array, so a valid pointer is passed even with zero arguments.
    EXPECT_EQ(qk_obj_int_make_new(&qk_type_int, 0, 0, none), QK_OBJ_NEW_SMALL_INT(0));
    struct Case {
        qk_obj_t (*arg)();
        const char *result;
    };
    const Case cases[] = {
        {[] { return qk_obj_new_str("  -12_3 ", 8); }, "-123"},
        {[] { return qk_obj_new_str("99999999999999999999", 20); }, "99999999999999999999"},
        {[] { return qk_obj_new_bytes((const byte *)"42", 2); }, "42"},
        {[] { return flt(-3.99f); }, "-3"},
        {[] { return flt(1e20f); }, "100000028392366800896"}, // the value a float object keeps
        {[] { return qk_const_true; }, "1"},
        {[] { return num("1099511627776"); }, "1099511627776"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(eval([&] {
                      qk_obj_t a[1] = {c.arg()};
                      return qk_obj_int_make_new(&qk_type_int, 1, 0, a);
                  }),
                  c.result);
    }
    // With a base, "ff" in base 16 is 255. Base 0 reads the 0x prefix and accepts an underscore
    // right after it.
    qk_obj_t two[2] = {qk_obj_new_str("ff", 2), QK_OBJ_NEW_SMALL_INT(16)};
    EXPECT_EQ(text(qk_obj_int_make_new(&qk_type_int, 2, 0, two)), "255");
    two[0] = qk_obj_new_str("0x_ff", 5);
    two[1] = QK_OBJ_NEW_SMALL_INT(0);
    EXPECT_EQ(text(qk_obj_int_make_new(&qk_type_int, 2, 0, two)), "255");
    EXPECT_EQ(raised([] {
                  qk_obj_t a[1] = {qk_const_none};
                  qk_obj_int_make_new(&qk_type_int, 1, 0, a);
              }),
              "TypeError: can't convert NoneType to int");
    EXPECT_EQ(raised([] {
                  qk_obj_t a[1] = {qk_obj_new_str("1.5", 3)};
                  qk_obj_int_make_new(&qk_type_int, 1, 0, a);
              }),
              "ValueError: invalid syntax for integer with base 10");
    // Giving a base with a non-text first argument raises a TypeError that names int.
    EXPECT_EQ(raised([] {
                  qk_obj_t a[2] = {QK_OBJ_NEW_SMALL_INT(5), QK_OBJ_NEW_SMALL_INT(10)};
                  qk_obj_int_make_new(&qk_type_int, 2, 0, a);
              }),
              "TypeError: can't convert int to int");
}

// repr and str must print the same text. Single precision shows up to seven digits: 1/3 prints
// 0.3333333. Large and tiny values switch to exponent form with at least two exponent digits, so
// 1e16 prints as 1e+16, while 1e15 stays positional.
TEST_F(Numbers, FloatPrinting) {
    struct Case {
        float f;
        const char *repr;
    };
    const Case cases[] = {
        {-0.0f, "-0.0"},         {NAN, "nan"},
        {INFINITY, "inf"},       {-INFINITY, "-inf"},
        {1e16f, "1e+16"},        {1e15f, "1000000000000000.0"},
        {0.1f, "0.1"},           {1.0f, "1.0"},
        {100.0f, "100.0"},       {1.5e-5f, "1.5e-05"},
        {1.0f / 3, "0.3333333"}, {123456789.0f, "123456770.0"}, // the stored value is 123456768
    };
    for (const auto &c : cases) {
        EXPECT_EQ(text(flt(c.f)), c.repr);
        // The str form is checked against the same expected text as repr.
        EXPECT_EQ(text(flt(c.f), PRINT_STR), c.repr);
    }
    struct Json {
        float f;
        const char *text;
    };
    // The JSON form spells non-finite values as Infinity, -Infinity and NaN.
    const Json json[] = {
        {INFINITY, "Infinity"}, {-INFINITY, "-Infinity"}, {NAN, "NaN"}, {-1.5f, "-1.5"}, {2.0f, "2.0"}};
    for (const auto &c : json) {
        EXPECT_EQ(text(flt(c.f), PRINT_JSON), c.text);
    }
    // printing a stored value and reading the text back gives the same word
    for (float f : {0.1f, 3.14159f, 1e-30f, 6.02e23f, 65504.0f}) {
        qk_obj_t o = flt(f);
        std::string t = text(o);
        EXPECT_EQ(qk_parse_num_decimal(t.data(), t.size(), false, false, nullptr), o) << t;
    }
}

// qk_obj_float_binary_op takes the left operand as a raw float and the right as an object. Floor
// rules match ints: 7.0 // -2.0 = -4.0 and 7.0 % -2.0 = -1.0. -0.0 % 5.0 gives 0.0 with a positive
// sign, and NaN == NaN is False.
TEST_F(Numbers, FloatArithmeticRules) {
    struct Case {
        float a;
        qk_binary_op_t op;
        float b;
        const char *result;
    };
    const Case cases[] = {
        {7.0f, QK_BINARY_OP_FLOOR_DIVIDE, -2.0f, "-4.0"},
        {7.0f, QK_BINARY_OP_MODULO, -2.0f, "-1.0"},
        {-0.0f, QK_BINARY_OP_MODULO, 5.0f, "0.0"},
        {7.5f, QK_BINARY_OP_DIVMOD, 2.0f, "(3.0, 1.5)"},
        {1.5f, QK_BINARY_OP_INPLACE_ADD, 2.25f, "3.75"},
        {2.0f, QK_BINARY_OP_POWER, 0.5f, "1.4142132"}, // what a float object keeps of 1.41421354
        {-8.0f, QK_BINARY_OP_POWER, 2.0f, "64.0"},
        {NAN, QK_BINARY_OP_EQUAL, NAN, "False"},
        {1.0f, QK_BINARY_OP_LESS, 2.0f, "True"},
        {1.0f, QK_BINARY_OP_TRUE_DIVIDE, 3.0f, "0.3333333"},
    };
    for (const auto &c : cases) {
        // The streamed message shows the left value and the op number of a failing case.
        EXPECT_EQ(eval([&] { return qk_obj_float_binary_op(c.op, c.a, flt(c.b)); }), c.result) << c.a << " op " << c.op;
    }
    // an int on the right is taken as a float; something else is not supported
    EXPECT_EQ(text(qk_obj_float_binary_op(QK_BINARY_OP_ADD, 0.5f, num("1099511627776"))), "1099512000000.0");
    EXPECT_EQ(text(qk_obj_float_binary_op(QK_BINARY_OP_MULTIPLY, 0.5f, qk_const_true)), "0.5");
    // None on the right and a shift between floats both return null, leaving the decision to the
    // caller.
    EXPECT_EQ(qk_obj_float_binary_op(QK_BINARY_OP_ADD, 0.5f, qk_const_none), QK_OBJ_NULL);
    EXPECT_EQ(qk_obj_float_binary_op(QK_BINARY_OP_LSHIFT, 0.5f, flt(1.0f)), QK_OBJ_NULL);
    struct Error {
        float a;
        qk_binary_op_t op;
        float b;
        const char *error;
    };
    // Division by zero raises for true division, floor division, modulo and divmod, even when the
    // divisor is -0.0. 0.0 ** -1.0 raises the same ZeroDivisionError.
    const Error errors[] = {
        {1.0f, QK_BINARY_OP_TRUE_DIVIDE, 0.0f, "ZeroDivisionError: division by zero"},
        {1.0f, QK_BINARY_OP_FLOOR_DIVIDE, -0.0f, "ZeroDivisionError: division by zero"},
        {1.0f, QK_BINARY_OP_MODULO, 0.0f, "ZeroDivisionError: division by zero"},
        {1.0f, QK_BINARY_OP_DIVMOD, 0.0f, "ZeroDivisionError: division by zero"},
        {0.0f, QK_BINARY_OP_POWER, -1.0f, "ZeroDivisionError: division by zero"},
    };
    for (const auto &e : errors) {
        EXPECT_EQ(raised([&] { qk_obj_float_binary_op(e.op, e.a, flt(e.b)); }), e.error);
    }
    // a negative base to a fractional power has a complex result
    qk_obj_t c = qk_obj_float_binary_op(QK_BINARY_OP_POWER, -8.0f, flt(1.0f / 3));
    qk_float_t re = 0, im = 0;
    // The result is a complex number. The principal cube root of -8 is 2 * (cos 60° + i sin 60°) =
    // 1 + 1.7320508i, checked to within 1e-5.
    ASSERT_TRUE(qk_obj_get_complex_maybe(c, &re, &im));
    EXPECT_NEAR(re, 1.0f, 1e-5f);
    EXPECT_NEAR(im, 1.7320508f, 1e-5f);
}

// 3.7 must not hash like 3, must hash the same each time, and integral floats must hash like the
// equal ints (2.0 and 2, 2**40 as float and as int). Numbers that compare equal therefore also
// hash equal.
TEST_F(Numbers, FloatUnaryHashAndConstruction) {
    EXPECT_NE(unop(QK_UNARY_OP_HASH, flt(3.7f)), QK_OBJ_NEW_SMALL_INT(3));
    EXPECT_EQ(unop(QK_UNARY_OP_HASH, flt(3.7f)), unop(QK_UNARY_OP_HASH, flt(3.7f)));
    EXPECT_EQ(unop(QK_UNARY_OP_HASH, flt(2.0f)), unop(QK_UNARY_OP_HASH, QK_OBJ_NEW_SMALL_INT(2)));
    qk_obj_t big = binop(QK_BINARY_OP_LSHIFT, QK_OBJ_NEW_SMALL_INT(1), QK_OBJ_NEW_SMALL_INT(40));
    EXPECT_EQ(unop(QK_UNARY_OP_HASH, flt(1099511627776.0f)), unop(QK_UNARY_OP_HASH, big));
    // Negating 0.0 yields -0.0, and abs(-0.0) yields 0.0. NaN is truthy and -0.0 is false. Invert
    // is not a float operation, so the slot returns null.
    EXPECT_EQ(text(unop(QK_UNARY_OP_NEGATIVE, flt(0.0f))), "-0.0");
    EXPECT_EQ(text(unop(QK_UNARY_OP_ABS, flt(-0.0f))), "0.0");
    EXPECT_EQ(unop(QK_UNARY_OP_BOOL, flt(NAN)), qk_const_true);
    EXPECT_EQ(unop(QK_UNARY_OP_BOOL, flt(-0.0f)), qk_const_false);
    EXPECT_EQ(unop(QK_UNARY_OP_INVERT, flt(1.0f)), QK_OBJ_NULL);

    qk_obj_t none[1] = {};
    // float() with no arguments is 0.0.
    EXPECT_EQ(text(qk_obj_float_make_new(&qk_type_float, 0, 0, none)), "0.0");
    struct Case {
        qk_obj_t (*arg)();
        const char *result;
    };
    // Text is stripped and accepts exponents, and inf and nan in any letter case. Bytes parse like
    // text. Ints, big ints and True convert, and 2**40 prints with seven significant digits.
    const Case cases[] = {
        {[] { return qk_obj_new_str(" -1.5e3 ", 8); }, "-1500.0"},
        {[] { return qk_obj_new_str("INF", 3); }, "inf"},
        {[] { return qk_obj_new_str("nan", 3); }, "nan"},
        {[] { return qk_obj_new_bytes((const byte *)"0.1", 3); }, "0.1"},
        {[] { return QK_OBJ_NEW_SMALL_INT(7); }, "7.0"},
        {[] { return num("1099511627776"); }, "1099512000000.0"},
        {[] { return qk_const_true; }, "1.0"},
        {[] { return flt(2.5f); }, "2.5"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(eval([&] {
                      qk_obj_t a[1] = {c.arg()};
                      return qk_obj_float_make_new(&qk_type_float, 1, 0, a);
                  }),
                  c.result);
    }
    // Trailing characters after the number raise ValueError, and None raises a TypeError naming
    // NoneType.
    EXPECT_EQ(raised([] {
                  qk_obj_t a[1] = {qk_obj_new_str("1.5x", 4)};
                  qk_obj_float_make_new(&qk_type_float, 1, 0, a);
              }),
              "ValueError: invalid syntax for number");
    EXPECT_EQ(raised([] {
                  qk_obj_t a[1] = {qk_const_none};
                  qk_obj_float_make_new(&qk_type_float, 1, 0, a);
              }),
              "TypeError: can't convert NoneType to float");
}

} // namespace
