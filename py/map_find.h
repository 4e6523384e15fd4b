// The lookup cache's hit path, inline for the interpreter's hottest lookups (names, attributes), and
// the only place that reads the cache.
#pragma once

#include "py/map.h"
#include "py/qkstate.h"

// The element at the slot where a key with this word was last found, when that slot still holds
// exactly this word; else null. One comparison, no call: a stale entry costs only the comparison.
static inline qk_map_elem_t *qk_map_cached(const qk_map_t *map, qk_obj_t key) {
    if (likely(map->alloc != 0)) {
        // The byte is below 256, so only tables smaller than that can need the reduction.
        size_t pos = QK_STATE_VM(map_lookup_cache)[qk_map_cache_index(key)];
        if (unlikely(pos >= map->alloc)) {
            pos %= map->alloc;
        }
        if (map->table[pos].key == key) {
            return &map->table[pos];
        }
    }
    return nullptr;
}

// The element of key, or null: what qk_map_lookup(map, key, QK_MAP_LOOKUP) returns. A hit in the
// lookup cache costs one comparison and no call; anything else takes the full lookup, which may call
// __eq__ and __hash__ for keys that are not interned strings.
static inline qk_map_elem_t *qk_map_find(qk_map_t *map, qk_obj_t key) {
    qk_map_elem_t *elem = qk_map_cached(map, key);
    if (likely(elem != nullptr)) {
        return elem;
    }
    return qk_map_lookup_uncached(map, key, QK_MAP_LOOKUP);
}
