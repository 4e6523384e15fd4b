// Maps and sets: growth sizes, probing, deleted-slot reuse, ordered tables, the all-qstr shortcut,
// read-only tables and the lookup cache.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "py/map.h"
#include "py/objstr.h"
#include "py/qkstate.h"
#include "tests/unit/obj/obj_test_util.h"

using namespace heap_test;
using namespace obj_test;

namespace {

QK_DEFINE_CONST_OBJ_TYPE(probe_key_type, QK_QSTR_Event, 0,
    unary_op, probe_unary_op,
    binary_op, probe_binary_op);

class Map : public HeapTest<64 * 1024> {
  protected:
    qk_map_t map;
    void SetUp() override {
        HeapTest::SetUp();
        probe = probe_log();
    }
    qk_obj_t I(qk_int_t v) { return QK_OBJ_NEW_SMALL_INT(v); }
    qk_map_elem_t *add(qk_obj_t key, qk_obj_t value) {
        qk_map_elem_t *e = qk_map_lookup(&map, key, QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        e->value = value;
        return e;
    }
    qk_obj_t get(qk_obj_t key) {
        qk_map_elem_t *e = qk_map_lookup(&map, key, QK_MAP_LOOKUP);
        return e == nullptr ? QK_OBJ_NULL : e->value;
    }
    qk_obj_t remove(qk_obj_t key) {
        qk_map_elem_t *e = qk_map_lookup(&map, key, QK_MAP_LOOKUP_REMOVE_IF_FOUND);
        return e == nullptr ? QK_OBJ_NULL : e->value;
    }
    qk_obj_t probe_key(int id) {
        probe_obj_t *o = qk_obj_malloc(probe_obj_t, &probe_key_type);
        o->id = id;
        return QK_OBJ_FROM_PTR(o);
    }
};

TEST(MapSizes, GrowthTable) {
    struct {
        size_t request, size;
    } cases[] = {
        {0, 0},           {1, 2},   {2, 2},    {3, 4},         {7, 8},         {11, 12},
        {13, 17},         {18, 23}, {98, 127}, {36608, 54907}, {54907, 54907}, {54908, (54908 + 27454) | 1},
        {100000, 150001},
    };
    for (auto &c : cases) {
        EXPECT_EQ(qk_map_next_size(c.request), c.size) << c.request;
    }
}

TEST_F(Map, HashedMapGrowsAtTheLoadLimit) {
    // A table of `initial` slots holds `fits` keys (a small table all of them, a larger one at
    // most three quarters, one of 4096 slots or more at most half); the next key grows it to
    // `grown`, a later size of the growth table (at least twice as large for the largest).
    struct {
        size_t initial, fits, grown;
    } cases[] = {{0, 0, 2},    {2, 2, 4},      {4, 4, 6},          {8, 8, 12},          {12, 9, 17},
                 {17, 12, 23}, {127, 95, 167}, {3229, 2421, 7243}, {4831, 2415, 10861}, {16273, 8136, 36607}};
    for (auto &c : cases) {
        qk_map_init(&map, c.initial);
        for (size_t i = 0; i < c.fits; i++) {
            add(I(i), I(i * 10));
            EXPECT_EQ(map.alloc, c.initial) << "no growth within the limit";
        }
        add(I(1 << 20), I(1)); // a key not among the others
        EXPECT_EQ(map.alloc, c.grown) << "from " << c.initial;
        EXPECT_EQ(map.used, c.fits + 1);
        size_t empty = 0;
        for (size_t i = 0; i < map.alloc; i++) {
            empty += map.table[i].key == QK_OBJ_NULL;
        }
        EXPECT_GT(empty, 0u) << "a grown map is never full";
        if (map.alloc > 8) {
            EXPECT_LE(map.used * 4, map.alloc * 3) << "a grown large map is within the limit";
        }
        if (map.alloc >= 4096) {
            EXPECT_LE(map.used * 2, map.alloc) << "tables too big for the caches are at most half full";
        }
        for (size_t i = 0; i < c.fits; i++) {
            EXPECT_EQ(get(I(i)), I(i * 10));
        }
        EXPECT_EQ(get(I(1 << 20)), I(1));
        qk_map_deinit(&map);
    }
}

TEST(MapSizes, RebuildSize) {
    struct {
        size_t alloc, live, size;
    } cases[] = {
        {0, 1, 2},
        {2, 3, 4},
        {8, 9, 12},
        {12, 10, 17},
        {12, 6, 12},        // at most half live: swept at the same size
        {10, 40, 59},       // a bulk request skips sizes until it fits
        {3229, 2000, 4831}, // the first large size: at most half full
        // Large tables sweep at the same size when at most a quarter is live, else at least double.
        {10861, 2715, 10861},
        {4831, 2417, 10861},
        {54907, 13726, 54907},
        {54907, 13727, 123547},
        {54907, 41181, 123547},
    };
    for (auto &c : cases) {
        EXPECT_EQ(qk_map_rebuild_size(c.alloc, c.live), c.size) << c.alloc << " " << c.live;
    }
}

TEST_F(Map, DeletedSlotsAndTheirReuse) {
    // Small integers hash to themselves: in 8 slots, 1, 9 and 17 all start at slot 1.
    qk_map_init(&map, 8);
    add(I(1), I(100));
    add(I(9), I(900));
    ASSERT_EQ(map.table[1].key, I(1));
    ASSERT_EQ(map.table[2].key, I(9));

    // Slot 1's successor is in use: it becomes a deleted marker, and 9 is still reachable.
    EXPECT_EQ(remove(I(1)), I(100));
    EXPECT_EQ(map.table[1].key, QK_OBJ_SENTINEL);
    EXPECT_EQ(map.used, 1u);
    EXPECT_EQ(get(I(9)), I(900));
    EXPECT_EQ(get(I(1)), QK_OBJ_NULL);

    // A later insertion on the same chain reuses the deleted slot.
    add(I(17), I(1700));
    EXPECT_EQ(map.table[1].key, I(17));
    EXPECT_EQ(map.used, 2u);

    // Slot 2's successor is empty: removing 9 leaves slot 2 empty.
    EXPECT_EQ(remove(I(9)), I(900));
    EXPECT_EQ(map.table[2].key, QK_OBJ_NULL);
    EXPECT_EQ(remove(I(9)), QK_OBJ_NULL);
    EXPECT_EQ(get(I(17)), I(1700));
}

TEST_F(Map, ADeletedSlotIsReusedBeforeTheTableGrows) {
    qk_map_init(&map, 12);
    for (int i = 0; i < 9; i++) {
        add(I(i), I(i)); // nine of twelve slots: at the limit
    }
    remove(I(2)); // slot 3 is in use: slot 2 becomes a deleted marker
    ASSERT_EQ(map.table[2].key, QK_OBJ_SENTINEL);
    add(I(14), I(14)); // starts at 2: takes the deleted slot, no new slot is filled
    EXPECT_EQ(map.alloc, 12u);
    EXPECT_EQ(map.table[2].key, I(14));
    add(I(11), I(11)); // a tenth filled slot would pass the limit
    EXPECT_EQ(map.alloc, 17u);
    for (int k : {0, 1, 3, 4, 5, 6, 7, 8, 14, 11}) {
        EXPECT_EQ(get(I(k)), I(k)) << k;
    }
}

TEST_F(Map, DeletedSlotsAreSweptAtTheSameSize) {
    qk_map_init(&map, 12);
    for (int i = 0; i < 9; i++) {
        add(I(i), I(i));
    }
    for (int i = 0; i < 5; i++) {
        remove(I(i)); // each has a successor in use: five deleted markers
    }
    for (int i = 0; i < 5; i++) {
        ASSERT_EQ(map.table[i].key, QK_OBJ_SENTINEL) << i;
    }
    add(I(11), I(11)); // 4 live + 5 deleted + 1 passes the limit; 5 live fit in half the table
    EXPECT_EQ(map.alloc, 12u);
    EXPECT_EQ(map.used, 5u);
    for (size_t i = 0; i < map.alloc; i++) {
        EXPECT_NE(map.table[i].key, QK_OBJ_SENTINEL) << i;
    }
    for (int k : {5, 6, 7, 8, 11}) {
        EXPECT_EQ(get(I(k)), I(k)) << k;
    }
    EXPECT_EQ(get(I(0)), QK_OBJ_NULL);
}

TEST_F(Map, EmptyingASlotEmptiesTheDeletedSlotsBeforeIt) {
    // A backtracking search adds keys on one chain and removes them again newest first. Each removal
    // but the last leaves a deleted marker (its successor is in use); the last one empties its slot,
    // and with it every deleted marker before it, so no run of markers is left for misses to walk.
    qk_map_init(&map, 17);
    qk_set_t set;
    qk_set_init(&set, 17);
    const int keys[] = {3, 20, 37, 4, 5}; // 3, 20 and 37 start at slot 3; 4 and 5 follow them
    for (int k : keys) {
        add(I(k), I(k));
        qk_set_lookup(&set, I(k), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    ASSERT_EQ(map.table[7].key, I(5));
    // Removing from the front leaves markers: 20 and 37 stay reachable through them.
    remove(I(3));
    qk_set_lookup(&set, I(3), QK_MAP_LOOKUP_REMOVE_IF_FOUND);
    remove(I(20));
    qk_set_lookup(&set, I(20), QK_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(map.table[3].key, QK_OBJ_SENTINEL);
    EXPECT_EQ(set.table[4], QK_OBJ_SENTINEL);
    EXPECT_EQ(get(I(37)), I(37));
    EXPECT_EQ(qk_set_lookup(&set, I(5), QK_MAP_LOOKUP), I(5));
    // Then the rest newest first: the last removal, at the end of the run, empties slots 3 to 7.
    for (int k : {5, 4, 37}) {
        EXPECT_EQ(remove(I(k)), I(k)) << k;
        EXPECT_EQ(qk_set_lookup(&set, I(k), QK_MAP_LOOKUP_REMOVE_IF_FOUND), I(k)) << k;
    }
    for (size_t i = 0; i < map.alloc; i++) {
        EXPECT_EQ(map.table[i].key, QK_OBJ_NULL) << i;
        EXPECT_EQ(set.table[i], QK_OBJ_NULL) << i;
    }
    EXPECT_EQ(map.used, 0u);
    EXPECT_EQ(set.used, 0u);
    // The count of deleted slots, kept past the last slot, went back to zero too.
    EXPECT_EQ(map.table[map.alloc].key, I(0));
    EXPECT_EQ(set.table[set.alloc], I(0));
}

// Probes an unsuccessful lookup starting at each slot makes before it meets an empty slot:
// their mean and their maximum over the whole table.
struct miss_probes {
    double mean;
    size_t max;
};
template <typename F>
miss_probes count_miss_probes(size_t alloc, F is_empty) {
    miss_probes r = {0, 0};
    for (size_t start = 0; start < alloc; start++) {
        size_t n = 1;
        for (size_t pos = start; !is_empty(pos) && n <= alloc; pos = (pos + 1) % alloc) {
            n++;
        }
        r.mean += (double)n / alloc;
        r.max = n > r.max ? n : r.max;
    }
    return r;
}

TEST(MapStart, SmallTablesKeepTheHashLargeOnesSpreadIt) {
    EXPECT_EQ(qk_map_start(13, 12), 1u);
    EXPECT_EQ(qk_map_start(13, 73), 13u);
    // A dense run of 300 integers in a table of 521: start positions scatter over the table
    // instead of one run of 300 slots.
    std::set<size_t> starts;
    size_t in_first_300 = 0;
    for (size_t v = 0; v < 300; v++) {
        size_t s = qk_map_start(v, 521);
        ASSERT_LT(s, 521u);
        starts.insert(s);
        in_first_300 += s < 300;
    }
    EXPECT_GT(starts.size(), 250u);
    EXPECT_LT(in_first_300, 250u);
}

TEST(MapStart, SmallTablesTakeTheSignedHashModuloTheSize) {
    // Every size below the spreading threshold, against the plain signed remainder, for hashes
    // near zero, near the ends of the small-integer range and across the whole word.
    std::vector<int32_t> hashes;
    for (int32_t v = -300; v <= 300; v++) {
        hashes.push_back(v);
    }
    const int32_t top = 0x3FFFFFFF; // the largest small integer, which hashes to itself
    for (int32_t d = 0; d < 200; d++) {
        hashes.push_back(top - d);
        hashes.push_back(-top - 1 + d);
    }
    uint32_t x = 12345;
    for (int i = 0; i < 2000; i++) {
        x = x * 1103515245u + 12345u;
        hashes.push_back((int32_t)x);
    }
    for (size_t n = 1; n < QUOKKA_MAP_SPREAD_FROM; n++) {
        for (int32_t h : hashes) {
            int64_t expect = (int64_t)h % (int64_t)n;
            if (expect < 0) {
                expect += (int64_t)n;
            }
            ASSERT_EQ(qk_map_start((size_t)(uint32_t)h, n), (size_t)expect) << "hash " << h << " size " << n;
        }
    }
    // So the integers -k..k fill a table of more than 2k slots without a collision, negative ones
    // counting down from the last slot.
    EXPECT_EQ(qk_map_start((size_t)-1, 17), 16u);
    EXPECT_EQ(qk_map_start((size_t)-5, 23), 18u);
    std::set<size_t> starts;
    for (int v = -8; v <= 8; v++) {
        starts.insert(qk_map_start((size_t)v, 17));
    }
    EXPECT_EQ(starts.size(), 17u);
}

TEST_F(Map, SignedIntegerSetsNeedOneProbe) {
    // Sets of small integers around zero, churned as a backtracking search does: each key sits at
    // its own start slot, so a membership test reads one slot.
    qk_set_t set;
    qk_set_init(&set, 0);
    for (int v = -5; v <= 5; v++) {
        qk_set_lookup(&set, I(v), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    ASSERT_LT(set.alloc, (size_t)QUOKKA_MAP_SPREAD_FROM);
    for (int v = -5; v <= 5; v++) {
        EXPECT_EQ(set.table[qk_map_start((size_t)v, set.alloc)], I(v)) << v;
    }
    for (int round = 0; round < 3; round++) {
        for (int v = -5; v <= 5; v += 2) {
            EXPECT_EQ(qk_set_lookup(&set, I(v), QK_MAP_LOOKUP_REMOVE_IF_FOUND), I(v));
        }
        for (int v = -5; v <= 5; v++) {
            bool present = (v + 5) % 2 == 1;
            EXPECT_EQ(qk_set_lookup(&set, I(v), QK_MAP_LOOKUP) == I(v), present) << v;
            EXPECT_EQ(set.table[qk_map_start((size_t)v, set.alloc)] == I(v), present) << v;
        }
        for (int v = -5; v <= 5; v += 2) {
            qk_set_lookup(&set, I(v), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    }
    for (size_t i = 0; i < set.alloc; i++) {
        EXPECT_NE(set.table[i], QK_OBJ_SENTINEL) << i;
    }
    // A key equal to an integer but of another type is still found by the integer.
    EXPECT_EQ(qk_set_lookup(&set, qk_obj_new_float(9.0f), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND), qk_obj_new_float(9.0f));
    EXPECT_EQ(qk_set_lookup(&set, I(9), QK_MAP_LOOKUP), qk_obj_new_float(9.0f));
    EXPECT_EQ(qk_set_lookup(&set, I(10), QK_MAP_LOOKUP), QK_OBJ_NULL);
    qk_set_clear(&set);
}

TEST(MapStart, LargeTablesPlaceRunsOfIntegersInOrderWithGaps) {
    // Tables too big for the caches: consecutive keys start QUOKKA_MAP_LARGE_STRIDE slots apart and
    // in order (inserting them walks the table forwards), unlike the smaller spread tables.
    for (size_t alloc : {4831u, 54907u, 123541u}) {
        for (size_t v = 1000; v < 1100; v++) {
            EXPECT_EQ(qk_map_start(v + 1, alloc), (qk_map_start(v, alloc) + QUOKKA_MAP_LARGE_STRIDE) % alloc) << v;
        }
        // and through zero the same: -1 is one stride before 0
        EXPECT_EQ(qk_map_start((size_t)-1, alloc), alloc - QUOKKA_MAP_LARGE_STRIDE);
        EXPECT_EQ(qk_map_start(0, alloc), 0u);
    }
    // Hashes beyond the ordered range (mostly the mixed hashes of strings and tuples) keep the
    // spread: a run of them, as tuples differing in their last item may make, is not placed in order.
    for (size_t alloc : {4831u, 54907u}) {
        for (size_t base : {(size_t)QUOKKA_MAP_ORDERED_HASHES, (size_t)0x5bd1e995u,
                            (size_t) - (2 * (qk_int_t)QUOKKA_MAP_ORDERED_HASHES)}) {
            size_t in_order = 0;
            for (size_t v = 0; v < 100; v++) {
                in_order += qk_map_start(base + v + 1, alloc) ==
                    (qk_map_start(base + v, alloc) + QUOKKA_MAP_LARGE_STRIDE) % alloc;
            }
            EXPECT_LT(in_order, 5u) << alloc << " " << base;
        }
    }
    // Yet no run of integers, dense or spaced, fills the table solid: filled to the limit (half)
    // with integer keys in arithmetic progressions, an unsuccessful lookup starting at any slot
    // meets an empty slot soon. (Hashes as themselves, unspread, would leave a dense run as one
    // cluster of alloc / 2 slots.)
    for (size_t alloc : {4831u, 10861u, 16273u, 54907u}) {
        for (int stride : {1, 2, 3, 7, 10, 16, 100, 1000, 1024, 4096}) {
            std::vector<bool> filled(alloc, false);
            int n = (int)alloc / 2;
            for (int i = 0; i < n; i++) {
                // (runs from below zero, and from zero)
                qk_int_t first = (stride % 2 == 0) ? 0 : -(qk_int_t)(n / 2) * stride;
                size_t pos = qk_map_start((size_t)(first + (qk_int_t)i * stride), alloc);
                while (filled[pos]) {
                    pos = pos + 1 == alloc ? 0 : pos + 1;
                }
                filled[pos] = true;
            }
            miss_probes m = count_miss_probes(alloc, [&](size_t p) { return !filled[p]; });
            EXPECT_LT(m.mean, 12.0) << alloc << " " << stride;
            EXPECT_LT(m.max, 50u) << alloc << " " << stride;
        }
    }
}

using MapChurn = HeapTest<1024 * 1024>;

TEST_F(MapChurn, ChurnAtConstantSizeKeepsLookupsShort) {
    // A queue of 1000 live keys: the oldest leaves as a new one arrives, 30000 times over; keys of
    // several kinds and spacings. Unsuccessful lookups must still meet an empty slot within a few
    // probes, and the table must not grow without bound. The map and set live on the machine
    // stack, where the collector sees their tables.
    // Consecutive integers hash to themselves; large tables spread them, so that they do not fill
    // one long run of slots.
    struct {
        const char *what;
        int stride;
        bool strings;
        bool spread;
    } cases[] = {{"consecutive integers", 1, false, true},
                 {"integers 7 apart", 7, false, true},
                 {"integers 1024 apart", 1024, false, true},
                 {"strings", 1, true, true}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto key = [&](int i) {
            std::string k = "k" + std::to_string(i);
            return c.strings ? qk_obj_new_str_copy(&qk_type_str, (const byte *)k.data(), k.size())
                             : QK_OBJ_NEW_SMALL_INT(i * c.stride);
        };
        qk_map_t map;
        qk_map_init(&map, 0);
        qk_set_t set;
        qk_set_init(&set, 0);
        auto value = [&](int i) { return QK_OBJ_NEW_SMALL_INT(i); };
        auto map_get = [&](qk_obj_t k) {
            qk_map_elem_t *e = qk_map_lookup(&map, k, QK_MAP_LOOKUP);
            return e == nullptr ? QK_OBJ_NULL : e->value;
        };
        const int live = 1000;
        for (int i = 0; i < live; i++) {
            qk_map_lookup(&map, key(i), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value(i);
            qk_set_lookup(&set, key(i), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
        for (int i = 0; i < 30000; i++) {
            qk_map_elem_t *e = qk_map_lookup(&map, key(i), QK_MAP_LOOKUP_REMOVE_IF_FOUND);
            ASSERT_NE(e, nullptr);
            ASSERT_EQ(e->value, value(i));
            ASSERT_NE(qk_set_lookup(&set, key(i), QK_MAP_LOOKUP_REMOVE_IF_FOUND), QK_OBJ_NULL);
            qk_map_lookup(&map, key(i + live), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value(i + live);
            qk_set_lookup(&set, key(i + live), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
        EXPECT_EQ(map.used, (size_t)live);
        EXPECT_EQ(set.used, (size_t)live);
        EXPECT_LE(map.alloc, 4u * live);
        EXPECT_LE(set.alloc, 4u * live);
        size_t map_filled = 0, set_filled = 0;
        for (size_t p = 0; p < map.alloc; p++) {
            map_filled += map.table[p].key != QK_OBJ_NULL;
        }
        for (size_t p = 0; p < set.alloc; p++) {
            set_filled += set.table[p] != QK_OBJ_NULL;
        }
        EXPECT_LE(map_filled * 4, map.alloc * 3) << "live plus deleted within the load limit";
        EXPECT_LE(set_filled * 4, set.alloc * 3);
        // Probes of a successful lookup: from the key's start position to its slot.
        double hit_mean = 0;
        for (int i = 30000; i < 30000 + live; i++) {
            size_t start = qk_map_start(qk_map_hash(key(i)), map.alloc);
            size_t n = 1;
            for (size_t p = start; map.table[p].key == QK_OBJ_SENTINEL || !qk_obj_equal(map.table[p].key, key(i));
                 p = (p + 1) % map.alloc) {
                ASSERT_NE(map.table[p].key, QK_OBJ_NULL) << "the chain reaches the key";
                n++;
            }
            hit_mean += (double)n / live;
        }
        EXPECT_LT(hit_mean, 4.0);
        if (c.spread) {
            miss_probes m = count_miss_probes(map.alloc, [&](size_t p) { return map.table[p].key == QK_OBJ_NULL; });
            miss_probes s = count_miss_probes(set.alloc, [&](size_t p) { return set.table[p] == QK_OBJ_NULL; });
            EXPECT_LT(m.mean, 12.0);
            EXPECT_LT(s.mean, 12.0);
            EXPECT_LT(m.max, 200u);
            EXPECT_LT(s.max, 200u);
        }
        for (int i = 30000; i < 30000 + live; i += 37) {
            EXPECT_EQ(map_get(key(i)), value(i));
            EXPECT_NE(qk_set_lookup(&set, key(i), QK_MAP_LOOKUP), QK_OBJ_NULL);
        }
        EXPECT_EQ(map_get(key(29999)), QK_OBJ_NULL);
        qk_map_deinit(&map);
        qk_set_clear(&set);
    }
}

// Tables of tens of thousands of slots, rehashed while 24,000 strings lie scattered through the
// heap: a heap with room for the largest free run they need, as a program's growing heap has.
using MapChurnLarge = HeapTest<4 * 1024 * 1024>;

TEST_F(MapChurnLarge, LargeTablesStayHalfFullUnderChurn) {
    // 6000 live keys in a table too big for the caches, churned 20000 times: deleted markers are
    // swept rather than letting the table grow without bound, live plus deleted slots stay within
    // half the table, and a miss meets an empty slot within two probes on average.
    for (bool strings : {false, true}) {
        SCOPED_TRACE(strings ? "strings" : "integers");
        auto key = [&](int i) {
            std::string k = "key" + std::to_string(i);
            return strings ? qk_obj_new_str_copy(&qk_type_str, (const byte *)k.data(), k.size())
                           : QK_OBJ_NEW_SMALL_INT(i * 3);
        };
        qk_map_t map;
        qk_map_init(&map, 0);
        qk_set_t set;
        qk_set_init(&set, 0);
        const int live = 6000;
        for (int i = 0; i < live + 20000; i++) {
            if (i >= live) {
                ASSERT_NE(qk_map_lookup(&map, key(i - live), QK_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
                ASSERT_NE(qk_set_lookup(&set, key(i - live), QK_MAP_LOOKUP_REMOVE_IF_FOUND), QK_OBJ_NULL);
            }
            qk_map_lookup(&map, key(i), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = QK_OBJ_NEW_SMALL_INT(i);
            qk_set_lookup(&set, key(i), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            ASSERT_LE(map.alloc, 8u * live) << i;
            ASSERT_LE(set.alloc, 8u * live) << i;
        }
        size_t map_filled = 0, set_filled = 0;
        for (size_t p = 0; p < map.alloc; p++) {
            map_filled += map.table[p].key != QK_OBJ_NULL;
        }
        for (size_t p = 0; p < set.alloc; p++) {
            set_filled += set.table[p] != QK_OBJ_NULL;
        }
        EXPECT_LE(map_filled * 2, map.alloc);
        EXPECT_LE(set_filled * 2, set.alloc);
        miss_probes m = count_miss_probes(map.alloc, [&](size_t p) { return map.table[p].key == QK_OBJ_NULL; });
        miss_probes s = count_miss_probes(set.alloc, [&](size_t p) { return set.table[p] == QK_OBJ_NULL; });
        EXPECT_LT(m.mean, 3.0);
        EXPECT_LT(s.mean, 3.0);
        for (int i = 20000; i < live + 20000; i += 53) {
            qk_map_elem_t *e = qk_map_lookup(&map, key(i), QK_MAP_LOOKUP);
            ASSERT_NE(e, nullptr) << i;
            EXPECT_EQ(e->value, QK_OBJ_NEW_SMALL_INT(i));
            EXPECT_NE(qk_set_lookup(&set, key(i), QK_MAP_LOOKUP), QK_OBJ_NULL);
        }
        EXPECT_EQ(qk_map_lookup(&map, key(19999), QK_MAP_LOOKUP), nullptr);
        qk_map_deinit(&map);
        qk_set_clear(&set);
    }
}

TEST_F(Map, OrderedMapKeepsInsertionOrder) {
    qk_map_init(&map, 0);
    map.is_ordered = 1;
    const char *names[] = {"zeta", "alpha", "mid", "beta", "omega", "kappa"};
    for (int i = 0; i < 6; i++) {
        add(str(names[i]), I(i));
    }
    EXPECT_EQ(map.alloc, 8u) << "grows by 4";
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(map.table[i].key, str(names[i]));
    }
    // Removal shifts the rest down; the value stays readable in the vacated last element.
    qk_map_elem_t *e = qk_map_lookup(&map, str("mid"), QK_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, I(2));
    EXPECT_EQ(e->key, QK_OBJ_NULL);
    EXPECT_EQ(e, &map.table[5]);
    const char *after[] = {"zeta", "alpha", "beta", "omega", "kappa"};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(map.table[i].key, str(after[i]));
    }
    EXPECT_EQ(get(str("kappa")), I(5));
    EXPECT_EQ(get(str("mid")), QK_OBJ_NULL);
}

TEST_F(Map, AllQstrShortcut) {
    qk_map_init(&map, 4);
    add(str("alpha"), I(1));
    add(str("beta"), I(2));
    EXPECT_TRUE(map.all_keys_are_qstrs);
    // A key that cannot be a string fails at once, without hashing or comparing.
    qk_obj_t p = probe_key(1);
    EXPECT_EQ(qk_map_lookup(&map, p, QK_MAP_LOOKUP), nullptr);
    EXPECT_EQ(qk_map_lookup(&map, I(1), QK_MAP_LOOKUP), nullptr);
    EXPECT_EQ(probe.hash_calls, 0);
    EXPECT_EQ(probe.eq_calls, 0);
    // A heap string equal to an interned key finds it.
    qk_obj_t heap_beta = qk_obj_new_str_copy(&qk_type_str, (const byte *)"beta", 4);
    EXPECT_EQ(get(heap_beta), I(2));
    // Adding a non-qstr key clears the flag; the interned keys stay reachable.
    add(I(5), I(50));
    EXPECT_FALSE(map.all_keys_are_qstrs);
    EXPECT_EQ(get(str("alpha")), I(1));
    EXPECT_EQ(get(I(5)), I(50));
}

TEST_F(Map, HeapStringKeysAreFoundByInternedEquals) {
    qk_map_init(&map, 0);
    qk_obj_t heap_key = qk_obj_new_str_copy(&qk_type_str, (const byte *)"zz_heap_only", 12);
    add(heap_key, I(7));
    EXPECT_FALSE(map.all_keys_are_qstrs);
    EXPECT_EQ(get(str("zz_heap_only")), I(7));
    EXPECT_EQ(get(qk_obj_new_str_copy(&qk_type_str, (const byte *)"zz_heap_only", 12)), I(7));
}

// Heap strings compare by their stored hashes first, then by length and bytes: keys whose hashes
// agree (forced here) are still told apart by their text, keys whose text agrees are one key, and
// a long text made without a hash (0) is compared by its bytes.
TEST_F(Map, HeapStringKeysWithEqualHashesCompareTheirText) {
    constexpr size_t REAL = ~(size_t)0; // the text's own hash
    auto heap = [](const char *text, size_t forced_hash) {
        qk_obj_t o = qk_obj_new_str_copy(&qk_type_str, (const byte *)text, strlen(text));
        ((qk_obj_str_t *)QK_OBJ_TO_PTR(o))->hash =
            forced_hash == REAL ? qstr_compute_hash((const byte *)text, strlen(text)) : forced_hash;
        return o;
    };
    struct {
        const char *stored, *probe;
        size_t stored_hash, probe_hash;
        bool same;
    } cases[] = {
        {"zz_abc", "zz_abd", 77, 77, false},                                          // same length, last byte differs
        {"zz_abc", "zz_abcd", 77, 77, false},                                         // a prefix
        {"zz_abc", "zz_abc", 77, 77, true},      {"zz_abc", "zz_abc", 0, REAL, true}, // one hash not computed yet
        {"zz_abc", "zz_abc", REAL, 0, true},     {"zz_abc", "zz_abd", 0, 0, false},
        {"zz_abc", "zz_abd", REAL, REAL, false},
    };
    for (auto &c : cases) {
        qk_map_init(&map, 0);
        qk_set_t set;
        qk_set_init(&set, 0);
        qk_obj_t stored = heap(c.stored, c.stored_hash);
        add(stored, I(1));
        qk_set_lookup(&set, stored, QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        qk_obj_t probe_key = heap(c.probe, c.probe_hash);
        EXPECT_EQ(get(probe_key) == I(1), c.same) << c.stored << " " << c.probe;
        EXPECT_EQ(qk_set_lookup(&set, probe_key, QK_MAP_LOOKUP) == stored, c.same) << c.stored << " " << c.probe;
        qk_set_clear(&set);
    }
}

TEST_F(Map, KeysCompareThroughEqualityAndHash) {
    qk_map_init(&map, 0);
    qk_obj_t a = probe_key(1);
    qk_obj_t b = probe_key(2);
    probe.hash_answer = I(3); // both keys land on the same chain
    probe.eq_answer = qk_const_false;
    add(a, I(1));
    add(b, I(2));
    EXPECT_EQ(map.used, 2u);
    EXPECT_GE(probe.hash_calls, 2);
    // Equal by __eq__ although different objects.
    probe.eq_answer = qk_const_true;
    qk_obj_t c = probe_key(3);
    EXPECT_EQ(get(c), I(1));
    // A float key equal to an int key is the same key.
    qk_map_t m2;
    qk_map_init(&m2, 0);
    qk_map_lookup(&m2, I(2), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(20);
    qk_map_elem_t *e = qk_map_lookup(&m2, qk_obj_new_float(2.0f), QK_MAP_LOOKUP);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, I(20));
}

TEST_F(Map, FixedTables) {
    static const qk_rom_map_elem_t table[] = {
        {QK_ROM_QSTR(QK_QSTR_keys), QK_ROM_INT(1)},
        {QK_ROM_QSTR(QK_QSTR_values), QK_ROM_INT(2)},
        {QK_ROM_QSTR(QK_QSTR_items), QK_ROM_INT(3)},
    };
    static QK_DEFINE_CONST_MAP(fixed, table);
    qk_map_t *m = (qk_map_t *)&fixed;
    EXPECT_TRUE(m->is_fixed && m->is_ordered && m->all_keys_are_qstrs);
    EXPECT_EQ(m->used, 3u);
    EXPECT_EQ(qk_map_lookup(m, QK_OBJ_NEW_QSTR(QK_QSTR_items), QK_MAP_LOOKUP)->value, I(3));
    EXPECT_EQ(qk_map_lookup(m, QK_OBJ_NEW_QSTR(QK_QSTR_pop), QK_MAP_LOOKUP), nullptr);

    // Keyword arguments in an argument array are wrapped the same way.
    qk_obj_t args[] = {str("x"), I(1), str("y"), I(2)};
    qk_map_t kw;
    qk_map_init_fixed_table(&kw, 2, args);
    EXPECT_EQ(qk_map_lookup(&kw, str("y"), QK_MAP_LOOKUP)->value, I(2));
    EXPECT_TRUE(kw.is_fixed);
}

TEST_F(Map, ClearKeepsOrderedness) {
    qk_map_init(&map, 4);
    map.is_ordered = 1;
    add(I(1), I(1));
    qk_map_clear(&map);
    EXPECT_EQ(map.used, 0u);
    EXPECT_EQ(map.alloc, 0u);
    EXPECT_TRUE(map.is_ordered);
    EXPECT_TRUE(map.all_keys_are_qstrs);
    add(str("a"), I(2));
    EXPECT_EQ(map.table[0].key, str("a"));
}

uint8_t cache_byte(qk_obj_t key) {
    return QK_STATE_VM(map_lookup_cache)[qk_map_cache_index(key)];
}

TEST_F(Map, LookupCacheRemembersWhereKeysWere) {
    qk_map_init(&map, 0);
    map.is_ordered = 1;
    for (int i = 0; i < 100; i++) {
        add(I(i), I(i + 1000));
    }
    qk_obj_t key = I(97);
    EXPECT_EQ(get(key), I(1097));
    EXPECT_EQ(cache_byte(key), 97);
    // A stale entry costs one comparison and is corrected.
    QK_STATE_VM(map_lookup_cache)[qk_map_cache_index(key)] = 3;
    EXPECT_EQ(get(key), I(1097));
    EXPECT_EQ(cache_byte(key), 97);
}

TEST_F(Map, LookupCacheHoldsEveryKeyOf128) {
    // 128 new names (consecutive ids), 128 aligned small integers and 128 one-block heap objects
    // allocated back to back: after one lookup of each, every key's cache entry still names its
    // own slot, so looking any of them up again costs one comparison.
    std::vector<qk_obj_t> names, ints, objects;
    for (int i = 0; i < 128; i++) {
        names.push_back(str(("cached_name_" + std::to_string(i)).c_str()));
        ints.push_back(I(1024 + i));
    }
    for (int i = 0; i < 128; i++) {
        objects.push_back(probe_key(i));
    }
    ASSERT_EQ((char *)QK_OBJ_TO_PTR(objects[127]) - (char *)QK_OBJ_TO_PTR(objects[0]), 127 * 16);
    struct {
        const char *family;
        const std::vector<qk_obj_t> &keys;
        bool ordered;
    } cases[] = {
        {"names in a hashed map", names, false},
        {"names in an ordered table", names, true},
        {"small integers in a hashed map", ints, false},
        {"heap objects in an ordered table", objects, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.family);
        qk_map_init(&map, 0);
        map.is_ordered = c.ordered;
        for (size_t i = 0; i < c.keys.size(); i++) {
            add(c.keys[i], I(i));
        }
        ASSERT_LT(map.alloc, 256u); // cache bytes are exact slot numbers
        memset(QK_STATE_VM(map_lookup_cache), 0xFF, sizeof(QK_STATE_VM(map_lookup_cache)));
        for (size_t i = 0; i < c.keys.size(); i++) {
            ASSERT_EQ(get(c.keys[i]), I(i));
        }
        for (size_t i = 0; i < c.keys.size(); i++) {
            // Reduced as the lookup reduces it.
            EXPECT_EQ(map.table[cache_byte(c.keys[i]) % map.alloc].key, c.keys[i]) << i;
        }
        qk_map_deinit(&map);
    }
}

TEST_F(Map, SmallNameTablesFindEveryName) {
    // Instance attribute tables: a few names, some deleted again. Every live name is found (also
    // through an equal heap string, and with a useless cache), deleted and absent names are not,
    // and a found name leaves its slot in the cache. Sizes on both sides of the small-table limit.
    for (size_t n_names : {1u, 3u, 6u, 8u, 12u}) {
        SCOPED_TRACE(n_names);
        qk_map_init(&map, 0);
        std::vector<qk_obj_t> names;
        for (size_t i = 0; i < n_names; i++) {
            names.push_back(str(("attr_" + std::to_string(i)).c_str()));
            add(names.back(), I(i));
        }
        for (size_t i = 0; i < n_names; i += 3) {
            EXPECT_EQ(remove(names[i]), I(i));
        }
        memset(QK_STATE_VM(map_lookup_cache), 0xFF, sizeof(QK_STATE_VM(map_lookup_cache)));
        for (size_t i = 0; i < n_names; i++) {
            qk_obj_t expect = i % 3 == 0 ? QK_OBJ_NULL : I(i);
            EXPECT_EQ(get(names[i]), expect) << i;
            std::string text = "attr_" + std::to_string(i);
            EXPECT_EQ(get(qk_obj_new_str(text.data(), text.size())), expect) << i;
            if (expect != QK_OBJ_NULL) {
                EXPECT_EQ(map.table[cache_byte(names[i]) % map.alloc].key, names[i]) << i;
            }
        }
        EXPECT_EQ(get(str("attr_absent")), QK_OBJ_NULL);
        EXPECT_EQ(get(I(1)), QK_OBJ_NULL);
        qk_map_deinit(&map);
    }
}

TEST_F(Map, CacheHitNeedsNoEqualityCall) {
    qk_map_init(&map, 0);
    qk_obj_t a = probe_key(1);
    qk_obj_t b = probe_key(2);
    probe.hash_answer = I(0);
    probe.eq_answer = qk_const_false;
    add(a, I(1));
    add(b, I(2)); // same chain, after a
    probe.eq_calls = 0;
    probe.hash_calls = 0;
    EXPECT_EQ(get(b), I(2)); // slow path: hashes, compares a
    EXPECT_EQ(probe.hash_calls, 1);
    EXPECT_EQ(probe.eq_calls, 1);
    EXPECT_EQ(get(b), I(2)); // cache hit: one word comparison
    EXPECT_EQ(probe.hash_calls, 1);
    EXPECT_EQ(probe.eq_calls, 1);
}

TEST_F(Map, CacheServesFixedTables) {
    std::vector<qk_map_elem_t> table;
    for (int i = 0; i < 200; i++) {
        table.push_back({QK_OBJ_NEW_QSTR(QK_QSTR_zlib - i), I(i)});
    }
    qk_map_t fixed;
    qk_map_init_fixed_table(&fixed, table.size(), (const qk_obj_t *)table.data());
    qk_obj_t key = QK_OBJ_NEW_QSTR(QK_QSTR_zlib - 150);
    EXPECT_EQ(qk_map_lookup(&fixed, key, QK_MAP_LOOKUP)->value, I(150));
    EXPECT_EQ(cache_byte(key), 150);
    // Prove the hit path: a table entry changed behind the map's back is returned from the cache.
    table[150].value = I(-1);
    EXPECT_EQ(qk_map_lookup(&fixed, key, QK_MAP_LOOKUP)->value, I(-1));
}

TEST_F(Map, ManyKeysStayConsistent) {
    qk_map_init(&map, 0);
    for (int i = 0; i < 600; i++) {
        add(I(i * 7), I(i));
    }
    for (int i = 0; i < 600; i += 2) {
        EXPECT_EQ(remove(I(i * 7)), I(i));
    }
    for (int i = 0; i < 600; i++) {
        EXPECT_EQ(get(I(i * 7)), i % 2 ? I(i) : QK_OBJ_NULL) << i;
    }
    EXPECT_EQ(map.used, 300u);
    size_t filled = 0;
    for (size_t i = 0; i < map.alloc; i++) {
        filled += qk_map_slot_is_filled(&map, i);
    }
    EXPECT_EQ(filled, 300u);
}

TEST_F(Map, Sets) {
    qk_set_t set;
    qk_set_init(&set, 0);
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(qk_set_lookup(&set, I(i), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND), I(i));
    }
    EXPECT_EQ(set.used, 10u);
    EXPECT_EQ(set.alloc, 17u) << "grows at three quarters: 2, 4, 6, 8, 10, 12, 17";
    EXPECT_EQ(qk_set_lookup(&set, I(3), QK_MAP_LOOKUP), I(3));
    EXPECT_EQ(qk_set_lookup(&set, I(30), QK_MAP_LOOKUP), QK_OBJ_NULL);
    // An equal key already present is returned, not added.
    EXPECT_EQ(qk_set_lookup(&set, qk_obj_new_float(3.0f), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND), I(3));
    EXPECT_EQ(set.used, 10u);
    EXPECT_EQ(qk_set_lookup(&set, I(3), QK_MAP_LOOKUP_REMOVE_IF_FOUND), I(3));
    EXPECT_EQ(qk_set_lookup(&set, I(3), QK_MAP_LOOKUP), QK_OBJ_NULL);
    // Toggle: present -> removed, absent -> added.
    EXPECT_EQ(qk_set_lookup(&set, I(4), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND), I(4));
    EXPECT_EQ(qk_set_lookup(&set, I(4), QK_MAP_LOOKUP), QK_OBJ_NULL);
    EXPECT_EQ(qk_set_lookup(&set, I(40), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND), I(40));
    EXPECT_EQ(qk_set_lookup(&set, I(40), QK_MAP_LOOKUP), I(40));
    EXPECT_EQ(set.used, 9u);
    // remove_first takes slot order.
    std::vector<qk_obj_t> order;
    for (size_t i = 0; i < set.alloc; i++) {
        if (set.table[i] != QK_OBJ_NULL && set.table[i] != QK_OBJ_SENTINEL) {
            order.push_back(set.table[i]);
        }
    }
    for (qk_obj_t expect : order) {
        EXPECT_EQ(qk_set_remove_first(&set), expect);
    }
    EXPECT_EQ(qk_set_remove_first(&set), QK_OBJ_NULL);
    EXPECT_EQ(set.used, 0u);
    qk_set_clear(&set);
    EXPECT_EQ(set.alloc, 0u);
    EXPECT_EQ(qk_set_lookup(&set, I(1), QK_MAP_LOOKUP), QK_OBJ_NULL);
}

// A set reserved for n keys takes them all without growing; one that got far fewer distinct keys
// than it was reserved for is rebuilt to fit them, and nothing else is.
TEST_F(Map, SetsReservedAheadAndShrunkToFit) {
    struct {
        size_t reserved, distinct, alloc_after_fill, alloc_after_shrink;
    } cases[] = {
        {0, 0, 0, 0},
        {8, 1, 8, 8}, // small tables are never shrunk
        {100, 100, qk_map_size_for(100), qk_map_size_for(100)},
        {100, 40, qk_map_size_for(100), qk_map_size_for(100)}, // more than a quarter used: kept
        {100, 3, qk_map_size_for(100), qk_map_size_for(3)},
        {5000, 10, qk_map_size_for(5000), qk_map_size_for(10)},
        {5000, 0, qk_map_size_for(5000), qk_map_size_for(0)},
    };
    for (auto &c : cases) {
        qk_set_t set;
        qk_set_init(&set, 0);
        qk_set_reserve(&set, c.reserved);
        EXPECT_EQ(set.alloc, c.reserved == 0 ? 0 : qk_map_size_for(c.reserved)) << c.reserved;
        for (size_t i = 0; i < c.reserved; i++) {
            qk_set_lookup(&set, I((qk_int_t)(i % (c.distinct == 0 ? 1 : c.distinct))),
                          c.distinct == 0 ? QK_MAP_LOOKUP : QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
        EXPECT_EQ(set.alloc, c.alloc_after_fill) << c.reserved << " " << c.distinct;
        qk_set_shrink_to_fit(&set);
        EXPECT_EQ(set.alloc, c.alloc_after_shrink) << c.reserved << " " << c.distinct;
        EXPECT_EQ(set.table == nullptr, set.alloc == 0) << "a table only with slots";
        EXPECT_EQ(set.used, c.distinct);
        for (size_t i = 0; i < c.distinct + 5; i++) {
            EXPECT_EQ(qk_set_lookup(&set, I((qk_int_t)i), QK_MAP_LOOKUP) != QK_OBJ_NULL, i < c.distinct) << i;
        }
        qk_set_clear(&set);
    }
    // Reserving leaves a set that has a table as it is.
    qk_set_t set;
    qk_set_init(&set, 4);
    qk_set_reserve(&set, 1000);
    EXPECT_EQ(set.alloc, 4u);
    qk_set_clear(&set);
}

TEST_F(Map, SetDeletedSlotReuse) {
    qk_set_t set;
    qk_set_init(&set, 8);
    qk_set_lookup(&set, I(1), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    qk_set_lookup(&set, I(9), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    qk_set_lookup(&set, I(1), QK_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(set.table[1], QK_OBJ_SENTINEL);
    EXPECT_EQ(qk_set_lookup(&set, I(9), QK_MAP_LOOKUP), I(9));
    qk_set_lookup(&set, I(17), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    EXPECT_EQ(set.table[1], I(17));
    qk_set_lookup(&set, I(9), QK_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(set.table[2], QK_OBJ_NULL);
}

TEST_F(Map, GrowthFailureLeavesTheMapUnchanged) {
    port_heap_hog hog;
    // The map lives on the machine stack, which the collector scans: its table stays reachable.
    qk_map_t local;
    qk_map_init(&local, 2);
    for (int i = 1; i <= 2; i++) {
        qk_map_lookup(&local, I(i), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(i);
    }
    void *volatile head = nullptr;
    for (void *p; (p = gc_alloc(16, 0)) != nullptr;) {
        *(void **)p = head;
        head = p;
    }
    std::string r = raised([&] { qk_map_lookup(&local, I(3), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND); });
    EXPECT_EQ(r.rfind("MemoryError", 0), 0u) << r;
    EXPECT_EQ(local.alloc, 2u);
    EXPECT_EQ(local.used, 2u);
    for (int i = 1; i <= 2; i++) {
        EXPECT_EQ(qk_map_lookup(&local, I(i), QK_MAP_LOOKUP)->value, I(i));
    }
    EXPECT_EQ(qk_map_lookup(&local, I(3), QK_MAP_LOOKUP), nullptr);
}

} // namespace
