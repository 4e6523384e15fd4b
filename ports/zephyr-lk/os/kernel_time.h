// Kernel time: a nanosecond cycle counter on the host's monotonic clock, and 100 kernel ticks per
// second derived from it for timeouts, timepoints, timers and waits.
#pragma once

#include <cstdint>
#include <ctime>

typedef int64_t k_ticks_t;

constexpr k_ticks_t K_TICKS_PER_SEC = 100;

// A timeout: relative ticks (>= 0), forever (-1), or an absolute tick t encoded as -2 - t.
struct k_timeout_t {
    k_ticks_t ticks;
};

constexpr k_timeout_t K_NO_WAIT{0};
constexpr k_timeout_t K_FOREVER{-1};
constexpr k_ticks_t K_TICK_MAX_ABSOLUTE = INT64_MAX - 1;

inline bool k_timeout_is_forever(k_timeout_t t) {
    return t.ticks == -1;
}
inline k_timeout_t K_TICKS(k_ticks_t t) {
    return {t < 0 ? 0 : t};
}
inline k_timeout_t K_MSEC(int64_t ms) {
    return K_TICKS((ms * K_TICKS_PER_SEC + 999) / 1000);
}
// An absolute tick, clamped to 0 .. 2^63 - 2.
inline k_timeout_t K_TIMEOUT_ABS_TICKS(k_ticks_t t) {
    if (t < 0) {
        t = 0;
    }
    if (t > K_TICK_MAX_ABSOLUTE) {
        t = K_TICK_MAX_ABSOLUTE;
    }
    return {-2 - t};
}

// An absolute kernel tick; the largest value stands for "never".
struct k_timepoint_t {
    uint64_t tick;
};

// The cycle counter runs at one cycle per nanosecond.
constexpr uint64_t K_CYCLES_PER_SEC = 1000000000;
inline uint32_t sys_clock_hw_cycles_per_sec(void) {
    return uint32_t(K_CYCLES_PER_SEC);
}

// Cycles since the process started: fine time for callers that must not round to ticks.
uint64_t k_cycle_get_64(void);
// Whole kernel ticks since the process started.
k_ticks_t k_uptime_ticks(void);
// Milliseconds since the process started.
int64_t k_uptime_get(void);

// The absolute tick a timeout designates from now: 0 for no wait, the largest tick for forever.
k_timepoint_t sys_timepoint_calc(k_timeout_t timeout);

// Spins for `usec` microseconds without giving up the processor.
void k_busy_wait(uint32_t usec);

// Sleeps the calling thread; returns 0.
int32_t k_sleep(k_timeout_t timeout);

// The host's monotonic time at which an absolute kernel tick begins (for host waits).
struct timespec kernel_tick_to_host_time(uint64_t tick);

// Replaces the cycle counter behind k_cycle_get_64 and k_uptime_ticks (null restores the host
// clock). For tests of time arithmetic; host waits keep using the real clock.
void kernel_time_set_cycle_source(uint64_t (*source)(void));
