// Hardware information: the reset cause and the device's unique id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// Reset-cause flags.
constexpr uint32_t RESET_PIN = 1u << 0;
constexpr uint32_t RESET_SOFTWARE = 1u << 1;
constexpr uint32_t RESET_BROWNOUT = 1u << 2;
constexpr uint32_t RESET_POR = 1u << 3;
constexpr uint32_t RESET_WATCHDOG = 1u << 4;
constexpr uint32_t RESET_CPU_LOCKUP = 1u << 8;

// Power-on at the first start of the process, software after sys_reboot, reset pin after the
// reset button. Returns 0.
int hwinfo_get_reset_cause(uint32_t *cause);
int hwinfo_clear_reset_cause(void);

// Fills up to `length` bytes of an id that is the same for every run on one machine; returns the
// number of bytes written.
ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length);
