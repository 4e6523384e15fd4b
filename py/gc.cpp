// The garbage-collected heap: areas, allocation, free, reallocation and statistics.
//
// Layout of an area of len bytes: the ATB (a bytes, a = (8 * len - 8) / 528), one gap byte, the FTB
// and the CTB ((4a + 7) / 8 bytes each), and the pool of 64a bytes ending at the area's end. Block b
// has ATB bits 2(b & 3) and 2(b & 3) + 1 of ATB byte b / 4, FTB/CTB bit b & 7 of byte b / 8.
//
// The free-search hint of an area (gc_last_free_atb_index) guarantees that no free block lies
// before it; it advances only on one-block allocations, so a run of small allocations does not
// rescan the full part of the heap, and every free lowers it again. Allocations of several blocks
// have hints of their own, one per size class (gc_last_free_run_atb_index[c], for requests of at
// least k = 2 << c blocks): no free run of k or more blocks begins before it, so no such request
// can be met there. A search of class c moves that hint to the first run of at least k blocks it
// meets, whatever the request, and a free that leaves a run of k or more lowers the hint of class c
// to the byte where that run starts. Requests below 256 blocks are still met first fit. Requests of
// the largest class (256 blocks and more) search first from where the previous one ended (next fit)
// and only then from their hint, since runs of 256 blocks too short for them would stop that hint.
// Without the hints every string or list buffer would rescan the packed part of the heap from the
// lowest single free block.
//
// Frees lower the hints to blocks anywhere in the heap (a list that outgrew its place leaves its
// old items behind), and the search from there would step through every packed byte above. Each
// area therefore keeps a summary bit per group of ATB bytes, set when a search walked a whole group
// and found no free block in it; searches skip such groups, and every free clears its groups' bits.
//
// The search reads the ATB a word (sixteen blocks) at a time: wholly free and wholly used words are
// passed with a comparison each, and runs inside a word of mixed blocks are found with shifts and
// masks, so the digit arrays of big integers (hundreds of blocks) cost a few dozen steps to place.
#include "py/gc.h"

#include <assert.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "py/gc_internal.h"
#include "py/gc_stress.h"
#include "py/print.h"
#include "py/qkstate.h"

using namespace gc_internal;

namespace {

// Sets up the tables of an area over start..end (end 16-byte aligned). The pool is left as it is.
void setup_area(qk_state_mem_area_t *area, uint8_t *start, uint8_t *end) {
    size_t len = (size_t)(end - start);
    size_t atb_len = len >= 2 ? (len * 8 - 8) / 528 : 0;
    size_t bitmap_len = (atb_len * BLOCKS_PER_ATB + BLOCKS_PER_FTB - 1) / BLOCKS_PER_FTB;
    // An odd ATB length rounds the bitmaps up by a byte; never let them reach into the pool.
    while (atb_len > 0 && atb_len + 1 + 2 * bitmap_len + atb_len * BLOCKS_PER_ATB * BYTES_PER_BLOCK > len) {
        atb_len--;
        bitmap_len = (atb_len * BLOCKS_PER_ATB + BLOCKS_PER_FTB - 1) / BLOCKS_PER_FTB;
    }
    area->next = nullptr;
    area->gc_alloc_table_start = start;
    area->gc_alloc_table_byte_len = atb_len;
    area->gc_finaliser_table_start = start + atb_len + 1;
    area->gc_collect_table_start = area->gc_finaliser_table_start + bitmap_len;
    area->gc_pool_end = end;
    area->gc_pool_start = end - atb_len * BLOCKS_PER_ATB * BYTES_PER_BLOCK;
    area->gc_last_free_atb_index = 0;
    memset(area->gc_last_free_run_atb_index, 0, sizeof(area->gc_last_free_run_atb_index));
    area->gc_next_large_atb_index = 0;
    memset(area->gc_long_run_len, 0, sizeof(area->gc_long_run_len));
    memset(area->gc_long_run_atb_index, 0, sizeof(area->gc_long_run_atb_index));
    area->gc_full_group_shift = 4;
    while ((atb_len >> area->gc_full_group_shift) >= GC_FULL_GROUP_BITS) {
        area->gc_full_group_shift++;
    }
    memset(area->gc_full_groups, 0, sizeof(area->gc_full_groups));
    area->gc_last_used_block = 0;
    memset(start, 0, (size_t)(area->gc_collect_table_start + bitmap_len - start));
}

} // namespace

void gc_internal::update_pool_bounds() {
    uint8_t *lo = QK_STATE_MEM(area).gc_pool_start;
    uint8_t *hi = QK_STATE_MEM(area).gc_pool_end;
    for (qk_state_mem_area_t *area = QK_STATE_MEM(area).next; area != nullptr; area = area->next) {
        if (area->gc_pool_start < lo) {
            lo = area->gc_pool_start;
        }
        if (area->gc_pool_end > hi) {
            hi = area->gc_pool_end;
        }
    }
    QK_STATE_MEM(area_pool_min) = lo;
    QK_STATE_MEM(area_pool_max) = hi;
}

namespace {

// Bytes of port heap for an area able to hold n_blocks blocks, area record included.
size_t compute_heap_size(size_t n_blocks) {
    size_t r = (n_blocks + 3) & ~(size_t)3;
    return (16 * r + r / 4 + 2 * ((r + 7) / 8) + sizeof(qk_state_mem_area_t) + 32) & ~(size_t)15;
}

// Borrows a further area from the port heap, large enough for n_blocks and, when the port heap
// allows, for the growth the last collection asks for. Returns false when the port heap cannot
// give enough.
bool try_add_area(size_t n_blocks) {
    size_t need = compute_heap_size(n_blocks);
    size_t avail = gc_get_max_new_split();
    if (avail < need) {
        return false;
    }
    size_t total_blocks = 0;
    qk_state_mem_area_t *last = &QK_STATE_MEM(area);
    for (qk_state_mem_area_t *area = last; area != nullptr; area = area->next) {
        total_blocks += area_total_blocks(area);
        last = area;
    }
    // Enough for the heap to hold 5/2 times what the last collection left in use, from a quarter of
    // the heap so far (fewer, larger areas) up to as much again: touched pages stay in proportion to
    // the data, and collections rare compared with the allocation between them.
    size_t live = QK_STATE_MEM(gc_live_blocks);
    size_t want = live * GC_HEAP_PER_LIVE_NUMERATOR / GC_HEAP_PER_LIVE_DENOMINATOR;
    size_t grow = want > total_blocks ? want - total_blocks : 0;
    if (grow < total_blocks / 4) {
        grow = total_blocks / 4;
    } else if (grow > total_blocks) {
        grow = total_blocks;
    }
    size_t target = compute_heap_size(grow);
    if (target < need) {
        target = need;
    }
    size_t size = avail < target ? avail : target;
    uint8_t *region;
    for (;;) {
        region = (uint8_t *)port_malloc(size, false);
        if (region != nullptr) {
            break;
        }
        if (size <= need) {
            return false;
        }
        size = size / 2 > need ? size / 2 : need;
    }
    qk_state_mem_area_t *area = (qk_state_mem_area_t *)region;
    uint8_t *start = region + sizeof(qk_state_mem_area_t);
    uint8_t *end = (uint8_t *)((uintptr_t)(region + size) & ~(uintptr_t)(BYTES_PER_BLOCK - 1));
    setup_area(area, start, end);
    last->next = area;
    update_pool_bounds();
    return true;
}

// Whether the last collection left so much in use that the heap would soon fill again: the next
// collection would come after only a little allocation and cost as much, so the heap grows instead.
bool live_share_high() {
    size_t total = 0;
    for (qk_state_mem_area_t *area = &QK_STATE_MEM(area); area != nullptr; area = area->next) {
        total += area_total_blocks(area);
    }
    return QK_STATE_MEM(gc_live_blocks) * GC_GROW_LIVE_DENOMINATOR > total * GC_GROW_LIVE_NUMERATOR;
}

} // namespace

// Frees the blocks of the allocation at `block` and lowers the free-search hints.
void gc_internal::free_blocks(qk_state_mem_area_t *area, size_t block, size_t first_free) {
    if (area != QK_STATE_MEM(gc_last_free_area)) {
        QK_STATE_MEM(gc_last_free_area) = &QK_STATE_MEM(area);
    }
    if (first_free / BLOCKS_PER_ATB < area->gc_last_free_atb_index) {
        area->gc_last_free_atb_index = first_free / BLOCKS_PER_ATB;
    }
    size_t total = area_total_blocks(area);
    size_t b = first_free;
    if (b == block) {
        atb_set_kind(area, b, AT_FREE);
        b++;
    }
    while (b < total) {
        if ((b & 3) == 0 && b + BLOCKS_PER_ATB <= total && area->gc_alloc_table_start[b / BLOCKS_PER_ATB] == 0xaa) {
            area->gc_alloc_table_start[b / BLOCKS_PER_ATB] = 0; // four tails at once
            b += BLOCKS_PER_ATB;
        } else if (atb_get_kind(area, b) == AT_TAIL) {
            atb_set_kind(area, b, AT_FREE);
            b++;
        } else {
            break;
        }
    }
    size_t shift = area->gc_full_group_shift;
    for (size_t g = (first_free / BLOCKS_PER_ATB) >> shift; g <= ((b - 1) / BLOCKS_PER_ATB) >> shift; g++) {
        area->gc_full_groups[g / 32] &= ~(1u << (g & 31));
    }
    gc_stress::poison(ptr_from_block(area, first_free), (b - first_free) * BYTES_PER_BLOCK);
    // A run of len blocks that the freed ones belong to begins after first_free - len: a run that
    // long beginning further back was free before, and so lies above the hint already.
    for (size_t c = 0; c < GC_RUN_HINT_CLASSES; c++) {
        size_t len = area->gc_long_run_len[c];
        if (len != 0) {
            size_t lowest = (first_free >= len - 1 ? first_free - (len - 1) : 0) / BLOCKS_PER_ATB;
            if (lowest < area->gc_long_run_atb_index[c]) {
                area->gc_long_run_atb_index[c] = lowest;
            }
        }
    }
    // The run that the freed blocks belong to now, measured up to the largest class's length; only
    // the classes that it can serve need a lower hint, down to its start. When it reaches that length
    // below the freed blocks, that part was such a run already and the hints lie at or below it.
    // Only classes whose hint lies above the lowest start such a run could have need the measure.
    size_t max_run = 0;
    for (size_t c = 0; c < GC_RUN_HINT_CLASSES; c++) {
        size_t k = (size_t)2 << c;
        if (area->gc_last_free_run_atb_index[c] > (first_free >= k - 1 ? first_free - (k - 1) : 0) / BLOCKS_PER_ATB) {
            max_run = k;
        }
    }
    if (max_run == 0) {
        return;
    }
    size_t lo = first_free;
    while (lo > 0 && first_free - lo < max_run && atb_get_kind(area, lo - 1) == AT_FREE) {
        lo--;
    }
    size_t hi = b;
    while (hi < total && hi - lo < max_run && atb_get_kind(area, hi) == AT_FREE) {
        hi++;
    }
    for (size_t c = 0; c < GC_RUN_HINT_CLASSES && ((size_t)2 << c) <= hi - lo; c++) {
        if (lo / BLOCKS_PER_ATB < area->gc_last_free_run_atb_index[c]) {
            area->gc_last_free_run_atb_index[c] = lo / BLOCKS_PER_ATB;
        }
    }
}

void gc_init(void *start, void *end) {
    uint8_t *s = (uint8_t *)start;
    uint8_t *e = (uint8_t *)((uintptr_t)end & ~(uintptr_t)(BYTES_PER_BLOCK - 1));
    memset(&qk_state_ctx.mem, 0, sizeof(qk_state_ctx.mem));
    setup_area(&QK_STATE_MEM(area), s, e);
    QK_STATE_MEM(area_pool_min) = QK_STATE_MEM(area).gc_pool_start;
    QK_STATE_MEM(area_pool_max) = QK_STATE_MEM(area).gc_pool_end;
    QK_STATE_MEM(gc_last_free_area) = &QK_STATE_MEM(area);
    QK_STATE_MEM(gc_auto_collect_enabled) = 1;
    QK_STATE_THREAD(gc_lock_depth) = 0;
    gc_stress::init();
}

void gc_deinit(void) {
    if (!gc_alloc_possible()) {
        return;
    }
    gc_sweep_all();
    memset(&qk_state_ctx.mem, 0, sizeof(qk_state_ctx.mem));
    gc_stress::report();
}

void gc_lock(void) {
    QK_STATE_THREAD(gc_lock_depth) += GC_LOCK_DEPTH_STEP;
}

void gc_unlock(void) {
    assert(QK_STATE_THREAD(gc_lock_depth) >= GC_LOCK_DEPTH_STEP);
    QK_STATE_THREAD(gc_lock_depth) -= GC_LOCK_DEPTH_STEP;
}

bool gc_is_locked(void) {
    return QK_STATE_THREAD(gc_lock_depth) != 0;
}

bool gc_alloc_possible(void) {
    return QK_STATE_MEM(area).gc_pool_start != nullptr;
}

size_t gc_get_max_new_split(void) {
    return port_heap_get_largest_free_size();
}

namespace {

// Clears a fresh allocation. Requests of a few blocks clear with fixed-size stores: a variable
// length clear costs more to start than these take in all.
inline void clear_blocks(uint8_t *p, size_t n_blocks) {
    switch (n_blocks) {
        case 1:
            memset(p, 0, BYTES_PER_BLOCK);
            break;
        case 2:
            memset(p, 0, 2 * BYTES_PER_BLOCK);
            break;
        case 3:
            memset(p, 0, 3 * BYTES_PER_BLOCK);
            break;
        case 4:
            memset(p, 0, 4 * BYTES_PER_BLOCK);
            break;
        default:
            memset(p, 0, n_blocks * BYTES_PER_BLOCK);
            break;
    }
}

// Sets the finaliser and scan bits of a fresh allocation. A free block never has its finaliser bit
// set (frees, sweeps and finaliser runs clear it), so only a finaliser needs a write there.
inline void set_alloc_bits(qk_state_mem_area_t *area, size_t block, unsigned alloc_flags) {
    assert(!ftb_get(area, block));
    if (alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) {
        ftb_set(area, block);
    }
    uint8_t *c = &area->gc_collect_table_start[block / BLOCKS_PER_CTB];
    uint8_t bit = (uint8_t)(1u << (block & 7));
    *c = (alloc_flags & GC_ALLOC_FLAG_NO_SCAN) ? (uint8_t)(*c & ~bit) : (uint8_t)(*c | bit);
}

// Bit 2j set, for j of 0..3, when a free run of n blocks (2 to 4) begins at block j of the low ATB
// byte of w, which holds that byte and the next.
template <size_t n>
inline unsigned runs_in_byte(unsigned w) {
    unsigned f = ~(w | (w >> 1)) & 0x5555u; // bit 2j set: block j is free
    unsigned two = f & (f >> 2);
    unsigned r = n == 2 ? two : n == 3 ? two & (f >> 4) : two & (two >> 4);
    return r & 0x55u;
}

// Two to four blocks, from the first ATB bytes at their size class's hint: where the last such
// request ended, or where a collection left a run free. Each ATB byte is read with the next one, so
// that runs beginning in it are found whether or not they cross into the next, and the runs of the
// request's length that begin in it come out of a few masks at once. No long enough run begins
// before the hint, and runs are tried in block order, so the lowest place found this way is the
// first fit. Null when none is found in the few bytes looked at; the general search goes on from
// the hint this leaves. One copy per length, each out of line, so that its masks are constants
// and the one-block path keeps its few registers.
template <size_t n_blocks>
__attribute__((noinline)) void *alloc_small_run(unsigned alloc_flags) {
    // the shortest run the class's hint stands for: two blocks, or four
    constexpr size_t run_class = n_blocks < 4 ? 0 : 1;
    constexpr size_t class_len = run_class == 0 ? 2 : 4;
    // A head, then tails: 0b01, 0b10 << 2, ...
    constexpr unsigned run_bits = 0xa9u & ((1u << (2 * n_blocks)) - 1);
    // Areas whose hints lie at their end hold no run of the class: the general search would pass
    // them too. Without this, once the first area had no such run left, every request went
    // through the general search until the next collection.
    qk_state_mem_area_t *area = QK_STATE_MEM(gc_last_free_area);
    size_t i = 0;
    for (; area != nullptr; area = area->next) {
        i = area->gc_last_free_run_atb_index[run_class];
        if (i < area->gc_last_free_atb_index) {
            i = area->gc_last_free_atb_index;
        }
        if (i < area->gc_alloc_table_byte_len) {
            break;
        }
    }
    if (area == nullptr) {
        return nullptr;
    }
    const size_t atb_len = area->gc_alloc_table_byte_len;
    uint8_t *atb = area->gc_alloc_table_start;
    // Where the class's hint can move: past bytes in which no run of the class begins.
    size_t hint = i;
    for (size_t end = i + 8 < atb_len ? i + 8 : atb_len; i < end; i++) {
        // Blocks past the table's end count as used (heads).
        unsigned w = atb[i] | (i + 1 < atb_len ? (unsigned)atb[i + 1] << 8 : 0x5500u);
        unsigned r = runs_in_byte<n_blocks>(w);
        if (r == 0) {
            if (hint == i && runs_in_byte<class_len>(w) == 0) {
                hint = i + 1;
            }
            continue;
        }
        unsigned j = (unsigned)__builtin_ctz(r) / 2;
        unsigned b = w | (run_bits << (2 * j));
        atb[i] = (uint8_t)b;
        if (j + n_blocks > BLOCKS_PER_ATB) {
            atb[i + 1] = (uint8_t)(b >> 8);
        }
        // the hint moves on unless a run of the class may still begin in this byte
        area->gc_last_free_run_atb_index[run_class] = hint == i && runs_in_byte<class_len>(b) == 0 ? i + 1 : hint;
        size_t block = i * BLOCKS_PER_ATB + j;
        if (block + n_blocks - 1 > area->gc_last_used_block) {
            area->gc_last_used_block = block + n_blocks - 1;
        }
        uint8_t *ret = ptr_from_block(area, block);
        memset(ret, 0, n_blocks * BYTES_PER_BLOCK);
        set_alloc_bits(area, block, alloc_flags);
        return ret;
    }
    area->gc_last_free_run_atb_index[run_class] = hint;
    return nullptr;
}

__attribute__((noinline)) void *alloc_search(size_t n_blocks, unsigned alloc_flags);

} // namespace

void *gc_alloc(size_t n_bytes, unsigned alloc_flags) {
#if !QUOKKA_GC_STRESS_COLLECT && !QUOKKA_GC_STRESS_FAIL
    // Most allocations are one block and find it in the ATB byte at the hint: take it there without
    // setting up the general search. Kept small, so that it needs few registers.
    if (n_bytes - 1 < BYTES_PER_BLOCK && QK_STATE_THREAD(gc_lock_depth) == 0) {
        qk_state_mem_area_t *area = QK_STATE_MEM(gc_last_free_area);
        if (area != nullptr) {
            // A few bytes past the hint: live objects often fill the byte after the last one taken.
            size_t i = area->gc_last_free_atb_index;
            size_t end = i + 8 < area->gc_alloc_table_byte_len ? i + 8 : area->gc_alloc_table_byte_len;
            for (; i < end; i++) {
                unsigned a = area->gc_alloc_table_start[i];
                // bit 2j set: block j of the byte is free
                unsigned free_mask = ~(a | (a >> 1)) & 0x55u;
                if (free_mask != 0) {
                    unsigned shift = (unsigned)__builtin_ctz(free_mask);
                    area->gc_alloc_table_start[i] = (uint8_t)(a | (AT_HEAD << shift));
                    size_t block = i * BLOCKS_PER_ATB + shift / 2;
                    area->gc_last_free_atb_index = (block + 1) / BLOCKS_PER_ATB;
                    if (block > area->gc_last_used_block) {
                        area->gc_last_used_block = block;
                    }
                    uint8_t *ret = ptr_from_block(area, block);
                    memset(ret, 0, BYTES_PER_BLOCK);
                    set_alloc_bits(area, block, alloc_flags);
                    return ret;
                }
            }
            area->gc_last_free_atb_index = i; // those bytes are full
        }
    } else if (n_bytes - 1 < BLOCKS_PER_ATB * BYTES_PER_BLOCK && QK_STATE_THREAD(gc_lock_depth) == 0) {
        void *ret = n_bytes <= 2 * BYTES_PER_BLOCK ? alloc_small_run<2>(alloc_flags)
            : n_bytes <= 3 * BYTES_PER_BLOCK       ? alloc_small_run<3>(alloc_flags)
                                                   : alloc_small_run<4>(alloc_flags);
        if (ret != nullptr) {
            return ret;
        }
    }
#endif
    size_t n_blocks = (n_bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK;
    if (n_blocks == 0 || QK_STATE_THREAD(gc_lock_depth) != 0) {
        return nullptr;
    }
    if (QK_STATE_MEM(gc_last_free_area) == nullptr) {
        gc_alloc_outside_vm_fail();
    }
    if (gc_stress::alloc_fails()) {
        return nullptr;
    }
    gc_stress::before_alloc();
    return alloc_search(n_blocks, alloc_flags);
}

namespace {

// The four ATB bytes from byte i on (sixteen blocks), as one word.
inline uint32_t atb_word(const uint8_t *atb, size_t i) {
    uint32_t w;
    memcpy(&w, atb + i, sizeof(w));
    return w;
}

// Free-block mask of sixteen blocks' ATB word: bit 2j set when block j is free.
inline uint32_t free_mask(uint32_t w) {
    return ~(w | (w >> 1)) & 0x55555555u;
}

// Bit 2j set when blocks j to j + n - 1 (1 <= n <= 16) are all free in a word of free mask f. Runs
// of a power-of-two length double up; any other length is two overlapping runs of the power below.
inline uint32_t runs_in_word(uint32_t f, size_t n) {
    uint32_t x = f;
    size_t len = 1;
    while (2 * len <= n) {
        x &= x >> (2 * len);
        len *= 2;
    }
    return x & (x >> (2 * (n - len)));
}

// First fit of n_blocks in an area from ATB byte `from` on, sixteen blocks at a time: a wholly free
// or wholly used word costs a comparison, and a mixed one a few bit operations. Returns the last
// block of the run found (SIZE_MAX: none). first_run becomes the first block of the first run of at
// least run_min blocks met (at or before the one found), when one was met. Groups of the table
// recorded as full are skipped, and groups found full are recorded. ATB bytes before `from` count as
// used.
size_t find_run(qk_state_mem_area_t *area, size_t from, size_t n_blocks, size_t run_min, size_t &first_run) {
    const uint8_t *atb = area->gc_alloc_table_start;
    const size_t atb_len = area->gc_alloc_table_byte_len;
    const size_t shift = area->gc_full_group_shift;
    const size_t group_mask = ((size_t)1 << shift) - 1; // groups hold whole words
    uint32_t *full_groups = area->gc_full_groups;
    // Every ATB byte from used_from up to the current word has no free block. A one-block search
    // starts at its hint, with no free block before it; others only know from the next group.
    size_t used_from = n_blocks == 1 ? from & ~group_mask : (from + group_mask) & ~group_mask;
    // Free blocks that end the words scanned so far.
    size_t n_free = 0;
    for (size_t i = from & ~(size_t)3; i < atb_len; i += 4) {
        if ((i & group_mask) == 0 && (full_groups[(i >> shift) / 32] >> ((i >> shift) & 31)) & 1) {
            // Past every group recorded full from here on, 32 summary bits at a time.
            size_t g = i >> shift;
            uint32_t open = ~full_groups[g / 32] >> (g & 31);
            while (open == 0) {
                g = (g | 31) + 1;
                if ((g << shift) >= atb_len) {
                    break;
                }
                open = ~full_groups[g / 32];
            }
            if (open != 0) {
                g += (size_t)__builtin_ctz(open);
            }
            n_free = 0;
            i = (g << shift) - 4;
            continue;
        }
        uint32_t w;
        if (i + 4 <= atb_len) {
            w = atb_word(atb, i);
        } else {
            // The table's last bytes; the word's rest counts as used.
            w = 0x55555555u;
            for (size_t k = 0; i + k < atb_len; k++) {
                w = (w & ~(0xffu << (8 * k))) | ((uint32_t)atb[i + k] << (8 * k));
            }
        }
        if (i < from) {
            w |= 0x55555555u >> (8 * (4 - (from - i)));
        }
        size_t base = i * BLOCKS_PER_ATB;
        if (w == 0) {
            size_t need = n_blocks - n_free;
            if (base > area->gc_last_used_block) {
                // No block above the last one in use is taken: the run goes on to the area's end.
                size_t run = atb_len * BLOCKS_PER_ATB - base;
                if (first_run == SIZE_MAX && n_free + run >= run_min) {
                    first_run = base - n_free;
                }
                return run >= need ? base + need - 1 : SIZE_MAX;
            }
            // Free words, as many as the request still needs (a group recorded full holds none).
            size_t stop = i + 4 * ((need + 4 * BLOCKS_PER_ATB - 1) / (4 * BLOCKS_PER_ATB));
            if (stop > (atb_len & ~(size_t)3)) {
                stop = atb_len & ~(size_t)3;
            }
            size_t j = i + 4;
            while (j < stop && atb_word(atb, j) == 0) {
                j += 4;
            }
            size_t run = (j - i) * BLOCKS_PER_ATB;
            if (first_run == SIZE_MAX && n_free + run >= run_min) {
                first_run = base - n_free;
            }
            if (run >= need) {
                return base + need - 1;
            }
            n_free += run;
            used_from = j;
            i = j - 4;
            continue;
        }
        uint32_t f = free_mask(w);
        if (f == 0) {
            // Used words, up to the group's end; a group used throughout is recorded as full.
            n_free = 0;
            size_t group_end = (i | group_mask) + 1;
            size_t j = i + 4;
            while (j < group_end && j + 4 <= atb_len && free_mask(atb_word(atb, j)) == 0) {
                j += 4;
            }
            if (j == group_end && used_from <= (i & ~group_mask)) {
                full_groups[(i >> shift) / 32] |= 1u << ((i >> shift) & 31);
            }
            i = j - 4;
            continue;
        }
        used_from = i + 4;
        uint32_t used = ~f & 0x55555555u;
        // The run carried in, continued by the word's leading free blocks.
        size_t lead = (size_t)__builtin_ctz(used) / 2;
        if (first_run == SIZE_MAX && n_free + lead >= run_min) {
            first_run = base - n_free;
        }
        if (n_free + lead >= n_blocks) {
            return base + (n_blocks - n_free) - 1;
        }
        // Runs that begin inside the word: one block at least is used, so they are shorter than 16.
        if (n_blocks < 4 * BLOCKS_PER_ATB) {
            if (first_run == SIZE_MAX && run_min < 4 * BLOCKS_PER_ATB) {
                uint32_t r = runs_in_word(f, run_min);
                if (r != 0) {
                    first_run = base + (size_t)__builtin_ctz(r) / 2;
                }
            }
            uint32_t r = runs_in_word(f, n_blocks);
            if (r != 0) {
                return base + (size_t)__builtin_ctz(r) / 2 + n_blocks - 1;
            }
        }
        // The free blocks that end the word carry over.
        n_free = (size_t)(__builtin_clz(used) - 1) / 2;
    }
    return SIZE_MAX;
}

// The general search: first fit through the hints of the request's size class, collecting and
// then adding an area when nothing fits.
void *alloc_search(size_t n_blocks, unsigned alloc_flags) {
    // The size class of a request of several blocks (GC_RUN_HINT_CLASSES for one block) and the
    // shortest run that its hint tracks.
    size_t run_class = GC_RUN_HINT_CLASSES;
    size_t run_min = 1;
    if (n_blocks > 1) {
        // 2 << c <= n_blocks < 4 << c
        run_class = (size_t)(30 - __builtin_clz((unsigned)n_blocks));
        if (run_class > GC_RUN_HINT_CLASSES - 1) {
            run_class = GC_RUN_HINT_CLASSES - 1;
        }
        run_min = (size_t)2 << run_class;
    }
    bool collected = !QK_STATE_MEM(gc_auto_collect_enabled);
    bool added = false;
    qk_state_mem_area_t *area;
    size_t end_block;
    for (;;) {
        for (area = QK_STATE_MEM(gc_last_free_area); area != nullptr; area = area->next) {
            size_t atb_len = area->gc_alloc_table_byte_len;
            size_t from = area->gc_last_free_atb_index;
            if (run_class < GC_RUN_HINT_CLASSES && area->gc_last_free_run_atb_index[run_class] > from) {
                from = area->gc_last_free_run_atb_index[run_class];
            }
            if (from >= atb_len) {
                continue; // the hints say that nothing of this size fits here
            }
            // A request at least as long as the last longer one of its class starts where that one
            // found its place (or found none); the class hint then stays, since the shorter runs of
            // the class below are not known to be gone.
            bool past_hint = false;
            if (run_class < GC_RUN_HINT_CLASSES && area->gc_long_run_len[run_class] != 0 &&
                n_blocks >= area->gc_long_run_len[run_class] && area->gc_long_run_atb_index[run_class] > from) {
                from = area->gc_long_run_atb_index[run_class];
                past_hint = true;
                if (from >= atb_len) {
                    continue;
                }
            }
            // Requests of the largest class first try from where the last one ended (next fit), then
            // from their hint: runs too short for them would otherwise be rescanned every time.
            bool next_fit = false;
            if (run_class == GC_RUN_HINT_CLASSES - 1 && area->gc_next_large_atb_index > from) {
                from = area->gc_next_large_atb_index;
                next_fit = true;
            }
        search_area:
            // The first block of the first free run of at least run_min blocks met (SIZE_MAX: none).
            size_t first_run = SIZE_MAX;
            end_block = find_run(area, from, n_blocks, run_min, first_run);
            if (end_block != SIZE_MAX) {
                if (run_class == GC_RUN_HINT_CLASSES - 1) {
                    area->gc_next_large_atb_index = (end_block + 1) / BLOCKS_PER_ATB;
                }
                if (run_class < GC_RUN_HINT_CLASSES && !next_fit && !past_hint) {
                    area->gc_last_free_run_atb_index[run_class] = first_run / BLOCKS_PER_ATB;
                }
                if (n_blocks > run_min && !next_fit) {
                    // first fit: no run this long begins before the one found
                    area->gc_long_run_len[run_class] = n_blocks;
                    area->gc_long_run_atb_index[run_class] = (end_block + 1 - n_blocks) / BLOCKS_PER_ATB;
                }
                goto found;
            }
            if (next_fit) {
                next_fit = false;
                from = area->gc_last_free_atb_index;
                if (area->gc_last_free_run_atb_index[run_class] > from) {
                    from = area->gc_last_free_run_atb_index[run_class];
                }
                if (area->gc_long_run_len[run_class] != 0 && n_blocks >= area->gc_long_run_len[run_class] &&
                    area->gc_long_run_atb_index[run_class] > from) {
                    from = area->gc_long_run_atb_index[run_class];
                    past_hint = true;
                }
                goto search_area;
            }
            if (n_blocks == 1) {
                // No free block at all: later one-block searches skip this area.
                area->gc_last_free_atb_index = atb_len;
            } else {
                if (!past_hint) {
                    area->gc_last_free_run_atb_index[run_class] =
                        first_run == SIZE_MAX ? atb_len : first_run / BLOCKS_PER_ATB;
                }
                if (n_blocks > run_min) {
                    area->gc_long_run_len[run_class] = n_blocks;
                    area->gc_long_run_atb_index[run_class] = atb_len;
                }
            }
        }
        if (!collected) {
            gc_collect();
            collected = true;
            if (live_share_high() && try_add_area(n_blocks)) {
                added = true;
            }
            continue;
        }
        if (added || !try_add_area(n_blocks)) {
            return nullptr;
        }
        added = true;
    }

found:;
    size_t start_block = end_block - n_blocks + 1;
    if (n_blocks == 1) {
        QK_STATE_MEM(gc_last_free_area) = area;
        area->gc_last_free_atb_index = (end_block + 1) / BLOCKS_PER_ATB;
    }
    if (end_block > area->gc_last_used_block) {
        area->gc_last_used_block = end_block;
    }
    atb_set_kind(area, start_block, AT_HEAD);
    atb_set_tails(area, start_block + 1, end_block);
    uint8_t *ret = ptr_from_block(area, start_block);
    clear_blocks(ret, n_blocks);
    set_alloc_bits(area, start_block, alloc_flags);
    return ret;
}

} // namespace

void gc_free(void *ptr) {
    if (ptr == nullptr || (QK_STATE_THREAD(gc_lock_depth) & ~GC_COLLECT_FLAG) != 0) {
        return;
    }
    qk_state_mem_area_t *area = area_from_ptr(ptr);
    assert(area != nullptr);
    size_t block = block_from_ptr(area, ptr);
    assert(ptr_from_block(area, block) == ptr);
    assert(atb_get_kind(area, block) == AT_HEAD || (collecting() && atb_get_kind(area, block) == AT_MARK));
    ftb_clear(area, block);
    free_blocks(area, block, block);
}

size_t gc_nbytes(const void *ptr) {
    qk_state_mem_area_t *area = area_from_ptr(ptr);
    if (area == nullptr || ((uintptr_t)ptr & (BYTES_PER_BLOCK - 1)) != 0) {
        return 0;
    }
    size_t block = block_from_ptr(area, ptr);
    unsigned kind = atb_get_kind(area, block);
    if (kind != AT_HEAD && kind != AT_MARK) {
        return 0;
    }
    return (1 + atb_count_tails(area, block)) * BYTES_PER_BLOCK;
}

bool gc_ptr_on_heap(const void *ptr) {
    return area_from_ptr(ptr) != nullptr;
}

void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move) {
    if (ptr == nullptr) {
        return gc_alloc(n_bytes, 0);
    }
    if (n_bytes == 0) {
        gc_free(ptr);
        return nullptr;
    }
    if (QK_STATE_THREAD(gc_lock_depth) != 0) {
        return nullptr;
    }
    qk_state_mem_area_t *area = area_from_ptr(ptr);
    assert(area != nullptr);
    size_t block = block_from_ptr(area, ptr);
    assert(atb_get_kind(area, block) == AT_HEAD);

    size_t new_blocks = (n_bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK;
    size_t total = area_total_blocks(area);
    size_t n_blocks = 1 + atb_count_tails(area, block);
    size_t n_free = 0;
    while (n_blocks + n_free < new_blocks && block + n_blocks + n_free < total &&
           atb_get_kind(area, block + n_blocks + n_free) == AT_FREE) {
        n_free++;
    }

    if (new_blocks == n_blocks) {
        return ptr;
    }
    if (new_blocks < n_blocks) {
        free_blocks(area, block, block + new_blocks);
        return ptr;
    }
    if (gc_stress::alloc_fails()) {
        return nullptr;
    }
    if (new_blocks <= n_blocks + n_free) {
        atb_set_tails(area, block + n_blocks, block + new_blocks - 1);
        if (block + new_blocks - 1 > area->gc_last_used_block) {
            area->gc_last_used_block = block + new_blocks - 1;
        }
        memset((uint8_t *)ptr + n_blocks * BYTES_PER_BLOCK, 0, (new_blocks - n_blocks) * BYTES_PER_BLOCK);
        return ptr;
    }
    if (!allow_move) {
        return nullptr;
    }
    unsigned flags = (ftb_get(area, block) ? (unsigned)GC_ALLOC_FLAG_HAS_FINALISER : 0u) |
        (ctb_get(area, block) ? 0u : (unsigned)GC_ALLOC_FLAG_NO_SCAN);
    // The allocation may collect: ptr stays reachable through this frame.
    void *new_ptr = gc_alloc(n_bytes, flags);
    if (new_ptr == nullptr) {
        return nullptr;
    }
    memcpy(new_ptr, ptr, n_blocks * BYTES_PER_BLOCK);
    gc_free(ptr);
    return new_ptr;
}

void gc_info(gc_info_t *info) {
    memset(info, 0, sizeof(*info));
    size_t run_free = 0;
    size_t run_len = 0;
    bool in_alloc = false;
    auto end_alloc = [&]() {
        if (!in_alloc) {
            return;
        }
        if (run_len == 1) {
            info->num_1block++;
        } else if (run_len == 2) {
            info->num_2block++;
        }
        if (run_len > info->max_block) {
            info->max_block = run_len;
        }
        in_alloc = false;
        run_len = 0;
    };
    for (qk_state_mem_area_t *area = &QK_STATE_MEM(area); area != nullptr; area = area->next) {
        size_t total = area_total_blocks(area);
        info->total += (size_t)(area->gc_pool_end - area->gc_pool_start);
        for (size_t block = 0; block < total; block++) {
            unsigned kind = atb_get_kind(area, block);
            if (kind == AT_FREE) {
                end_alloc();
                info->free++;
                run_free++;
                if (run_free > info->max_free) {
                    info->max_free = run_free;
                }
                continue;
            }
            run_free = 0;
            info->used++;
            if (kind == AT_TAIL) {
                run_len++;
            } else {
                end_alloc();
                in_alloc = true;
                run_len = 1;
            }
        }
        // Runs do not continue across areas.
        end_alloc();
        run_free = 0;
    }
    info->used *= BYTES_PER_BLOCK;
    info->free *= BYTES_PER_BLOCK;
    info->max_new_split = gc_get_max_new_split();
}

void gc_dump_info(void) {
    gc_info_t info;
    gc_info(&info);
    qk_printf(&qk_sys_stdout_print, "GC: total: %u, used: %u, free: %u, max new split: %u\n", (unsigned)info.total,
              (unsigned)info.used, (unsigned)info.free, (unsigned)info.max_new_split);
    qk_printf(&qk_sys_stdout_print, " No. of 1-blocks: %u, 2-blocks: %u, max blk sz: %u, max free sz: %u\n",
              (unsigned)info.num_1block, (unsigned)info.num_2block, (unsigned)info.max_block, (unsigned)info.max_free);
}

__attribute__((weak)) void gc_alloc_outside_vm_fail(void) {
    fputs("Heap allocation when VM not running.\n", stderr);
    abort();
}
