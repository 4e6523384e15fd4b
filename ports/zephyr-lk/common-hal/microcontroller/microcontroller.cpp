// Interrupts, delays, reset and run mode of the simulated board.
#include "shared-bindings/microcontroller/microcontroller.h"

#include "ports/zephyr-lk/os/irq.h"
#include "ports/zephyr-lk/os/kernel_time.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/safe_mode.h"

namespace {
// Each context (the main thread, the interrupt thread) nests on its own.
thread_local uint32_t nesting_count;
thread_local unsigned irq_key;
} // namespace

void common_hal_mcu_delay_us(uint32_t us) {
    k_busy_wait(us);
}

void common_hal_mcu_disable_interrupts(void) {
    if (nesting_count == 0) {
        if (!k_is_in_isr()) {
            k_sched_lock();
        }
        irq_key = irq_lock();
    }
    nesting_count++;
}

void common_hal_mcu_enable_interrupts(void) {
    if (nesting_count == 0) {
        reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
    }
    nesting_count--;
    if (nesting_count == 0) {
        irq_unlock(irq_key);
        if (!k_is_in_isr()) {
            k_sched_unlock();
        }
    }
}

void common_hal_mcu_on_next_reset(mcu_runmode_t runmode) {
    // The boot loader's update mode has no effect on this board.
    if (runmode == RUNMODE_SAFE_MODE) {
        safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC);
    }
}

void common_hal_mcu_reset(void) {
    filesystem_flush();
    reset_cpu();
}
