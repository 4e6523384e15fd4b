// Delayable work items: a handler run once, some time after it is scheduled.
//
// The kernel runs work on its system work queue thread; here the handlers run in interrupt
// context (the timer's expiry), so they may only queue work and wake the main thread.
#pragma once

#include "ports/zephyr-lk/os/timer.h"

struct k_work_delayable;
typedef void (*k_work_handler_t)(k_work_delayable *work);

struct k_work_delayable {
    k_timer timer;
    k_work_handler_t handler;
};

void k_work_init_delayable(k_work_delayable *work, k_work_handler_t handler);
// Runs the handler after `delay`, unless it is already scheduled (then nothing changes). Returns
// 1 when newly scheduled, 0 when it already was.
int k_work_schedule(k_work_delayable *work, k_timeout_t delay);
// Drops a scheduled run; returns whether one was dropped.
bool k_work_cancel_delayable(k_work_delayable *work);
