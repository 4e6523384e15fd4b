// Kernel events: a 32-bit set of flags that a thread waits on and any context sets.
#include "ports/zephyr-lk/os/event.h"

#include <cerrno>

// The condition waits on CLOCK_MONOTONIC, so pthread_cond_timedwait measures the deadline against
// that clock and changes to the host's wall clock do not move timeouts.
void k_event_init(k_event *event) {
    pthread_mutex_init(&event->mutex, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&event->cond, &attr);
    pthread_condattr_destroy(&attr);
    event->events = 0;
}

uint32_t k_event_set(k_event *event, uint32_t events) {
    pthread_mutex_lock(&event->mutex);
    uint32_t previous = event->events;
    event->events |= events;
    // A broadcast wakes every waiter, because each one may wait on different bits.
    pthread_cond_broadcast(&event->cond);
    pthread_mutex_unlock(&event->mutex);
    return previous;
}

// The deadline is taken before locking, so time spent waiting for the mutex counts against the
// timeout. Tick 0 returns the current matches at once, and UINT64_MAX waits with no deadline.
// Matched bits stay set; only `reset` or k_event_clear removes them.
uint32_t k_event_wait(k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
    k_timepoint_t until = sys_timepoint_calc(timeout);
    struct timespec deadline = kernel_tick_to_host_time(until.tick);
    pthread_mutex_lock(&event->mutex);
    if (reset) {
        event->events = 0;
    }
    uint32_t matched = event->events & events;
    while (matched == 0 && until.tick != 0) {
        int rc = until.tick == UINT64_MAX ? pthread_cond_wait(&event->cond, &event->mutex)
                                          : pthread_cond_timedwait(&event->cond, &event->mutex, &deadline);
        // Bits are checked again after every wake, which covers spurious wakeups, and after a
        // timeout, so bits set right at the deadline are still returned.
        matched = event->events & events;
        if (rc == ETIMEDOUT) {
            break;
        }
    }
    pthread_mutex_unlock(&event->mutex);
    return matched;
}

uint32_t k_event_clear(k_event *event, uint32_t events) {
    pthread_mutex_lock(&event->mutex);
    uint32_t previous = event->events;
    event->events &= ~events;
    pthread_mutex_unlock(&event->mutex);
    return previous;
}
