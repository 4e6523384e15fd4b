// Internals shared by the heap's allocation side (py/gc.cpp) and its collection side
// (py/gc_collect.cpp): block kinds, table accessors and area lookup.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "py/gc.h"
#include "py/qkstate.h"
#include "py/qkport.h" // areas are borrowed from the port heap

namespace gc_internal {

enum : uint8_t {
    AT_FREE = 0,
    AT_HEAD = 1,
    AT_TAIL = 2,
    AT_MARK = 3,
};

inline unsigned atb_get_kind(const qk_state_mem_area_t *area, size_t block) {
    return (area->gc_alloc_table_start[block / BLOCKS_PER_ATB] >> (2 * (block & 3))) & 3;
}
inline void atb_set_kind(qk_state_mem_area_t *area, size_t block, unsigned kind) {
    uint8_t *b = &area->gc_alloc_table_start[block / BLOCKS_PER_ATB];
    unsigned shift = 2 * (block & 3);
    *b = (uint8_t)((*b & ~(3u << shift)) | (kind << shift));
}
inline bool ftb_get(const qk_state_mem_area_t *area, size_t block) {
    return (area->gc_finaliser_table_start[block / BLOCKS_PER_FTB] >> (block & 7)) & 1;
}
inline void ftb_set(qk_state_mem_area_t *area, size_t block) {
    area->gc_finaliser_table_start[block / BLOCKS_PER_FTB] |= (uint8_t)(1u << (block & 7));
}
inline void ftb_clear(qk_state_mem_area_t *area, size_t block) {
    area->gc_finaliser_table_start[block / BLOCKS_PER_FTB] &= (uint8_t) ~(1u << (block & 7));
}
inline bool ctb_get(const qk_state_mem_area_t *area, size_t block) {
    return (area->gc_collect_table_start[block / BLOCKS_PER_CTB] >> (block & 7)) & 1;
}
inline void ctb_set(qk_state_mem_area_t *area, size_t block) {
    area->gc_collect_table_start[block / BLOCKS_PER_CTB] |= (uint8_t)(1u << (block & 7));
}
inline void ctb_clear(qk_state_mem_area_t *area, size_t block) {
    area->gc_collect_table_start[block / BLOCKS_PER_CTB] &= (uint8_t) ~(1u << (block & 7));
}

inline size_t area_total_blocks(const qk_state_mem_area_t *area) {
    return area->gc_alloc_table_byte_len * BLOCKS_PER_ATB;
}
inline size_t block_from_ptr(const qk_state_mem_area_t *area, const void *ptr) {
    return (size_t)((const uint8_t *)ptr - area->gc_pool_start) / BYTES_PER_BLOCK;
}
inline uint8_t *ptr_from_block(const qk_state_mem_area_t *area, size_t block) {
    return area->gc_pool_start + block * BYTES_PER_BLOCK;
}

// Marks blocks first..last (inclusive) as tails: the partial bytes at either end with a mask each,
// the whole bytes between at once.
inline void atb_set_tails(qk_state_mem_area_t *area, size_t first, size_t last) {
    if (first > last) {
        return;
    }
    uint8_t *atb = area->gc_alloc_table_start;
    size_t fb = first / BLOCKS_PER_ATB;
    size_t lb = last / BLOCKS_PER_ATB;
    unsigned from_first = 0xffu << (2 * (first & 3));             // blocks of byte fb from first on
    unsigned to_last = 0xffu >> (2 * (BLOCKS_PER_ATB - 1 - (last & 3))); // blocks of byte lb up to last
    if (fb == lb) {
        unsigned m = from_first & to_last;
        atb[fb] = (uint8_t)((atb[fb] & ~m) | (0xaau & m));
        return;
    }
    atb[fb] = (uint8_t)((atb[fb] & ~from_first) | (0xaau & from_first));
    size_t whole = lb - fb - 1;
    if (whole >= 16) {
        memset(&atb[fb + 1], 0xaa, whole);
    } else {
        for (size_t i = fb + 1; i < lb; i++) {
            atb[i] = 0xaa;
        }
    }
    atb[lb] = (uint8_t)((atb[lb] & ~to_last) | (0xaau & to_last));
}
// The number of tail blocks that follow block, up to the area's end, whole ATB bytes at a time.
inline size_t atb_count_tails(const qk_state_mem_area_t *area, size_t block) {
    size_t total = area_total_blocks(area);
    size_t b = block + 1;
    while (b < total) {
        if ((b & 3) == 0 && b + BLOCKS_PER_ATB <= total && area->gc_alloc_table_start[b / BLOCKS_PER_ATB] == 0xaa) {
            b += BLOCKS_PER_ATB;
        } else if (atb_get_kind(area, b) == AT_TAIL) {
            b++;
        } else {
            break;
        }
    }
    return b - block - 1;
}
inline bool collecting() {
    return (QK_STATE_THREAD(gc_lock_depth) & GC_COLLECT_FLAG) != 0;
}

// The area whose pool holds ptr, or null.
inline qk_state_mem_area_t *area_from_ptr(const void *ptr) {
    const uint8_t *p = (const uint8_t *)ptr;
    if (p < QK_STATE_MEM(area_pool_min) || p >= QK_STATE_MEM(area_pool_max)) {
        return nullptr;
    }
    for (qk_state_mem_area_t *area = &QK_STATE_MEM(area); area != nullptr; area = area->next) {
        if (p >= area->gc_pool_start && p < area->gc_pool_end) {
            return area;
        }
    }
    return nullptr;
}

// Frees the allocation at `block` from block first_free on (the whole allocation when first_free
// is block, else its tail blocks from first_free) and lowers the free-search hints.
void free_blocks(qk_state_mem_area_t *area, size_t block, size_t first_free);
// Recomputes area_pool_min/area_pool_max over all areas.
void update_pool_bounds();

} // namespace gc_internal
