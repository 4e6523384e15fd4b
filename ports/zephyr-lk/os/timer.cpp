// Kernel timers whose expiry functions run in interrupt context.
#include "ports/zephyr-lk/os/timer.h"

#include "ports/zephyr-lk/os/irq.h"

namespace {

k_timer *active_timers;

void unlink(k_timer *timer) {
    for (k_timer **link = &active_timers; *link; link = &(*link)->next_active) {
        if (*link == timer) {
            *link = timer->next_active;
            break;
        }
    }
    timer->next_active = nullptr;
    timer->active = false;
}

} // namespace

void k_timer_init(k_timer *timer, k_timer_expiry_t expiry, k_timer_stop_t stop) {
    *timer = {};
    timer->expiry = expiry;
    timer->stop = stop;
}

void k_timer_start(k_timer *timer, k_timeout_t duration, k_timeout_t period) {
    unsigned key = irq_lock();
    if (timer->active) {
        unlink(timer);
    }
    k_timepoint_t first = sys_timepoint_calc(duration);
    if (duration.ticks >= 0) {
        // A relative start counts from the next tick boundary, as a hardware tick would.
        first.tick = uint64_t(k_uptime_ticks() + (duration.ticks > 0 ? duration.ticks : 1));
    }
    timer->deadline = first.tick;
    timer->period = period.ticks > 0 ? period.ticks : 0;
    timer->active = true;
    timer->next_active = active_timers;
    active_timers = timer;
    irq_unlock(key);
    irq_controller_kick();
}

void k_timer_stop(k_timer *timer) {
    unsigned key = irq_lock();
    bool was_active = timer->active;
    unlink(timer);
    irq_unlock(key);
    if (was_active && timer->stop) {
        timer->stop(timer);
    }
}

uint64_t k_timer_expire_due(uint64_t now) {
    // An expiry function may start or stop timers, so the scan restarts after each call.
    bool fired = true;
    while (fired) {
        fired = false;
        for (k_timer *t = active_timers; t; t = t->next_active) {
            if (t->deadline > now) {
                continue;
            }
            if (t->period > 0) {
                t->deadline += uint64_t(t->period);
                if (t->deadline <= now) {
                    // Expiries missed while the host was busy are not replayed.
                    t->deadline = now + uint64_t(t->period);
                }
            } else {
                unlink(t);
            }
            if (t->expiry) {
                t->expiry(t);
            }
            fired = true;
            break;
        }
    }
    uint64_t earliest = UINT64_MAX;
    for (k_timer *t = active_timers; t; t = t->next_active) {
        if (t->deadline < earliest) {
            earliest = t->deadline;
        }
    }
    return earliest;
}
