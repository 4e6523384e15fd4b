// The console byte primitives the interpreter calls, over the supervisor's console.
#include "supervisor/shared/console_hal.h"

#include "py/print.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/board.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/translate/compressed_string.h"

vstr_t *boot_output;

// Waits for a byte, running background work and idling in between (a received byte, queued work
// or a keyboard interrupt wakes it).
int qk_hal_stdin_rx_chr(void) {
    for (;;) {
        // With an nlr handler installed, pending callbacks and exceptions are handled through the
        // interpreter. Without one there is nothing to receive an exception, so only background
        // callbacks run.
        if (QK_STATE_THREAD(nlr_top) != nullptr) {
            qk_handle_pending(QK_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        } else {
            background_callback_run_all();
        }
        if (serial_bytes_available()) {
            toggle_rx_led();
            // The cast through unsigned char makes a 0xFF byte come back as 255, not as a negative
            // int.
            return static_cast<unsigned char>(serial_read());
        }
        port_idle_until_interrupt();
    }
}

static void capture_boot_output(const char *text, size_t length) {
    // Example: len 480 plus a 10-byte write is 490, which exceeds 486 (512 - 26). So only 6 bytes
    // are kept, then the marker follows.
    if (boot_output->len + length <= BOOT_OUTPUT_LIMIT) {
        vstr_add_strn(boot_output, text, length);
        return;
    }
    vstr_add_strn(boot_output, text, BOOT_OUTPUT_LIMIT - boot_output->len);
    // A print sink that appends to the capture, so the error text is expanded straight into it.
    // The lambda captures nothing, so it converts to the plain function pointer the struct holds.
    qk_print_t to_capture = {boot_output, [](void *data, const char *str, size_t len) {
                                 vstr_add_strn(static_cast<vstr_t *>(data), str, len);
                             }};
    qk_cprintf(&to_capture, QK_ERROR_TEXT("[truncated due to length]"));
    vstr_add_char(boot_output, '\n');
    // Capture ends here for good, but the serial write below still runs for this call and every
    // later one.
    boot_output = nullptr;
}

void qk_hal_stdout_tx_strn(const char *text, size_t length) {
    toggle_tx_led();
    if (boot_output != nullptr) {
        capture_boot_output(text, length);
    }
    serial_write_substring(text, uint32_t(length));
}

uintptr_t qk_hal_stdio_poll(uintptr_t flags) {
    constexpr uintptr_t POLL_READABLE = 0x0001;
    // Only the readable bit is checked; any other requested flag is dropped from the answer.
    return (flags & POLL_READABLE) && serial_bytes_available() ? POLL_READABLE : 0;
}
