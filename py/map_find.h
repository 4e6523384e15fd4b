// The lookup cache's hit path, inline for the interpreter's hottest lookups (names, attributes).
#pragma once

#include "py/map.h"
#include "py/qkstate.h"

// The element of key, or null: what qk_map_lookup(map, key, QK_MAP_LOOKUP) returns. A hit in the
// lookup cache costs one comparison and no call; anything else takes the full lookup, which may call
// __eq__ and __hash__ for keys that are not interned strings.
static inline qk_map_elem_t *qk_map_find(qk_map_t *map, qk_obj_t key) {
    // fast path: the slot where this key word was last found
    if (likely(map->alloc != 0)) {
        size_t pos = QK_STATE_VM(map_lookup_cache)[qk_map_cache_index(key)];
        if (unlikely(pos >= map->alloc)) {
            pos %= map->alloc;
        }
        if (map->table[pos].key == key) {
            return &map->table[pos];
        }
    }
    // slow path
    return qk_map_lookup(map, key, QK_MAP_LOOKUP);
}
