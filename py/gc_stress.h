// The heap's stress modes, compiled in only by the stress builds (quokka-collect and
// quokka-failalloc): collecting before every allocation, and failing the Nth allocation.
//
// QUOKKA_GC_STRESS_COLLECT runs a full collection before each allocation and fills every freed block
// with a poison byte, so an object the collector cannot see is reclaimed at the first chance and a
// use of it afterwards reads garbage instead of the old value. A program that fills a large heap on
// purpose makes that quadratic; QUOKKA_GC_COLLECT_EVERY=K collects before every Kth allocation. QUOKKA_GC_STRESS_FAIL makes the Nth
// allocation (or in-place growth) fail, N from the environment variable QUOKKA_GC_FAIL_AT, so that
// every MemoryError path can be reached on purpose; QUOKKA_GC_ALLOC_COUNT=1 prints the number of
// allocations made on standard error when the heap is torn down. In ordinary builds these hooks
// are empty.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "py/gc.h"
#include "py/qkstate.h"

#ifndef QUOKKA_GC_STRESS_COLLECT
#define QUOKKA_GC_STRESS_COLLECT (0)
#endif
#ifndef QUOKKA_GC_STRESS_FAIL
#define QUOKKA_GC_STRESS_FAIL (0)
#endif

namespace gc_stress {

constexpr uint8_t POISON = 0xA5;

#if QUOKKA_GC_STRESS_COLLECT
inline void init_collect();
#endif

#if QUOKKA_GC_STRESS_FAIL
struct fail_state_t {
    uint64_t count;   // allocations so far
    uint64_t fail_at; // 0: never
    bool report;
};
inline fail_state_t fail_state;

inline void init() {
#if QUOKKA_GC_STRESS_COLLECT
    init_collect();
#endif
    const char *at = getenv("QUOKKA_GC_FAIL_AT");
    fail_state.count = 0;
    fail_state.fail_at = at != nullptr ? strtoull(at, nullptr, 10) : 0;
    fail_state.report = getenv("QUOKKA_GC_ALLOC_COUNT") != nullptr;
}

// Counts one allocation; true when it is the one that must fail.
inline bool alloc_fails() {
    return ++fail_state.count == fail_state.fail_at;
}

inline void report() {
    if (fail_state.report) {
        fprintf(stderr, "gc: %llu allocations\n", (unsigned long long)fail_state.count);
    }
}
#else
inline void init() {
#if QUOKKA_GC_STRESS_COLLECT
    init_collect();
#endif
}
constexpr bool alloc_fails() {
    return false;
}
inline void report() {}
#endif

#if QUOKKA_GC_STRESS_COLLECT
struct collect_state_t {
    uint32_t every; // collect before every this many allocations
    uint32_t left;
};
inline collect_state_t collect_state = {1, 1};

inline void init_collect() {
    const char *every = getenv("QUOKKA_GC_COLLECT_EVERY");
    collect_state.every = every != nullptr && atoi(every) > 0 ? (uint32_t)atoi(every) : 1;
    collect_state.left = collect_state.every;
}
#endif

// Before an allocation that may collect.
inline void before_alloc() {
#if QUOKKA_GC_STRESS_COLLECT
    if (QK_STATE_MEM(gc_auto_collect_enabled) && --collect_state.left == 0) {
        collect_state.left = collect_state.every;
        gc_collect();
    }
#endif
}

inline void poison(void *start, size_t n_bytes) {
#if QUOKKA_GC_STRESS_COLLECT
    memset(start, POISON, n_bytes);
#else
    (void)start;
    (void)n_bytes;
#endif
}

} // namespace gc_stress
