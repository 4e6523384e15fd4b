// The Python stack: a last-in-first-out byte region for bytecode frames and temporary argument arrays.
//
// Theory of operation. The region [pystack_start, pystack_end) is given once per run; pystack_cur is
// its top. A block is taken by advancing the top (by the size rounded up to 8 bytes) and released by
// setting the top back to the block, so releases must come in the reverse order of the allocations,
// and releasing a block also releases everything taken after it. Because a release keeps the memory
// as it was, releasing a block and taking a larger one returns the same address with the old
// contents intact: argument arrays grow that way. Raising restores the top saved by the handler's
// nlr_push in one assignment, so a frame abandoned by an exception needs no release of its own.
// The collector scans the region up to the top, so frames may hold the only reference to objects.
#pragma once

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#include "py/qkstate.h"

// Blocks are multiples of this many bytes.
inline constexpr size_t QK_PYSTACK_ALIGN = 8;

// Takes [start, end) as the Python stack; the top goes to start.
void qk_pystack_init(void *start, void *end);

// Raises RuntimeError "pystack exhausted".
[[noreturn]] void qk_pystack_raise_exhausted(void);

// A block of n_bytes (rounded up to QK_PYSTACK_ALIGN). Raises RuntimeError "pystack exhausted"
// when the region is too small; the stack is then unchanged. Inline: every call takes a frame.
static inline void *qk_pystack_alloc(size_t n_bytes) {
    n_bytes = (n_bytes + QK_PYSTACK_ALIGN - 1) & ~(QK_PYSTACK_ALIGN - 1);
    uint8_t *cur = QK_STATE_THREAD(pystack_cur);
    if (__builtin_expect(n_bytes > (size_t)(QK_STATE_THREAD(pystack_end) - cur), 0)) {
        qk_pystack_raise_exhausted();
    }
    QK_STATE_THREAD(pystack_cur) = cur + n_bytes;
    return cur;
}

// Sets the top back to ptr, which must lie between the start and the current top.
static inline void qk_pystack_free(void *ptr) {
    assert((uint8_t *)ptr >= QK_STATE_THREAD(pystack_start));
    assert((uint8_t *)ptr <= QK_STATE_THREAD(pystack_cur));
    QK_STATE_THREAD(pystack_cur) = (uint8_t *)ptr;
}

// Releases every block.
void qk_pystack_free_all(void);

// Bytes in use, and the region's size.
size_t qk_pystack_usage(void);
size_t qk_pystack_limit(void);
