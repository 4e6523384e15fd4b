// Safe mode: the reasons the board runs without user code, and how a reason survives a reset.
//
// The reset window, the status indicator and the explanations arrive with the safe-mode work;
// until then wait_for_safe_mode_reset opens no window and the message is the header alone.
#include "supervisor/shared/safe_mode.h"

#include "ports/zephyr-lk/os/printk.h"
#include "supervisor/port.h"
#include "supervisor/shared/serial.h"

namespace {
safe_mode_t _safe_mode = SAFE_MODE_NONE;
}

safe_mode_t get_safe_mode(void) {
    return _safe_mode;
}

void set_safe_mode(safe_mode_t reason) {
    _safe_mode = reason;
}

safe_mode_t wait_for_safe_mode_reset(void) {
    // Placeholder: consumes a reason stored before the reset, opens no window yet.
    uint32_t word = port_get_saved_word();
    safe_mode_t reason = safe_mode_t((word >> 8) & 0xFFFF);
    if ((word & SAFE_MODE_GUARD_MASK) == SAFE_MODE_GUARD && reason != SAFE_MODE_NONE) {
        port_set_saved_word(SAFE_MODE_GUARD);
        _safe_mode = reason;
        return reason;
    }
    _safe_mode = SAFE_MODE_NONE;
    return SAFE_MODE_NONE;
}

void safe_mode_on_next_reset(safe_mode_t reason) {
    port_set_saved_word(((uint32_t(reason) & 0xFFFFFF) << 8) | SAFE_MODE_GUARD);
}

void reset_into_safe_mode(safe_mode_t reason) {
    if (_safe_mode == SAFE_MODE_NONE || _safe_mode == SAFE_MODE_BROWNOUT || reason == SAFE_MODE_NONE ||
        reason == SAFE_MODE_BROWNOUT) {
        safe_mode_on_next_reset(reason);
        reset_cpu();
    }
    // Already in safe mode for a serious reason: resetting again would loop.
    printk("Already in safe mode\n");
    printk("Reason: %d\n", int(reason));
    printk("Current safe mode: %d\n", int(_safe_mode));
    for (;;) {
        port_idle_until_interrupt();
    }
}

void print_safe_mode_message(safe_mode_t reason) {
    if (reason == SAFE_MODE_NONE) {
        return;
    }
    // Placeholder: the per-reason explanations come with the message tables.
    serial_write("\r\nYou are in safe mode because:\r\n");
    serial_write("\r\nPress reset to exit safe mode.\r\n");
}
