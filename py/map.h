// Hash maps and sets: the tables behind dict, namespaces, read-only method tables and set.
//
// Theory of operation. A qk_map_t is either hashed (open addressing with linear probing) or
// ordered (a dense array searched linearly, keeping insertion order: small and read-only tables).
// A key of QK_OBJ_NULL marks an empty slot, QK_OBJ_SENTINEL a deleted one in a hashed map; a
// removal leaves a deleted marker only when the next slot is in use, so probe chains stay
// unbroken. A hashed table of up to 8 slots fills up before it grows. A larger one has a hidden
// element past its `alloc` slots counting its deleted markers; once live plus deleted slots would
// pass three quarters of the table it is rebuilt: larger, or at the same size when sweeping out
// the deleted markers leaves it at most half full. So a miss meets an empty slot after a few
// probes, also after long churn of insertions and removals. When every key is an interned string
// (all_keys_are_qstrs) keys compare by word, and a key that cannot be a string fails at once.
// Sizes follow a fixed growth table. A 128-byte per-VM cache remembers, for each key word, the
// low byte of the slot where it was last found; a lookup first tries that slot, so a repeated
// lookup of the same name costs one comparison, even in a large read-only table. The cache is only
// a hint. Its index folds two positions of the key word together: interned strings (q << 4 | 6)
// and heap blocks differ from bit 4 up, small integers (v << 1 | 1) from bit 1, so 128 consecutive
// names, blocks or (aligned) integers all get entries of their own. Sets (qk_set_t) are the same
// tables with keys only, growing and counting deleted markers the same way.
#pragma once

#include "py/obj.h"

typedef struct _qk_map_elem_t {
    qk_obj_t key;
    qk_obj_t value;
} qk_map_elem_t;

// The element of read-only tables; same layout as qk_map_elem_t.
typedef struct _qk_rom_map_elem_t {
    qk_rom_obj_t key;
    qk_rom_obj_t value;
} qk_rom_map_elem_t;
static_assert(sizeof(qk_rom_map_elem_t) == sizeof(qk_map_elem_t), "read-only tables are map tables");

typedef struct _qk_map_t {
    size_t all_keys_are_qstrs : 1;
    size_t is_fixed : 1;   // read-only: the table is in read-only memory or borrowed
    size_t is_ordered : 1; // dense array in insertion order
    size_t used : (8 * sizeof(size_t) - 3);
    size_t alloc;
    qk_map_elem_t *table;
} qk_map_t;
static_assert(sizeof(qk_map_t) == 12 && offsetof(qk_map_t, alloc) == 4 && offsetof(qk_map_t, table) == 8, "map");

typedef enum _qk_map_lookup_kind_t {
    QK_MAP_LOOKUP = 0,
    QK_MAP_LOOKUP_ADD_IF_NOT_FOUND = 1,
    QK_MAP_LOOKUP_REMOVE_IF_FOUND = 2,
    QK_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND = 3, // sets only
} qk_map_lookup_kind_t;

static inline bool qk_map_slot_is_filled(const qk_map_t *map, size_t pos) {
    return map->table[pos].key != QK_OBJ_NULL && map->table[pos].key != QK_OBJ_SENTINEL;
}

// The lookup-cache entry of a key word.
static inline size_t qk_map_cache_index(qk_obj_t key) {
    qk_uint_t w = QK_OBJ_WORD(key);
    return ((w >> 4) ^ (w >> 1)) & (QUOKKA_MAP_LOOKUP_CACHE_SIZE - 1);
}

// Small hashed tables (up to QUOKKA_MAP_SMALL_TABLE slots) fill up completely before they grow;
// larger ones keep live plus deleted slots within the load limit and carry one more element past
// their last slot, which counts their deleted markers.
static inline bool qk_map_is_small(size_t alloc) {
    return alloc <= QUOKKA_MAP_SMALL_TABLE;
}
// Elements (or set words) allocated for a hashed table of `alloc` slots.
static inline size_t qk_map_table_len(size_t alloc) {
    return qk_map_is_small(alloc) ? alloc : alloc + 1;
}

// For each table size n below QUOKKA_MAP_SPREAD_FROM: ceil(2^32 / n), with which a multiplication
// stands in for the division, and the multiple of n nearest below 2^31 (0 for n of 0 and 1).
typedef struct _qk_map_reciprocals_t {
    uint32_t of[QUOKKA_MAP_SPREAD_FROM];
    uint32_t bias[QUOKKA_MAP_SPREAD_FROM];
} qk_map_reciprocals_t;
extern const qk_map_reciprocals_t qk_map_reciprocals;

// The slot where the probe for a key of the given hash starts. In tables of fewer than
// QUOKKA_MAP_SPREAD_FROM slots it is the hash, read as a signed word, modulo the size: small
// integers hash to themselves and sit in order, negative ones counting down from the last slot, so
// a set of the integers -k..k has no collisions at all. (The hash is biased by a multiple of the
// size to make it non-negative, and the remainder found by multiplication.) Up to
// QUOKKA_MAP_LARGE_TABLE slots the hash is first multiplied by an odd constant (a bijection on the
// word): a dense run of integers would otherwise fill one long run of slots, through which every
// lookup of an absent key starting inside it would probe to its end. Larger tables, at most half
// full and too big for the caches, take a hash within QUOKKA_MAP_ORDERED_HASHES of zero times
// QUOKKA_MAP_LARGE_STRIDE instead: a run of integers still leaves gaps between its slots, and keys
// made in order (counters, indices, ids) are placed in order, a few slots apart, so that inserting
// or finding them walks the table forwards instead of missing the caches once per key. Hashes
// beyond that (strings, tuples, large integers) keep the multiplicative spread: a tuple's hash may
// vary with its last item as a small integer does, and placed in order such keys would crowd into
// the same runs of slots.
static inline size_t qk_map_start(size_t hash, size_t alloc) {
    if (alloc >= QUOKKA_MAP_LARGE_TABLE && (uint32_t)hash + QUOKKA_MAP_ORDERED_HASHES < 2 * QUOKKA_MAP_ORDERED_HASHES) {
        // (signed, so that a run of integers through zero stays one progression)
        int32_t r = (int32_t)hash % (int32_t)alloc;
        size_t pos = (size_t)(r < 0 ? r + (int32_t)alloc : r) * QUOKKA_MAP_LARGE_STRIDE;
        while (pos >= alloc) {
            pos -= alloc;
        }
        return pos;
    }
    if (alloc >= QUOKKA_MAP_SPREAD_FROM) {
        return (size_t)((uint32_t)hash * 2654435761u) % alloc;
    }
    if (unlikely(alloc <= 1)) {
        return 0;
    }
    uint32_t x = (uint32_t)hash + qk_map_reciprocals.bias[alloc];
    // The quotient estimate is exact or one too large, never too small.
    uint32_t q = (uint32_t)(((uint64_t)x * qk_map_reciprocals.of[alloc]) >> 32);
    uint32_t r = x - q * (uint32_t)alloc;
    return (int32_t)r < 0 ? r + alloc : r;
}

// The next table size at least x (the growth table, then x + x/2 with bit 0 set).
size_t qk_map_next_size(size_t x);
// The size a full hashed table of `alloc` slots is rebuilt at to hold `live` keys: the same size when
// at most half of it would be live (deleted markers filled it), else the next sizes of the growth
// table until `live` is within the load limit.
size_t qk_map_rebuild_size(size_t alloc, size_t live);
// The first size of the growth table that holds n keys within the load limit.
size_t qk_map_size_for(size_t n);
// The hash that places key in a hashed map or set (an interned string and an equal heap string
// hash alike). May call __hash__.
size_t qk_map_hash(qk_obj_t key);

// An empty hashed map with n slots (no table for 0). May raise MemoryError.
void qk_map_init(qk_map_t *map, size_t n);
// Wraps n existing elements as a fixed, ordered, all-qstr map, without copying.
void qk_map_init_fixed_table(qk_map_t *map, size_t n, const qk_obj_t *table);
void qk_map_deinit(qk_map_t *map);
void qk_map_clear(qk_map_t *map);
// The element for key, or null. Adding returns a new element with value QK_OBJ_NULL for the caller
// to fill; removing returns an element that still holds the removed value but no longer the key.
// Adding may allocate (MemoryError, map unchanged); comparing keys may call __eq__ and __hash__.
qk_map_elem_t *qk_map_lookup(qk_map_t *map, qk_obj_t key, qk_map_lookup_kind_t lookup_kind);
// The same, past the lookup cache: for callers that have just probed it (qk_map_find).
qk_map_elem_t *qk_map_lookup_uncached(qk_map_t *map, qk_obj_t key, qk_map_lookup_kind_t lookup_kind);

// Read-only maps and dicts over a const table of qk_rom_map_elem_t.
#define QK_DEFINE_CONST_MAP(map_name, table_name) \
    const qk_map_t map_name = {1, \
                               1, \
                               1, \
                               QK_ARRAY_SIZE(table_name), \
                               QK_ARRAY_SIZE(table_name), \
                               (qk_map_elem_t *)(qk_rom_map_elem_t *)(table_name)}
#define QK_DEFINE_CONST_DICT_WITH_SIZE(dict_name, table_name, n) \
    const qk_obj_dict_t dict_name = {{&qk_type_dict}, \
                                     {1, 1, 1, (n), (n), (qk_map_elem_t *)(qk_rom_map_elem_t *)(table_name)}}
#define QK_DEFINE_CONST_DICT(dict_name, table_name) \
    QK_DEFINE_CONST_DICT_WITH_SIZE(dict_name, table_name, QK_ARRAY_SIZE(table_name))

// ---- Sets ----

typedef struct _qk_set_t {
    size_t alloc;
    size_t used;
    qk_obj_t *table;
} qk_set_t;

void qk_set_init(qk_set_t *set, size_t n);
// qk_set_lookup past its inline first probe.
qk_obj_t qk_set_lookup_probe(qk_set_t *set, qk_obj_t index, qk_map_lookup_kind_t lookup_kind);
// The stored key, or null. kind bit 1 adds, bit 2 removes (both: toggle). May allocate.
static inline qk_obj_t qk_set_lookup(qk_set_t *set, qk_obj_t index, qk_map_lookup_kind_t lookup_kind) {
    if (lookup_kind == QK_MAP_LOOKUP && qk_obj_is_small_int(index) && set->alloc != 0) {
        // Membership of a small integer (`x in s`): its start slot mostly settles it, holding either
        // the same word or nothing. Anything else there takes the full probe.
        qk_obj_t elem = set->table[qk_map_start((size_t)QK_OBJ_SMALL_INT_VALUE(index), set->alloc)];
        if (elem == index || elem == QK_OBJ_NULL) {
            return elem;
        }
    }
    return qk_set_lookup_probe(set, index, lookup_kind);
}
// Removes and returns the first live key in slot order, or null when empty.
qk_obj_t qk_set_remove_first(qk_set_t *set);
void qk_set_clear(qk_set_t *set);
// Gives an empty set without a table one sized for n keys, when the heap has room for it (else it
// grows as keys arrive, as usual). Never raises.
void qk_set_reserve(qk_set_t *set, size_t n);
// Rebuilds the table at the size that qk_map_size_for gives for its keys when that is at most a
// quarter of its size: for a table presized for more keys than arrived (duplicates). May raise
// MemoryError (the set unchanged).
void qk_set_shrink_to_fit(qk_set_t *set);

// ---- Dictionaries ----

typedef struct _qk_obj_dict_t {
    qk_obj_base_t base;
    qk_map_t map;
} qk_obj_dict_t;

qk_obj_t qk_obj_new_dict(size_t n_args);
void qk_obj_dict_init(qk_obj_dict_t *dict, size_t n_args);
size_t qk_obj_dict_len(qk_obj_t self_in);
// QK_OBJ_NULL when the key is missing.
qk_obj_t qk_obj_dict_get(qk_obj_t self_in, qk_obj_t index);
// instance[key] for an instance of a class derived from dict whose dictionary part is `dict`: the
// value, else what the class's __missing__(key) returns, else KeyError.
qk_obj_t qk_obj_dict_subclass_load(qk_obj_t instance, qk_obj_t dict, qk_obj_t key);
qk_obj_t qk_obj_dict_store(qk_obj_t self_in, qk_obj_t key, qk_obj_t value);
// KeyError when the key is missing.
qk_obj_t qk_obj_dict_delete(qk_obj_t self_in, qk_obj_t key);
qk_obj_t qk_obj_dict_copy(qk_obj_t self_in);
static inline qk_map_t *qk_obj_dict_get_map(qk_obj_t dict) {
    return &((qk_obj_dict_t *)QK_OBJ_TO_PTR(dict))->map;
}
// dict, OrderedDict and native types built on them (their make_new is the dictionary's).
bool qk_obj_is_dict_or_ordereddict(qk_obj_t o);

// Iteration over a dict's filled slots: *cur starts at 0; null at the end.
qk_map_elem_t *dict_iter_next(qk_obj_dict_t *dict, size_t *cur);

// Dictionary views: kind 0 items, 1 keys, 2 values.
typedef enum _qk_dict_view_kind_t {
    QK_DICT_VIEW_ITEMS,
    QK_DICT_VIEW_KEYS,
    QK_DICT_VIEW_VALUES,
} qk_dict_view_kind_t;
typedef struct _qk_obj_dict_view_t {
    qk_obj_base_t base;
    qk_obj_t dict;
    qk_dict_view_kind_t kind;
} qk_obj_dict_view_t;
