// Tuples, sets and frozensets, range and slice objects.
#include <gtest/gtest.h>

#include <set>

#include "py/objrange.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "tests/unit/types/types_test_util.h"

using namespace heap_test;
using namespace obj_test;
using namespace types_test;

namespace {

using ContainersTest = HeapTest<128 * 1024>;

// Builds the set through its constructor from a tuple of the items, so repeated items collapse.
// type chooses set or frozenset.
qk_obj_t set_of(std::vector<const char *> items, const qk_obj_type_t *type = &qk_type_set) {
    return make(type, {tuple(Vs(items))});
}

qk_obj_t range3(int a, int b, int c) {
    return make(&qk_type_range, {QK_OBJ_NEW_SMALL_INT(a), QK_OBJ_NEW_SMALL_INT(b), QK_OBJ_NEW_SMALL_INT(c)});
}

// The items an object iterates over, as a list's repr.
std::string items_of(qk_obj_t o) {
    return repr(make(&qk_type_list, {o}));
}

// The same in ascending order, with the type's name for sets (whose order is their slot order).
std::string sorted_items(qk_obj_t o) {
    // The items are copied into a list and sorted with no key and no reversal, which requires
    // mutually comparable items.
    qk_obj_t l = make(&qk_type_list, {o});
    qk_obj_list_sort_impl(l, qk_const_none, false);
    // The type name in front, as in "set[1, 2]", lets a check tell a set result from a frozenset
    // one.
    return std::string(qk_obj_get_type_str(o)) + repr(l);
}

TEST_F(ContainersTest, TuplesShareTheEmptyConstantAndPrintTheirComma) {
    // Both the no-argument form and tuple([]) return the one shared empty tuple, so they compare
    // equal by identity.
    EXPECT_EQ(make(&qk_type_tuple, {}), qk_const_empty_tuple);
    EXPECT_EQ(make(&qk_type_tuple, {list_of({})}), qk_const_empty_tuple) << "tuple([]) is the constant";
    qk_obj_t t = tuple(Vs({"#1", "#2"}));
    EXPECT_EQ(make(&qk_type_tuple, {t}), t) << "tuple(t) is t";
    EXPECT_EQ(repr(tuple(Vs({"#1"}))), "(1,)");
    EXPECT_EQ(repr(qk_const_empty_tuple), "()");
    EXPECT_EQ(repr(make(&qk_type_tuple, {V("abc")})), "('a', 'b', 'c')");
    // Tuples reject any slice step other than 1, while the step-1 slice below succeeds.
    EXPECT_EQ(result([&] {
                  return qk_obj_subscr(tuple(Vs({"#1", "#2", "#3"})),
                                       qk_obj_new_slice(qk_const_none, qk_const_none, V("#2")), QK_OBJ_SENTINEL);
              }),
              "NotImplementedError: only slices with step=1 (aka None) are supported");
    EXPECT_EQ(repr(qk_obj_subscr(tuple(Vs({"#1", "#2", "#3"})), qk_obj_new_slice(V("#1"), qk_const_none, qk_const_none),
                                 QK_OBJ_SENTINEL)),
              "(2, 3)");
    EXPECT_EQ(repr(binop(QK_BINARY_OP_ADD, t, tuple(Vs({"#3"})))), "(1, 2, 3)");
    // Repeating zero times also gives the shared empty constant.
    EXPECT_EQ(binop(QK_BINARY_OP_MULTIPLY, t, V("#0")), qk_const_empty_tuple);
    EXPECT_EQ(repr(binop(QK_BINARY_OP_MULTIPLY, t, V("#2"))), "(1, 2, 1, 2)");
    EXPECT_EQ(binop(QK_BINARY_OP_LESS, t, tuple(Vs({"#1", "#3"}))), qk_const_true);
    // A tuple never equals a list, even with the same items.
    EXPECT_EQ(binop(QK_BINARY_OP_EQUAL, t, list_of(Vs({"#1", "#2"}))), qk_const_false);
    EXPECT_EQ(call(tuple(Vs({"a", "b", "a"})), "count", Vs({"a"})), "2");
    EXPECT_EQ(call(tuple(Vs({"a", "b", "a"})), "index", Vs({"b"})), "1");
    EXPECT_EQ(call(tuple(Vs({"a"})), "index", Vs({"z"})), "ValueError: object not in sequence");
    // hashing: the items' hashes mixed in order; equal tuples hash alike
    EXPECT_EQ(qk_obj_hash(tuple(Vs({"x", "#5"}))), qk_obj_hash(tuple(Vs({"x", "#5"}))));
    // A tuple is hashed through its items, so an unhashable item makes the whole tuple unhashable.
    EXPECT_EQ(result([&] { return qk_obj_hash(tuple({list_of({})})); }),
              "TypeError: unsupported type for __hash__: 'list'");
}

TEST_F(ContainersTest, SetOperatorsAndMethods) {
    qk_obj_t s = set_of({"#1", "#2", "#3"});
    qk_obj_t f = set_of({"#3", "#4"}, &qk_type_frozenset);
    // The result takes the left operand's type: s | f is a set and f | s is a frozenset. f < f is
    // False because < means proper subset. An unsupported right operand such as a list gives a
    // null result.
    struct Case {
        qk_binary_op_t op;
        qk_obj_t a, b;
        const char *expect;
    } cases[] = {
        {QK_BINARY_OP_OR, s, f, "set[1, 2, 3, 4]"},
        {QK_BINARY_OP_OR, f, s, "frozenset[1, 2, 3, 4]"},
        {QK_BINARY_OP_XOR, s, f, "set[1, 2, 4]"},
        {QK_BINARY_OP_AND, s, f, "set[3]"},
        {QK_BINARY_OP_SUBTRACT, s, f, "set[1, 2]"},
        {QK_BINARY_OP_LESS_EQUAL, s, f, "False"},
        {QK_BINARY_OP_LESS, set_of({"#3"}), f, "True"},
        {QK_BINARY_OP_LESS, f, f, "False"},
        {QK_BINARY_OP_MORE_EQUAL, f, set_of({"#3"}), "True"},
        {QK_BINARY_OP_EQUAL, s, set_of({"#3", "#2", "#1"}, &qk_type_frozenset), "True"},
        {QK_BINARY_OP_EQUAL, s, list_of(Vs({"#1", "#2", "#3"})), "False"},
        {QK_BINARY_OP_OR, s, list_of({}), "(nil)"},
        {QK_BINARY_OP_CONTAINS, s, V("#2"), "True"},
    };
    for (const Case &c : cases) {
        qk_obj_t r = QK_OBJ_NULL;
        // raised captures any exception's text. Otherwise, set results are printed sorted because
        // their slot order is not fixed, and other results use repr, which prints a null result as
        // "(nil)".
        std::string exc = raised([&] { r = binop(c.op, c.a, c.b); });
        std::string got = !exc.empty()                          ? exc
            : r != QK_OBJ_NULL && qk_obj_is_set_or_frozenset(r) ? sorted_items(r)
                                                                : repr(r);
        EXPECT_EQ(got, c.expect) << (int)c.op;
    }
    EXPECT_EQ(sorted_items(s), "set[1, 2, 3]") << "operands unchanged";
    // in-place forms change a set, build a new frozenset
    qk_obj_t t = set_of({"#1"});
    // In-place operators on a set return the same object.
    EXPECT_EQ(binop(QK_BINARY_OP_INPLACE_OR, t, f), t);
    EXPECT_EQ(sorted_items(t), "set[1, 3, 4]");
    EXPECT_EQ(binop(QK_BINARY_OP_INPLACE_AND, t, f), t);
    EXPECT_EQ(sorted_items(t), "set[3, 4]");
    // On a frozenset they build a new object and leave f unchanged.
    EXPECT_NE(binop(QK_BINARY_OP_INPLACE_OR, f, s), f);
    EXPECT_EQ(sorted_items(f), "frozenset[3, 4]");

    qk_obj_t m = set_of({"#1", "#2"});
    // update takes several iterables: {1, 2} with [2, 5] and the characters 'a', 'b' gives 5
    // items.
    call(m, "update", {list_of(Vs({"#2", "#5"})), V("ab")});
    EXPECT_EQ(qk_obj_len(m), QK_OBJ_NEW_SMALL_INT(5));
    call(m, "difference_update", {V("ab")});
    EXPECT_EQ(sorted_items(m), "set[1, 2, 5]");
    EXPECT_EQ(sorted_items(obj_test::call_method(m, QK_QSTR_union, {list_of(Vs({"#7"}))})), "set[1, 2, 5, 7]");
    // Intersecting with each argument in turn gives {1, 2, 5} ∩ {5, 1, 9} ∩ {5} = {5}. One item
    // keeps the printed order fixed.
    EXPECT_EQ(call(m, "intersection", {list_of(Vs({"#5", "#1", "#9"})), tuple(Vs({"#5"}))}), "{5}");
    // The argument is made a set first, so 5 appears once and is removed, while 6 is added.
    EXPECT_EQ(sorted_items(obj_test::call_method(m, QK_QSTR_symmetric_difference, {list_of(Vs({"#5", "#5", "#6"}))})),
              "set[1, 2, 6]")
        << "repeats toggle once";
    EXPECT_EQ(call(m, "issubset", {list_of(Vs({"#1", "#2", "#5", "#8"}))}), "True");
    EXPECT_EQ(call(m, "issuperset", {list_of(Vs({"#1", "#1"}))}), "True");
    EXPECT_EQ(call(m, "isdisjoint", {V("xyz")}), "True");
    // remove raises KeyError for a missing item, whereas discard below ignores it.
    EXPECT_EQ(call(m, "remove", Vs({"#9"})), "KeyError: 9");
    call(m, "discard", Vs({"#9"}));
    call(m, "discard", Vs({"#5"}));
    EXPECT_EQ(sorted_items(m), "set[1, 2]");
    EXPECT_EQ(call(set_of({}), "pop"), "KeyError: pop from empty set");
    EXPECT_EQ(call(set_of({"#4"}), "pop"), "4");
    EXPECT_EQ(obj_test::call_method(f, QK_QSTR_copy), f) << "a frozenset is its own copy";
    // Each item is hashed on insertion, so a list item raises TypeError.
    EXPECT_EQ(result([&] { return make(&qk_type_set, {list_of({list_of({})})}); }),
              "TypeError: unsupported type for __hash__: 'list'");
}

// Each pair must hash differently. In "same sum", 0 + 3 and 1 + 2 add to the same total.
TEST_F(ContainersTest, TupleAndFrozensetHashesMixTheirItems) {
    // Permuted items, and the small coordinate pairs that a sum of item hashes folds together.
    struct {
        const char *what;
        std::vector<const char *> a, b;
    } differ[] = {
        {"swapped pair", {"#1", "#2"}, {"#2", "#1"}},
        {"same sum", {"#0", "#3"}, {"#1", "#2"}},
        {"rotated", {"#1", "#2", "#3"}, {"#2", "#3", "#1"}},
        {"strings swapped", {"x", "y"}, {"y", "x"}},
        {"longer", {"#0"}, {"#0", "#0"}},
    };
    for (auto &c : differ) {
        EXPECT_NE(qk_obj_hash(tuple(Vs(c.a))), qk_obj_hash(tuple(Vs(c.b)))) << c.what;
    }
    // A grid of coordinate pairs spreads over (nearly) as many hashes as it has points.
    std::set<qk_obj_t> hashes, set_hashes;
    // 30 × 30 = 900 ordered pairs, each built both as a tuple and as a frozenset.
    for (int x = 0; x < 30; x++) {
        for (int y = 0; y < 30; y++) {
            qk_obj_t items[2] = {QK_OBJ_NEW_SMALL_INT(x), QK_OBJ_NEW_SMALL_INT(y)};
            hashes.insert(qk_obj_hash(qk_obj_new_tuple(2, items)));
            set_hashes.insert(qk_obj_hash(make(&qk_type_frozenset, {qk_obj_new_tuple(2, items)})));
        }
    }
    // Every tuple must get its own hash, with no collisions at all.
    EXPECT_EQ(hashes.size(), 900u);
    // Unordered pairs give 435 two-element sets plus 30 one-element sets (x == y), 465 in all. The
    // test allows some collisions among them.
    EXPECT_GT(set_hashes.size(), 400u) << "{x, y} == {y, x}: 465 distinct sets";
    // A frozenset's hash does not depend on the order in which its table was filled.
    EXPECT_EQ(qk_obj_hash(set_of({"#1", "#9", "a", "#17"}, &qk_type_frozenset)),
              qk_obj_hash(set_of({"#17", "a", "#9", "#1"}, &qk_type_frozenset)));
    // Items with equal sums still hash differently as frozensets.
    EXPECT_NE(qk_obj_hash(set_of({"#1", "#2"}, &qk_type_frozenset)),
              qk_obj_hash(set_of({"#0", "#3"}, &qk_type_frozenset)));
}

TEST_F(ContainersTest, SetPrintingAndHashing) {
    // An empty set prints as set(), since {} would denote a dict.
    EXPECT_EQ(repr(set_of({})), "set()");
    EXPECT_EQ(repr(set_of({}, &qk_type_frozenset)), "frozenset()");
    EXPECT_EQ(repr(set_of({"a"}, &qk_type_frozenset)), "frozenset({'a'})");
    EXPECT_EQ(qk_obj_hash(set_of({}, &qk_type_frozenset)), qk_obj_hash(set_of({}, &qk_type_frozenset)));
    EXPECT_EQ(qk_obj_hash(set_of({"#1", "#2"}, &qk_type_frozenset)),
              qk_obj_hash(set_of({"#2", "#1"}, &qk_type_frozenset)));
    // Only the frozenset is hashable; a mutable set raises TypeError.
    EXPECT_EQ(result([&] { return qk_obj_hash(set_of({})); }), "TypeError: unsupported type for __hash__: 'set'");
    qk_obj_t f = set_of({"#1"}, &qk_type_frozenset);
    // frozenset(f) returns f itself, not a copy.
    EXPECT_EQ(make(&qk_type_frozenset, {f}), f);
}

TEST_F(ContainersTest, RangeObjects) {
    qk_obj_t r = range3(10, 0, -3);
    // range(10, 0, -3) yields 10, 7, 4, 1: the length is ceil(10 / 3) = 4, and the next value, -2,
    // passes the stop.
    EXPECT_EQ(items_of(r), "[10, 7, 4, 1]");
    EXPECT_EQ(qk_obj_len(r), QK_OBJ_NEW_SMALL_INT(4));
    EXPECT_EQ(qk_obj_subscr(r, V("#1"), QK_OBJ_SENTINEL), QK_OBJ_NEW_SMALL_INT(7));
    EXPECT_EQ(qk_obj_subscr(r, V("#-1"), QK_OBJ_SENTINEL), QK_OBJ_NEW_SMALL_INT(1));
    EXPECT_EQ(result([&] { return qk_obj_subscr(r, V("#4"), QK_OBJ_SENTINEL); }), "IndexError: index out of range");
    // Slicing a range gives a range, not a list: range(10)[2:8:3] is range(2, 8, 3), which holds 2
    // and 5.
    EXPECT_EQ(repr(qk_obj_subscr(make(&qk_type_range, {V("#10")}), qk_obj_new_slice(V("#2"), V("#8"), V("#3")),
                                 QK_OBJ_SENTINEL)),
              "range(2, 8, 3)");
    // Reversing range(1, 3), which holds 1 and 2, gives range(2, 0, -1).
    EXPECT_EQ(
        repr(qk_obj_subscr(range3(1, 3, 1), qk_obj_new_slice(qk_const_none, qk_const_none, V("#-1")), QK_OBJ_SENTINEL)),
        "range(2, 0, -1)");
    EXPECT_EQ(repr(make(&qk_type_range, {V("#5")})), "range(0, 5)");
    EXPECT_EQ(repr(range3(0, 10, 2)), "range(0, 10, 2)");
    EXPECT_EQ(binop(QK_BINARY_OP_EQUAL, make(&qk_type_range, {V("#5")}), range3(0, 5, 1)), qk_const_true);
    // Equality compares the values produced, so two empty ranges are equal whatever their bounds.
    // The hash below agrees with this.
    EXPECT_EQ(binop(QK_BINARY_OP_EQUAL, range3(0, 0, 1), range3(3, 3, 7)), qk_const_true) << "both empty";
    EXPECT_EQ(binop(QK_BINARY_OP_EQUAL, range3(0, 3, 1), range3(0, 3, 2)), qk_const_false);
    EXPECT_EQ(qk_obj_hash(range3(0, 0, 1)), qk_obj_hash(range3(3, 3, 7)));
    // range(1, 10, 3) holds 1, 4, 7: 8 is off the step, and 10 is past the stop.
    EXPECT_EQ(binop(QK_BINARY_OP_CONTAINS, range3(1, 10, 3), V("#7")), qk_const_true);
    EXPECT_EQ(binop(QK_BINARY_OP_CONTAINS, range3(1, 10, 3), V("#8")), qk_const_false);
    EXPECT_EQ(binop(QK_BINARY_OP_CONTAINS, range3(1, 10, 3), V("#10")), qk_const_false);
    EXPECT_EQ(call(range3(1, 10, 3), "index", Vs({"#7"})), "2");
    EXPECT_EQ(call(range3(1, 10, 3), "index", Vs({"#8"})), "ValueError: object not in sequence");
    EXPECT_EQ(result([&] {
                  return make(&qk_type_range, {V("#1"), V("#2"), V("#0")});
              }),
              "ValueError: range step cannot be zero");
    // extreme bounds: the length and the values stay exact
    qk_obj_t wide = make(&qk_type_range, {V("#-1073741824"), V("#1073741823"), V("#1073741823")});
    // From -1073741824 in steps of 1073741823: -1, then 1073741822. The next value, 2147483645, is
    // past the stop, so the length is 3.
    EXPECT_EQ(items_of(wide), "[-1073741824, -1, 1073741822]");
}

// Each case gives (start, stop, step) for a given length. A None stop with a negative step becomes
// -1. Out-of-range bounds are clamped, so -100 and 100 with length 5 give (0, 5, 1).
TEST_F(ContainersTest, SliceIndicesFollowSequenceRules) {
    struct Case {
        const char *start, *stop, *step;
        int len;
        const char *expect;
    } cases[] = {
        {"#1", "None", "#-2", 10, "(1, -1, -2)"},
        {"#-100", "#100", "None", 5, "(0, 5, 1)"},
        {"None", "None", "#-1", 0, "(-1, -1, -1)"},
        {"None", "None", "#0", 3, "ValueError: slice step cannot be zero"},
        {"x", "None", "None", 3, "TypeError: can't convert str to int"},
    };
    for (const Case &c : cases) {
        qk_obj_t s = qk_obj_new_slice(V(c.start), V(c.stop), V(c.step));
        EXPECT_EQ(call(s, "indices", {QK_OBJ_NEW_SMALL_INT(c.len)}), c.expect);
    }
    // A single argument is the stop, as in Python's slice().
    qk_obj_t s = make(&qk_type_slice, {V("#5")});
    EXPECT_EQ(repr(s), "slice(None, 5, None)");
    EXPECT_EQ(binop(QK_BINARY_OP_EQUAL, s, qk_obj_new_slice(qk_const_none, V("#5"), qk_const_none)), qk_const_true);
}

} // namespace
