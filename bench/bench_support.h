// Shared set-up for the micro-benchmarks: a fresh interpreter state over a static heap, a clock,
// and a sink that keeps results alive so the compiler cannot drop the measured work.
#pragma once

#include <pthread.h>
#include <string.h>

#include <chrono>

#include "py/gc.h"
#include "py/qkstate.h"
#include "py/qstr.h"
#include "py/stackctrl.h"

namespace bench {

using clock_type = std::chrono::steady_clock;

inline double ns_since(clock_type::time_point t0, size_t ops) {
    return std::chrono::duration<double, std::nano>(clock_type::now() - t0).count() / (double)ops;
}

inline void start_vm(uint8_t *heap, size_t len) {
    memset(&qk_state_ctx, 0, sizeof(qk_state_ctx));
    pthread_attr_t attr;
    void *addr;
    size_t size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    qk_stack_set_top((char *)addr + size);
    qk_stack_set_limit(1024 * 1024);
    gc_init(heap, heap + len);
    qstr_init();
}

inline volatile uintptr_t sink;

} // namespace bench
