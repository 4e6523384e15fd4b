// Two-level segregated fit allocator: constant-time malloc, free and realloc over caller-given pools.
//
// Theory of operation. A pool is a chain of blocks laid end to end and closed by a sentinel
// header of size 0. Every block starts with a two-word header: the address of the physically
// previous block (null for the first block of a pool) and the payload size, whose bit 0 says that
// the block is free. The payload follows the header; a free block keeps its free-list links in the
// first two words of its payload. Two free blocks are never neighbours: freeing merges a block
// with free neighbours at once, so the chain alternates between used runs and single free blocks.
//
// Free blocks are filed by size in a two-level index. The first level is the power of two of the
// size, the second splits each power of two into 32 equal classes; sizes below 256 form one
// first-level row of 32 classes 8 bytes apart. A bitmap per level records which lists are
// non-empty, so finding a list that holds a block at least as large as a request takes two
// find-first-set operations. A request is rounded up to the start of the next class first, so that
// any block in the class found fits it without a search along the list (the "good fit").
#include "lib/tlsf/tlsf.h"

#include <cassert>
#include <cstring>

namespace {

constexpr unsigned SL_LOG2 = 5;
constexpr unsigned SL_COUNT = 1u << SL_LOG2;
constexpr unsigned ALIGN_LOG2 = 3;
constexpr unsigned FL_SHIFT = SL_LOG2 + ALIGN_LOG2;
constexpr size_t SMALL_BLOCK = size_t(1) << FL_SHIFT;
constexpr unsigned FL_MAX_COUNT = 32;

static_assert(TLSF_ALIGN == (size_t(1) << ALIGN_LOG2));

struct block_t {
    block_t *prev_phys;
    size_t size; // payload bytes | BLOCK_FREE
    // Only while the block is free:
    block_t *next_free;
    block_t *prev_free;
};

constexpr size_t BLOCK_FREE = 1;
constexpr size_t HEADER = offsetof(block_t, next_free);
constexpr size_t MIN_PAYLOAD = sizeof(block_t) - HEADER;
static_assert(HEADER % TLSF_ALIGN == 0, "payloads must stay aligned");
static_assert(MIN_PAYLOAD % TLSF_ALIGN == 0);

// Fixed part of the control structure; the second-level bitmaps and the list heads follow it.
struct control_t {
    uint32_t fl_bitmap;
    uint32_t fl_count;
    block_t *first_pool;
    uint32_t pad;
};
static_assert(sizeof(control_t) % TLSF_ALIGN == 0);

inline unsigned fls(size_t x) {
    return unsigned(sizeof(size_t) * 8 - 1 - __builtin_clzl(x));
}
inline unsigned ffs(uint32_t x) {
    return unsigned(__builtin_ctz(x));
}

inline size_t align_up(size_t x) {
    return (x + TLSF_ALIGN - 1) & ~(TLSF_ALIGN - 1);
}
inline size_t align_down(size_t x) {
    return x & ~(TLSF_ALIGN - 1);
}

inline uint32_t *sl_bitmaps(control_t *c) {
    return reinterpret_cast<uint32_t *>(c + 1);
}
inline block_t **heads(control_t *c) {
    return reinterpret_cast<block_t **>(sl_bitmaps(c) + ((c->fl_count + 1) & ~1u));
}
inline size_t control_size(unsigned fl_count) {
    return sizeof(control_t) + sizeof(uint32_t) * ((fl_count + 1) & ~1u) + sizeof(block_t *) * fl_count * SL_COUNT;
}

inline size_t block_size(const block_t *b) {
    return b->size & ~BLOCK_FREE;
}
inline bool block_is_free(const block_t *b) {
    return b->size & BLOCK_FREE;
}
inline void *block_payload(block_t *b) {
    return reinterpret_cast<char *>(b) + HEADER;
}
inline block_t *block_from_payload(void *p) {
    return reinterpret_cast<block_t *>(static_cast<char *>(p) - HEADER);
}
inline block_t *block_next(block_t *b) {
    return reinterpret_cast<block_t *>(static_cast<char *>(block_payload(b)) + block_size(b));
}

void mapping(size_t size, unsigned *fl, unsigned *sl) {
    if (size < SMALL_BLOCK) {
        *fl = 0;
        *sl = unsigned(size >> ALIGN_LOG2);
    } else {
        unsigned f = fls(size);
        *sl = unsigned(size >> (f - SL_LOG2)) ^ SL_COUNT;
        *fl = f - (FL_SHIFT - 1);
    }
}

// The size class start at or below `size`: every request up to it is satisfied by a block of `size`.
size_t class_floor(size_t size) {
    if (size < SMALL_BLOCK) {
        return align_down(size);
    }
    return size & ~((size_t(1) << (fls(size) - SL_LOG2)) - 1);
}

// Request size as stored in a block: aligned, at least the minimum payload. 0 when out of range.
size_t adjust_request(size_t bytes) {
    if (bytes > (size_t(1) << (sizeof(size_t) * 8 - 2))) {
        return 0;
    }
    size_t a = align_up(bytes);
    return a < MIN_PAYLOAD ? MIN_PAYLOAD : a;
}

void list_remove(control_t *c, block_t *b, unsigned fl, unsigned sl) {
    block_t **head = &heads(c)[fl * SL_COUNT + sl];
    if (b->prev_free) {
        b->prev_free->next_free = b->next_free;
    } else {
        assert(*head == b);
        *head = b->next_free;
    }
    if (b->next_free) {
        b->next_free->prev_free = b->prev_free;
    }
    if (*head == nullptr) {
        sl_bitmaps(c)[fl] &= ~(1u << sl);
        if (sl_bitmaps(c)[fl] == 0) {
            c->fl_bitmap &= ~(1u << fl);
        }
    }
}

void free_remove(control_t *c, block_t *b) {
    unsigned fl, sl;
    mapping(block_size(b), &fl, &sl);
    list_remove(c, b, fl, sl);
}

void free_insert(control_t *c, block_t *b) {
    unsigned fl, sl;
    mapping(block_size(b), &fl, &sl);
    assert(fl < c->fl_count);
    block_t **head = &heads(c)[fl * SL_COUNT + sl];
    b->prev_free = nullptr;
    b->next_free = *head;
    if (*head) {
        (*head)->prev_free = b;
    }
    *head = b;
    sl_bitmaps(c)[fl] |= 1u << sl;
    c->fl_bitmap |= 1u << fl;
}

// Cuts the tail of `b` beyond `size` into a new block when the tail can hold one; returns it or null.
block_t *split(block_t *b, size_t size) {
    size_t total = block_size(b);
    if (total < size + HEADER + MIN_PAYLOAD) {
        return nullptr;
    }
    size_t flags = b->size & BLOCK_FREE;
    b->size = size | flags;
    block_t *rest = block_next(b);
    rest->prev_phys = b;
    rest->size = total - size - HEADER;
    block_next(rest)->prev_phys = rest;
    return rest;
}

// Joins `next`, the physical successor of `b`, into `b`. The caller has taken `next` off its list.
void absorb_next(block_t *b, block_t *next) {
    size_t flags = b->size & BLOCK_FREE;
    b->size = (block_size(b) + HEADER + block_size(next)) | flags;
    block_next(b)->prev_phys = b;
}

// Makes `b` (not on a list) free, merges it with free neighbours and files the result.
void release(control_t *c, block_t *b) {
    b->size |= BLOCK_FREE;
    block_t *prev = b->prev_phys;
    if (prev && block_is_free(prev)) {
        free_remove(c, prev);
        absorb_next(prev, b);
        b = prev;
    }
    block_t *next = block_next(b);
    if (block_is_free(next)) {
        free_remove(c, next);
        absorb_next(b, next);
    }
    free_insert(c, b);
}

// Shrinks a used block to `size`, returning the tail to the free lists.
void trim_used(control_t *c, block_t *b, size_t size) {
    block_t *rest = split(b, size);
    if (rest) {
        release(c, rest);
    }
}

block_t *find_free(control_t *c, size_t size) {
    size_t search = size;
    if (size >= SMALL_BLOCK) {
        search += (size_t(1) << (fls(size) - SL_LOG2)) - 1;
    }
    unsigned fl, sl;
    mapping(search, &fl, &sl);
    if (fl >= c->fl_count) {
        return nullptr;
    }
    uint32_t sl_map = sl_bitmaps(c)[fl] & (~0u << sl);
    if (!sl_map) {
        uint32_t fl_map = fl + 1 < FL_MAX_COUNT ? c->fl_bitmap & (~0u << (fl + 1)) : 0;
        if (!fl_map) {
            return nullptr;
        }
        fl = ffs(fl_map);
        sl_map = sl_bitmaps(c)[fl];
    }
    sl = ffs(sl_map);
    block_t *b = heads(c)[fl * SL_COUNT + sl];
    assert(b && block_size(b) >= size);
    list_remove(c, b, fl, sl);
    return b;
}

} // namespace

tlsf_t tlsf_create_with_pool(void *mem, size_t pool_bytes, size_t max_bytes) {
    if (mem == nullptr) {
        return nullptr;
    }
    if (max_bytes == 0) {
        max_bytes = pool_bytes;
    }
    if (max_bytes < SMALL_BLOCK) {
        max_bytes = SMALL_BLOCK;
    }
    unsigned fl, sl;
    mapping(max_bytes, &fl, &sl);
    unsigned fl_count = fl + 1;
    if (fl_count > FL_MAX_COUNT) {
        return nullptr;
    }
    uintptr_t start = reinterpret_cast<uintptr_t>(mem);
    uintptr_t aligned = (start + TLSF_ALIGN - 1) & ~uintptr_t(TLSF_ALIGN - 1);
    size_t need = (aligned - start) + control_size(fl_count);
    if (pool_bytes < need) {
        return nullptr;
    }
    control_t *c = reinterpret_cast<control_t *>(aligned);
    memset(c, 0, control_size(fl_count));
    c->fl_count = fl_count;
    char *pool_mem = reinterpret_cast<char *>(c) + control_size(fl_count);
    pool_t pool = tlsf_add_pool(c, pool_mem, pool_bytes - need);
    if (pool == nullptr) {
        return nullptr;
    }
    c->first_pool = static_cast<block_t *>(pool);
    return c;
}

pool_t tlsf_get_pool(tlsf_t tlsf) {
    return static_cast<control_t *>(tlsf)->first_pool;
}

pool_t tlsf_add_pool(tlsf_t tlsf, void *mem, size_t bytes) {
    control_t *c = static_cast<control_t *>(tlsf);
    uintptr_t start = reinterpret_cast<uintptr_t>(mem);
    uintptr_t aligned = (start + TLSF_ALIGN - 1) & ~uintptr_t(TLSF_ALIGN - 1);
    if (bytes < (aligned - start) + 2 * HEADER + MIN_PAYLOAD) {
        return nullptr;
    }
    size_t payload = align_down(bytes - (aligned - start) - 2 * HEADER);
    unsigned fl, sl;
    mapping(payload, &fl, &sl);
    if (fl >= c->fl_count) {
        return nullptr;
    }
    block_t *b = reinterpret_cast<block_t *>(aligned);
    b->prev_phys = nullptr;
    b->size = payload;
    block_t *sentinel = block_next(b);
    sentinel->prev_phys = b;
    sentinel->size = 0;
    release(c, b);
    return b;
}

void *tlsf_malloc(tlsf_t tlsf, size_t bytes) {
    control_t *c = static_cast<control_t *>(tlsf);
    size_t size = adjust_request(bytes);
    if (size == 0) {
        return nullptr;
    }
    block_t *b = find_free(c, size);
    if (b == nullptr) {
        return nullptr;
    }
    b->size &= ~BLOCK_FREE;
    trim_used(c, b, size);
    return block_payload(b);
}

void tlsf_free(tlsf_t tlsf, void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    block_t *b = block_from_payload(ptr);
    assert(!block_is_free(b) && "double free");
    release(static_cast<control_t *>(tlsf), b);
}

void *tlsf_realloc(tlsf_t tlsf, void *ptr, size_t bytes) {
    if (ptr == nullptr) {
        return tlsf_malloc(tlsf, bytes);
    }
    control_t *c = static_cast<control_t *>(tlsf);
    size_t size = adjust_request(bytes);
    if (size == 0) {
        return nullptr;
    }
    block_t *b = block_from_payload(ptr);
    assert(!block_is_free(b));
    size_t current = block_size(b);
    if (size <= current) {
        trim_used(c, b, size);
        return ptr;
    }
    block_t *next = block_next(b);
    if (block_is_free(next) && current + HEADER + block_size(next) >= size) {
        free_remove(c, next);
        absorb_next(b, next);
        trim_used(c, b, size);
        return ptr;
    }
    void *moved = tlsf_malloc(tlsf, bytes);
    if (moved == nullptr) {
        return nullptr;
    }
    memcpy(moved, ptr, current < bytes ? current : bytes);
    tlsf_free(tlsf, ptr);
    return moved;
}

size_t tlsf_block_size(void *ptr) {
    return ptr ? block_size(block_from_payload(ptr)) : 0;
}

void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void *user) {
    for (block_t *b = static_cast<block_t *>(pool); block_size(b) != 0; b = block_next(b)) {
        if (!walker(block_payload(b), block_size(b), !block_is_free(b), user)) {
            return;
        }
    }
}

size_t tlsf_fit_size(tlsf_t tlsf, size_t size) {
    (void)tlsf;
    if (size < MIN_PAYLOAD) {
        return size == 0 ? 0 : class_floor(size);
    }
    return class_floor(size);
}

int tlsf_check_pool(pool_t pool) {
    int faults = 0;
    block_t *prev = nullptr;
    block_t *b = static_cast<block_t *>(pool);
    for (; block_size(b) != 0; prev = b, b = block_next(b)) {
        faults += b->prev_phys != prev;
        faults += block_size(b) < MIN_PAYLOAD || block_size(b) % TLSF_ALIGN != 0;
        faults += prev && block_is_free(prev) && block_is_free(b);
    }
    faults += b->prev_phys != prev;
    faults += block_is_free(b);
    return faults;
}

int tlsf_check(tlsf_t tlsf) {
    control_t *c = static_cast<control_t *>(tlsf);
    int faults = 0;
    for (unsigned fl = 0; fl < c->fl_count; ++fl) {
        bool fl_bit = c->fl_bitmap & (1u << fl);
        faults += fl_bit != (sl_bitmaps(c)[fl] != 0);
        for (unsigned sl = 0; sl < SL_COUNT; ++sl) {
            block_t *b = heads(c)[fl * SL_COUNT + sl];
            faults += bool(sl_bitmaps(c)[fl] & (1u << sl)) != (b != nullptr);
            block_t *prev = nullptr;
            for (; b; prev = b, b = b->next_free) {
                unsigned bfl, bsl;
                mapping(block_size(b), &bfl, &bsl);
                faults += !block_is_free(b);
                faults += bfl != fl || bsl != sl;
                faults += b->prev_free != prev;
                faults += b->prev_phys && block_is_free(b->prev_phys);
                faults += block_is_free(block_next(b));
                faults += block_next(b)->prev_phys != b;
            }
        }
    }
    for (unsigned fl = c->fl_count; fl < FL_MAX_COUNT; ++fl) {
        faults += bool(c->fl_bitmap & (1u << fl));
    }
    return faults;
}
