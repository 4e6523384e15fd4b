// Allocation wrappers over the GC heap: raising and non-raising forms, and tracked allocations.
#include "py/malloc.h"

#include <stdint.h>

#include "py/gc.h"
#include "py/qkstate.h"
#include "py/runtime.h"

// Maps allocation requests onto the GC heap; this helper turns M_MALLOC_* flags into GC flags (no
// COLLECT means NO_SCAN, WITH_FINALISER adds a finaliser) and most public allocators are thin
// calls to it. Raising forms call m_malloc_fail, which raises MemoryError, when the heap returns
// null for a nonzero size. Tracked allocations put a list node in front of each block and link it
// at the head of a doubly linked list in VM state, so m_tracked_free can unlink it.
void *m_malloc_helper(size_t num_bytes, unsigned flags) {
    unsigned gc_flags = 0;
    if (flags & M_MALLOC_WITH_FINALISER) {
        gc_flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!(flags & M_MALLOC_COLLECT)) {
        gc_flags |= GC_ALLOC_FLAG_NO_SCAN;
    }
    void *ptr = gc_alloc(num_bytes, gc_flags);
    // A null result for a zero-byte request is not a failure and never raises.
    if (ptr == nullptr && num_bytes != 0 && (flags & M_MALLOC_RAISE_ERROR)) {
        m_malloc_fail(num_bytes);
    }
    return ptr;
}

void *m_malloc(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT);
}

void *m_malloc0(size_t num_bytes) {
    // Blocks are handed out zeroed.
    return m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT);
}

void *m_malloc_maybe(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_COLLECT);
}

// Same as m_malloc_helper with only M_MALLOC_RAISE_ERROR: the block is not scanned.
void *m_malloc_without_collect(size_t num_bytes) {
    void *ptr = gc_alloc(num_bytes, GC_ALLOC_FLAG_NO_SCAN);
    if (ptr == nullptr && num_bytes != 0) {
        m_malloc_fail(num_bytes);
    }
    return ptr;
}

void *m_malloc_maybe_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, 0);
}

void *m_malloc_with_finaliser(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT | M_MALLOC_WITH_FINALISER);
}

void *m_realloc(void *ptr, size_t new_num_bytes) {
    // Moving is allowed; a null result for a nonzero size raises.
    void *new_ptr = gc_realloc(ptr, new_num_bytes, true);
    if (new_ptr == nullptr && new_num_bytes != 0) {
        m_malloc_fail(new_num_bytes);
    }
    return new_ptr;
}

void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move) {
    return gc_realloc(ptr, new_num_bytes, allow_move);
}

void m_free(void *ptr) {
    gc_free(ptr);
}

void m_malloc_fail(size_t num_bytes) {
    // A locked heap gets its own message, without the requested size.
    if (gc_is_locked()) {
        qk_raise_msg(&qk_type_MemoryError, QK_ERROR_TEXT("memory allocation failed, heap is locked"));
    }
    qk_raise_msg_varg(&qk_type_MemoryError, QK_ERROR_TEXT("memory allocation failed, allocating %u bytes"),
                      (unsigned)num_bytes);
}

void *m_tracked_calloc(size_t nmemb, size_t size) {
    // Rejects counts whose total plus the node header would overflow size_t, e.g. size 8 with
    // nmemb above (SIZE_MAX - header) / 8.
    if (size != 0 && nmemb > (SIZE_MAX - sizeof(m_tracked_node_t)) / size) {
        return nullptr;
    }
    size_t n = nmemb * size + sizeof(m_tracked_node_t);
    m_tracked_node_t *node = (m_tracked_node_t *)gc_alloc(n, 0);
    if (node == nullptr) {
        return nullptr;
    }
    node->prev = nullptr;
    node->next = QK_STATE_VM(m_tracked_head);
    if (node->next != nullptr) {
        node->next->prev = node;
    }
    QK_STATE_VM(m_tracked_head) = node;
    // The caller's pointer starts just past the node; m_tracked_free steps back one node to find
    // it.
    return node + 1;
}

void m_tracked_free(void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    // ptr must come from m_tracked_calloc, or this reads a node that is not there.
    m_tracked_node_t *node = (m_tracked_node_t *)ptr - 1;
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    } else {
        QK_STATE_VM(m_tracked_head) = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    }
    gc_free(node);
}
