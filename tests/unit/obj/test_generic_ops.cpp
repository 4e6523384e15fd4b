// The generic operations: truth, equality, length, subscription, printing, hashing, identity,
// conversions, sequences, buffers and the generic subscript iterator.
#include <gtest/gtest.h>

#include <math.h>

#include "py/map.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qkstate.h"
#include "tests/unit/obj/obj_test_util.h"

using namespace heap_test;
using namespace obj_test;

namespace {

// Tests the generic object operations through small types whose slots record each call in the
// shared `probe` log and answer with whatever the test has put there. The probe types differ only
// in their flags and slots: `probe_type` has both unary and binary slots, the three flagged types
// have only the binary slot, and `bare_type` has none. All of them are named Event, which is why a
// bare object prints as "<Event>". `make` allocates an object of a chosen type on the test heap,
// and `SetUp` clears the log before each test. Each test then sets answers in `probe`, calls a
// generic operation, and checks both the result and how many times each slot was asked. Raises are
// caught by `catch_raise` and `raised` and compared as "Type: message" strings.
QK_DEFINE_CONST_OBJ_TYPE(probe_type, QK_QSTR_Event, 0,
    unary_op, probe_unary_op,
    binary_op, probe_binary_op);
// TYPE_FLAG_EQ_ANY_TYPE lets equality consult this type's binary slot even when the other operand
// has a different type, such as a string or a small int.
QK_DEFINE_CONST_OBJ_TYPE(probe_any_type, QK_QSTR_Event, TYPE_FLAG_EQ_ANY_TYPE,
    binary_op, probe_binary_op);
// TYPE_FLAG_EQ_IRREFLEXIVE means that comparing an object with itself still asks the slot instead
// of answering true at once.
QK_DEFINE_CONST_OBJ_TYPE(probe_irreflexive_type, QK_QSTR_Event, TYPE_FLAG_EQ_IRREFLEXIVE,
    binary_op, probe_binary_op);
// TYPE_FLAG_EQ_HAS_NE makes NOT_EQUAL ask the slot for its own NOT_EQUAL answer before falling
// back to EQUAL.
QK_DEFINE_CONST_OBJ_TYPE(probe_ne_type, QK_QSTR_Event, TYPE_FLAG_EQ_HAS_NE,
    binary_op, probe_binary_op);
// With no slots at all, this type shows the generic fallbacks: it is true, hashes to its address,
// has no length and cannot be printed as JSON.
QK_DEFINE_CONST_OBJ_TYPE(bare_type, QK_QSTR_Event, 0);

// No other test makes a `buffer_type` object, so `Buffers` sees this counter start at zero.
qk_int_t buffer_calls;
// A nonzero return refuses the request, and `qk_get_buffer` then reports false or raises. A read
// request gets three bytes with the bytes typecode, which the test reads back as 'B'.
qk_int_t probe_buffer(qk_obj_t, qk_buffer_info_t *info, qk_uint_t flags) {
    buffer_calls++;
    if (flags & QK_BUFFER_WRITE) {
        return 1; // read-only
    }
    // The data is static so that `info->buf` still points at valid memory after this function
    // returns.
    static char data[] = "abc";
    info->buf = data;
    info->len = 3;
    info->typecode = QK_BUFFER_TYPECODE_BYTES;
    return 0;
}
QK_DEFINE_CONST_OBJ_TYPE(buffer_type, QK_QSTR_Event, 0, buffer, probe_buffer);

class GenericOps : public HeapTest<32 * 1024> {
  protected:
    void SetUp() override {
        HeapTest::SetUp();
        // `probe` is a single global shared by every test, so its counts and answers must be
        // cleared here or one test's values would leak into the next.
        probe = probe_log();
    }
    qk_obj_t make(const qk_obj_type_t *type) {
        // Only `base` is set; `id` stays uninitialised, and no test here reads it.
        probe_obj_t *o = qk_obj_malloc(probe_obj_t, type);
        return QK_OBJ_FROM_PTR(o);
    }
};

TEST_F(GenericOps, Truth) {
    // The cases cover empty and non-empty forms of each built-in: the empty qstr and an empty heap
    // string are both false, 0.0 is false and -0.5 is true.
    struct {
        qk_obj_t o;
        bool truth;
    } cases[] = {
        {qk_const_none, false},
        {qk_const_false, false},
        {qk_const_true, true},
        {QK_OBJ_NEW_SMALL_INT(0), false},
        {QK_OBJ_NEW_SMALL_INT(-3), true},
        {QK_OBJ_NEW_QSTR(QK_QSTR_), false},
        {str("a"), true},
        {qk_obj_new_str_copy(&qk_type_str, (const byte *)"", 0), false},
        {qk_const_empty_tuple, false},
        {tuple({qk_const_none}), true},
        {qk_obj_new_list(0, nullptr), false},
        {qk_obj_new_dict(0), false},
        {qk_obj_new_float(0.0f), false},
        {qk_obj_new_float(-0.5f), true},
        {make(&bare_type), true},
        {qk_const_ellipsis, true},
    };
    // `repr` labels the failure so it shows which case failed.
    for (auto &c : cases) {
        EXPECT_EQ(qk_obj_is_true(c.o), c.truth) << repr(c.o);
    }
}

TEST_F(GenericOps, TruthAsksBoolThenLength) {
    // Truth asks BOOL first; the length is asked only when BOOL answers null, and an object that
    // answers neither is true.
    qk_obj_t o = make(&probe_type);
    probe.bool_answer = qk_const_false;
    EXPECT_FALSE(qk_obj_is_true(o));
    EXPECT_EQ(probe.len_calls, 0);
    // No answer for BOOL: the length decides.
    probe.bool_answer = QK_OBJ_NULL;
    probe.len_answer = QK_OBJ_NEW_SMALL_INT(0);
    EXPECT_FALSE(qk_obj_is_true(o));
    probe.len_answer = QK_OBJ_NEW_SMALL_INT(2);
    EXPECT_TRUE(qk_obj_is_true(o));
    // Neither: true.
    probe.len_answer = QK_OBJ_NULL;
    EXPECT_TRUE(qk_obj_is_true(o));
    // Each of the four `qk_obj_is_true` calls asked BOOL exactly once, whether or not the length
    // was asked afterwards.
    EXPECT_EQ(probe.bool_calls, 4);
}

TEST_F(GenericOps, EqualityBasics) {
    // `heap_abc` and `heap_abc2` hold equal bytes but are distinct objects, so the test compares
    // them by content rather than identity.
    qk_obj_t heap_abc = qk_obj_new_str_copy(&qk_type_str, (const byte *)"abc", 3);
    qk_obj_t heap_abd = qk_obj_new_str_copy(&qk_type_str, (const byte *)"abd", 3);
    qk_obj_t heap_abc2 = qk_obj_new_str_copy(&qk_type_str, (const byte *)"abc", 3);
    qk_obj_t list = qk_obj_new_list(0, nullptr);
    struct {
        qk_obj_t a, b;
        bool equal;
    } cases[] = {
        {QK_OBJ_NEW_SMALL_INT(1), QK_OBJ_NEW_SMALL_INT(1), true},
        {QK_OBJ_NEW_SMALL_INT(1), QK_OBJ_NEW_SMALL_INT(2), false},
        {QK_OBJ_NEW_SMALL_INT(1), qk_const_true, true},
        {qk_const_false, QK_OBJ_NEW_SMALL_INT(0), true},
        {str("abc"), heap_abc, true},
        {heap_abc, heap_abc2, true},
        {heap_abc, heap_abd, false},
        {str("abc"), QK_OBJ_NEW_SMALL_INT(1), false},
        {QK_OBJ_NEW_SMALL_INT(1), str("abc"), false},
        {qk_const_none, qk_const_none, true},
        {qk_const_none, qk_const_false, false},
        {list, list, true},
        {tuple({QK_OBJ_NEW_SMALL_INT(1), str("x")}), tuple({QK_OBJ_NEW_SMALL_INT(1), heap_abc}), false},
        {tuple({QK_OBJ_NEW_SMALL_INT(1), heap_abc}), tuple({QK_OBJ_NEW_SMALL_INT(1), str("abc")}), true},
        {qk_obj_new_float(2.0f), QK_OBJ_NEW_SMALL_INT(2), true},
        {QK_OBJ_NEW_SMALL_INT(2), qk_obj_new_float(2.0f), true},
        {qk_obj_new_float(2.5f), QK_OBJ_NEW_SMALL_INT(2), false},
    };
    for (auto &c : cases) {
        EXPECT_EQ(qk_obj_equal(c.a, c.b), c.equal) << repr(c.a) << " == " << repr(c.b);
        // NOT_EQUAL must return the bool object opposite to `qk_obj_equal`, so one case table
        // checks both operators.
        EXPECT_EQ(qk_obj_equal_not_equal(QK_BINARY_OP_NOT_EQUAL, c.a, c.b), qk_obj_new_bool(!c.equal))
            << repr(c.a) << " != " << repr(c.b);
    }
    // NaN is unequal to itself even when both operands are the same object, so the identity
    // shortcut does not decide for floats.
    qk_obj_t nan = qk_obj_new_float(NAN);
    EXPECT_FALSE(qk_obj_equal(nan, nan));
}

TEST_F(GenericOps, IdentityImpliesEqualityUnlessIrreflexive) {
    qk_obj_t plain = make(&probe_type);
    // Without the irreflexive flag, identity decides and the slot is never asked, so `eq_calls`
    // stays 0.
    EXPECT_TRUE(qk_obj_equal(plain, plain));
    EXPECT_EQ(probe.eq_calls, 0);

    qk_obj_t irreflexive = make(&probe_irreflexive_type);
    probe.eq_answer = qk_const_false;
    // The slot was asked once and its false answer wins over identity.
    EXPECT_FALSE(qk_obj_equal(irreflexive, irreflexive));
    EXPECT_EQ(probe.eq_calls, 1);
}

TEST_F(GenericOps, EqualityAsksOnlyTheOtherTypeForStringsAndSmallInts) {
    qk_obj_t any = make(&probe_any_type);
    for (qk_obj_t lhs : {str("abc"), QK_OBJ_NEW_SMALL_INT(1)}) {
        probe = probe_log();
        probe.eq_answer = qk_const_true;
        EXPECT_TRUE(qk_obj_equal(lhs, any));
        EXPECT_EQ(probe.eq_calls, 1);
        // The left operand is a string or small int, but the probe slot receives the probe object
        // as its lhs, which shows the operands were swapped.
        EXPECT_EQ(probe.last_lhs, any) << "asked with the operands reversed";
        // Not answered: identity decides.
        probe.eq_answer = QK_OBJ_NULL;
        // The two operands are distinct objects, so once the slot gives no answer the fallback to
        // identity yields false.
        EXPECT_FALSE(qk_obj_equal(lhs, any));
        EXPECT_EQ(probe.eq_calls, 2);
    }
}

TEST_F(GenericOps, EqualityNeedsTheSameTypeWithoutEqAnyType) {
    qk_obj_t a = make(&probe_type);
    qk_obj_t b = make(&probe_type);
    qk_obj_t other = make(&bare_type);
    probe.eq_answer = qk_const_true;
    EXPECT_TRUE(qk_obj_equal(a, b));
    EXPECT_EQ(probe.eq_calls, 1);
    // Neither mixed-type comparison reaches the slot, so `eq_calls` stays at the 1 from the
    // same-type comparison.
    EXPECT_FALSE(qk_obj_equal(a, other));
    EXPECT_FALSE(qk_obj_equal(other, a));
    EXPECT_EQ(probe.eq_calls, 1);
}

TEST_F(GenericOps, NotEqualUsesTheTypesOwnAnswerFirst) {
    qk_obj_t a = make(&probe_ne_type);
    qk_obj_t b = make(&probe_ne_type);
    probe.ne_answer = QK_OBJ_NEW_SMALL_INT(42); // returned unchanged
    probe.eq_answer = qk_const_true;
    // The type's own NOT_EQUAL answer, even the non-bool 42, is returned unchanged and EQUAL is
    // never asked.
    EXPECT_EQ(qk_obj_equal_not_equal(QK_BINARY_OP_NOT_EQUAL, a, b), QK_OBJ_NEW_SMALL_INT(42));
    EXPECT_EQ(probe.eq_calls, 0);
    // No own answer: derived from EQUAL through truth.
    probe.ne_answer = QK_OBJ_NULL;
    // With no NOT_EQUAL answer, EQUAL is asked once and its truth is negated: true becomes
    // `qk_const_false`.
    EXPECT_EQ(qk_obj_equal_not_equal(QK_BINARY_OP_NOT_EQUAL, a, b), qk_const_false);
    EXPECT_EQ(probe.eq_calls, 1);
    // EQUAL returns the answer unchanged.
    probe.eq_answer = QK_OBJ_NEW_SMALL_INT(7);
    EXPECT_EQ(qk_obj_equal_not_equal(QK_BINARY_OP_EQUAL, a, b), QK_OBJ_NEW_SMALL_INT(7));
}

TEST_F(GenericOps, Length) {
    qk_obj_t bytes = qk_obj_new_bytes((const byte *)"\x00\x01\x02", 3);
    EXPECT_EQ(qk_obj_len(bytes), QK_OBJ_NEW_SMALL_INT(3));
    // Length counts characters, not bytes: "h\xc3\xa9llo" is six bytes, but the two-byte UTF-8
    // sequence is one character, giving 5.
    EXPECT_EQ(qk_obj_len(str("h\xc3\xa9llo")), QK_OBJ_NEW_SMALL_INT(5));
    EXPECT_EQ(qk_obj_len(tuple({qk_const_none, qk_const_none})), QK_OBJ_NEW_SMALL_INT(2));
    EXPECT_EQ(qk_obj_len_maybe(QK_OBJ_NEW_SMALL_INT(3)), QK_OBJ_NULL);
    // A bool has no length of its own, so it answers null like a small int.
    EXPECT_EQ(qk_obj_len_maybe(qk_const_true), QK_OBJ_NULL);
    EXPECT_EQ(qk_obj_len_maybe(make(&bare_type)), QK_OBJ_NULL);
    EXPECT_EQ(raised([] { qk_obj_len(QK_OBJ_NEW_SMALL_INT(3)); }), "TypeError: object of type 'int' has no len()");
}

TEST_F(GenericOps, SubscriptionErrors) {
    qk_obj_t o = QK_OBJ_NEW_SMALL_INT(3);
    qk_obj_t i = QK_OBJ_NEW_SMALL_INT(0);
    // The third argument picks the operation: QK_OBJ_SENTINEL loads, QK_OBJ_NULL deletes, and any
    // other value, here None, is stored.
    EXPECT_EQ(raised([&] { qk_obj_subscr(o, i, QK_OBJ_SENTINEL); }), "TypeError: 'int' object isn't subscriptable");
    EXPECT_EQ(raised([&] { qk_obj_subscr(o, i, qk_const_none); }),
              "TypeError: 'int' object doesn't support item assignment");
    EXPECT_EQ(raised([&] { qk_obj_subscr(o, i, QK_OBJ_NULL); }),
              "TypeError: 'int' object doesn't support item deletion");
    // A type with a subscr slot that answers null for an operation reports it the same way.
    qk_obj_t t = tuple({QK_OBJ_NEW_SMALL_INT(5)});
    // A tuple can load an item, so the raise below comes from its subscr slot declining to store.
    EXPECT_EQ(qk_obj_subscr(t, i, QK_OBJ_SENTINEL), QK_OBJ_NEW_SMALL_INT(5));
    EXPECT_EQ(raised([&] { qk_obj_subscr(t, i, qk_const_none); }),
              "TypeError: 'tuple' object doesn't support item assignment");
}

TEST_F(GenericOps, Printing) {
    EXPECT_EQ(print_kind(qk_const_none, PRINT_REPR), "None");
    // The print kind changes the spelling of the constants: repr gives None and True, JSON gives
    // null and false.
    EXPECT_EQ(print_kind(qk_const_none, PRINT_JSON), "null");
    EXPECT_EQ(print_kind(qk_const_true, PRINT_STR), "True");
    EXPECT_EQ(print_kind(qk_const_false, PRINT_JSON), "false");
    // A null object pointer prints as "(nil)" instead of faulting.
    EXPECT_EQ(print_kind(QK_OBJ_NULL, PRINT_REPR), "(nil)");
    EXPECT_EQ(print_kind(make(&bare_type), PRINT_REPR), "<Event>");
    EXPECT_EQ(print_kind(qk_const_ellipsis, PRINT_REPR), "Ellipsis");
    EXPECT_EQ(print_kind(qk_const_notimplemented, PRINT_STR), "NotImplemented");
    EXPECT_EQ(print_kind(QK_OBJ_FROM_PTR((void *)&qk_type_dict), PRINT_REPR), "<class 'dict'>");
    EXPECT_EQ(raised([&] { print_kind(make(&bare_type), PRINT_JSON); }), "TypeError: can't convert Event to json");
    // A string that contains a single quote is printed in double quotes, and a one-element tuple
    // keeps its trailing comma.
    EXPECT_EQ(print_kind(tuple({str("a'b"), QK_OBJ_NEW_SMALL_INT(-2)}), PRINT_REPR), "(\"a'b\", -2)");
    EXPECT_EQ(print_kind(tuple({str("a")}), PRINT_STR), "('a',)");
    // The non-ASCII byte is escaped as \x80, and the quote choice follows the same rule as for
    // strings.
    EXPECT_EQ(print_kind(qk_obj_new_bytes((const byte *)"\x80'", 2), PRINT_REPR), "b\"\\x80'\"");
    EXPECT_EQ(print_kind(qk_obj_new_float(1.0f), PRINT_REPR), "1.0");
    // 0.1f prints as "0.1", not as its longer exact binary expansion.
    EXPECT_EQ(print_kind(qk_obj_new_float(0.1f), PRINT_REPR), "0.1");
}

TEST_F(GenericOps, PrintingStopsWhenAKeyboardInterruptIsPending) {
    // While a keyboard interrupt is pending, printing produces nothing.
    QK_STATE_THREAD(qk_pending_exception) = QK_OBJ_FROM_PTR(&QK_STATE_VM(qk_kbd_exception));
    EXPECT_EQ(print_kind(qk_const_none, PRINT_REPR), "");
    // The pending exception is cleared before the next check, and before later tests, so printing
    // works again.
    QK_STATE_THREAD(qk_pending_exception) = QK_OBJ_NULL;
    EXPECT_EQ(print_kind(qk_const_none, PRINT_REPR), "None");
}

TEST_F(GenericOps, Hashing) {
    qk_obj_t heap_str = qk_obj_new_str_copy(&qk_type_str, (const byte *)"__init__", 8);
    // A small int hashes to itself, and an interned string to the hash of its qstr.
    EXPECT_EQ(qk_obj_hash(QK_OBJ_NEW_SMALL_INT(-12)), QK_OBJ_NEW_SMALL_INT(-12));
    EXPECT_EQ(qk_obj_hash(QK_OBJ_NEW_QSTR(QK_QSTR___init__)), QK_OBJ_NEW_SMALL_INT(qstr_hash(QK_QSTR___init__)));
    EXPECT_EQ(qk_obj_hash(heap_str), qk_obj_hash(QK_OBJ_NEW_QSTR(QK_QSTR___init__)));
    // A string whose stored hash is 0 is hashed over its bytes.
    ((qk_obj_str_t *)QK_OBJ_TO_PTR(heap_str))->hash = 0;
    EXPECT_EQ(qk_obj_hash(heap_str), QK_OBJ_NEW_SMALL_INT(qstr_hash(QK_QSTR___init__)));
    qk_obj_t bare = make(&bare_type);
    // An object whose type has no hash slot hashes to its own address word.
    EXPECT_EQ(qk_obj_hash(bare), QK_OBJ_NEW_SMALL_INT(QK_OBJ_WORD(bare)));
    EXPECT_EQ(raised([] { qk_obj_hash(qk_obj_new_dict(0)); }), "TypeError: unsupported type for __hash__: 'dict'");
    // Float 3.0 hashes like int 3, as it must because the two compare equal.
    EXPECT_EQ(qk_obj_hash(qk_obj_new_float(3.0f)), QK_OBJ_NEW_SMALL_INT(3));
}

TEST_F(GenericOps, Identity) {
    EXPECT_EQ(qk_obj_id(QK_OBJ_NEW_SMALL_INT(5)), QK_OBJ_NEW_SMALL_INT(QK_OBJ_WORD(QK_OBJ_NEW_SMALL_INT(5))));
    EXPECT_EQ(qk_obj_get_int(qk_obj_id(qk_const_true)), 0x3E);
    qk_obj_t bare = make(&bare_type);
    // The id of a heap object is its address taken as a small int, so the comparison below only
    // holds if that address is nonnegative as a `qk_int_t`.
    ASSERT_GE((qk_int_t)QK_OBJ_WORD(bare), 0) << "the test heap lies below 2^31";
    EXPECT_EQ(qk_obj_id(bare), QK_OBJ_NEW_SMALL_INT(QK_OBJ_WORD(bare)));
    EXPECT_EQ(qk_identity(bare), bare);
}

TEST_F(GenericOps, IntConversions) {
    struct {
        qk_obj_t o;
        bool ok;
        qk_int_t value;
    } cases[] = {
        {qk_const_false, true, 0},
        {qk_const_true, true, 1},
        {QK_OBJ_NEW_SMALL_INT(-9), true, -9},
        {qk_obj_new_int(2000000000), true, 2000000000},
        {qk_obj_new_float(2.0f), false, 0},
        {str("1"), false, 0},
        {qk_const_none, false, 0},
    };
    for (auto &c : cases) {
        // `v` is preset so that a success leaving it unwritten would show up; it is checked only
        // for cases that succeed.
        qk_int_t v = -12345;
        EXPECT_EQ(qk_obj_get_int_maybe(c.o, &v), c.ok) << repr(c.o);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
    // The error message names the source type, here str.
    EXPECT_EQ(raised([] { qk_obj_get_int(str("1")); }), "TypeError: can't convert str to int");
}

TEST_F(GenericOps, FloatAndComplexConversions) {
    struct {
        qk_obj_t o;
        bool ok;
        float value;
    } cases[] = {
        {qk_const_false, true, 0.0f},
        {qk_const_true, true, 1.0f},
        {QK_OBJ_NEW_SMALL_INT(-3), true, -3.0f},
        {qk_obj_new_int_from_ll(1LL << 40), true, 1099511627776.0f},
        {qk_obj_new_float(2.5f), true, 2.5f},
        {str("x"), false, 0.0f},
        {qk_const_none, false, 0.0f},
    };
    for (auto &c : cases) {
        float v = -1, re = -1, im = -1;
        EXPECT_EQ(qk_obj_get_float_maybe(c.o, &v), c.ok) << repr(c.o);
        EXPECT_EQ(qk_obj_get_complex_maybe(c.o, &re, &im), c.ok) << repr(c.o);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
            EXPECT_EQ(re, c.value);
            // The real conversions give a complex number whose imaginary part is zero.
            EXPECT_EQ(im, 0.0f);
        }
    }
    EXPECT_EQ(raised([] { qk_obj_get_float(qk_const_none); }), "TypeError: can't convert NoneType to float");
    float re, im;
    EXPECT_EQ(raised([&] { qk_obj_get_complex(str("x"), &re, &im); }), "TypeError: can't convert str to complex");
}

TEST_F(GenericOps, GetIndex) {
    struct {
        size_t len;
        qk_obj_t index;
        bool is_slice;
        qk_int_t expect; // -1: IndexError
    } cases[] = {
        {3, QK_OBJ_NEW_SMALL_INT(0), false, 0},   {3, QK_OBJ_NEW_SMALL_INT(2), false, 2},
        {3, QK_OBJ_NEW_SMALL_INT(-1), false, 2},  {3, QK_OBJ_NEW_SMALL_INT(-3), false, 0},
        {3, QK_OBJ_NEW_SMALL_INT(3), false, -1},  {3, QK_OBJ_NEW_SMALL_INT(-4), false, -1},
        {0, QK_OBJ_NEW_SMALL_INT(-1), false, -1}, {0, QK_OBJ_NEW_SMALL_INT(-1), true, 0},
        {3, QK_OBJ_NEW_SMALL_INT(7), true, 3},    {3, QK_OBJ_NEW_SMALL_INT(-7), true, 0},
        {3, QK_OBJ_NEW_SMALL_INT(-1), true, 2},   {3, qk_const_true, false, 1},
    };
    for (auto &c : cases) {
        qk_obj_t exc = catch_raise([&] {
            // When the lookup raises, the comparison in the lambda never runs, so only the caught
            // exception is checked below.
            EXPECT_EQ((qk_int_t)qk_get_index(&qk_type_list, c.len, c.index, c.is_slice), c.expect)
                << repr(c.index) << " len " << c.len;
        });
        if (c.expect < 0) {
            EXPECT_EQ(print_kind(exc, PRINT_EXC), "IndexError: index out of range") << repr(c.index);
        } else {
            EXPECT_EQ(exc, QK_OBJ_NULL);
        }
    }
    // The type argument supplies the name in the message, here "tuple indices".
    EXPECT_EQ(raised([] { qk_get_index(&qk_type_tuple, 3, str("a"), false); }),
              "TypeError: tuple indices must be integers, not str");
}

TEST_F(GenericOps, Arrays) {
    qk_obj_t items3[] = {QK_OBJ_NEW_SMALL_INT(1), QK_OBJ_NEW_SMALL_INT(2), QK_OBJ_NEW_SMALL_INT(3)};
    for (qk_obj_t seq : {qk_obj_new_tuple(3, items3), qk_obj_new_list(3, items3)}) {
        size_t len;
        qk_obj_t *items;
        // Both tuples and lists hand out a pointer to their item storage and their length.
        qk_obj_get_array(seq, &len, &items);
        ASSERT_EQ(len, 3u);
        EXPECT_EQ(items[2], QK_OBJ_NEW_SMALL_INT(3));
        qk_obj_get_array_fixed_n(seq, 3, &items);
        // `qk_obj_get_array_fixed_n` accepts only an exact length: 3 passes and 2 raises a
        // ValueError.
        EXPECT_EQ(raised([&] { qk_obj_get_array_fixed_n(seq, 2, &items); }),
                  "ValueError: requested length 2 but object has length 3");
    }
    size_t len;
    qk_obj_t *items;
    EXPECT_EQ(raised([&] { qk_obj_get_array(str("abc"), &len, &items); }),
              "TypeError: object 'str' isn't a tuple or list");
    qk_obj_get_array(qk_const_empty_tuple, &len, &items);
    EXPECT_EQ(len, 0u);
}

TEST_F(GenericOps, Buffers) {
    qk_buffer_info_t info = {};
    // A type with no buffer slot just reports false unless QK_BUFFER_RAISE_IF_UNSUPPORTED is set,
    // and the slot counter is untouched.
    EXPECT_FALSE(qk_get_buffer(make(&bare_type), &info, QK_BUFFER_READ));
    EXPECT_EQ(raised([&] { qk_get_buffer(make(&bare_type), &info, QK_BUFFER_READ | QK_BUFFER_RAISE_IF_UNSUPPORTED); }),
              "TypeError: object with buffer protocol required");
    qk_obj_t b = make(&buffer_type);
    EXPECT_TRUE(qk_get_buffer(b, &info, QK_BUFFER_READ));
    EXPECT_EQ(info.len, 3u);
    EXPECT_EQ(info.typecode, 'B');
    // The write request reaches the slot, is refused, and `qk_get_buffer` reports false.
    EXPECT_FALSE(qk_get_buffer(b, &info, QK_BUFFER_WRITE));
    EXPECT_EQ(raised([&] { qk_get_buffer(b, &info, QK_BUFFER_RW | QK_BUFFER_RAISE_IF_UNSUPPORTED); }),
              "TypeError: object with buffer protocol required");
    // The slot sees only the read/write bits.
    EXPECT_EQ(buffer_calls, 3);
}

TEST_F(GenericOps, GenericSubscriptIteratorRereadsTheLength) {
    qk_obj_t items[] = {QK_OBJ_NEW_SMALL_INT(10), QK_OBJ_NEW_SMALL_INT(11), QK_OBJ_NEW_SMALL_INT(12)};
    qk_obj_t list = qk_obj_new_list(3, items);
    qk_obj_iter_buf_t buf;
    // The list's type has no iterator of its own here, so the generic subscript iterator yields
    // items by index.
    qk_obj_t it = qk_obj_generic_subscript_getiter(list, &buf);
    EXPECT_EQ(qk_obj_get_type(it), &qk_type_polymorph_iter);
    qk_iternext_fun_t next = QK_OBJ_TYPE_GET_SLOT(&qk_type_polymorph_iter, iternext);
    EXPECT_EQ(next(it), QK_OBJ_NEW_SMALL_INT(10));
    EXPECT_EQ(next(it), QK_OBJ_NEW_SMALL_INT(11));
    // The iterator rereads the length at each step, so shrinking the list to 0 ends the iteration
    // early with QK_OBJ_NULL.
    qk_obj_list_set_len(list, 0); // emptied while being iterated
    EXPECT_EQ(next(it), QK_OBJ_NULL);

    // Restoring the length makes a fresh iterator yield all three items again.
    qk_obj_list_set_len(list, 3);
    it = qk_obj_generic_subscript_getiter(list, &buf);
    int n = 0;
    while (next(it) != QK_OBJ_NULL) {
        n++;
    }
    EXPECT_EQ(n, 3);
}

TEST_F(GenericOps, Callable) {
    EXPECT_FALSE(qk_obj_is_callable(QK_OBJ_NEW_SMALL_INT(1)));
    EXPECT_FALSE(qk_obj_is_callable(qk_obj_new_dict(0)));
    // calling a class constructs an instance
    EXPECT_TRUE(qk_obj_is_callable(QK_OBJ_FROM_PTR((void *)&qk_type_dict)));
}

TEST_F(GenericOps, ObjectAndBoolConstructors) {
    // Constructing `object` takes no arguments, and passing one raises a TypeError.
    qk_obj_t o = QK_OBJ_TYPE_GET_SLOT(&qk_type_object, make_new)(&qk_type_object, 0, 0, nullptr);
    EXPECT_EQ(qk_obj_get_type(o), &qk_type_object);
    qk_obj_t one = QK_OBJ_NEW_SMALL_INT(1);
    EXPECT_EQ(raised([&] {
                  QK_OBJ_TYPE_GET_SLOT(&qk_type_object, make_new)
                  (&qk_type_object, 1, 0, &one);
              }),
              "TypeError: function takes 0 positional arguments but 1 were given");
    auto make_bool = QK_OBJ_TYPE_GET_SLOT(&qk_type_bool, make_new);
    EXPECT_EQ(make_bool(&qk_type_bool, 0, 0, nullptr), qk_const_false);
    qk_obj_t args[] = {str("x"), QK_OBJ_NEW_SMALL_INT(0)};
    // With one argument, bool returns that argument's truth: "x" gives True and 0 gives False.
    EXPECT_EQ(make_bool(&qk_type_bool, 1, 0, args), qk_const_true);
    EXPECT_EQ(make_bool(&qk_type_bool, 1, 0, args + 1), qk_const_false);
    EXPECT_EQ(raised([&] { make_bool(&qk_type_bool, 2, 0, args); }),
              "TypeError: function expected at most 1 arguments, got 2");
    // The bool constants still report no length after the constructor calls.
    EXPECT_EQ(qk_obj_len_maybe(qk_const_true), QK_OBJ_NULL);
}

} // namespace
