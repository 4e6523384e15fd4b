// Test support: a fresh interpreter state over a static heap, and helpers to keep stale pointer
// copies off the machine stack so that "collected" checks are reliable under a conservative scan.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "py/gc.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/qkstate.h"
#include "py/qstr.h"
#include "py/stackctrl.h"
#include "supervisor/port_heap.h"

namespace heap_test {

// The top of the calling thread's machine stack.
inline char *thread_stack_top() {
    pthread_attr_t attr;
    void *addr = nullptr;
    size_t size = 0;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return (char *)addr + size;
}

// Sets up the interpreter state with a heap over `heap` (len bytes), and a fresh port heap from
// which further areas can be borrowed.
inline void start_vm(uint8_t *heap, size_t len) {
    alignas(16) static uint8_t port_region[512 * 1024];
    port_heap_region_t region = {port_region, port_region + sizeof(port_region)};
    port_heap_init_regions(&region, 1, 0, nullptr);
    memset(&qk_state_ctx, 0, sizeof(qk_state_ctx));
    qk_stack_set_top(thread_stack_top());
    qk_stack_set_limit(1024 * 1024);
    gc_init(heap, heap + len);
    qstr_init();
    qk_obj_exception_init_vm_state();
}

inline void stop_vm() {
    gc_deinit();
    qk_state_ctx.thread.nlr_top = nullptr;
}

// Overwrites a stretch of the machine stack below the caller, so that dead frames hold no copies of
// heap pointers. Not instrumented: the sanitizer's redzones would leave unwritten words right below
// the caller.
__attribute__((noinline, no_sanitize("address"))) inline void clobber_stack() {
    volatile uint8_t area[16 * 1024];
    for (size_t i = 0; i < sizeof(area); i++) {
        area[i] = 0;
    }
}

// A pointer stored so that the conservative scan does not see it.
struct hidden_ptr {
    uintptr_t bits = 0;
    hidden_ptr() = default;
    explicit hidden_ptr(const void *p) : bits(~(uintptr_t)p) {}
    void *get() const { return (void *)~bits; }
};

// Whether an allocation made earlier still exists (its first block is an allocation head).
// noinline: the real pointer then only ever exists in frames below the caller's.
__attribute__((noinline)) inline bool alive(hidden_ptr p) {
    return gc_nbytes(p.get()) != 0;
}

// Runs a collection from a clean stack. Inlined, so that the clobbered stretch starts right below
// the calling test's frame, where the collection's own frames then lie.
__attribute__((always_inline)) inline void collect_clean() {
    clobber_stack();
    gc_collect();
}

// A print target collecting text.
struct string_print {
    std::string out;
    qk_print_t print{
        this, [](void *data, const char *str, size_t len) { static_cast<string_print *>(data)->out.append(str, len); }};
};

// A heap of `Size` bytes, fresh for every test.
template <size_t Size>
class HeapTest : public ::testing::Test {
  protected:
    alignas(16) static inline uint8_t heap[Size];
    void SetUp() override {
        start_vm(heap, Size);
        // Set-up leaves heap addresses (the pool's start, say) in dead frames where the test's own
        // frame will lie.
        clobber_stack();
    }
    void TearDown() override { stop_vm(); }
};

} // namespace heap_test

namespace heap_test {

// Takes the port heap's free memory, so the collector cannot borrow areas, until destroyed.
struct port_heap_hog {
    std::vector<void *> blocks;
    port_heap_hog() {
        for (;;) {
            size_t n = port_heap_get_largest_free_size();
            if (n < 64) {
                break;
            }
            void *p = port_malloc(n, false);
            if (p == nullptr) {
                break;
            }
            blocks.push_back(p);
        }
    }
    ~port_heap_hog() {
        for (void *p : blocks) {
            port_free(p);
        }
    }
};

} // namespace heap_test
