// Allocation wrappers over the GC heap: the m_malloc family, the m_new macros and tracked allocations.
#pragma once

#include <stddef.h>

// Flags of m_malloc_helper.
enum : unsigned {
    M_MALLOC_RAISE_ERROR = 2,    // raise MemoryError on failure instead of returning null
    M_MALLOC_COLLECT = 4,        // the block may hold heap pointers: the collector scans it
    M_MALLOC_WITH_FINALISER = 8, // call the object's __del__ before the block is freed
};

// Allocates num_bytes zeroed bytes. With M_MALLOC_RAISE_ERROR a failure raises MemoryError (may
// raise); without it a failure returns null. num_bytes 0 always returns null.
void *m_malloc_helper(size_t num_bytes, unsigned flags);

void *m_malloc(size_t num_bytes);                       // scanned; may raise
void *m_malloc0(size_t num_bytes);                      // same; blocks always come zeroed
void *m_malloc_maybe(size_t num_bytes);                 // scanned; null on failure
void *m_malloc_without_collect(size_t num_bytes);       // not scanned; may raise
void *m_malloc_maybe_without_collect(size_t num_bytes); // not scanned; null on failure
void *m_malloc_with_finaliser(size_t num_bytes);        // scanned, with finaliser; may raise
// Reallocation allowing a move; may raise. A null ptr allocates, size 0 frees.
void *m_realloc(void *ptr, size_t new_num_bytes);
// Null on failure, the old block then stays valid.
void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move);
void m_free(void *ptr);

// Raises MemoryError: "memory allocation failed, heap is locked" while the heap is locked, else
// "memory allocation failed, allocating %u bytes".
[[noreturn]] void m_malloc_fail(size_t num_bytes);

#define m_new(type, num) ((type *)(m_malloc(sizeof(type) * (num))))
#define m_new0(type, num) ((type *)(m_malloc0(sizeof(type) * (num))))
#define m_new_maybe(type, num) ((type *)(m_malloc_maybe(sizeof(type) * (num))))
#define m_new_obj(type) (m_new(type, 1))
#define m_new_obj_maybe(type) (m_new_maybe(type, 1))
#define m_new_obj_var(obj_type, var_field, var_type, var_num) \
    ((obj_type *)m_malloc(offsetof(obj_type, var_field) + sizeof(var_type) * (var_num)))
#define m_new_obj_var_maybe(obj_type, var_field, var_type, var_num) \
    ((obj_type *)m_malloc_maybe(offsetof(obj_type, var_field) + sizeof(var_type) * (var_num)))
#define m_renew(type, ptr, old_num, new_num) ((type *)(m_realloc((ptr), sizeof(type) * (new_num))))
#define m_renew_maybe(type, ptr, old_num, new_num, allow_move) \
    ((type *)(m_realloc_maybe((ptr), sizeof(type) * (new_num), (allow_move))))
#define m_del(type, ptr, num) ((void)(num), m_free(ptr))
#define m_del_obj(type, ptr) (m_del(type, ptr, 1))

// Tracked allocations: for foreign libraries whose memory is referenced only from their own
// records. Each block starts with two link words and sits in a doubly linked list headed by the
// VM state's m_tracked_head, so it stays reachable until m_tracked_free. The memory is zeroed and
// scanned. m_tracked_calloc returns null on failure (never raises).
typedef struct _m_tracked_node_t {
    struct _m_tracked_node_t *prev;
    struct _m_tracked_node_t *next;
    // followed by the caller's memory, 8-byte aligned
} m_tracked_node_t;

void *m_tracked_calloc(size_t nmemb, size_t size);
void m_tracked_free(void *ptr);
