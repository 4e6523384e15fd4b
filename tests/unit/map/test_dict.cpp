// dict, OrderedDict and the views: subscription, methods, equality, operators, printing, errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "py/map.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "tests/unit/obj/obj_test_util.h"

using namespace heap_test;
using namespace obj_test;

namespace {

class Dict : public HeapTest<64 * 1024> {
  protected:
    qk_obj_t I(qk_int_t v) { return QK_OBJ_NEW_SMALL_INT(v); }
    // dict(...) or OrderedDict(...) with positionals then key/value pairs.
    // May raise: the arguments stay in the caller's initializer array, which needs no destructor.
    qk_obj_t make(const qk_obj_type_t *type, std::initializer_list<qk_obj_t> args = {}, size_t n_kw = 0) {
        // The positional count is the total minus two per keyword: {pairs, c, 3, a, 4} with n_kw 2
        // gives 5 - 4 = 1 positional.
        return QK_OBJ_TYPE_GET_SLOT(type, make_new)(type, args.size() - 2 * n_kw, n_kw, args.begin());
    }
    // The third argument of qk_obj_subscr picks the action: QK_OBJ_SENTINEL loads, QK_OBJ_NULL
    // deletes and any other value stores.
    qk_obj_t load(qk_obj_t d, qk_obj_t k) { return qk_obj_subscr(d, k, QK_OBJ_SENTINEL); }
    // Keys in iteration order.
    std::vector<qk_obj_t> keys(qk_obj_t d) {
        std::vector<qk_obj_t> out;
        size_t cur = 0;
        qk_map_elem_t *e;
        // dict_iter_next advances cur past each filled entry and returns null at the end.
        while ((e = dict_iter_next((qk_obj_dict_t *)QK_OBJ_TO_PTR(d), &cur)) != nullptr) {
            out.push_back(e->key);
        }
        return out;
    }
    qk_obj_t binop(qk_binary_op_t op, qk_obj_t a, qk_obj_t b) {
        // The slot is called directly, so an unsupported operation comes back as QK_OBJ_NULL
        // instead of raising.
        return QK_OBJ_TYPE_GET_SLOT(qk_obj_get_type(a), binary_op)(op, a, b);
    }
};

TEST_F(Dict, StoreLoadDelete) {
    qk_obj_t d = qk_obj_new_dict(0);
    qk_obj_subscr(d, str("a"), I(1));
    qk_obj_subscr(d, I(7), I(2));
    // Storing an existing key replaces its value, so the count stays at 2.
    qk_obj_dict_store(d, str("a"), I(3)); // replaces
    EXPECT_EQ(qk_obj_dict_len(d), 2u);
    EXPECT_EQ(load(d, str("a")), I(3));
    EXPECT_EQ(load(d, I(7)), I(2));
    // qk_obj_dict_get signals a missing key with QK_OBJ_NULL, whereas a subscript load raises
    // KeyError.
    EXPECT_EQ(qk_obj_dict_get(d, str("zz")), QK_OBJ_NULL);
    EXPECT_EQ(raised([&] { load(d, str("zz")); }), "KeyError: zz");
    qk_obj_subscr(d, I(7), QK_OBJ_NULL);
    EXPECT_EQ(qk_obj_dict_len(d), 1u);
    // Deleting the same key a second time raises KeyError.
    EXPECT_EQ(raised([&] { qk_obj_subscr(d, I(7), QK_OBJ_NULL); }), "KeyError: 7");
    EXPECT_EQ(qk_obj_len(d), I(1));
    EXPECT_TRUE(qk_obj_is_true(d));
    EXPECT_EQ(binop(QK_BINARY_OP_CONTAINS, d, str("a")), qk_const_true);
    EXPECT_EQ(binop(QK_BINARY_OP_CONTAINS, d, str("b")), qk_const_false);
}

TEST_F(Dict, ReadOnlyDictionariesRejectChanges) {
    // The dict type's own method table is a fixed dictionary: it can be read, but every mutating
    // path below raises TypeError.
    qk_obj_t locals = QK_OBJ_FROM_PTR(QK_OBJ_TYPE_GET_SLOT(&qk_type_dict, locals_dict));
    EXPECT_NE(qk_obj_dict_get(locals, str("get")), QK_OBJ_NULL);
    const std::string type_error = "TypeError: ";
    EXPECT_EQ(raised([&] { qk_obj_subscr(locals, str("x"), I(1)); }), type_error);
    EXPECT_EQ(raised([&] { qk_obj_subscr(locals, str("get"), QK_OBJ_NULL); }), type_error);
    EXPECT_EQ(raised([&] { call_method(locals, QK_QSTR_clear); }), type_error);
    EXPECT_EQ(raised([&] { call_method(locals, QK_QSTR_popitem); }), type_error);
    EXPECT_EQ(raised([&] { call_method(locals, QK_QSTR_pop, {str("get")}); }), type_error);
    EXPECT_EQ(raised([&] { call_method(locals, QK_QSTR_setdefault, {str("x")}); }), type_error);
    EXPECT_EQ(raised([&] { call_method(locals, QK_QSTR_update, {qk_obj_new_dict(0)}); }), type_error);
    // The shared empty dictionary is read-only too.
    EXPECT_EQ(qk_obj_dict_len(qk_const_empty_dict), 0u);
    EXPECT_EQ(raised([&] { qk_obj_subscr(qk_const_empty_dict, str("x"), I(1)); }), type_error);
}

TEST_F(Dict, GetSetdefaultPop) {
    qk_obj_t d = qk_obj_new_dict(0);
    qk_obj_dict_store(d, str("k"), I(1));
    EXPECT_EQ(call_method(d, QK_QSTR_get, {str("k")}), I(1));
    EXPECT_EQ(call_method(d, QK_QSTR_get, {str("missing")}), qk_const_none);
    EXPECT_EQ(call_method(d, QK_QSTR_get, {str("missing"), I(9)}), I(9));
    // setdefault with no default stores None and returns it. Once a key exists, setdefault returns
    // its value and ignores the new default, so m stays 5.
    EXPECT_EQ(call_method(d, QK_QSTR_setdefault, {str("n")}), qk_const_none);
    EXPECT_EQ(load(d, str("n")), qk_const_none);
    EXPECT_EQ(call_method(d, QK_QSTR_setdefault, {str("m"), I(5)}), I(5));
    EXPECT_EQ(call_method(d, QK_QSTR_setdefault, {str("m"), I(6)}), I(5));
    EXPECT_EQ(call_method(d, QK_QSTR_pop, {str("m")}), I(5));
    EXPECT_EQ(qk_obj_dict_get(d, str("m")), QK_OBJ_NULL);
    // pop with a default returns that default for a missing key instead of raising.
    EXPECT_EQ(call_method(d, QK_QSTR_pop, {str("m"), I(0)}), I(0));
    EXPECT_EQ(raised([&] { call_method(d, QK_QSTR_pop, {str("m")}); }), "KeyError: m");
    EXPECT_EQ(raised([&] { call_method(d, QK_QSTR_get); }),
              "TypeError: function missing 1 required positional arguments");
}

TEST_F(Dict, Popitem) {
    // An OrderedDict's popitem takes the last inserted pair first.
    qk_obj_t od = make(&qk_type_ordereddict);
    for (int i = 0; i < 3; i++) {
        qk_obj_dict_store(od, I(i * 10), I(i));
    }
    EXPECT_EQ(repr(call_method(od, QK_QSTR_popitem)), "(20, 2)");
    EXPECT_EQ(repr(call_method(od, QK_QSTR_popitem)), "(10, 1)");
    EXPECT_EQ(qk_obj_dict_len(od), 1u);

    qk_obj_t d = qk_obj_new_dict(4);
    qk_obj_dict_store(d, I(2), I(20));
    qk_obj_dict_store(d, I(1), I(10));
    // A hashed dictionary gives its first filled slot and leaves a deleted slot.
    EXPECT_EQ(repr(call_method(d, QK_QSTR_popitem)), "(1, 10)");
    // Keys 1 and 2 hash to themselves, and key 1 sits in slot 1 ahead of key 2. So popitem returns
    // (1, 10) first even though it was stored second, and the emptied slot becomes
    // QK_OBJ_SENTINEL.
    qk_map_t *map = qk_obj_dict_get_map(d);
    EXPECT_EQ(map->table[1].key, QK_OBJ_SENTINEL);
    EXPECT_EQ(repr(call_method(d, QK_QSTR_popitem)), "(2, 20)");
    EXPECT_EQ(raised([&] { call_method(d, QK_QSTR_popitem); }), "KeyError: pop from empty dict");
}

TEST_F(Dict, ConstructionAndUpdate) {
    qk_obj_t pairs = qk_obj_new_list(0, nullptr);
    qk_obj_list_append(pairs, tuple({str("a"), I(1)}));
    qk_obj_list_append(pairs, tuple({str("b"), I(2)}));
    // Positional pairs are applied before keywords, so a ends as 4 and the result has three keys:
    // a, b and c.
    qk_obj_t d = make(&qk_type_dict, {pairs, str("c"), I(3), str("a"), I(4)}, 2);
    EXPECT_EQ(qk_obj_dict_len(d), 3u);
    EXPECT_EQ(load(d, str("a")), I(4)) << "keywords come after the positional argument";
    EXPECT_EQ(load(d, str("b")), I(2));

    qk_obj_t bad = qk_obj_new_list(0, nullptr);
    qk_obj_list_append(bad, tuple({I(1), I(2), I(3)}));
    // Each item must have exactly two elements; three or one both raise the same ValueError.
    EXPECT_EQ(raised([&] { make(&qk_type_dict, {bad}); }), "ValueError: dict update sequence has wrong length");
    qk_obj_t short_item = qk_obj_new_list(0, nullptr);
    qk_obj_list_append(short_item, tuple({I(1)}));
    EXPECT_EQ(raised([&] { make(&qk_type_dict, {short_item}); }), "ValueError: dict update sequence has wrong length");
    EXPECT_EQ(raised([&] { make(&qk_type_dict, {I(5)}); }), "TypeError: 'int' object isn't iterable");
    EXPECT_EQ(raised([&] {
                  make(&qk_type_dict, {pairs, pairs});
              }),
              "TypeError: function expected at most 1 arguments, got 2");

    // update from a dictionary, from itself (no change), and with keywords only.
    qk_obj_t e = qk_obj_new_dict(0);
    call_method(e, QK_QSTR_update, {d});
    EXPECT_TRUE(qk_obj_equal(e, d));
    // Updating a dictionary from itself leaves its three entries as they are.
    call_method(e, QK_QSTR_update, {e});
    EXPECT_EQ(qk_obj_dict_len(e), 3u);
    // With n_kw 1, the two arguments are the keyword name z and its value, so no positional is
    // passed.
    call_method(e, QK_QSTR_update, {str("z"), I(26)}, 1);
    EXPECT_EQ(load(e, str("z")), I(26));
}

TEST_F(Dict, OrderedDictEqualityIsOrderSensitive) {
    qk_obj_t od1 = make(&qk_type_ordereddict, {str("a"), I(1), str("b"), I(2)}, 2);
    qk_obj_t od2 = make(&qk_type_ordereddict, {str("b"), I(2), str("a"), I(1)}, 2);
    qk_obj_t d1 = make(&qk_type_dict, {str("a"), I(1), str("b"), I(2)}, 2);
    qk_obj_t d2 = make(&qk_type_dict, {str("b"), I(2), str("a"), I(1)}, 2);
    qk_obj_t d3 = make(&qk_type_dict, {str("a"), I(1), str("b"), I(3)}, 2);
    struct {
        qk_obj_t a, b;
        bool equal;
    } cases[] = {
        {od1, od2, false},
        {od1, od1, true},
        {d1, d2, true},
        {d1, d3, false},
        // Different types without TYPE_FLAG_EQ_ANY_TYPE: the slots are not asked, identity decides.
        {od1, d1, false},
        {d1, od1, false},
        {d1, qk_obj_new_dict(0), false},
        {d1, tuple({}), false},
    };
    for (auto &c : cases) {
        EXPECT_EQ(qk_obj_equal(c.a, c.b), c.equal) << repr(c.a) << " == " << repr(c.b);
    }
    qk_obj_t od3 = make(&qk_type_ordereddict, {str("a"), I(1), str("b"), I(2)}, 2);
    // Two OrderedDicts with the same pairs in the same order are equal even when they are distinct
    // objects.
    EXPECT_TRUE(qk_obj_equal(od1, od3));
    // The slot itself: an exact dict on the right is compared as a mapping, anything else is unequal.
    EXPECT_EQ(binop(QK_BINARY_OP_EQUAL, od2, d1), qk_const_true);
    EXPECT_EQ(binop(QK_BINARY_OP_EQUAL, d1, od1), qk_const_false);
}

TEST_F(Dict, Printing) {
    // The OrderedDict repr wraps the dict form in OrderedDict(...) and keeps insertion order.
    qk_obj_t od = make(&qk_type_ordereddict, {str("b"), I(2), str("a"), str("x")}, 2);
    EXPECT_EQ(repr(od), "OrderedDict({'b': 2, 'a': 'x'})");
    qk_obj_t d = qk_obj_new_dict(0);
    EXPECT_EQ(repr(d), "{}");
    qk_obj_dict_store(d, I(1), tuple({str("t")}));
    EXPECT_EQ(repr(d), "{1: ('t',)}");
    EXPECT_EQ(print_kind(d, PRINT_STR), "{1: ('t',)}");

    // JSON printing takes its separators from ext, here without spaces. The int key 1 is quoted as
    // "1", True prints as true and None as null.
    qk_print_ext_t ext;
    string_print sp;
    ext.base = sp.print;
    ext.item_separator = ",";
    ext.key_separator = ":";
    qk_obj_dict_store(d, str("k"), qk_const_none);
    // Storing key 1 again replaces the tuple with True, so the dictionary holds two entries.
    qk_obj_dict_store(d, I(1), qk_const_true);
    qk_obj_print_helper(&ext.base, d, PRINT_JSON);
    // A plain dict prints in slot order, so either order is accepted; the OrderedDict must keep
    // its insertion order.
    EXPECT_TRUE(sp.out == "{\"1\":true,\"k\":null}" || sp.out == "{\"k\":null,\"1\":true}") << sp.out;
    sp.out.clear();
    qk_obj_print_helper(&ext.base, od, PRINT_JSON);
    EXPECT_EQ(sp.out, "{\"b\":2,\"a\":\"x\"}");
}

TEST_F(Dict, Views) {
    qk_obj_t od = make(&qk_type_ordereddict, {str("x"), I(1), str("y"), I(2)}, 2);
    qk_obj_t items = call_method(od, QK_QSTR_items);
    qk_obj_t keys = call_method(od, QK_QSTR_keys);
    qk_obj_t values = call_method(od, QK_QSTR_values);
    EXPECT_EQ(repr(items), "dict_items([('x', 1), ('y', 2)])");
    EXPECT_EQ(repr(keys), "dict_keys(['x', 'y'])");
    EXPECT_EQ(repr(values), "dict_values([1, 2])");
    EXPECT_EQ(qk_obj_len(values), I(2));
    EXPECT_EQ(binop(QK_BINARY_OP_CONTAINS, keys, str("y")), qk_const_true);
    EXPECT_EQ(binop(QK_BINARY_OP_CONTAINS, keys, str("q")), qk_const_false);
    // The values view has no containment of its own, so its slot returns QK_OBJ_NULL.
    EXPECT_EQ(binop(QK_BINARY_OP_CONTAINS, values, I(1)), QK_OBJ_NULL);
    // A values view hashes by identity, as the object's word in a small int, while a keys view is
    // unhashable.
    EXPECT_EQ(qk_obj_hash(values), QK_OBJ_NEW_SMALL_INT(QK_OBJ_WORD(values)));
    EXPECT_EQ(raised([&] { qk_obj_hash(keys); }), "TypeError: unsupported type for __hash__: 'dict_view'");
    // A view sees later changes.
    qk_obj_dict_store(od, str("z"), I(3));
    EXPECT_EQ(repr(keys), "dict_keys(['x', 'y', 'z'])");
}

TEST_F(Dict, CopyKeepsLayoutAndOrder) {
    qk_obj_t d = qk_obj_new_dict(0);
    // Twelve keys 0, 13, ..., 143 make the table grow, and deleting 13 leaves a gap. Equal key
    // order and equal alloc then show that the copy kept the same layout.
    for (int i = 0; i < 12; i++) {
        qk_obj_dict_store(d, I(i * 13), I(i));
    }
    qk_obj_subscr(d, I(13), QK_OBJ_NULL);
    qk_obj_t c = call_method(d, QK_QSTR_copy);
    EXPECT_EQ(keys(c), keys(d));
    EXPECT_EQ(qk_obj_dict_get_map(c)->alloc, qk_obj_dict_get_map(d)->alloc);
    // The keys are ints, so the copy's map must not claim that all keys are qstrs.
    EXPECT_FALSE(qk_obj_dict_get_map(c)->all_keys_are_qstrs);
    qk_obj_dict_store(c, I(999), I(0));
    EXPECT_EQ(qk_obj_dict_get(d, I(999)), QK_OBJ_NULL) << "the copy has its own table";

    // Copying a read-only dictionary gives a mutable one.
    qk_obj_t locals = QK_OBJ_FROM_PTR(QK_OBJ_TYPE_GET_SLOT(&qk_type_dict, locals_dict));
    qk_obj_t lc = qk_obj_dict_copy(locals);
    EXPECT_FALSE(qk_obj_dict_get_map(lc)->is_fixed);
    qk_obj_dict_store(lc, str("extra"), I(1));
    EXPECT_EQ(qk_obj_dict_len(lc), qk_obj_dict_len(locals) + 1);
}

TEST_F(Dict, OrOperators) {
    qk_obj_t a = make(&qk_type_dict, {str("a"), I(1)}, 1);
    qk_obj_t b = make(&qk_type_dict, {str("a"), I(2), str("b"), I(3)}, 2);
    // | builds a new dictionary, with the right operand winning for a shared key, and leaves a
    // unchanged.
    qk_obj_t u = binop(QK_BINARY_OP_OR, a, b);
    EXPECT_NE(u, a);
    EXPECT_EQ(qk_obj_dict_len(a), 1u);
    EXPECT_EQ(load(u, str("a")), I(2));
    EXPECT_EQ(qk_obj_dict_len(u), 2u);
    qk_obj_t pairs = qk_obj_new_list(0, nullptr);
    qk_obj_list_append(pairs, tuple({str("c"), I(4)}));
    // |= changes a in place, accepts a list of pairs and returns a itself.
    EXPECT_EQ(binop(QK_BINARY_OP_INPLACE_OR, a, pairs), a);
    EXPECT_EQ(load(a, str("c")), I(4));
}

TEST_F(Dict, MoveToEnd) {
    qk_obj_t od = make(&qk_type_ordereddict, {str("a"), I(1), str("b"), I(2), str("c"), I(3)}, 3);
    call_method(od, QK_QSTR_move_to_end, {str("a")});
    EXPECT_EQ(repr(od), "OrderedDict({'b': 2, 'c': 3, 'a': 1})");
    // last=False moves the key to the front instead of the end.
    call_method(od, QK_QSTR_move_to_end, {str("c"), qk_const_false});
    EXPECT_EQ(repr(od), "OrderedDict({'c': 3, 'b': 2, 'a': 1})");
    // Here the last two arguments are the keyword last and its value.
    call_method(od, QK_QSTR_move_to_end, {str("a"), str("last"), qk_const_false}, 1);
    EXPECT_EQ(repr(od), "OrderedDict({'a': 1, 'c': 3, 'b': 2})");
    // A missing key raises KeyError and leaves the order and contents as they were.
    EXPECT_EQ(raised([&] { call_method(od, QK_QSTR_move_to_end, {str("q")}); }), "KeyError: q");
    EXPECT_EQ(qk_obj_dict_len(od), 3u);
    EXPECT_EQ(load(od, str("b")), I(2));
}

TEST_F(Dict, Fromkeys) {
    // fromkeys is stored in OrderedDict's method table as a classmethod. The code unwraps the
    // function and passes the class itself as the first argument.
    qk_obj_t fromkeys =
        qk_obj_dict_get(QK_OBJ_FROM_PTR(QK_OBJ_TYPE_GET_SLOT(&qk_type_ordereddict, locals_dict)), str("fromkeys"));
    ASSERT_EQ(qk_obj_get_type(fromkeys), &qk_type_classmethod);
    qk_obj_t fun = ((qk_rom_obj_static_class_method_t *)QK_OBJ_TO_PTR(fromkeys))->fun;
    qk_obj_t args[] = {QK_OBJ_FROM_PTR((void *)&qk_type_ordereddict), tuple({str("z"), str("y")}), I(0)};
    qk_obj_t od = QK_OBJ_TYPE_GET_SLOT(qk_obj_get_type(fun), call)(fun, 3, 0, args);
    EXPECT_EQ(repr(od), "OrderedDict({'z': 0, 'y': 0})");
    args[0] = QK_OBJ_FROM_PTR((void *)&qk_type_dict);
    // With only two arguments no value is given, so each key maps to None; passing the dict class
    // makes a plain dict.
    qk_obj_t d = QK_OBJ_TYPE_GET_SLOT(qk_obj_get_type(fun), call)(fun, 2, 0, args);
    EXPECT_EQ(qk_obj_get_type(d), &qk_type_dict);
    EXPECT_EQ(load(d, str("y")), qk_const_none);
    EXPECT_EQ(qk_obj_dict_get_map(d)->alloc, 2u) << "pre-sized to the iterable's length";
}

TEST_F(Dict, ClearAndTypeChecks) {
    qk_obj_t d = make(&qk_type_dict, {str("a"), I(1)}, 1);
    // A cleared dictionary is empty and false but still accepts stores.
    call_method(d, QK_QSTR_clear);
    EXPECT_EQ(qk_obj_dict_len(d), 0u);
    EXPECT_FALSE(qk_obj_is_true(d));
    qk_obj_dict_store(d, str("b"), I(2));
    EXPECT_EQ(load(d, str("b")), I(2));
    EXPECT_TRUE(qk_obj_is_dict_or_ordereddict(d));
    EXPECT_TRUE(qk_obj_is_dict_or_ordereddict(make(&qk_type_ordereddict)));
    EXPECT_FALSE(qk_obj_is_dict_or_ordereddict(tuple({})));
    EXPECT_FALSE(qk_obj_is_dict_or_ordereddict(I(1)));
    EXPECT_EQ(raised([&] { qk_obj_hash(d); }), "TypeError: unsupported type for __hash__: 'dict'");
    // The dunder methods reach the same operations as subscription and containment, with the same
    // KeyError for a missing key.
    EXPECT_EQ(raised([&] { call_method(d, QK_QSTR___getitem__, {str("q")}); }), "KeyError: q");
    call_method(d, QK_QSTR___setitem__, {str("q"), I(5)});
    EXPECT_EQ(call_method(d, QK_QSTR___contains__, {str("q")}), qk_const_true);
    call_method(d, QK_QSTR___delitem__, {str("q")});
    EXPECT_EQ(call_method(d, QK_QSTR___contains__, {str("q")}), qk_const_false);
}

TEST_F(Dict, IterationFollowsSlotsOrInsertion) {
    qk_obj_t od = make(&qk_type_ordereddict);
    qk_obj_t d = qk_obj_new_dict(0);
    const int ks[] = {40, 3, 17, 8};
    for (int k : ks) {
        qk_obj_dict_store(od, I(k), I(0));
        qk_obj_dict_store(d, I(k), I(0));
    }
    // The OrderedDict yields its keys in insertion order: 40, 3, 17, 8.
    EXPECT_EQ(keys(od), (std::vector<qk_obj_t>{I(40), I(3), I(17), I(8)}));
    // Hashed: slot order; small ints hash to themselves, the table has 4 slots.
    std::vector<qk_obj_t> slot_order;
    // The expected order is rebuilt by scanning the filled slots rather than assumed, so the check
    // does not depend on how colliding keys are placed.
    qk_map_t *m = qk_obj_dict_get_map(d);
    for (size_t i = 0; i < m->alloc; i++) {
        if (qk_map_slot_is_filled(m, i)) {
            slot_order.push_back(m->table[i].key);
        }
    }
    EXPECT_EQ(keys(d), slot_order);
    EXPECT_EQ(slot_order.size(), 4u);
}

} // namespace
