// Rebuilding hashed maps and sets too large for the processor's caches, where keys move in batches:
// every key of every kind ends where its probe chain reaches it, each key is hashed exactly once per
// rebuild, the all-interned flag follows the keys, and an error from a key's hash leaves the table
// as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "py/map.h"
#include "py/objstr.h"
#include "py/qkstate.h"
#include "tests/unit/obj/obj_test_util.h"

using namespace heap_test;
using namespace obj_test;

namespace {

// A key type whose hash is its id spread over the word (or, from a chosen call on, missing), and
// whose equality compares ids; both count their calls.
struct counted_log {
    int hash_calls = 0;
    int eq_calls = 0;
    int fail_at = -1; // the hash call that finds no hash (-1: none)
};
counted_log counted;

struct counted_obj_t {
    qk_obj_base_t base;
    int id;
};

qk_obj_t counted_unary_op(qk_unary_op_t op, qk_obj_t o) {
    if (op != QK_UNARY_OP_HASH) {
        return QK_OBJ_NULL;
    }
    if (counted.hash_calls++ == counted.fail_at) {
        return QK_OBJ_NULL; // qk_obj_hash raises TypeError
    }
    int id = ((counted_obj_t *)QK_OBJ_TO_PTR(o))->id;
    return QK_OBJ_NEW_SMALL_INT((qk_int_t)(((uint32_t)id * 40503u) & 0x3fffffff));
}

qk_obj_t counted_binary_op(qk_binary_op_t op, qk_obj_t lhs, qk_obj_t rhs) {
    if (op != QK_BINARY_OP_EQUAL) {
        return QK_OBJ_NULL;
    }
    counted.eq_calls++;
    if (!qk_obj_is_obj(rhs) || qk_obj_get_type(rhs) != qk_obj_get_type(lhs)) {
        return qk_const_false;
    }
    return qk_obj_new_bool(((counted_obj_t *)QK_OBJ_TO_PTR(lhs))->id == ((counted_obj_t *)QK_OBJ_TO_PTR(rhs))->id);
}

QK_DEFINE_CONST_OBJ_TYPE(counted_key_type, QK_QSTR_Event, 0,
    unary_op, counted_unary_op,
    binary_op, counted_binary_op);

// A hashed map or a set behind one interface, so that every case runs on both.
struct table_under_test {
    bool is_map;
    qk_map_t map;
    qk_set_t set;

    explicit table_under_test(bool m) : is_map(m) {
        qk_map_init(&map, 0);
        qk_set_init(&set, 0);
    }
    ~table_under_test() {
        qk_map_deinit(&map);
        qk_set_clear(&set);
    }
    void add(qk_obj_t key, qk_obj_t value) {
        if (is_map) {
            qk_map_lookup(&map, key, QK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
        } else {
            qk_set_lookup(&set, key, QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    }
    // The value of key (for a set: the stored key), or null.
    qk_obj_t get(qk_obj_t key) {
        if (is_map) {
            qk_map_elem_t *e = qk_map_lookup(&map, key, QK_MAP_LOOKUP);
            return e == nullptr ? QK_OBJ_NULL : e->value;
        }
        return qk_set_lookup(&set, key, QK_MAP_LOOKUP);
    }
    bool remove(qk_obj_t key) {
        if (is_map) {
            return qk_map_lookup(&map, key, QK_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr;
        }
        return qk_set_lookup(&set, key, QK_MAP_LOOKUP_REMOVE_IF_FOUND) != QK_OBJ_NULL;
    }
    size_t alloc() const { return is_map ? map.alloc : set.alloc; }
    size_t used() const { return is_map ? (size_t)map.used : set.used; }
    const void *table() const { return is_map ? (const void *)map.table : (const void *)set.table; }
    qk_obj_t slot(size_t pos) const { return is_map ? map.table[pos].key : set.table[pos]; }
    qk_obj_t expected(qk_obj_t key, qk_obj_t value) const { return is_map ? value : key; }
};

class MapRebuild : public HeapTest<32 * 1024 * 1024> {
  protected:
    void SetUp() override {
        HeapTest::SetUp();
        counted = counted_log();
        // The keys live in host vectors, which the collector cannot see.
        QK_STATE_MEM(gc_auto_collect_enabled) = 0;
    }
    static qk_obj_t I(qk_int_t v) { return QK_OBJ_NEW_SMALL_INT(v); }
    static qk_obj_t counted_key(int id) {
        counted_obj_t *o = qk_obj_malloc(counted_obj_t, &counted_key_type);
        o->id = id;
        return QK_OBJ_FROM_PTR(o);
    }
    static qk_obj_t heap_str(const std::string &text) { return qk_obj_new_str(text.data(), text.size()); }
    // Key number i, of one of six kinds in turn.
    static qk_obj_t mixed_key(int i) {
        switch (i % 6) {
            case 0:
                return I(i * 7);
            case 1:
                return heap_str("key" + std::to_string(i));
            case 2:
                return QK_OBJ_NEW_QSTR(qstr_from_str(("name" + std::to_string(i)).c_str()));
            case 3:
                return tuple({I(i % 100), I(i / 100)});
            case 4:
                return qk_obj_new_float((qk_float_t)i + 0.25f);
            default:
                return counted_key(i);
        }
    }
};

// Every live key lies in an unbroken run of used (live or deleted) slots from the slot where its
// probe starts; live keys are as many as `used` says, and none appears twice.
void expect_chains_unbroken(const table_under_test &t) {
    size_t live = 0;
    for (size_t pos = 0; pos < t.alloc(); pos++) {
        qk_obj_t key = t.slot(pos);
        if (key == QK_OBJ_NULL || key == QK_OBJ_SENTINEL) {
            continue;
        }
        live++;
        for (size_t p = qk_map_start(qk_map_hash(key), t.alloc()); p != pos; p = p + 1 == t.alloc() ? 0 : p + 1) {
            ASSERT_NE(t.slot(p), QK_OBJ_NULL) << "slot " << pos << " cut off from its probe start";
            ASSERT_FALSE(t.slot(p) == key) << "key at slots " << p << " and " << pos;
        }
    }
    EXPECT_EQ(live, t.used());
}

TEST_F(MapRebuild, EveryKeyOfEveryKindIsFoundAfterLargeRebuilds) {
    struct {
        int n;           // keys added first
        int remove_each; // then every remove_each-th of them removed (0: none)
        int more;        // then this many further keys added
    } cases[] = {
        {2500, 0, 0},    // the first rebuild past the cache-sized tables
        {2900, 0, 37},   // a count that leaves a part batch at the end
        {3000, 3, 0},    // deleted markers in the table when it grows
        {6000, 2, 4000}, // markers reused and swept by the rebuilds that follow
        {20000, 5, 1},   // the first rebuild in batches
        {40000, 4, 3},   // and the next, with markers and a part batch
    };
    for (bool is_map : {true, false}) {
        for (auto &c : cases) {
            SCOPED_TRACE((is_map ? "map, " : "set, ") + std::to_string(c.n) + " keys");
            table_under_test t(is_map);
            std::vector<qk_obj_t> keys;
            std::vector<bool> present;
            for (int i = 0; i < c.n + c.more; i++) {
                keys.push_back(mixed_key(i));
                present.push_back(true);
            }
            for (int i = 0; i < c.n; i++) {
                t.add(keys[i], I(i));
            }
            for (int i = 0; c.remove_each != 0 && i < c.n; i += c.remove_each) {
                EXPECT_TRUE(t.remove(keys[i])) << i;
                present[i] = false;
            }
            for (int i = c.n; i < c.n + c.more; i++) {
                t.add(keys[i], I(i));
            }
            ASSERT_GE(t.alloc(), (size_t)QUOKKA_MAP_LARGE_TABLE);
            size_t expect_used = 0;
            for (size_t i = 0; i < keys.size(); i++) {
                expect_used += present[i];
                EXPECT_EQ(t.get(keys[i]), present[i] ? t.expected(keys[i], I(i)) : QK_OBJ_NULL) << i;
            }
            EXPECT_EQ(t.used(), expect_used);
            // Equal keys made afresh find the stored ones.
            EXPECT_EQ(t.get(heap_str("key1")), present[1] ? t.expected(keys[1], I(1)) : QK_OBJ_NULL);
            EXPECT_EQ(t.get(tuple({I(3), I(0)})), present[3] ? t.expected(keys[3], I(3)) : QK_OBJ_NULL);
            EXPECT_EQ(t.get(I(-7)), QK_OBJ_NULL);
            EXPECT_EQ(t.get(heap_str("key-absent")), QK_OBJ_NULL);
            expect_chains_unbroken(t);
        }
    }
}

TEST_F(MapRebuild, EachKeyIsHashedOnceWhenMoved) {
    for (bool is_map : {true, false}) {
        SCOPED_TRACE(is_map ? "map" : "set");
        table_under_test t(is_map);
        int rebuilds = 0;
        for (int i = 0; i < 40000; i++) {
            size_t alloc = t.alloc();
            size_t used = t.used();
            counted.hash_calls = 0;
            counted.eq_calls = 0;
            t.add(counted_key(i), I(i));
            if (t.alloc() != alloc && alloc >= QUOKKA_MAP_LARGE_TABLE / 2) {
                rebuilds++;
                // The new key once, every key already there once.
                EXPECT_EQ(counted.hash_calls, (int)used + 1) << i;
            }
        }
        EXPECT_GE(rebuilds, 5);
        EXPECT_GE(t.alloc(), (size_t)QUOKKA_MAP_REHASH_BATCH_FROM);
        expect_chains_unbroken(t);
    }
}

TEST_F(MapRebuild, AllInternedFlagFollowsTheKeysThroughRebuilds) {
    qk_map_t map;
    qk_map_init(&map, 0);
    // One integer key among thousands of names: lookups of it must not take the names-only shortcut.
    qk_map_lookup(&map, I(5), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(-1);
    std::vector<qk_obj_t> names;
    for (int i = 0; i < 20000; i++) {
        names.push_back(QK_OBJ_NEW_QSTR(qstr_from_str(("attr" + std::to_string(i)).c_str())));
        qk_map_lookup(&map, names.back(), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(i);
    }
    ASSERT_GE(map.alloc, (size_t)QUOKKA_MAP_REHASH_BATCH_FROM);
    EXPECT_EQ(map.all_keys_are_qstrs, 0u);
    ASSERT_NE(qk_map_lookup(&map, I(5), QK_MAP_LOOKUP), nullptr);
    EXPECT_EQ(qk_map_lookup(&map, I(5), QK_MAP_LOOKUP)->value, I(-1));
    // Without it, the next rebuild finds only names again.
    ASSERT_NE(qk_map_lookup(&map, I(5), QK_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
    size_t alloc = map.alloc;
    for (int i = 20000; map.alloc == alloc; i++) {
        names.push_back(QK_OBJ_NEW_QSTR(qstr_from_str(("attr" + std::to_string(i)).c_str())));
        qk_map_lookup(&map, names.back(), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(i);
    }
    EXPECT_EQ(map.all_keys_are_qstrs, 1u);
    for (size_t i = 0; i < names.size(); i++) {
        ASSERT_NE(qk_map_lookup(&map, names[i], QK_MAP_LOOKUP), nullptr) << i;
        EXPECT_EQ(qk_map_lookup(&map, names[i], QK_MAP_LOOKUP)->value, I(i));
    }
    EXPECT_EQ(qk_map_lookup(&map, heap_str("attr4321"), QK_MAP_LOOKUP)->value, I(4321));
    qk_map_deinit(&map);
}

TEST_F(MapRebuild, AHashErrorMidwayLeavesTheTableAsItWas) {
    for (bool is_map : {true, false}) {
        for (int fail_after : {0, 1, 17, 15000}) {
            SCOPED_TRACE(std::string(is_map ? "map" : "set") + ", failing hash " + std::to_string(fail_after));
            table_under_test t(is_map);
            std::vector<qk_obj_t> keys;
            // Fill a large table up to its load limit, so that the next new key rebuilds it at a size
            // that moves keys in batches (at least twice the size).
            for (int i = 0;; i++) {
                keys.push_back(counted_key(i));
                t.add(keys.back(), I(i));
                if (t.alloc() * 2 >= QUOKKA_MAP_REHASH_BATCH_FROM && t.used() * 2 + 2 > t.alloc()) {
                    break;
                }
            }
            size_t alloc = t.alloc();
            size_t used = t.used();
            const void *table = t.table();
            qk_obj_t extra = counted_key(-1);
            counted.hash_calls = 0;
            counted.fail_at = fail_after + 1; // call 0 hashes the new key itself
            std::string r = raised([&] { t.add(extra, I(-1)); });
            EXPECT_EQ(r.rfind("TypeError", 0), 0u) << r;
            EXPECT_EQ(t.alloc(), alloc);
            EXPECT_EQ(t.used(), used);
            EXPECT_EQ(t.table(), table);
            counted.fail_at = -1;
            EXPECT_EQ(t.get(extra), QK_OBJ_NULL);
            for (size_t k = 0; k < keys.size(); k++) {
                EXPECT_EQ(t.get(keys[k]), t.expected(keys[k], I((qk_int_t)k))) << k;
            }
            // The same insertion succeeds once the hash does.
            t.add(extra, I(-1));
            EXPECT_GT(t.alloc(), alloc);
            EXPECT_EQ(t.get(extra), t.expected(extra, I(-1)));
            expect_chains_unbroken(t);
        }
    }
}

} // namespace
