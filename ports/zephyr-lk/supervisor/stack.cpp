// Bounds of the main thread's machine stack, used to limit the interpreter's recursion depth.
#include <pthread.h>

#include <cinttypes>
#include <cstdio>

#include "supervisor/port_heap.h"

namespace {

// The board's main thread stack. Sanitizer builds use several times more stack per frame, so the
// depth the interpreter is allowed keeps the same meaning only with a larger allowance.
#if defined(LARKSPUR_SANITIZE)
constexpr uintptr_t MAIN_STACK_SIZE = 4 * 24288;
#else
constexpr uintptr_t MAIN_STACK_SIZE = 24288;
#endif

// The top the thread library reports for the calling thread's stack.
uintptr_t thread_stack_top() {
    pthread_attr_t attr;
    uintptr_t top = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void *addr = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
            top = reinterpret_cast<uintptr_t>(addr) + size;
        }
        pthread_attr_destroy(&attr);
    }
    return top;
}

} // namespace

uint32_t *port_stack_get_top(void) {
    volatile int here = 0;
    uintptr_t local = reinterpret_cast<uintptr_t>(&here);
    uintptr_t top = thread_stack_top();
    // The host mapping holding this frame bounds the stack even when the thread library's figure
    // lies beyond it.
    if (FILE *maps = fopen("/proc/self/maps", "re")) {
        char line[256];
        while (fgets(line, sizeof(line), maps)) {
            uintmax_t start = 0, end = 0;
            if (sscanf(line, "%jx-%jx", &start, &end) != 2) {
                continue;
            }
            if (start <= local && local < end) {
                if (top == 0 || end < top) {
                    top = uintptr_t(end);
                }
                break;
            }
        }
        fclose(maps);
    }
    return reinterpret_cast<uint32_t *>(top);
}

uint32_t *port_stack_get_limit(void) {
    return reinterpret_cast<uint32_t *>(reinterpret_cast<uintptr_t>(port_stack_get_top()) - MAIN_STACK_SIZE);
}
