// Hash maps and sets: lookup with the per-VM cache, linear probing, ordered tables and growth.
#include "py/map.h"

#include <assert.h>
#include <string.h>

#include "py/malloc.h"
#include "py/map_find.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qkstate.h"
#include "py/runtime.h"

// Table sizes: a request x gets the first entry not below x. Mostly primes, so that hashes with a
// common factor still spread over the table.
static const uint16_t hash_allocation_sizes[] = {
    0,   2,   4,   6,   8,   10,  12,   17,   23,   29,   37,   47,   59,    73,    97,    127,   167,
    223, 293, 389, 521, 691, 919, 1223, 1627, 2161, 3229, 4831, 7243, 10861, 16273, 24407, 36607, 54907,
};
static_assert(QK_ARRAY_SIZE(hash_allocation_sizes) == 34, "growth table");

static constexpr qk_map_reciprocals_t make_reciprocals() {
    qk_map_reciprocals_t t = {};
    for (size_t n = 2; n < QUOKKA_MAP_SPREAD_FROM; n++) {
        t.of[n] = (uint32_t)((((uint64_t)1 << 32) + n - 1) / n);
        t.bias[n] = (uint32_t)((((uint64_t)1 << 31) / n) * n);
    }
    return t;
}

constexpr qk_map_reciprocals_t qk_map_reciprocals = make_reciprocals();
static_assert(qk_map_reciprocals.of[12] == 357913942u && qk_map_reciprocals.of[17] == 252645136u, "ceil(2^32 / n)");

size_t qk_map_next_size(size_t x) {
    for (size_t i = 0; i < QK_ARRAY_SIZE(hash_allocation_sizes); i++) {
        if (hash_allocation_sizes[i] >= x) {
            return hash_allocation_sizes[i];
        }
    }
    return (x + x / 2) | 1;
}

static_assert((QUOKKA_MAP_LOOKUP_CACHE_SIZE & (QUOKKA_MAP_LOOKUP_CACHE_SIZE - 1)) == 0, "power of two");

static inline uint8_t *map_cache_entry(qk_obj_t key) {
    return &QK_STATE_VM(map_lookup_cache)[qk_map_cache_index(key)];
}

void qk_map_init(qk_map_t *map, size_t n) {
    if (n == 0) {
        map->alloc = 0;
        map->table = nullptr;
    } else {
        map->table = m_new0(qk_map_elem_t, qk_map_table_len(n));
        map->alloc = n;
    }
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 0;
}

void qk_map_init_fixed_table(qk_map_t *map, size_t n, const qk_obj_t *table) {
    map->alloc = n;
    map->used = n;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 1;
    map->is_ordered = 1;
    map->table = (qk_map_elem_t *)table;
}

void qk_map_deinit(qk_map_t *map) {
    if (!map->is_fixed) {
        m_del(qk_map_elem_t, map->table, qk_map_table_len(map->alloc));
    }
    map->used = 0;
    map->alloc = 0;
    map->table = nullptr;
}

void qk_map_clear(qk_map_t *map) {
    if (!map->is_fixed) {
        m_del(qk_map_elem_t, map->table, qk_map_table_len(map->alloc));
    }
    map->alloc = 0;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->table = nullptr;
}

// The number of deleted markers in a large hashed table, kept in the key word of the element past
// the last slot as a small integer (a zeroed table reads as 0; the collector never takes it for a
// pointer). Small tables keep no count: they fill up completely, and probing all of them is cheap.
static inline size_t map_deleted(const qk_map_t *map) {
    return qk_map_is_small(map->alloc) ? 0 : (size_t)QK_OBJ_SMALL_INT_VALUE(map->table[map->alloc].key);
}

static inline void map_set_deleted(qk_map_t *map, size_t n) {
    if (!qk_map_is_small(map->alloc)) {
        map->table[map->alloc].key = QK_OBJ_NEW_SMALL_INT(n);
    }
}

// Whether `filled` live or deleted slots exceed the load limit of a table of `alloc` slots (for a
// small table: its size).
static inline bool over_load_limit(size_t filled, size_t alloc) {
    if (qk_map_is_small(alloc)) {
        return filled > alloc;
    }
    if (alloc >= QUOKKA_MAP_LARGE_TABLE) {
        return filled * 2 > alloc;
    }
    return filled * QUOKKA_MAP_LOAD_DEN > alloc * QUOKKA_MAP_LOAD_NUM;
}

size_t qk_map_rebuild_size(size_t alloc, size_t live) {
    if (alloc != 0 && (alloc >= QUOKKA_MAP_LARGE_TABLE ? live * 4 <= alloc : live * 2 <= alloc)) {
        // Deleted markers fill the table: sweeping them out leaves it at most half its load limit.
        return alloc;
    }
    size_t size = qk_map_next_size(alloc + 1);
    while (over_load_limit(live, size) || (alloc >= QUOKKA_MAP_LARGE_TABLE && size < 2 * alloc)) {
        size = qk_map_next_size(size + 1);
    }
    return size;
}

size_t qk_map_size_for(size_t n) {
    size_t size = qk_map_next_size(n);
    while (over_load_limit(n, size)) {
        size = qk_map_next_size(size + 1);
    }
    return size;
}

size_t qk_map_hash(qk_obj_t key) {
    size_t h;
    if (qk_obj_hash_quick(key, &h)) {
        return h;
    }
    if (qk_obj_is_exact_type(key, &qk_type_tuple)) {
        return qk_obj_tuple_hash(key);
    }
    if (qk_obj_is_qstr(key)) {
        // Truncated as qk_obj_hash truncates a heap string's hash, so both forms start alike.
        return (size_t)QK_OBJ_SMALL_INT_VALUE(QK_OBJ_NEW_SMALL_INT(qstr_hash_fast(QK_OBJ_QSTR_VALUE(key))));
    }
    return (size_t)QK_OBJ_SMALL_INT_VALUE(qk_obj_hash(key));
}

// Whether two key words name equal keys. Two small integers are equal only as the same word, which
// settles the common collision of integer keys without a call; anything else may take its type's
// equality (1 == 1.0, True == 1, a heap string equal to an interned one).
// *ran_code is set when the comparison went through a type's equality, which may run Python code
// (an __eq__ that changes the very table being probed).
static inline bool keys_equal(qk_obj_t a, qk_obj_t b, bool *ran_code) {
    if (a == b) {
        return true;
    }
    if ((QK_OBJ_WORD(a) & QK_OBJ_WORD(b) & 1) != 0) {
        return false;
    }
    const qk_obj_type_t *type_a = qk_obj_is_obj(a) ? ((const qk_obj_base_t *)a)->type : nullptr;
    const qk_obj_type_t *type_b = qk_obj_is_obj(b) ? ((const qk_obj_base_t *)b)->type : nullptr;
    if ((type_a == &qk_type_str || qk_obj_is_qstr(a)) && (type_b == &qk_type_str || qk_obj_is_qstr(b))) {
        // Strings, the keys of most dicts built at run time: their stored hashes tell almost every
        // pair of unequal keys apart without reading their bytes.
        return qk_str_equal_inline(a, b);
    }
    if (type_a == &qk_type_tuple && type_b == &qk_type_tuple) {
        // Tuples of small integers (coordinates) settle without a call; other items compare by ==.
        const qk_obj_tuple_t *ta = (const qk_obj_tuple_t *)QK_OBJ_TO_PTR(a);
        const qk_obj_tuple_t *tb = (const qk_obj_tuple_t *)QK_OBJ_TO_PTR(b);
        if (ta->len != tb->len) {
            return false;
        }
        for (size_t i = 0; i < ta->len; i++) {
            qk_obj_t x = ta->items[i];
            qk_obj_t y = tb->items[i];
            if ((QK_OBJ_WORD(x) & QK_OBJ_WORD(y) & 1) != 0) {
                if (x != y) {
                    return false;
                }
            } else if (qk_obj_is_str(x) && qk_obj_is_str(y)) {
                if (!qk_str_equal_inline(x, y)) {
                    return false;
                }
            } else if (!(x == y && qk_obj_is_qstr(x)) && !(*ran_code = true, qk_obj_equal(x, y))) {
                // (an identical float NaN word is still not equal to itself: the type decides)
                return false;
            }
        }
        return true;
    }
    *ran_code = true;
    return qk_obj_equal(a, b);
}

// The key of a map element or of a set slot.
static inline qk_obj_t slot_key(const qk_map_elem_t &elem) {
    return elem.key;
}
static inline qk_obj_t slot_key(qk_obj_t key) {
    return key;
}

// Moves the live slots of old_table, in slot order, into the empty new_table by linear probing.
// In a large table each key goes to a random slot of a table that may be far larger than the caches, and a key object
// (a string, a tuple) is read for its hash: moved one at a time, every key waits for those reads in
// turn. So the keys go in batches through three stages, each batch one stage behind the next: taken
// from the old table with a request to load their objects, then hashed with a request to load their
// new slots, then placed, by when those loads have had a batch's work to arrive. May raise (from a
// key's __hash__); the old table is untouched. Returns whether every key is an interned string.
template <typename Slot>
static bool move_slots(const Slot *old_table, size_t old_alloc, Slot *new_table, size_t new_alloc) {
    if (new_alloc < QUOKKA_MAP_REHASH_BATCH_FROM) {
        // The tables fit the caches: the stages would only add work.
        bool all_qstrs = true;
        for (size_t i = 0; i < old_alloc; i++) {
            qk_obj_t key = slot_key(old_table[i]);
            if (key == QK_OBJ_NULL || key == QK_OBJ_SENTINEL) {
                continue;
            }
            all_qstrs = all_qstrs && qk_obj_is_qstr(key);
            size_t pos = qk_map_start(qk_map_hash(key), new_alloc);
            while (slot_key(new_table[pos]) != QK_OBJ_NULL) {
                pos = pos + 1 == new_alloc ? 0 : pos + 1;
            }
            new_table[pos] = old_table[i];
        }
        return all_qstrs;
    }
    constexpr size_t batch = QUOKKA_MAP_REHASH_BATCH;
    Slot taken[batch];
    Slot hashed[batch];
    size_t hashed_pos[batch];
    size_t n_taken = 0;
    size_t n_hashed = 0;
    bool all_qstrs = true;
    size_t i = 0;
    for (;;) {
        for (size_t k = 0; k < n_hashed; k++) {
            size_t pos = hashed_pos[k];
            while (slot_key(new_table[pos]) != QK_OBJ_NULL) {
                pos = pos + 1 == new_alloc ? 0 : pos + 1;
            }
            new_table[pos] = hashed[k];
        }
        for (size_t k = 0; k < n_taken; k++) {
            size_t pos = qk_map_start(qk_map_hash(slot_key(taken[k])), new_alloc);
            __builtin_prefetch(&new_table[pos], 1);
            hashed[k] = taken[k];
            hashed_pos[k] = pos;
        }
        n_hashed = n_taken;
        n_taken = 0;
        for (; i < old_alloc && n_taken < batch; i++) {
            qk_obj_t key = slot_key(old_table[i]);
            if (key == QK_OBJ_NULL || key == QK_OBJ_SENTINEL) {
                continue;
            }
            if (qk_obj_is_obj(key)) {
                __builtin_prefetch(QK_OBJ_TO_PTR(key));
            }
            all_qstrs = all_qstrs && qk_obj_is_qstr(key);
            taken[n_taken++] = old_table[i];
        }
        if (n_taken == 0 && n_hashed == 0) {
            return all_qstrs;
        }
    }
}

// Moves the live elements to a fresh table with room for one more key within the load limit (the
// same size when deleted markers are what filled the old one). MemoryError, or an error from a key's
// __hash__, leaves the map unchanged.
static void qk_map_rehash(qk_map_t *map) {
    size_t old_alloc = map->alloc;
    size_t new_alloc = qk_map_rebuild_size(old_alloc, map->used + 1);
    qk_map_elem_t *old_table = map->table;
    qk_map_elem_t *new_table = m_new0(qk_map_elem_t, qk_map_table_len(new_alloc));
    bool all_qstrs = move_slots(old_table, old_alloc, new_table, new_alloc);
    map->alloc = new_alloc;
    map->all_keys_are_qstrs = all_qstrs;
    map->table = new_table;
    if (old_table != nullptr) {
        m_del(qk_map_elem_t, old_table, qk_map_table_len(old_alloc));
    }
}

// Puts key (with a null value) into a free slot of a hashed map.
static inline qk_map_elem_t *map_fill_slot(qk_map_t *map, qk_map_elem_t *slot, qk_obj_t key) {
    map->used += 1;
    slot->key = key;
    slot->value = QK_OBJ_NULL;
    if (!qk_obj_is_qstr(key)) {
        map->all_keys_are_qstrs = 0;
    }
    return slot;
}

qk_map_elem_t *qk_map_lookup(qk_map_t *map, qk_obj_t index, qk_map_lookup_kind_t lookup_kind) {
    // A removal must find the slot through the probe sequence, which it may have to mend.
    if (lookup_kind != QK_MAP_LOOKUP_REMOVE_IF_FOUND) {
        qk_map_elem_t *elem = qk_map_cached(map, index);
        if (elem != nullptr) {
            return elem;
        }
    }
    return qk_map_lookup_uncached(map, index, lookup_kind);
}

// Empties slot pos after a removal. An empty successor ends every probe chain through here, so the
// slot can be empty, and so can the deleted slots just before it; else it is marked deleted.
static void map_vacate(qk_map_t *map, size_t pos) {
    size_t next = pos + 1 == map->alloc ? 0 : pos + 1;
    if (map->table[next].key != QK_OBJ_NULL) {
        map->table[pos].key = QK_OBJ_SENTINEL;
        map_set_deleted(map, map_deleted(map) + 1);
        return;
    }
    map->table[pos].key = QK_OBJ_NULL;
    size_t deleted = map_deleted(map);
    for (;;) {
        pos = pos == 0 ? map->alloc - 1 : pos - 1;
        if (map->table[pos].key != QK_OBJ_SENTINEL) {
            break;
        }
        map->table[pos].key = QK_OBJ_NULL;
        deleted -= 1;
    }
    map_set_deleted(map, deleted);
}

qk_map_elem_t *qk_map_lookup_uncached(qk_map_t *map, qk_obj_t index, qk_map_lookup_kind_t lookup_kind) {
    assert(lookup_kind != QK_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    assert(!map->is_fixed || lookup_kind == QK_MAP_LOOKUP);
    assert(index != QK_OBJ_NULL && index != QK_OBJ_SENTINEL);
    if (map->used == 0 && lookup_kind != QK_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        return nullptr; // an empty map, such as the keyword arguments of most calls
    }
    uint8_t *cache = map_cache_entry(index);

    // slow path
    bool compare_only_ptrs = map->all_keys_are_qstrs;
    if (compare_only_ptrs && !qk_obj_is_qstr(index)) {
        if (qk_obj_is_exact_type(index, &qk_type_str)) {
            // A heap string may equal an interned key: compare by value.
            compare_only_ptrs = false;
        } else if (lookup_kind != QK_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return nullptr;
        } else {
            compare_only_ptrs = false;
        }
    }

    if (map->is_ordered) {
        for (size_t i = 0; i < map->used; i++) {
            qk_map_elem_t *elem = &map->table[i];
            if (elem->key == index || (!compare_only_ptrs && qk_obj_equal(elem->key, index))) {
                *cache = (uint8_t)i;
                if (lookup_kind == QK_MAP_LOOKUP_REMOVE_IF_FOUND) {
                    qk_obj_t value = elem->value;
                    map->used -= 1;
                    memmove(elem, elem + 1, (map->used - i) * sizeof(*elem));
                    elem = &map->table[map->used];
                    elem->key = QK_OBJ_NULL;
                    elem->value = value;
                }
                return elem;
            }
        }
        if (lookup_kind != QK_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return nullptr;
        }
        if (map->used == map->alloc) {
            size_t new_alloc = map->alloc + QUOKKA_MAP_ORDERED_GROW_BY;
            map->table = m_renew(qk_map_elem_t, map->table, map->alloc, new_alloc);
            memset(map->table + map->alloc, 0, QUOKKA_MAP_ORDERED_GROW_BY * sizeof(qk_map_elem_t));
            map->alloc = new_alloc;
        }
        qk_map_elem_t *elem = &map->table[map->used++];
        elem->key = index;
        elem->value = QK_OBJ_NULL;
        if (!qk_obj_is_qstr(index)) {
            map->all_keys_are_qstrs = 0;
        }
        return elem;
    }

    if (map->alloc == 0) {
        if (lookup_kind != QK_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return nullptr;
        }
        qk_map_rehash(map);
    }

    if (compare_only_ptrs && lookup_kind == QK_MAP_LOOKUP && qk_map_is_small(map->alloc)) {
        // A small table of interned names (an instance's attributes, keyword defaults): comparing
        // its few words costs less than finding the name's hash, and settles a miss just as well.
        for (size_t pos = 0; pos < map->alloc; pos++) {
            if (map->table[pos].key == index) {
                *cache = (uint8_t)pos;
                return &map->table[pos];
            }
        }
        return nullptr;
    }

    size_t hash;
    if (!qk_obj_hash_quick(index, &hash)) {
        hash = qk_map_hash(index);
    }
    for (;;) {
        if (map->alloc == 0) {
            // (an __eq__ or __hash__ emptied the map)
            if (lookup_kind != QK_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                return nullptr;
            }
            qk_map_rehash(map);
        }
        qk_map_elem_t *table = map->table;
        size_t alloc = map->alloc;
        size_t pos = qk_map_start(hash, alloc);
        size_t start_pos = pos;
        qk_map_elem_t *avail_slot = nullptr;
        do {
            qk_map_elem_t *slot = &table[pos];
            qk_obj_t key = slot->key;
            if (key == QK_OBJ_NULL) {
                if (lookup_kind != QK_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                    return nullptr;
                }
                if (avail_slot != nullptr) {
                    map_set_deleted(map, map_deleted(map) - 1);
                    return map_fill_slot(map, avail_slot, index);
                }
                if (!over_load_limit(map->used + map_deleted(map) + 1, alloc)) {
                    return map_fill_slot(map, slot, index);
                }
                break; // taking an empty slot would pass the load limit
            }
            if (key == QK_OBJ_SENTINEL) {
                if (avail_slot == nullptr) {
                    avail_slot = slot;
                }
            } else if (key == index) {
                goto found;
            } else if (!compare_only_ptrs) {
                bool ran_code = false;
                bool equal = keys_equal(key, index, &ran_code);
                if (ran_code && (map->table != table || map->alloc != alloc)) {
                    // An __eq__ rebuilt or emptied the map under the probe: look again.
                    goto again;
                }
                if (equal) {
                    goto found;
                }
            }
            pos = pos + 1 == alloc ? 0 : pos + 1;
            continue;
        found:
            if (lookup_kind == QK_MAP_LOOKUP_REMOVE_IF_FOUND) {
                map->used -= 1;
                map_vacate(map, pos);
            }
            *cache = (uint8_t)pos;
            return slot;
        } while (pos != start_pos);

        // The key is absent and would need a new slot.
        if (lookup_kind != QK_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return nullptr;
        }
        if (avail_slot != nullptr) {
            map_set_deleted(map, map_deleted(map) - 1);
            return map_fill_slot(map, avail_slot, index);
        }
        qk_map_rehash(map);
    again:;
    }
}

// ---- Sets ----

void qk_set_init(qk_set_t *set, size_t n) {
    set->alloc = n;
    set->used = 0;
    set->table = n == 0 ? nullptr : m_new0(qk_obj_t, qk_map_table_len(n));
}

// Deleted markers of a large set table, counted in the word past its last slot (as in maps).
static inline size_t set_deleted(const qk_set_t *set) {
    return qk_map_is_small(set->alloc) ? 0 : (size_t)QK_OBJ_SMALL_INT_VALUE(set->table[set->alloc]);
}

static inline void set_set_deleted(qk_set_t *set, size_t n) {
    if (!qk_map_is_small(set->alloc)) {
        set->table[set->alloc] = QK_OBJ_NEW_SMALL_INT(n);
    }
}

// Moves the keys to a fresh table with room for one more (see qk_map_rehash).
static void qk_set_rehash(qk_set_t *set) {
    size_t old_alloc = set->alloc;
    qk_obj_t *old_table = set->table;
    size_t new_alloc = qk_map_rebuild_size(old_alloc, set->used + 1);
    qk_obj_t *new_table = m_new0(qk_obj_t, qk_map_table_len(new_alloc));
    move_slots(old_table, old_alloc, new_table, new_alloc);
    set->table = new_table;
    set->alloc = new_alloc;
    if (old_table != nullptr) {
        m_del(qk_obj_t, old_table, qk_map_table_len(old_alloc));
    }
}

void qk_set_reserve(qk_set_t *set, size_t n) {
    if (set->table != nullptr || n == 0) {
        return;
    }
    size_t alloc = qk_map_size_for(n);
    size_t bytes = qk_map_table_len(alloc) * sizeof(qk_obj_t);
    qk_obj_t *table = (qk_obj_t *)m_malloc_maybe(bytes);
    if (table != nullptr) {
        memset(table, 0, bytes);
        set->table = table;
        set->alloc = alloc;
    }
}

void qk_set_shrink_to_fit(qk_set_t *set) {
    size_t fit = qk_map_size_for(set->used);
    if (qk_map_is_small(set->alloc) || fit * 4 > set->alloc) {
        return;
    }
    qk_obj_t *old_table = set->table;
    qk_obj_t *new_table = fit == 0 ? nullptr : m_new0(qk_obj_t, qk_map_table_len(fit));
    if (fit != 0) {
        move_slots(old_table, set->alloc, new_table, fit);
    }
    m_del(qk_obj_t, old_table, qk_map_table_len(set->alloc));
    set->table = new_table;
    set->alloc = fit;
}

// Empties slot pos after a removal: deleted when its successor is in use, else empty, and then so
// are the deleted slots just before it, which no probe chain needs any more. Without that, adding
// and removing keys in turn (a backtracking search) leaves runs of deleted slots that every miss
// walks through.
static void set_vacate(qk_set_t *set, size_t pos) {
    size_t next = pos + 1 == set->alloc ? 0 : pos + 1;
    set->used -= 1;
    if (set->table[next] != QK_OBJ_NULL) {
        set->table[pos] = QK_OBJ_SENTINEL;
        set_set_deleted(set, set_deleted(set) + 1);
        return;
    }
    set->table[pos] = QK_OBJ_NULL;
    size_t deleted = set_deleted(set);
    for (;;) {
        pos = pos == 0 ? set->alloc - 1 : pos - 1;
        if (set->table[pos] != QK_OBJ_SENTINEL) {
            break;
        }
        set->table[pos] = QK_OBJ_NULL;
        deleted -= 1;
    }
    set_set_deleted(set, deleted);
}

// Takes a free slot of a set for key: the first deleted slot that the probe met, else the empty one
// that ended it. Null when that would pass the load limit (the caller rebuilds the table).
static inline qk_obj_t *set_take_slot(qk_set_t *set, qk_obj_t *avail_slot, qk_obj_t *empty_slot, qk_obj_t key) {
    if (avail_slot != nullptr) {
        set_set_deleted(set, set_deleted(set) - 1);
    } else if (empty_slot == nullptr || over_load_limit(set->used + set_deleted(set) + 1, set->alloc)) {
        return nullptr;
    } else {
        avail_slot = empty_slot;
    }
    set->used += 1;
    *avail_slot = key;
    return avail_slot;
}

qk_obj_t qk_set_lookup_probe(qk_set_t *set, qk_obj_t index, qk_map_lookup_kind_t lookup_kind) {
    bool add = (lookup_kind & QK_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    bool remove = (lookup_kind & QK_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
    size_t hash;
    if (!qk_obj_hash_quick(index, &hash)) {
        if (set->alloc == 0 && !add) {
            return QK_OBJ_NULL;
        }
        hash = qk_map_hash(index);
    }
    // Small-integer keys (the most common) settle every slot by its word alone: only a key of
    // another type can equal one without being the same word.
    bool index_is_small_int = qk_obj_is_small_int(index);
    for (;;) {
        if (set->alloc == 0) {
            // (also after an __eq__ emptied the set)
            if (!add) {
                return QK_OBJ_NULL;
            }
            qk_set_rehash(set);
        }
        qk_obj_t *table = set->table;
        size_t alloc = set->alloc;
        size_t pos = qk_map_start(hash, alloc);
        size_t start_pos = pos;
        qk_obj_t *avail_slot = nullptr;
        qk_obj_t *empty_slot = nullptr;
        do {
            qk_obj_t elem = table[pos];
            if (elem == index) {
                goto found;
            }
            if (elem == QK_OBJ_NULL) {
                if (!add) {
                    return QK_OBJ_NULL;
                }
                empty_slot = &table[pos];
                break;
            }
            if (elem == QK_OBJ_SENTINEL) {
                if (avail_slot == nullptr) {
                    avail_slot = &table[pos];
                }
            } else if (!(index_is_small_int && qk_obj_is_small_int(elem))) {
                bool ran_code = false;
                bool equal = keys_equal(elem, index, &ran_code);
                if (ran_code && (set->table != table || set->alloc != alloc)) {
                    // An __eq__ rebuilt or emptied the set under the probe: look again.
                    goto again;
                }
                if (equal) {
                    goto found;
                }
            }
            pos = pos + 1 == alloc ? 0 : pos + 1;
            continue;
        found:
            if (remove) {
                set_vacate(set, pos);
            }
            return elem;
        } while (pos != start_pos);

        if (!add) {
            return QK_OBJ_NULL;
        }
        if (set_take_slot(set, avail_slot, empty_slot, index) != nullptr) {
            return index;
        }
        qk_set_rehash(set);
    again:;
    }
}

qk_obj_t qk_set_remove_first(qk_set_t *set) {
    for (size_t pos = 0; pos < set->alloc; pos++) {
        qk_obj_t elem = set->table[pos];
        if (elem != QK_OBJ_NULL && elem != QK_OBJ_SENTINEL) {
            set_vacate(set, pos);
            return elem;
        }
    }
    return QK_OBJ_NULL;
}

void qk_set_clear(qk_set_t *set) {
    if (set->table != nullptr) {
        m_del(qk_obj_t, set->table, qk_map_table_len(set->alloc));
    }
    set->alloc = 0;
    set->used = 0;
    set->table = nullptr;
}
