// Micro-benchmark of the GC heap: allocation with collections, collection of a live heap, and
// one-block allocation behind a long full prefix (the free-search hint at work).
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <cstdint>
#include <random>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/qkstate.h"
#include "py/qstr.h"
#include "py/stackctrl.h"

namespace {

constexpr size_t HEAP_SIZE = 256 * 1024;
alignas(16) uint8_t heap[HEAP_SIZE];

using clock_type = std::chrono::steady_clock;

double ns_since(clock_type::time_point t0, size_t ops) {
    return std::chrono::duration<double, std::nano>(clock_type::now() - t0).count() / (double)ops;
}

void start() {
    memset(&qk_state_ctx, 0, sizeof(qk_state_ctx));
    pthread_attr_t attr;
    void *addr;
    size_t size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    qk_stack_set_top((char *)addr + size);
    qk_stack_set_limit(1024 * 1024);
    gc_init(heap, heap + HEAP_SIZE);
    qstr_init();
}

// Short-lived one-block objects: every collection finds the heap almost all garbage.
void bench_garbage_small(size_t n) {
    start();
    auto t0 = clock_type::now();
    for (size_t i = 0; i < n; i++) {
        void **p = (void **)m_malloc(16);
        p[0] = p;
    }
    printf("alloc 16 B garbage (with collections):   %7.1f ns/alloc\n", ns_since(t0, n));
    gc_deinit();
}

// Mixed sizes, with a sliding window of 256 live objects.
void bench_mixed(size_t n) {
    start();
    void **live = (void **)m_malloc(256 * sizeof(void *));
    std::mt19937 rng(1);
    auto t0 = clock_type::now();
    for (size_t i = 0; i < n; i++) {
        live[i & 255] = m_malloc(16 + (rng() % 240));
    }
    printf("alloc 16-255 B, 256 live (with collections): %7.1f ns/alloc\n", ns_since(t0, n));
    live[0] = nullptr;
    gc_deinit();
}

// Collection time over a heap holding `n` live two-word list nodes.
void bench_collect(size_t n, size_t rounds) {
    start();
    void **volatile head = nullptr;
    for (size_t i = 0; i < n; i++) {
        void **node = (void **)m_malloc(16);
        node[0] = head;
        head = node;
    }
    auto t0 = clock_type::now();
    for (size_t r = 0; r < rounds; r++) {
        gc_collect();
    }
    double ns = ns_since(t0, rounds);
    gc_info_t info;
    gc_info(&info);
    printf("gc_collect, %zu live objects (%zu KiB pool): %9.1f us/collection\n", n, info.total / 1024, ns / 1000);
    head = nullptr;
    gc_deinit();
}

// One-block allocations after a long live prefix: the hint keeps each search short.
void bench_behind_full_prefix(size_t prefix_blocks, size_t n) {
    start();
    void **keep = (void **)m_malloc(prefix_blocks * sizeof(void *));
    for (size_t i = 0; i < prefix_blocks; i++) {
        keep[i] = m_malloc(16);
    }
    void **ring = (void **)m_malloc(64 * sizeof(void *));
    auto t0 = clock_type::now();
    for (size_t i = 0; i < n; i++) {
        // Free and reallocate within a small ring after the prefix.
        m_free(ring[i & 63]);
        ring[i & 63] = m_malloc(16);
    }
    printf("free+alloc 16 B behind %zu live blocks:   %7.1f ns/pair\n", prefix_blocks, ns_since(t0, n));
    keep[0] = nullptr;
    gc_deinit();
}

} // namespace

int main() {
    bench_garbage_small(2000000);
    bench_mixed(500000);
    bench_collect(1000, 200);
    bench_collect(10000, 50);
    bench_behind_full_prefix(1000, 1000000);
    bench_behind_full_prefix(12000, 1000000);
    return 0;
}
