// Two-level segregated fit allocator: constant-time malloc, free and realloc over caller-given pools.
#pragma once

#include <cstddef>
#include <cstdint>

// An allocator instance; its control structure lives at the start of the memory given to
// tlsf_create_with_pool. A pool is one contiguous region of blocks.
typedef void *tlsf_t;
typedef void *pool_t;

// Every pointer handed out is aligned to this many bytes; every block size is a multiple of it.
constexpr size_t TLSF_ALIGN = 8;

// Builds an allocator at `mem` whose first pool is the rest of the `pool_bytes` bytes.
// `max_bytes` sizes the size-class index (the largest pool the instance can take); 0 means
// `pool_bytes`. Returns null when the memory is too small to hold the index and one block.
tlsf_t tlsf_create_with_pool(void *mem, size_t pool_bytes, size_t max_bytes);

// The pool made by tlsf_create_with_pool.
pool_t tlsf_get_pool(tlsf_t tlsf);

// Adds a further region as a pool; null when it is too small or larger than the index allows.
pool_t tlsf_add_pool(tlsf_t tlsf, void *mem, size_t bytes);

// Null when no free block fits. A zero-byte request gets a minimum-size block.
void *tlsf_malloc(tlsf_t tlsf, size_t bytes);

// Null is ignored.
void tlsf_free(tlsf_t tlsf, void *ptr);

// Resizes in place when the block or its free neighbour allows, else moves the contents (up to the
// smaller size) to a new block. On failure returns null and `ptr` stays valid and unchanged.
// A null `ptr` behaves as tlsf_malloc; a size of 0 shrinks the block to the minimum size and keeps
// it allocated (it is never freed behind the caller's back).
void *tlsf_realloc(tlsf_t tlsf, void *ptr, size_t bytes);

// Usable size of an allocated block (at least the size asked for).
size_t tlsf_block_size(void *ptr);

// Calls `walker` with each block of the pool in address order while it returns true.
typedef bool (*tlsf_walker)(void *ptr, size_t size, bool used, void *user);
void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void *user);

// The largest request that a free block of `size` bytes is sure to satisfy: `size` taken down to
// the start of its size class. 0 for 0.
size_t tlsf_fit_size(tlsf_t tlsf, size_t size);

// Consistency check of the free lists, bitmaps and physical chain of every block reachable from
// the free lists; returns the number of faults found (0 when sound).
int tlsf_check(tlsf_t tlsf);
// The same for one pool's physical chain (neighbour links, free flags, no two free neighbours).
int tlsf_check_pool(pool_t pool);
