// Delayable work items: a handler run once, some time after it is scheduled.
#include "ports/zephyr-lk/os/work.h"

#include <cstddef>

#include "ports/zephyr-lk/os/irq.h"

namespace {

// Finds the work item from its embedded timer by subtracting the timer's offset, which only works
// because k_work_init_delayable installs this as that timer's expiry.
void work_expired(k_timer *timer) {
    auto *work =
        reinterpret_cast<k_work_delayable *>(reinterpret_cast<char *>(timer) - offsetof(k_work_delayable, timer));
    if (work->handler != nullptr) {
        work->handler(work);
    }
}

} // namespace

void k_work_init_delayable(k_work_delayable *work, k_work_handler_t handler) {
    k_timer_init(&work->timer, work_expired, nullptr);
    work->handler = handler;
}

// The interrupt lock makes the check and the start one step for timer expiry, and the one-shot
// timer is inactive again before the handler runs, so a handler may reschedule itself.
int k_work_schedule(k_work_delayable *work, k_timeout_t delay) {
    unsigned key = irq_lock();
    bool pending = work->timer.active;
    if (!pending) {
        k_timer_start(&work->timer, delay, K_NO_WAIT);
    }
    irq_unlock(key);
    return pending ? 0 : 1;
}

bool k_work_cancel_delayable(k_work_delayable *work) {
    bool pending = work->timer.active;
    k_timer_stop(&work->timer);
    return pending;
}
