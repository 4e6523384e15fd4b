// Safe mode: the reasons the board runs without user code, and how a reason survives a reset.
#pragma once

#include <cstdint>

enum safe_mode_t : uint32_t {
    SAFE_MODE_NONE = 0,
    SAFE_MODE_BROWNOUT = 1,
    SAFE_MODE_FLASH_WRITE_FAIL = 2,
    SAFE_MODE_GC_ALLOC_OUTSIDE_VM = 3,
    SAFE_MODE_HARD_FAULT = 4,
    SAFE_MODE_INTERRUPT_ERROR = 5,
    SAFE_MODE_MANUAL = 6,
    SAFE_MODE_NLR_JUMP_FAIL = 7,
    SAFE_MODE_NO_CANOPY = 8,
    SAFE_MODE_NO_HEAP = 9,
    SAFE_MODE_PROGRAMMATIC = 10,
    SAFE_MODE_SAFEMODE_PY_ERROR = 11,
    SAFE_MODE_SDK_FATAL_ERROR = 12,
    SAFE_MODE_STACK_OVERFLOW = 13,
    SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO = 14,
    SAFE_MODE_USB_TOO_MANY_ENDPOINTS = 15,
    SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES = 16,
    SAFE_MODE_USER = 17,
    SAFE_MODE_WATCHDOG = 18,
};

// The saved word carries a reason across a reset between two guard bytes.
constexpr uint32_t SAFE_MODE_GUARD = 0xAD0000AF;
constexpr uint32_t SAFE_MODE_GUARD_MASK = 0xFF0000FF;

safe_mode_t get_safe_mode(void);
void set_safe_mode(safe_mode_t reason);

// The window after power-up in which a second reset requests safe mode.
safe_mode_t wait_for_safe_mode_reset(void);
// Stores `reason` in the saved word for the next start.
void safe_mode_on_next_reset(safe_mode_t reason);
// Does not return.
[[noreturn]] void reset_into_safe_mode(safe_mode_t reason);
// Writes the explanation of `reason` to the console; nothing for SAFE_MODE_NONE.
void print_safe_mode_message(safe_mode_t reason);
