// Kernel time: the cycle counter on the host's monotonic clock, kernel ticks, timeouts and waits.
#include "ports/zephyr-lk/os/kernel_time.h"

#include <unistd.h>

#include <cerrno>

namespace {

constexpr int64_t NS_PER_SEC = 1000000000;
// 1,000,000,000 ns divided by 100 ticks per second gives 10,000,000 ns, so one tick is 10 ms of
// host time.
constexpr int64_t NS_PER_TICK = NS_PER_SEC / K_TICKS_PER_SEC;
static_assert(K_CYCLES_PER_SEC == NS_PER_SEC, "a cycle is a nanosecond of the host clock");

int64_t host_now_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * NS_PER_SEC + ts.tv_nsec;
}

// Boot is the first use of the clock, at the latest during static initialisation.
const int64_t boot_ns = host_now_ns();

uint64_t (*cycle_source)(void) = nullptr;

} // namespace

uint64_t k_cycle_get_64(void) {
    if (cycle_source) {
        return cycle_source();
    }
    // Without a test source, cycles are nanoseconds since boot_ns, so the counter starts near 0 at
    // the clock's first use.
    return uint64_t(host_now_ns() - boot_ns);
}

k_ticks_t k_uptime_ticks(void) {
    // Truncating division: 25,000,000 cycles / 10,000,000 gives tick 2, and tick 3 only begins at
    // 30,000,000.
    return k_ticks_t(k_cycle_get_64() / uint64_t(NS_PER_TICK));
}

int64_t k_uptime_get(void) {
    // Tick 2 gives 2 * 1000 / 100 = 20 ms, so the value moves in 10 ms steps.
    return k_uptime_ticks() * 1000 / K_TICKS_PER_SEC;
}

void kernel_time_set_cycle_source(uint64_t (*source)(void)) {
    cycle_source = source;
}

k_timepoint_t sys_timepoint_calc(k_timeout_t timeout) {
    if (timeout.ticks == K_FOREVER.ticks) {
        return {UINT64_MAX};
    }
    if (timeout.ticks == 0) {
        return {0};
    }
    if (timeout.ticks < -1) {
        // An absolute timeout is stored as -2 - t, so ticks -7 decodes to tick 5, and ticks -2
        // decodes to tick 0.
        return {uint64_t(-2 - timeout.ticks)};
    }
    return {uint64_t(k_uptime_ticks() + timeout.ticks)};
}

struct timespec kernel_tick_to_host_time(uint64_t tick) {
    // Ticks far in the future are clamped to about 292 years after boot.
    if (tick > uint64_t(INT64_MAX / NS_PER_TICK) - uint64_t(boot_ns / NS_PER_TICK) - 1) {
        tick = uint64_t(INT64_MAX / NS_PER_TICK) - uint64_t(boot_ns / NS_PER_TICK) - 1;
    }
    // Tick 5 begins at boot_ns + 50,000,000 ns.
    int64_t ns = boot_ns + int64_t(tick) * NS_PER_TICK;
    struct timespec ts;
    ts.tv_sec = time_t(ns / NS_PER_SEC);
    ts.tv_nsec = long(ns % NS_PER_SEC);
    return ts;
}

void k_busy_wait(uint32_t usec) {
    // The end is fixed once and the loop reads the host clock directly, so a test cycle source
    // does not change how long this spins.
    int64_t end = host_now_ns() + int64_t(usec) * 1000;
    while (host_now_ns() < end) {
    }
}

int32_t k_sleep(k_timeout_t timeout) {
    if (k_timeout_is_forever(timeout)) {
        for (;;) {
            // pause() returns after each handled signal; the loop waits again, so a forever sleep
            // never returns.
            pause();
        }
    }
    uint64_t tick = sys_timepoint_calc(timeout).tick;
    // Tick 0 comes from K_NO_WAIT or from absolute tick 0; either way the call returns at once
    // without sleeping.
    if (tick == 0) {
        return 0;
    }
    struct timespec until = kernel_tick_to_host_time(tick);
    // clock_nanosleep returns the error number instead of setting errno. The deadline is absolute,
    // so retrying after a signal does not lengthen the total wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    return 0;
}
