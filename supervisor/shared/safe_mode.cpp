// Safe mode: the reasons the board runs without user code, how a reason survives a reset, and the
// window after power-up in which a second reset asks for safe mode.
#include "supervisor/shared/safe_mode.h"

#include "ports/zephyr-lk/os/printk.h"
#include "shared-bindings/microcontroller/processor.h"
#include "supervisor/port.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/translate/compressed_string.h"

namespace {

safe_mode_t _safe_mode = SAFE_MODE_NONE;

constexpr uint32_t DEFAULT_WINDOW_MS = 1000;
constexpr uint32_t BLINK_PERIOD_MS = 250;
constexpr uint32_t BLINK_ON_MS = 125;

// The window in milliseconds: CANOPY_SAFE_MODE_DELAY seconds when that is a number in
// [0, 2^32], else one second.
uint32_t window_ms(void) {
    float seconds = 1.0f;
    if (settings_get_float("CANOPY_SAFE_MODE_DELAY", &seconds) != SETTINGS_OK) {
        seconds = 1.0f;
    }
    if (!(seconds >= 0.0f && seconds <= 4294967296.0f)) {
        return DEFAULT_WINDOW_MS;
    }
    return uint32_t(uint64_t(seconds * 1000.0f));
}

// The explanation of a reason with its own text, or null for the crash form.
qk_rom_error_text_t own_text(safe_mode_t reason) {
    switch (reason) {
        case SAFE_MODE_BROWNOUT:
            return QK_ERROR_TEXT("Power dipped. Make sure you are providing enough power.");
        case SAFE_MODE_NO_CANOPY:
            return QK_ERROR_TEXT("CANOPY drive could not be found or created.");
        case SAFE_MODE_PROGRAMMATIC:
            return QK_ERROR_TEXT("The `microcontroller` module was used to boot into safe mode.");
        case SAFE_MODE_STACK_OVERFLOW:
            return QK_ERROR_TEXT("Stack overflow. Increase stack size.");
        case SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO:
            return QK_ERROR_TEXT("Boot device must be first (interface #0).");
        case SAFE_MODE_USB_TOO_MANY_ENDPOINTS:
            return QK_ERROR_TEXT("USB devices need more endpoints than are available.");
        case SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES:
            return QK_ERROR_TEXT("USB devices specify too many interface names.");
        case SAFE_MODE_USER:
            return QK_ERROR_TEXT("You pressed the reset button during boot.");
        case SAFE_MODE_WATCHDOG:
            return QK_ERROR_TEXT("Internal watchdog timer expired.");
        default:
            return nullptr;
    }
}

qk_rom_error_text_t crash_text(safe_mode_t reason) {
    switch (reason) {
        case SAFE_MODE_FLASH_WRITE_FAIL:
            return QK_ERROR_TEXT("Failed to write internal flash.");
        case SAFE_MODE_GC_ALLOC_OUTSIDE_VM:
            return QK_ERROR_TEXT("Heap allocation when VM not running.");
        case SAFE_MODE_HARD_FAULT:
            return QK_ERROR_TEXT("Hard fault: memory access or instruction error.");
        case SAFE_MODE_INTERRUPT_ERROR:
            return QK_ERROR_TEXT("Interrupt error.");
        case SAFE_MODE_NLR_JUMP_FAIL:
            return QK_ERROR_TEXT("NLR jump failed. Likely memory corruption.");
        case SAFE_MODE_NO_HEAP:
            return QK_ERROR_TEXT("Unable to allocate to the heap.");
        case SAFE_MODE_SDK_FATAL_ERROR:
            return QK_ERROR_TEXT("Third-party firmware fatal error.");
        default:
            return QK_ERROR_TEXT("Unknown reason.");
    }
}

// The console's compressed-message writer: messages decode to at most 255 bytes.
void serial_write_compressed(qk_rom_error_text_t msg) {
    char text[256];
    serial_write(decompress(msg, text));
}

} // namespace

safe_mode_t get_safe_mode(void) {
    return _safe_mode;
}

void set_safe_mode(safe_mode_t reason) {
    _safe_mode = reason;
}

safe_mode_t wait_for_safe_mode_reset(void) {
    uint32_t word = port_get_saved_word();
    safe_mode_t reason = safe_mode_t((word >> 8) & 0xFFFF);
    if ((word & SAFE_MODE_GUARD_MASK) == SAFE_MODE_GUARD && reason != SAFE_MODE_NONE) {
        // The request is consumed: the start after this one is normal again.
        port_set_saved_word(SAFE_MODE_GUARD);
        _safe_mode = reason;
        return reason;
    }
    _safe_mode = SAFE_MODE_NONE;
    mcu_reset_reason_t reset_reason = common_hal_mcu_processor_get_reset_reason();
    if (reset_reason == MCU_RESET_REASON_BROWNOUT || reset_reason == MCU_RESET_REASON_WATCHDOG ||
        reset_reason == MCU_RESET_REASON_RESCUE_DEBUG) {
        return SAFE_MODE_NONE;
    }
    // A reset from now until the window closes starts the board in safe mode.
    port_set_saved_word(SAFE_MODE_GUARD | (uint32_t(SAFE_MODE_USER) << 8));
    status_led_init();
    uint32_t window = window_ms();
    uint64_t start = supervisor_ticks_ms64();
    for (;;) {
        uint64_t elapsed = supervisor_ticks_ms64() - start;
        if (elapsed >= window) {
            break;
        }
        uint32_t position = uint32_t(elapsed % BLINK_PERIOD_MS);
        new_status_color(position < BLINK_ON_MS ? STATUS_COLOR_SAFE_MODE : STATUS_COLOR_OFF);
        // Sleep to the next change of the blink or the end of the window, whichever comes first.
        uint32_t next = position < BLINK_ON_MS ? BLINK_ON_MS - position : BLINK_PERIOD_MS - position;
        if (next > window - elapsed) {
            next = uint32_t(window - elapsed);
        }
        // A raw tick is a little shorter than a millisecond: the loop checks the time again.
        port_interrupt_after_ticks(next);
        port_idle_until_interrupt();
    }
    new_status_color(STATUS_COLOR_OFF);
    status_led_deinit();
    port_set_saved_word(word);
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
    serial_write_compressed(QK_ERROR_TEXT("\r\nYou are in safe mode because:\r\n"));
    qk_rom_error_text_t text = own_text(reason);
    if (text != nullptr) {
        serial_write_compressed(text);
    } else {
        serial_write_compressed(QK_ERROR_TEXT("Larkspur core code crashed hard. Whoops!\r\n"));
        serial_write_compressed(crash_text(reason));
        serial_write_compressed(QK_ERROR_TEXT(
            "\r\nPlease file an issue with your program at https://github.com/larkspur-dev/larkspur/issues."));
    }
    serial_write_compressed(QK_ERROR_TEXT("\r\nPress reset to exit safe mode.\r\n"));
}
