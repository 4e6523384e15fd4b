// Lists: the capacity policy, slicing and slice assignment, the methods, the stable sort, operators.
#include <gtest/gtest.h>

#include <algorithm>

#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "tests/unit/types/types_test_util.h"

using namespace heap_test;
using namespace obj_test;
using namespace types_test;

namespace {

using ListTest = HeapTest<128 * 1024>;

// Casts a list object to its struct so the tests can read len, alloc and items directly; it does
// no type check, so pass only lists.
qk_obj_list_t *L(qk_obj_t o) {
    return (qk_obj_list_t *)QK_OBJ_TO_PTR(o);
}

// Builds a list of small ints through list_of; ints({}) gives an empty list that appends can then
// grow.
qk_obj_t ints(std::vector<int> v) {
    std::vector<qk_obj_t> items;
    for (int i : v) {
        items.push_back(QK_OBJ_NEW_SMALL_INT(i));
    }
    return list_of(items);
}

// Each bound is a V() text, as in the tests below: "#n" gives the int n and "None" gives None; the
// step defaults to None.
qk_obj_t slice(const char *a, const char *b, const char *c = "None") {
    return qk_obj_new_slice(V(a), V(b), V(c));
}

TEST_F(ListTest, CapacityGrowsByDoublingAndShrinksByHalving) {
    qk_obj_t l = ints({1, 2});
    // A new list holds 2 items here, but its capacity is 4, the minimum.
    EXPECT_EQ(L(l)->alloc, 4u) << "a new list holds at least 4";
    for (int i = 3; i <= 4; i++) {
        qk_obj_list_append(l, QK_OBJ_NEW_SMALL_INT(i));
    }
    EXPECT_EQ(L(l)->alloc, 4u);
    // The four slots are full, so this append doubles the capacity from 4 to 8.
    qk_obj_list_append(l, QK_OBJ_NEW_SMALL_INT(5));
    EXPECT_EQ(L(l)->alloc, 8u) << "the fifth append doubles";
    // A list built from a 6-item list gets capacity max(4, 6) = 6, with no spare room.
    EXPECT_EQ(L(make(&qk_type_list, {ints({1, 2, 3, 4, 5, 6})}))->alloc, 6u) << "max(4, n)";

    // popping from capacity 16 down to 7 items halves it to 8
    qk_obj_t big = ints({});
    // Sixteen appends to an empty list grow it 4 → 8 → 16 and leave it exactly full.
    for (int i = 0; i < 16; i++) {
        qk_obj_list_append(big, QK_OBJ_NEW_SMALL_INT(i));
    }
    ASSERT_EQ(L(big)->alloc, 16u);
    // The capacity stays at 16 while len is 8 or more, half of 16; it halves only when len falls
    // to 7.
    for (int n = 15; n >= 8; n--) {
        call(big, "pop");
        EXPECT_EQ(L(big)->alloc, 16u) << n;
    }
    call(big, "pop");
    EXPECT_EQ(L(big)->len, 7u);
    EXPECT_EQ(L(big)->alloc, 8u);
    // Slots past len up to the halved capacity, here only index 7, must hold QK_OBJ_NULL after the
    // shrink.
    for (size_t i = L(big)->len; i < L(big)->alloc; i++) {
        EXPECT_EQ(L(big)->items[i], QK_OBJ_NULL) << "unused slots stay zero";
    }
    // clear resets the capacity to the minimum of 4 rather than to 0.
    call(big, "clear");
    EXPECT_EQ(L(big)->alloc, 4u);
    EXPECT_EQ(L(big)->len, 0u);

    // extend by a list grows to the sum of both lengths plus 4
    qk_obj_t e = ints({1, 2, 3, 4});
    // Worked: 4 items plus 3 added plus 4 spare gives a capacity of 11.
    call(e, "extend", {ints({5, 6, 7})});
    EXPECT_EQ(L(e)->alloc, 11u);
    EXPECT_EQ(repr(e), "[1, 2, 3, 4, 5, 6, 7]");

    // a slice assignment that grows sets the capacity to the new length
    qk_obj_t s = ints({1, 2, 3, 4});
    // s[1:2] = [7, 7, 7] replaces 1 item with 3, so the length is 4 - 1 + 3 = 6 and alloc is
    // exactly 6.
    qk_obj_subscr(s, slice("#1", "#2"), ints({7, 7, 7}));
    EXPECT_EQ(L(s)->alloc, 6u);
    EXPECT_EQ(repr(s), "[1, 7, 7, 7, 3, 4]");
}

TEST_F(ListTest, SlicingAndSliceAssignment) {
    qk_obj_t l = ints({1, 2, 3, 4, 5});
    // A step of 2 takes indices 0, 2 and 4.
    EXPECT_EQ(repr(qk_obj_subscr(l, slice("None", "None", "#2"), QK_OBJ_SENTINEL)), "[1, 3, 5]");
    EXPECT_EQ(repr(qk_obj_subscr(l, slice("None", "None", "#-1"), QK_OBJ_SENTINEL)), "[5, 4, 3, 2, 1]");
    // Start -2 is index 3 (value 4), stop 0 is excluded and the step is -2, so indices 3 and 1
    // give [4, 2].
    EXPECT_EQ(repr(qk_obj_subscr(l, slice("#-2", "#0", "#-2"), QK_OBJ_SENTINEL)), "[4, 2]");
    // A start past the stop with a positive step gives an empty list, not an error.
    EXPECT_EQ(repr(qk_obj_subscr(l, slice("#3", "#1"), QK_OBJ_SENTINEL)), "[]");
    EXPECT_EQ(result([&] { return qk_obj_subscr(l, slice("None", "None", "#0"), QK_OBJ_SENTINEL); }),
              "ValueError: slice step cannot be zero");

    qk_obj_t a = ints({1, 2, 3, 4, 5});
    // Two items, a[1] and a[2], are replaced by four, so the length goes from 5 to 7.
    qk_obj_subscr(a, slice("#1", "#3"), ints({9, 9, 9, 9}));
    EXPECT_EQ(repr(a), "[1, 9, 9, 9, 9, 4, 5]");
    // The source list is also the list being overwritten; the contents must come out unchanged.
    qk_obj_subscr(a, slice("None", "None"), a);
    EXPECT_EQ(repr(a), "[1, 9, 9, 9, 9, 4, 5]") << "a[:] = a";
    // QK_OBJ_NULL as the value deletes the slice.
    qk_obj_subscr(a, slice("#1", "#4"), QK_OBJ_NULL);
    EXPECT_EQ(repr(a), "[1, 9, 4, 5]") << "del a[1:4]";
    // a has 4 items, so start 5 is clamped to the end and the tuple's item is appended.
    qk_obj_subscr(a, slice("#5", "None"), tuple(Vs({"#7"})));
    EXPECT_EQ(repr(a), "[1, 9, 4, 5, 7]") << "beyond the end appends";
    // An empty slice at 0 inserts, and a str source is iterated into its characters.
    qk_obj_subscr(a, slice("#0", "#0"), V("xy"));
    EXPECT_EQ(repr(a), "['x', 'y', 1, 9, 4, 5, 7]") << "any iterable";
    // Slices with a step other than 1 can't be assigned or deleted; both raise NotImplementedError
    // with an empty message.
    EXPECT_EQ(result([&] {
                  return qk_obj_subscr(a, slice("None", "None", "#2"), ints({0, 0, 0, 0}));
              }),
              "NotImplementedError: ");
    EXPECT_EQ(result([&] { return qk_obj_subscr(a, slice("None", "None", "#2"), QK_OBJ_NULL); }),
              "NotImplementedError: ");
    // After these edits a has 7 items, so index 7 is one past the end.
    EXPECT_EQ(result([&] { return qk_obj_subscr(a, V("#7"), QK_OBJ_SENTINEL); }), "IndexError: index out of range");
    EXPECT_EQ(result([&] { return qk_obj_subscr(a, V("x"), QK_OBJ_SENTINEL); }),
              "TypeError: list indices must be integers, not str");
}

TEST_F(ListTest, Methods) {
    qk_obj_t l = ints({1, 2, 3});
    // insert clamps its index: -10 puts 0 at the front, 10 puts 9 at the end, and -1 puts 8 before
    // the last item.
    call(l, "insert", Vs({"#-10", "#0"}));
    call(l, "insert", Vs({"#10", "#9"}));
    call(l, "insert", Vs({"#-1", "#8"}));
    EXPECT_EQ(repr(l), "[0, 1, 2, 3, 8, 9]");
    EXPECT_EQ(call(l, "index", Vs({"#3"})), "3");
    // The second argument is a start position; searching for 1 from index 2 misses the 1 at index
    // 1.
    EXPECT_EQ(call(l, "index", Vs({"#1", "#2"})), "ValueError: object not in sequence");
    EXPECT_EQ(call(l, "index", Vs({"#7"})), "ValueError: object not in sequence");
    EXPECT_EQ(call(l, "pop", Vs({"#0"})), "0");
    // After popping 0 the list is [1, 2, 3, 8, 9], so -2 picks 8.
    EXPECT_EQ(call(l, "pop", Vs({"#-2"})), "8");
    EXPECT_EQ(call(l, "pop", Vs({"#9"})), "IndexError: index out of range");
    call(l, "remove", Vs({"#2"}));
    EXPECT_EQ(repr(l), "[1, 3, 9]");
    // remove dropped the only 2, so a second remove of 2 finds nothing.
    EXPECT_EQ(call(l, "remove", Vs({"#2"})), "ValueError: object not in sequence");
    call(l, "reverse");
    EXPECT_EQ(repr(l), "[9, 3, 1]");
    EXPECT_EQ(call(ints({1, 2, 1, 1}), "count", Vs({"#1"})), "3");
    qk_obj_t c = obj_test::call_method(l, QK_QSTR_copy);
    EXPECT_NE(c, l);
    EXPECT_EQ(repr(c), "[9, 3, 1]");
    // Popping from an empty list gives its own message, unlike the out-of-range index error.
    EXPECT_EQ(call(ints({}), "pop"), "IndexError: pop from empty list");
}

// Key function for the sort tests: the first item of a tuple; counts its calls.
int key_calls;
// Sort key: returns t[0] and counts its calls in key_calls so a test can check how often the sort
// calls the key.
qk_obj_t first_item(qk_obj_t t) {
    key_calls++;
    return qk_obj_subscr(t, QK_OBJ_NEW_SMALL_INT(0), QK_OBJ_SENTINEL);
}
// Wraps first_item as a one-argument function object; its address becomes the key passed to the
// sort.
QK_DEFINE_CONST_FUN_OBJ_1(first_item_obj, first_item);

TEST_F(ListTest, SortIsStableWithKeyAndReverse) {
    auto pairs = [] {
        std::vector<qk_obj_t> items;
        // The keys repeat, and the tags record the original order so that ties show whether the
        // sort is stable.
        int keys[] = {1, 0, 1, 0, 2, 1};
        const char *tags[] = {"a", "b", "c", "d", "e", "f"};
        for (int i = 0; i < 6; i++) {
            items.push_back(tuple({QK_OBJ_NEW_SMALL_INT(keys[i]), V(tags[i])}));
        }
        return list_of(items);
    };
    qk_obj_t key = QK_OBJ_FROM_PTR((void *)&first_item_obj);
    qk_obj_t l = pairs();
    key_calls = 0;
    qk_obj_list_sort_impl(l, key, false);
    EXPECT_EQ(repr(l), "[(0, 'b'), (0, 'd'), (1, 'a'), (1, 'c'), (1, 'f'), (2, 'e')]");
    // Keys are computed once per item, 6 calls for 6 items, not once per comparison.
    EXPECT_EQ(key_calls, 6) << "one key per item";
    l = pairs();
    qk_obj_list_sort_impl(l, key, true);
    // Reversed, the items with key 1 still come out as a, c, f, in their original order.
    EXPECT_EQ(repr(l), "[(2, 'e'), (1, 'a'), (1, 'c'), (1, 'f'), (0, 'b'), (0, 'd')]") << "equal keys keep their order";

    l = ints({3, 1, 2});
    // Passing None as the key compares the items themselves.
    qk_obj_list_sort_impl(l, qk_const_none, true);
    EXPECT_EQ(repr(l), "[3, 2, 1]");

    // long enough for several merge passes, against a reference stable sort
    std::vector<std::pair<int, int>> ref;
    std::vector<qk_obj_t> items;
    unsigned seed = 12345;
    for (int i = 0; i < 300; i++) {
        // A linear congruential sequence gives 300 keys in the range 0 to 16, so there are many
        // ties; the second tuple field holds the original position.
        seed = seed * 1103515245 + 12345;
        int k = (int)((seed >> 16) % 17);
        ref.push_back({k, i});
        items.push_back(tuple({QK_OBJ_NEW_SMALL_INT(k), QK_OBJ_NEW_SMALL_INT(i)}));
    }
    l = list_of(items);
    qk_obj_list_sort_impl(l, key, false);
    std::stable_sort(ref.begin(), ref.end(), [](auto &a, auto &b) { return a.first < b.first; });
    // Only the positions are compared: with ref sorted stably by key, matching positions proves
    // the same stable order.
    for (size_t i = 0; i < ref.size(); i++) {
        qk_obj_t t = L(l)->items[i];
        EXPECT_EQ(qk_obj_subscr(t, QK_OBJ_NEW_SMALL_INT(1), QK_OBJ_SENTINEL), QK_OBJ_NEW_SMALL_INT(ref[i].second)) << i;
    }

    // strings order byte-wise
    l = list_of(Vs({"pear", "apple", "fig", "apples"}));
    // "apple" sorts before "apples" because a prefix comes first.
    qk_obj_list_sort_impl(l, QK_OBJ_NULL, false);
    EXPECT_EQ(repr(l), "['apple', 'apples', 'fig', 'pear']");
}

TEST_F(ListTest, FailedSortLeavesTheListUnchanged) {
    // Mixed ints and strs make a comparison raise TypeError during the sort; the test requires the
    // list to keep its original order afterwards.
    qk_obj_t l = list_of(Vs({"#3", "#1", "b", "#2", "a"}));
    EXPECT_EQ(result([&] {
                  qk_obj_list_sort_impl(l, qk_const_none, false);
                  return qk_const_none;
              }).substr(0, 10),
              "TypeError:");
    EXPECT_EQ(repr(l), "[3, 1, 'b', 2, 'a']");
}

using SmallHeapListTest = HeapTest<4 * 1024>;

TEST_F(SmallHeapListTest, FailedGrowthLeavesTheListUnchanged) {
    port_heap_hog hog; // no further heap areas
    qk_obj_t l = ints({});
    // The slice must be allocated before the heap fills, because once the heap is full allocating
    // it would fail too.
    qk_obj_t head = qk_obj_new_slice(qk_const_none, V("#0"), qk_const_none); // made while there is room
    std::string exc;
    size_t appended = 0;
    // Appends until raised returns an exception text; appended counts the successes, and the
    // 100000 bound stops the loop if no error ever comes.
    while (exc.empty()) {
        exc = raised([&] { qk_obj_list_append(l, QK_OBJ_NEW_SMALL_INT(appended)); });
        if (exc.empty()) {
            appended++;
        }
        ASSERT_LT(appended, 100000u);
    }
    EXPECT_EQ(exc.substr(0, 12), "MemoryError:");
    EXPECT_EQ(L(l)->len, appended);
    EXPECT_EQ(L(l)->len, L(l)->alloc) << "the failed append found the list full and left it so";
    for (size_t i = 0; i < appended; i++) {
        ASSERT_EQ(L(l)->items[i], QK_OBJ_NEW_SMALL_INT(i));
    }
    // l[:0] = l needs a copy of the items and room for twice as many: it fails, and changes nothing
    exc = raised([&] { qk_obj_subscr(l, head, l); });
    EXPECT_EQ(exc.substr(0, 12), "MemoryError:");
    EXPECT_EQ(L(l)->len, appended);
    // The last item is checked to confirm the failed insert left the tail intact.
    EXPECT_EQ(L(l)->items[appended - 1], QK_OBJ_NEW_SMALL_INT(appended - 1));
}

TEST_F(ListTest, Operators) {
    qk_obj_t a = ints({1, 2});
    EXPECT_EQ(repr(binop(QK_BINARY_OP_ADD, a, ints({3}))), "[1, 2, 3]");
    // list + tuple is unsupported and gives QK_OBJ_NULL, but += accepts any iterable and returns
    // the same list.
    EXPECT_EQ(binop(QK_BINARY_OP_ADD, a, tuple(Vs({"#3"}))), QK_OBJ_NULL);
    EXPECT_EQ(binop(QK_BINARY_OP_INPLACE_ADD, a, tuple(Vs({"#3"}))), a) << "+= extends in place by any iterable";
    EXPECT_EQ(repr(a), "[1, 2, 3]");
    EXPECT_EQ(repr(binop(QK_BINARY_OP_MULTIPLY, ints({1, 2}), V("#2"))), "[1, 2, 1, 2]");
    // A negative repeat count gives an empty list.
    EXPECT_EQ(repr(binop(QK_BINARY_OP_MULTIPLY, ints({1, 2}), V("#-1"))), "[]");
    qk_obj_t m = ints({0});
    EXPECT_EQ(binop(QK_BINARY_OP_INPLACE_MULTIPLY, m, V("#3")), m);
    EXPECT_EQ(repr(m), "[0, 0, 0]");
    EXPECT_EQ(binop(QK_BINARY_OP_CONTAINS, m, V("#0")), qk_const_true);
    EXPECT_EQ(binop(QK_BINARY_OP_LESS, ints({1, 2}), ints({1, 3})), qk_const_true);
    // A list that is a prefix of another is less than it.
    EXPECT_EQ(binop(QK_BINARY_OP_LESS, ints({1, 2}), ints({1, 2, 0})), qk_const_true);
    // The first elements decide: 2 > 1, whatever follows.
    EXPECT_EQ(binop(QK_BINARY_OP_MORE_EQUAL, ints({2}), ints({1, 9})), qk_const_true);
    EXPECT_EQ(binop(QK_BINARY_OP_EQUAL, ints({1}), tuple(Vs({"#1"}))), qk_const_false) << "[1] == (1,)";
    // Equality between a list and a tuple answers false, while ordering between them gives
    // QK_OBJ_NULL.
    EXPECT_EQ(binop(QK_BINARY_OP_LESS, ints({1}), tuple(Vs({"#1"}))), QK_OBJ_NULL) << "[1] < (1,) is unsupported";
    // The list constructor iterates a str into its characters.
    EXPECT_EQ(repr(make(&qk_type_list, {V("ab")})), "['a', 'b']");
    // Lists can't be hashed.
    EXPECT_EQ(result([&] { return qk_obj_hash(ints({})); }), "TypeError: unsupported type for __hash__: 'list'");
}

} // namespace
