// Kernel timers whose expiry functions run in interrupt context.
#pragma once

#include <cstdint>

#include "ports/zephyr-lk/os/kernel_time.h"

struct k_timer;
typedef void (*k_timer_expiry_t)(struct k_timer *timer);
typedef void (*k_timer_stop_t)(struct k_timer *timer);

// Owned by its user (usually a static); the fields are the timer module's.
struct k_timer {
    k_timer_expiry_t expiry;
    k_timer_stop_t stop;
    uint64_t deadline; // absolute tick of the next expiry
    k_ticks_t period;  // 0: one-shot
    bool active;
    k_timer *next_active;
    void *user_data;
};

void k_timer_init(k_timer *timer, k_timer_expiry_t expiry, k_timer_stop_t stop);
// First expiry after `duration`, then every `period` (none when it is no-wait or forever).
// Restarting a running timer moves its deadline.
void k_timer_start(k_timer *timer, k_timeout_t duration, k_timeout_t period);
// Calls the stop function when the timer was running.
void k_timer_stop(k_timer *timer);

// Interrupt thread only, with the interrupt lock held: runs the expiry functions of the timers due
// at `now` and returns the earliest remaining deadline (the largest tick when none).
uint64_t k_timer_expire_due(uint64_t now);
