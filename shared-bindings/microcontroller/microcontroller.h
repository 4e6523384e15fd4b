// The hardware layer of the `microcontroller` module: interrupts, delays, reset and run mode.
#pragma once

#include <cstdint>

enum mcu_runmode_t {
    RUNMODE_UF2 = 0,
    RUNMODE_NORMAL = 1,
    RUNMODE_SAFE_MODE = 2,
    RUNMODE_BOOTLOADER = 3,
};

void common_hal_mcu_delay_us(uint32_t us);
// A nesting critical section that excludes every interrupt handler. Enabling without a matching
// disable resets into safe mode.
void common_hal_mcu_disable_interrupts(void);
void common_hal_mcu_enable_interrupts(void);
void common_hal_mcu_on_next_reset(mcu_runmode_t runmode);
// Flushes the drive and reboots; does not return.
[[noreturn]] void common_hal_mcu_reset(void);
