// The processor values of the simulated board.
#include "shared-bindings/microcontroller/processor.h"

#include <cstring>

#include "ports/zephyr-lk/os/hwinfo.h"
#include "ports/zephyr-lk/os/printk.h"
#include "ports/zephyr-lk/supervisor/port_state.h"

// Constant values; nothing is read from the board. The frequency is reported as 1 MHz, and the
// temperature and voltage are fixed too.
uint32_t common_hal_mcu_processor_get_frequency(void) {
    return 1000000;
}

float common_hal_mcu_processor_get_temperature(void) {
    return 0.0f;
}

float common_hal_mcu_processor_get_voltage(void) {
    return 3.3f;
}

// Every byte of raw_id is always written: first the bytes the device ID gives, then zeros. For
// example, an ID of 8 bytes fills bytes 0..7, and the rest are zeroed. A failed read counts as
// length 0, so the whole buffer is zeroed.
void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]) {
    ssize_t length = hwinfo_get_device_id(raw_id, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
    if (length < 0) {
        printk("UID retrieval failed: %d\n", int(length));
        length = 0;
    }
    if (length < COMMON_HAL_MCU_PROCESSOR_UID_LENGTH) {
        printk("UID shorter %d than defined length %d\n", int(length), COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
        memset(raw_id + length, 0, size_t(COMMON_HAL_MCU_PROCESSOR_UID_LENGTH - length));
    }
}

// The first bit that matches wins, checked in this order: power-on, watchdog or lockup, brown-out,
// software, then reset pin. A cause with both RESET_POR and RESET_SOFTWARE reports power-on. A
// cause of 0, or one with none of these bits, is unknown.
mcu_reset_reason_t mcu_reset_reason_from_cause(uint32_t cause) {
    if (cause == 0) {
        return MCU_RESET_REASON_UNKNOWN;
    }
    if (cause & RESET_POR) {
        return MCU_RESET_REASON_POWER_ON;
    }
    if (cause & (RESET_WATCHDOG | RESET_CPU_LOCKUP)) {
        return MCU_RESET_REASON_WATCHDOG;
    }
    if (cause & RESET_BROWNOUT) {
        return MCU_RESET_REASON_BROWNOUT;
    }
    if (cause & RESET_SOFTWARE) {
        return MCU_RESET_REASON_SOFTWARE;
    }
    if (cause & RESET_PIN) {
        return MCU_RESET_REASON_RESET_PIN;
    }
    return MCU_RESET_REASON_UNKNOWN;
}

// Maps the cause held in lk_reset_cause through mcu_reset_reason_from_cause.
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason(void) {
    return mcu_reset_reason_from_cause(lk_reset_cause);
}
