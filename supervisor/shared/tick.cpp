// The supervisor tick and millisecond time: periodic background work, delays that keep it running.
#include "supervisor/shared/tick.h"

#include "shared-bindings/microcontroller/microcontroller.h"
#include "shared-module/displayio/displayio.h"
#include "shared-module/keypad/keypad.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/interrupt_char.h"
#include "supervisor/shared/web_workflow/display_stream.h"

namespace {

// Count of enable calls not yet matched by a disable; read and changed only with interrupts off,
// so the tick starts on the first enable and stops when the last user leaves.
uint32_t tick_enable_count;
volatile uint64_t last_finished_tick;
background_callback_t tick_callback;

} // namespace

void supervisor_tick(void) {
    filesystem_tick();
    keypad_tick();
    display_stream_tick();
    // Only cheap per-tick work runs here in interrupt context; the display, filesystem and port
    // work is queued through the one tick_callback to run later on the main thread.
    background_callback_add(&tick_callback, supervisor_background_tick, nullptr);
}

void supervisor_background_tick(void *unused) {
    port_start_background_tick();
    displayio_background();
    filesystem_background();
    port_background_tick();
    // Stamped before port_finish_background_tick, so it marks the end of the tick's own work.
    last_finished_tick = port_get_raw_ticks(nullptr);
    port_finish_background_tick();
}

uint64_t supervisor_last_finished_tick(void) {
    return last_finished_tick;
}

void supervisor_enable_tick(void) {
    common_hal_mcu_disable_interrupts();
    if (tick_enable_count == 0) {
        port_enable_tick();
    }
    tick_enable_count++;
    common_hal_mcu_enable_interrupts();
}

void supervisor_disable_tick(void) {
    common_hal_mcu_disable_interrupts();
    // The count never goes below zero, so an unmatched disable leaves it at 0 and the port is
    // simply told again to stop.
    if (tick_enable_count > 0) {
        tick_enable_count--;
    }
    if (tick_enable_count == 0) {
        port_disable_tick();
    }
    common_hal_mcu_enable_interrupts();
}

uint64_t supervisor_ticks_ms64(void) {
    return supervisor_raw_ticks_to_ms(port_get_raw_ticks(nullptr));
}

uint32_t supervisor_ticks_ms32(void) {
    return uint32_t(supervisor_ticks_ms64());
}

uint64_t supervisor_get_subticks(void) {
    uint8_t subticks = 0;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    // A raw tick holds 32 subticks (5 bits), so 1024 ticks make a second; this matches
    // supervisor_raw_ticks_to_ms, where 1024 ticks give 1000 ms.
    return (ticks << 5) | subticks;
}

void qk_hal_delay_ms(uint32_t ms) {
    // Rounded up to whole subticks, the delay ends no earlier than `ms` after the start of the
    // subtick in which it began: never short by a whole subtick.
    uint64_t start = supervisor_get_subticks();
    // ms * 32768 / 1000, rounded up: 10 ms gives (327680 + 999) / 1000 = 328 subticks.
    int64_t duration = int64_t(((uint64_t(ms) << 15) + 999) / 1000);
    uint64_t end = start + uint64_t(duration);
    int64_t remaining = duration;
    while (remaining > 0) {
        if (qk_hal_is_interrupted()) {
            return;
        }
        background_callback_run_all();
        if (qk_hal_is_interrupted()) {
            return;
        }
        // Signed difference, so passing the end gives a negative value and ends the loop.
        remaining = int64_t(end - supervisor_get_subticks());
        // Sleeps only when at least one whole tick (32 subticks) is left; the shift rounds down so
        // the wake-up is not late, and a shorter rest is spun through with background work.
        if (remaining > 31) {
            port_interrupt_after_ticks(uint32_t(remaining >> 5));
            port_idle_until_interrupt();
        }
        remaining = int64_t(end - supervisor_get_subticks());
    }
}
