// The supervisor tick and millisecond time: periodic background work, delays that keep it running.
#pragma once

#include <cstdint>

#include "py/qkhal.h"  // qk_hal_delay_ms
#include "py/qkport.h" // supervisor_ticks_ms64

// Called by the port's periodic timer in interrupt context (every 10 ms while enabled).
void supervisor_tick(void);
// The tick's work on the main thread.
void supervisor_background_tick(void *unused);
// Counted: the periodic tick runs while at least one user wants it. Extra disables are ignored.
void supervisor_enable_tick(void);
void supervisor_disable_tick(void);
// Raw tick at which the last background tick finished.
uint64_t supervisor_last_finished_tick(void);

// Milliseconds since start (the 64-bit form is in py/qkport.h); wraps after about 49.7 days.
uint32_t supervisor_ticks_ms32(void);
// Time in subticks (1/32768 s).
uint64_t supervisor_get_subticks(void);

// qk_hal_delay_ms (py/qkhal.h) counts from the start of the current subtick.

// Converts raw ticks to milliseconds: (t * 1000) >> 10.
constexpr uint64_t supervisor_raw_ticks_to_ms(uint64_t ticks) {
    return (ticks * 1000) >> 10;
}
