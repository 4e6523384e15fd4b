// The object word: small-int, qstr, immediate and inline-float encodings and their boundaries,
// and the layout of type records.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "py/obj.h"
#include "py/objint.h"
#include "tests/unit/obj/obj_test_util.h"

using namespace heap_test;
using namespace obj_test;

namespace {

using ObjWord = HeapTest<16 * 1024>;

// Copies the float's four bytes with memcpy so the test can compare exact bit patterns; bits_float
// is its inverse.
uint32_t float_bits(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

float bits_float(uint32_t b) {
    float f;
    memcpy(&f, &b, 4);
    return f;
}

TEST(ObjWordConstants, ImmediatesAndReservedWords) {
    // The reserved words are compared against fixed values, so any change to the immediate
    // encoding shows up here first.
    EXPECT_EQ(QK_OBJ_WORD(qk_const_none), 0x0Eu);
    EXPECT_EQ(QK_OBJ_WORD(qk_const_false), 0x1Eu);
    EXPECT_EQ(QK_OBJ_WORD(qk_const_true), 0x3Eu);
    EXPECT_EQ(QK_OBJ_WORD(QK_OBJ_NULL), 0u);
    EXPECT_EQ(QK_OBJ_WORD(QK_OBJ_SENTINEL), 4u);
    struct {
        qk_obj_t o;
        const qk_obj_type_t *type;
    } cases[] = {
        {qk_const_none, &qk_type_NoneType},
        {qk_const_false, &qk_type_bool},
        {qk_const_true, &qk_type_bool},
        {QK_OBJ_NEW_QSTR(QK_QSTR___init__), &qk_type_str},
        {QK_OBJ_NEW_QSTR(QK_QSTR_), &qk_type_str},
        // A qstr id with bit 0 set has bit 4 of the word set, which the table maps to str too.
        {QK_OBJ_NEW_QSTR(QK_QSTR___dir__ + 1), &qk_type_str},
        {QK_OBJ_NEW_SMALL_INT(-7), &qk_type_int},
        {qk_obj_new_float(1.5f), &qk_type_float},
        {qk_const_ellipsis, &qk_type_singleton},
    };
    for (auto &c : cases) {
        // On failure the raw word is printed in hex, which shows what encoding the value received.
        EXPECT_EQ(qk_obj_get_type(c.o), c.type) << std::hex << QK_OBJ_WORD(c.o);
    }
    EXPECT_TRUE(qk_obj_is_immediate_obj(qk_const_true));
    EXPECT_FALSE(qk_obj_is_qstr(qk_const_true));
    // The largest id accepted is 2^19 - 1; the next line shows that a word built from id 2^19
    // shifted left by 4, with 6 in its low bits, is not taken as a qstr.
    EXPECT_TRUE(qk_obj_is_qstr(QK_OBJ_NEW_QSTR((1u << 19) - 1)));
    EXPECT_FALSE(qk_obj_is_qstr(QK_OBJ_FROM_WORD(((1u << 19) << 4) | 6)));
}

// Small ints cover -2^30 through 2^30 - 1: 1073741823 (2^30 - 1) and -1073741824 (-2^30) fit,
// while one step beyond either end and the int32 extremes do not.
TEST(ObjWordConstants, SmallIntRange) {
    struct {
        qk_int_t v;
        bool fits;
    } cases[] = {
        {0, true},           {1, true},           {-1, true},           {1073741823, true},
        {1073741824, false}, {-1073741824, true}, {-1073741825, false}, {INT32_MAX, false},
        {INT32_MIN, false},
    };
    for (auto &c : cases) {
        EXPECT_EQ(qk_small_int_fits(c.v), c.fits) << c.v;
        if (c.fits) {
            // The round trip through QK_OBJ_NEW_SMALL_INT is tried only for fitting values, since
            // the macro is only checked against them.
            qk_obj_t o = QK_OBJ_NEW_SMALL_INT(c.v);
            EXPECT_TRUE(qk_obj_is_small_int(o));
            EXPECT_EQ(QK_OBJ_SMALL_INT_VALUE(o), c.v);
        }
    }
}

// qk_obj_new_int gives a small int inside the range and a heap int outside it, yet both report
// type int, read back the same value and print in decimal.
TEST_F(ObjWord, IntConstructorsPromoteOutsideTheSmallRange) {
    struct {
        qk_int_t v;
        bool small;
    } cases[] = {
        {1073741823, true}, {1073741824, false}, {-1073741824, true}, {-1073741825, false}, {INT32_MIN, false},
    };
    for (auto &c : cases) {
        qk_obj_t o = qk_obj_new_int(c.v);
        EXPECT_EQ(qk_obj_is_small_int(o), c.small) << c.v;
        EXPECT_EQ(qk_obj_get_type(o), &qk_type_int);
        EXPECT_EQ(qk_obj_get_int(o), c.v);
        EXPECT_EQ(repr(o), std::to_string(c.v));
    }
    // 0x3FFFFFFF is 2^30 - 1 and stays small, 0x40000000 is 2^30 and is promoted; 0xFFFFFFFF
    // prints as 4294967295, so the unsigned constructor does not reinterpret it as -1.
    EXPECT_TRUE(qk_obj_is_small_int(qk_obj_new_int_from_uint(0x3FFFFFFF)));
    qk_obj_t big = qk_obj_new_int_from_uint(0x40000000);
    EXPECT_FALSE(qk_obj_is_small_int(big));
    EXPECT_EQ(repr(big), "1073741824");
    EXPECT_EQ(repr(qk_obj_new_int_from_uint(0xFFFFFFFF)), "4294967295");
    EXPECT_EQ(repr(qk_obj_new_int_from_ll(-1234567890123LL)), "-1234567890123");
}

TEST_F(ObjWord, BigIntHoldingASmallValueActsLikeIt) {
    // Built through the long-long constructor, 5 stays a heap int, as the assert confirms, so the
    // lines below compare a heap int against a small int of the same value.
    qk_obj_t big5 = qk_obj_new_int_from_ll(5);
    ASSERT_FALSE(qk_obj_is_small_int(big5));
    qk_obj_t small5 = QK_OBJ_NEW_SMALL_INT(5);
    EXPECT_TRUE(qk_obj_equal(big5, small5));
    EXPECT_TRUE(qk_obj_equal(small5, big5));
    EXPECT_FALSE(qk_obj_equal(big5, QK_OBJ_NEW_SMALL_INT(6)));
    // Equal values must hash alike, otherwise a dict would treat big5 and small5 as different
    // keys.
    EXPECT_EQ(qk_obj_hash(big5), qk_obj_hash(small5));
    EXPECT_EQ(qk_obj_get_int(big5), 5);
    EXPECT_TRUE(qk_obj_is_true(big5));
    EXPECT_FALSE(qk_obj_is_true(qk_obj_new_int_from_ll(0)));
}

TEST_F(ObjWord, IntConversionOverflow) {
    qk_obj_t too_big = qk_obj_new_int_from_ll(1LL << 40);
    // 2^40 does not fit a 32-bit machine word, so the checked conversion raises.
    EXPECT_EQ(raised([&] { qk_obj_get_int(too_big); }), "OverflowError: overflow converting long int to machine word");
    // Truncation keeps the low 32 bits without an error.
    EXPECT_EQ(qk_obj_get_int_truncated(qk_obj_new_int_from_ll((1LL << 40) + 7)), 7);
    // -(2^40) has all of its low 32 bits zero, so truncation yields 0.
    EXPECT_EQ(qk_obj_get_int_truncated(qk_obj_new_int_from_ll(-1LL << 40)), 0);
    // INT32_MIN fits a machine word but not the small-int range, so it comes back through the
    // heap-int path, while INT32_MIN - 1 overflows.
    EXPECT_EQ(qk_obj_get_int(qk_obj_new_int_from_ll(INT32_MIN)), INT32_MIN);
    EXPECT_EQ(raised([] { qk_obj_get_int(qk_obj_new_int_from_ll((long long)INT32_MIN - 1)); }),
              "OverflowError: overflow converting long int to machine word");
}

TEST(ObjWordFloat, NaNsCollapseToTheQuietNaN) {
    // Quiet and signalling NaNs of both signs and with different payloads are tried.
    const uint32_t nans[] = {0x7FC00000, 0x7F800001, 0x7FFFFFFF, 0xFFC00000, 0xFF800001, 0x7FA12345};
    for (uint32_t bits : nans) {
        qk_obj_t o = qk_obj_new_float(bits_float(bits));
        // Every NaN gets the same word 0x00400002 and reads back as the positive quiet NaN
        // 0x7FC00000.
        EXPECT_EQ(QK_OBJ_WORD(o), 0x00400002u) << std::hex << bits;
        EXPECT_EQ(float_bits(qk_obj_float_get(o)), 0x7FC00000u);
        EXPECT_TRUE(qk_obj_is_float(o));
    }
}

TEST(ObjWordFloat, InfinitiesAndRoundTrip) {
    // Positive infinity is stored as the word 0x00000002.
    EXPECT_EQ(QK_OBJ_WORD(qk_obj_new_float(INFINITY)), 0x00000002u);
    EXPECT_EQ(qk_obj_float_get(qk_obj_new_float(-INFINITY)), -INFINITY);
    // The two lowest mantissa bits are lost and refilled from the two above them.
    const uint32_t samples[] = {0x00000000, 0x80000000, 0x3F800000, 0x3FC00000, 0x7F7FFFFF, 0x00000001,
                                0x00000004, 0x807FFFFF, 0x3DCCCCCD, 0x12345678, 0xC2F6E979};
    for (uint32_t bits : samples) {
        qk_obj_t o = qk_obj_new_float(bits_float(bits));
        // For example 0x00000004 has bits 2 and 3 equal to 1, so its low two bits become 1 and it
        // reads back as 0x00000005; 0x00000001 loses its low bit and reads back as 0.
        uint32_t expect = (bits & ~3u) | ((bits >> 2) & 3u);
        EXPECT_EQ(float_bits(qk_obj_float_get(o)), expect) << std::hex << bits;
        EXPECT_EQ(qk_obj_get_type(o), &qk_type_float) << std::hex << bits;
    }
}

TEST(ObjWordFloat, NoFloatWordLooksLikeAQstrOrImmediate) {
    // Every float whose word falls near the qstr/immediate range, and a sweep of the rest.
    for (uint32_t bits = 0x7F800000; bits < 0x7F800000 + (1u << 16); bits++) {
        qk_obj_t o = qk_obj_new_float(bits_float(bits));
        ASSERT_TRUE(qk_obj_is_float(o)) << std::hex << bits;
        ASSERT_FALSE(qk_obj_is_qstr(o)) << std::hex << bits;
        ASSERT_FALSE(qk_obj_is_immediate_obj(o)) << std::hex << bits;
    }
    // A 64-bit counter is needed: with uint32_t the test bits <= 0xFFFFFFFF would always hold and
    // the loop would never end; stepping by 0x10001 gives about 65536 samples spread over all
    // 32-bit patterns.
    for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 0x10001) {
        qk_obj_t o = qk_obj_new_float(bits_float((uint32_t)bits));
        ASSERT_TRUE(qk_obj_is_float(o)) << std::hex << bits;
        ASSERT_EQ(qk_obj_get_type(o), &qk_type_float) << std::hex << bits;
    }
}

// A type that lists print, attr and call: positions follow the listing, not the field order.
void listed_print(const qk_print_t *, qk_obj_t, qk_print_kind_t) {}
// Stub slot functions; only their addresses are compared, and listed_call returns NULL.
void listed_attr(qk_obj_t, qstr, qk_obj_t *) {}
qk_obj_t listed_call(qk_obj_t, size_t, size_t, const qk_obj_t *) {
    return QK_OBJ_NULL;
}
// The slots are listed in the order print, attr, call, and the test below checks that the indices
// follow this order.
QK_DEFINE_CONST_OBJ_TYPE(listed_type, QK_QSTR_function, TYPE_FLAG_BINDS_SELF,
    print, listed_print,
    attr, listed_attr,
    call, listed_call);

TEST(TypeRecord, SlotPositionsFollowTheListing) {
    const qk_obj_type_t *t = &listed_type;
    EXPECT_EQ(t->base.type, &qk_type_type);
    EXPECT_EQ(t->flags, TYPE_FLAG_BINDS_SELF);
    EXPECT_EQ(t->name, QK_QSTR_function);
    // Slot indices count from 1 in listing order and 0 marks an unlisted slot, so print at index 1
    // lives in slots[0], as checked below.
    EXPECT_EQ(t->slot_index_print, 1);
    EXPECT_EQ(t->slot_index_attr, 2);
    EXPECT_EQ(t->slot_index_call, 3);
    const uint8_t absent[] = {t->slot_index_make_new, t->slot_index_unary_op, t->slot_index_binary_op,
                              t->slot_index_subscr,   t->slot_index_iter,     t->slot_index_buffer,
                              t->slot_index_protocol, t->slot_index_parent,   t->slot_index_locals_dict};
    for (uint8_t a : absent) {
        EXPECT_EQ(a, 0);
    }
    EXPECT_EQ(QK_OBJ_TYPE_GET_SLOT(t, call), &listed_call);
    EXPECT_EQ(QK_OBJ_TYPE_GET_SLOT(t, attr), &listed_attr);
    EXPECT_EQ(t->slots[0].print, &listed_print);
    // GET_SLOT_OR_NULL gives nullptr for a slot that was not listed, while GET_SLOT is used only
    // for slots that were.
    EXPECT_EQ(QK_OBJ_TYPE_GET_SLOT_OR_NULL(t, subscr), nullptr);
    EXPECT_EQ(QK_OBJ_TYPE_GET_SLOT_OR_NULL(t, call), &listed_call);
}

// The flags are compared as exact numbers: all share 0x0800, bool adds 0x0008 and float 0x000C, so
// any flag added to or removed from these types changes the result.
TEST_F(ObjWord, BasicTypeFlags) {
    struct {
        const qk_obj_type_t *type;
        uint16_t flags;
    } cases[] = {
        {&qk_type_int, 0x0800},   {&qk_type_NoneType, 0x0800},    {&qk_type_bool, 0x0808},
        {&qk_type_str, 0x0800},   {&qk_type_dict, 0x0800},        {&qk_type_list, 0x0800},
        {&qk_type_tuple, 0x0800}, {&qk_type_ordereddict, 0x0800}, {&qk_type_float, 0x080C},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.type->flags, c.flags) << qstr_str(c.type->name);
    }
}

} // namespace
