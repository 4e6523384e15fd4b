// The calling thread's identity and priority (the firmware runs on one main thread).
#include "ports/zephyr-lk/os/thread.h"

#include <unistd.h>

namespace {
// The main thread's priority; a larger number is less urgent. The host scheduler does not use it.
int main_priority;
} // namespace

k_tid_t k_current_get(void) {
    return gettid();
}

void k_thread_priority_set(k_tid_t thread, int priority) {
    (void)thread;
    main_priority = priority;
}

int k_thread_priority_get(k_tid_t thread) {
    (void)thread;
    return main_priority;
}
