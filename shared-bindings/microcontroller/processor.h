// The hardware layer of `microcontroller.Processor`: frequency, temperature, voltage, id, reset reason.
#pragma once

#include <cstdint>

enum mcu_reset_reason_t {
    MCU_RESET_REASON_POWER_ON = 0,
    MCU_RESET_REASON_BROWNOUT = 1,
    MCU_RESET_REASON_SOFTWARE = 2,
    MCU_RESET_REASON_DEEP_SLEEP_ALARM = 3,
    MCU_RESET_REASON_RESET_PIN = 4,
    MCU_RESET_REASON_WATCHDOG = 5,
    MCU_RESET_REASON_UNKNOWN = 6,
    MCU_RESET_REASON_RESCUE_DEBUG = 7,
};

constexpr int COMMON_HAL_MCU_PROCESSOR_UID_LENGTH = 32;

uint32_t common_hal_mcu_processor_get_frequency(void);
float common_hal_mcu_processor_get_temperature(void);
float common_hal_mcu_processor_get_voltage(void);
void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]);
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason(void);
// The reason for given reset-cause flags (first match wins).
mcu_reset_reason_t mcu_reset_reason_from_cause(uint32_t cause);
