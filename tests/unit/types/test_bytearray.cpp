// bytearray (the typed-array operations with byte elements) and memoryview.
#include <gtest/gtest.h>

#include "py/binary.h"
#include "py/gc.h"
#include "py/objarray.h"
#include "py/objslice.h"
#include "tests/unit/types/types_test_util.h"

using namespace heap_test;
using namespace obj_test;
using namespace types_test;

namespace {

using BytearrayTest = HeapTest<128 * 1024>;

// Uses the text's bytes up to strlen, without the terminator.
qk_obj_t ba(const char *text) {
    return qk_obj_new_bytearray(strlen(text), text);
}

// A slice whose step is always None, with both bounds built by V.
qk_obj_t slice(const char *a, const char *b) {
    return qk_obj_new_slice(V(a), V(b), qk_const_none);
}

// Covers each bytearray constructor form: no argument, a size, bytes, an iterable of ints, and a
// str with an encoding. A str without an encoding raises TypeError.
TEST_F(BytearrayTest, ConstructionAndPrinting) {
    EXPECT_EQ(repr(make(&qk_type_bytearray, {})), "bytearray(b'')");
    EXPECT_EQ(repr(make(&qk_type_bytearray, {V("#2")})), "bytearray(b'\\x00\\x00')");
    EXPECT_EQ(repr(make(&qk_type_bytearray, {V("b:hi")})), "bytearray(b'hi')");
    EXPECT_EQ(repr(make(&qk_type_bytearray, {list_of(Vs({"#1", "#255"}))})), "bytearray(b'\\x01\\xff')");
    EXPECT_EQ(repr(make(&qk_type_bytearray, {V("h\xC3\xA9"), V("utf-8")})), "bytearray(b'h\\xc3\\xa9')");
    EXPECT_EQ(result([&] { return make(&qk_type_bytearray, {V("hi")}); }),
              "TypeError: string argument without an encoding");
    EXPECT_EQ(repr(make(&qk_type_bytes, {ba("xy")})), "b'xy'");
}

TEST_F(BytearrayTest, MutationGrowsAndShrinksInPlace) {
    qk_obj_t b = ba("abc");
    call(b, "append", Vs({"#100"}));
    call(b, "extend", Vs({"b:ef"}));
    call(b, "extend", {list_of(Vs({"#103"}))});
    EXPECT_EQ(repr(b), "bytearray(b'abcdefg')");
    EXPECT_EQ(call(b, "append", Vs({"#256"})), "ValueError: bytes value out of range");
    EXPECT_EQ(call(b, "extend", Vs({"str"})), "TypeError: 'str' object isn't iterable");
    EXPECT_EQ(repr(b), "bytearray(b'abcdefg')") << "unchanged by the failures";
    // qk_obj_subscr stores when given a value, deletes when given QK_OBJ_NULL, and loads when
    // given QK_OBJ_SENTINEL, as the later steps show.
    qk_obj_subscr(b, V("#0"), V("#65"));
    // Replacing the 2-byte slice [1:3] with 3 bytes grows the array in place, turning "abcdefg"
    // into "AXYZdefg".
    qk_obj_subscr(b, slice("#1", "#3"), V("b:XYZ"));
    EXPECT_EQ(repr(b), "bytearray(b'AXYZdefg')");
    // Deleting [1:4] removes "XYZ" and shifts the tail down.
    qk_obj_subscr(b, slice("#1", "#4"), QK_OBJ_NULL);
    EXPECT_EQ(repr(b), "bytearray(b'Adefg')");
    qk_obj_subscr(b, V("#-1"), QK_OBJ_NULL);
    EXPECT_EQ(repr(b), "bytearray(b'Adef')");
    qk_obj_subscr(b, slice("None", "#0"), b);
    EXPECT_EQ(repr(b), "bytearray(b'AdefAdef')") << "b[:0] = b copies the source first";
    qk_obj_subscr(b, slice("#0", "#1"), list_of(Vs({"#97", "#98"})));
    EXPECT_EQ(repr(b), "bytearray(b'abdefAdef')");
    EXPECT_EQ(result([&] { return qk_obj_subscr(b, slice("#0", "#1"), V("x")); }),
              "TypeError: array/bytes required on right side");
    EXPECT_EQ(result([&] { return qk_obj_subscr(b, V("#0"), V("#-1")); }), "ValueError: bytes value out of range");
    // pop from "abdefAdef" returns 'f' (102), and pop(0) returns 'a' (97), leaving "bdefAde".
    // insert at -100 clamps to the front, giving "zbdefAde". Removing 65 ('A') and reversing then
    // give "edfedbz".
    EXPECT_EQ(call(b, "pop"), "102");
    EXPECT_EQ(call(b, "pop", Vs({"#0"})), "97");
    call(b, "insert", Vs({"#-100", "#122"}));
    call(b, "remove", Vs({"#65"}));
    call(b, "reverse");
    EXPECT_EQ(repr(b), "bytearray(b'edfedbz')");
    EXPECT_EQ(call(b, "remove", Vs({"#1"})), "ValueError: object not in sequence");
    // b"fe" first starts at index 2 of "edfedbz".
    EXPECT_EQ(call(b, "find", Vs({"b:fe"})), "2");
    EXPECT_EQ(call(b, "count", Vs({"#101"})), "2");
    EXPECT_EQ(call(b, "startswith", Vs({"b:ed"})), "True");
    EXPECT_EQ(call(b, "decode"), "'edfedbz'");
    EXPECT_EQ(call(b, "hex"), "'6564666564627a'");
    call(b, "clear");
    EXPECT_EQ(repr(b), "bytearray(b'')");
    EXPECT_EQ(call(ba(""), "pop"), "IndexError: pop from empty bytearray");
}

TEST_F(BytearrayTest, OperatorsCompareWithAnyByteBuffer) {
    qk_obj_t b = ba("ab");
    EXPECT_TRUE(qk_obj_equal(b, V("b:ab")));
    EXPECT_TRUE(qk_obj_equal(V("b:ab"), b)) << "bytes == bytearray asks the bytearray";
    EXPECT_FALSE(qk_obj_equal(b, V("ab"))) << "never equal to str";
    EXPECT_EQ(binop(QK_BINARY_OP_LESS, b, V("b:b")), qk_const_true);
    EXPECT_EQ(repr(binop(QK_BINARY_OP_ADD, b, V("b:c"))), "bytearray(b'abc')");
    // Adding a str returns QK_OBJ_NULL instead of raising, so the caller can report the operands
    // as unsupported.
    EXPECT_EQ(binop(QK_BINARY_OP_ADD, b, V("c")), QK_OBJ_NULL);
    // += returns the same object, now holding "ab!", which the multiply below then doubles.
    EXPECT_EQ(binop(QK_BINARY_OP_INPLACE_ADD, b, ba("!")), b);
    EXPECT_EQ(repr(binop(QK_BINARY_OP_MULTIPLY, b, V("#2"))), "bytearray(b'ab!ab!')");
    EXPECT_EQ(binop(QK_BINARY_OP_CONTAINS, b, V("#33")), qk_const_true);
    // `in` accepts either a single byte value or a byte sequence to search for.
    EXPECT_EQ(binop(QK_BINARY_OP_CONTAINS, b, V("b:b!")), qk_const_true);
    EXPECT_EQ(result([&] { return qk_obj_hash(b); }), "TypeError: unsupported type for __hash__: 'bytearray'");
}

TEST_F(BytearrayTest, MemoryviewWritesThroughToItsExporter) {
    qk_obj_t b = ba("hello");
    // mv shares b's storage, so the store through mv at index 0 changes b.
    qk_obj_t mv = make(&qk_type_memoryview, {b});
    EXPECT_EQ(qk_obj_len(mv), QK_OBJ_NEW_SMALL_INT(5));
    qk_obj_subscr(mv, V("#0"), V("#72"));
    EXPECT_EQ(repr(b), "bytearray(b'Hello')");
    // A slice of a view is another view over the same bytes, so writing "EL" through part changes
    // b[1:3].
    qk_obj_t part = qk_obj_subscr(mv, slice("#1", "#3"), QK_OBJ_SENTINEL);
    EXPECT_EQ(call(part, "tobytes"), "b'el'");
    qk_obj_subscr(part, slice("None", "None"), V("b:EL"));
    EXPECT_EQ(repr(b), "bytearray(b'HELlo')");
    // A view cannot change size, so a 3-byte value for a 2-byte slice raises an error.
    EXPECT_EQ(result([&] { return qk_obj_subscr(part, slice("None", "None"), V("b:xyz")); }),
              "ValueError: Slice and value different lengths.");
    EXPECT_EQ(call(part, "tolist"), "[69, 76]");
    EXPECT_TRUE(qk_obj_equal(part, V("b:EL")));
    EXPECT_EQ(repr(make(&qk_type_bytes, {part})), "b'EL'");

    // a view of bytes is read-only
    qk_obj_t ro = make(&qk_type_memoryview, {V("b:abc")});
    EXPECT_EQ(result([&] { return qk_obj_subscr(ro, V("#0"), V("#1")); }),
              "TypeError: 'memoryview' object doesn't support item assignment");
    EXPECT_EQ(qk_obj_subscr(ro, V("#-1"), QK_OBJ_SENTINEL), QK_OBJ_NEW_SMALL_INT('c'));

    // the view keeps the storage it was made over even when the bytearray moves to a larger block
    qk_obj_t grown = ba("xyz");
    qk_obj_t view = make(&qk_type_memoryview, {grown});
    // 200 appends make the bytearray outgrow its block. The collection then checks that the old
    // storage is kept alive for the view.
    for (int i = 0; i < 200; i++) {
        qk_obj_array_append(grown, QK_OBJ_NEW_SMALL_INT('!'));
    }
    gc_collect();
    EXPECT_EQ(call(view, "tobytes"), "b'xyz'");
}

TEST_F(BytearrayTest, TypedElementsThroughViews) {
    // a view of an 'h' array reads and writes 16-bit elements
    qk_obj_array_t *a = qk_obj_array_new(&qk_type_bytearray, 'h', 3);
    qk_obj_t view = make(&qk_type_memoryview, {QK_OBJ_FROM_PTR(a)});
    qk_obj_subscr(view, V("#1"), V("#-2"));
    // 70000 does not fit in 16 bits and keeps only its low half: 70000 - 65536 = 4464.
    qk_obj_subscr(view, V("#2"), V("#70000"));
    EXPECT_EQ(call(view, "tolist"), "[0, -2, 4464]") << "truncated to 16 bits";
    struct Case {
        char typecode;
        const char *value;
        const char *back;
    } cases[] = {
        {'b', "#-1", "-1"},         {'B', "#255", "255"},
        {'H', "#65535", "65535"},   {'i', "#-1073741825", "-1073741825"},
        {'I', "#-1", "4294967295"}, {'f', "f1.5", "1.5"},
        {'d', "f-2.25", "-2.25"},
    };
    // Each case writes one value into zeroed 8-byte storage at index 0 and reads it back with the
    // same typecode. For 'I', -1 comes back as 4294967295 (2^32 - 1), because the element is
    // unsigned 32-bit.
    for (const Case &c : cases) {
        byte storage[8] = {};
        qk_binary_set_val_array(c.typecode, storage, 0, V(c.value));
        EXPECT_EQ(repr(qk_binary_get_val_array(c.typecode, storage, 0)), c.back) << c.typecode;
    }
}

} // namespace
