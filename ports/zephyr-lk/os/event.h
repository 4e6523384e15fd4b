// Kernel events: a 32-bit set of flags that a thread waits on and any context sets.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "ports/zephyr-lk/os/kernel_time.h"

struct k_event {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    uint32_t events;
};

void k_event_init(k_event *event);
// Sets bits (OR) and wakes waiters; callable from interrupt context.
uint32_t k_event_set(k_event *event, uint32_t events);
// Clears bits; returns the bits that were set before.
uint32_t k_event_clear(k_event *event, uint32_t events);
// Waits until one of `events` is set or the timeout passes; returns the matching bits (0 on
// timeout). With `reset`, the event's bits are cleared when the wait begins.
uint32_t k_event_wait(k_event *event, uint32_t events, bool reset, k_timeout_t timeout);
