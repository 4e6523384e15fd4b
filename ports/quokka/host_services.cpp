// The host side of the board services the core's modules use: time since start from the host's
// monotonic clock (in the board's tick units), delays, the calendar clock, and console input from
// standard input.
#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "py/modtime.h"
#include "py/runtime.h"
#include "supervisor/port.h"
#include "supervisor/shared/console_hal.h"
#include "supervisor/shared/tick.h"

namespace {

// Nanoseconds of the host's monotonic clock since the first call.
uint64_t host_ns_since_start(void) {
    static bool started = false;
    static struct timespec start;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!started) {
        started = true;
        start = now;
    }
    return (uint64_t)(now.tv_sec - start.tv_sec) * 1000000000ull + (uint64_t)now.tv_nsec - (uint64_t)start.tv_nsec;
}

bool exception_pending(void) {
    return QK_STATE_THREAD(qk_pending_exception) != QK_OBJ_NULL;
}

} // namespace

// Raw ticks are 1/1024 s, subticks 1/32768 s.
uint64_t port_get_raw_ticks(uint8_t *subticks) {
    uint64_t sub = host_ns_since_start() * 32768 / 1000000000ull;
    if (subticks != nullptr) {
        *subticks = (uint8_t)(sub & 31);
    }
    return sub >> 5;
}

uint64_t supervisor_ticks_ms64(void) {
    return supervisor_raw_ticks_to_ms(port_get_raw_ticks(nullptr));
}

// Sleeps in short steps, so that a keyboard interrupt (SIGINT) ends the delay soon.
void qk_hal_delay_ms(uint32_t ms) {
    uint64_t end = host_ns_since_start() + (uint64_t)ms * 1000000ull;
    for (;;) {
        if (exception_pending()) {
            return;
        }
        uint64_t now = host_ns_since_start();
        if (now >= end) {
            return;
        }
        uint64_t step = end - now;
        if (step > 10000000ull) {
            step = 10000000ull;
        }
        struct timespec ts = {(time_t)(step / 1000000000ull), (long)(step % 1000000000ull)};
        nanosleep(&ts, nullptr);
    }
}

uint64_t qk_hal_rtc_seconds_since_1970(void) {
    return (uint64_t)time(nullptr);
}

// The next byte of standard input; its end reads as Ctrl-D, an interrupt while waiting as Ctrl-C.
// The wait is in short polls, so that an interrupt arriving just before it is noticed too.
int qk_hal_stdin_rx_chr(void) {
    unsigned char c;
    for (;;) {
        if (exception_pending()) {
            return 3;
        }
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        int ready = poll(&p, 1, 100);
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            continue;
        }
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 1) {
            return c;
        }
        if (n < 0 && errno == EINTR && !exception_pending()) {
            continue;
        }
        return n < 0 && errno == EINTR ? 3 : 4;
    }
}
