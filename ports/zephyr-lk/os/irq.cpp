// The simulated interrupt controller: one host thread runs every interrupt handler.
#include "ports/zephyr-lk/os/irq.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>

#include "ports/zephyr-lk/os/kernel_time.h"
#include "ports/zephyr-lk/os/timer.h"

namespace {

constexpr int MAX_FD_SOURCES = 4;

struct fd_source {
    int fd;
    irq_fd_handler_t handler;
    void *data;
};

// Recursive, so irq_lock nests on one thread, and the interrupt thread can call irq_lock or
// irq_disconnect_fd from a handler while it already holds the lock.
pthread_mutex_t irq_mutex = [] {
    pthread_mutex_t m;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m, &attr);
    pthread_mutexattr_destroy(&attr);
    return m;
}();

pthread_once_t start_once = PTHREAD_ONCE_INIT;
int kick_pipe[2] = {-1, -1};
fd_source sources[MAX_FD_SOURCES];
int source_count;
int sched_lock_count;
// Set only on the interrupt thread, so every other thread sees false.
thread_local bool in_isr;

void *interrupt_thread(void *) {
    in_isr = true;
    // The lock is held except during ppoll, so timer expiry and handlers never overlap a section
    // between irq_lock and irq_unlock.
    pthread_mutex_lock(&irq_mutex);
    for (;;) {
        // UINT64_MAX means no deadline, in which case ppoll waits with no timeout until the kick
        // pipe or a source becomes readable.
        uint64_t deadline = k_timer_expire_due(uint64_t(k_uptime_ticks()));

        struct pollfd fds[1 + MAX_FD_SOURCES];
        // Slot 0 is always the kick pipe, so a kick after changing timers or sources wakes ppoll
        // and the next pass rebuilds this list.
        fds[0] = {kick_pipe[0], POLLIN, 0};
        int n = 1;
        for (int i = 0; i < source_count; ++i) {
            fds[n++] = {sources[i].fd, POLLIN, 0};
        }
        struct timespec timeout_storage;
        struct timespec *timeout = nullptr;
        if (deadline != UINT64_MAX) {
            struct timespec until = kernel_tick_to_host_time(deadline);
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            // A deadline already past gives a zero timeout, so ppoll returns at once and the next
            // pass handles the expiry.
            int64_t ns = (int64_t(until.tv_sec) - now.tv_sec) * 1000000000 + (until.tv_nsec - now.tv_nsec);
            if (ns < 0) {
                ns = 0;
            }
            timeout_storage = {time_t(ns / 1000000000), long(ns % 1000000000)};
            timeout = &timeout_storage;
        }
        pthread_mutex_unlock(&irq_mutex);
        int ready = ppoll(fds, nfds_t(n), timeout, nullptr);
        pthread_mutex_lock(&irq_mutex);
        // On a timeout or an interruption, the loop goes back to process due timers and rebuild
        // the poll list.
        if (ready <= 0) {
            continue;
        }
        if (fds[0].revents) {
            char drain[64];
            // The pipe is non-blocking, so the loop stops once it is empty, and several kicks
            // collapse into one wake-up.
            while (read(kick_pipe[0], drain, sizeof(drain)) > 0) {
            }
        }
        for (int i = 1; i < n; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            // The table may have changed while the lock was free: find the source again.
            for (int s = 0; s < source_count; ++s) {
                if (sources[s].fd == fds[i].fd) {
                    if (!sources[s].handler(sources[s].data)) {
                        // Removal moves the last source into this slot; the break right after
                        // keeps the scan from touching the moved entry.
                        irq_disconnect_fd(fds[i].fd);
                    }
                    break;
                }
            }
        }
    }
    return nullptr;
}

void start_thread() {
    // If the pipe cannot be created, no thread starts and kick_pipe stays -1, so kicks write
    // nothing.
    if (pipe2(kick_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_create(&thread, &attr, interrupt_thread, nullptr);
    pthread_attr_destroy(&attr);
}

} // namespace

unsigned irq_lock(void) {
    pthread_mutex_lock(&irq_mutex);
    return 0;
}

void irq_unlock(unsigned key) {
    (void)key;
    pthread_mutex_unlock(&irq_mutex);
}

bool k_is_in_isr(void) {
    return in_isr;
}

void k_sched_lock(void) {
    // Only counts, without the interrupt lock.
    ++sched_lock_count;
}

void k_sched_unlock(void) {
    --sched_lock_count;
}

void irq_controller_start(void) {
    pthread_once(&start_once, start_thread);
}

bool irq_connect_fd(int fd, irq_fd_handler_t handler, void *data) {
    unsigned key = irq_lock();
    // When the table is full, nothing is added and false is returned; either way, the kick makes
    // the thread rebuild its poll list.
    bool ok = source_count < MAX_FD_SOURCES;
    if (ok) {
        sources[source_count++] = {fd, handler, data};
    }
    irq_unlock(key);
    irq_controller_kick();
    return ok;
}

void irq_disconnect_fd(int fd) {
    unsigned key = irq_lock();
    for (int i = 0; i < source_count; ++i) {
        if (sources[i].fd == fd) {
            // The last source moves into the freed slot, so order is not kept; an unknown fd
            // changes nothing.
            sources[i] = sources[--source_count];
            break;
        }
    }
    irq_unlock(key);
    irq_controller_kick();
}

void irq_controller_kick(void) {
    // The first kick also starts the thread. A failed write, for example on a full pipe, is
    // ignored, since the bytes already waiting will wake the thread.
    irq_controller_start();
    if (kick_pipe[1] >= 0) {
        char c = 0;
        ssize_t ignored = write(kick_pipe[1], &c, 1);
        (void)ignored;
    }
}
