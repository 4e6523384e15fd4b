// The console byte primitives the interpreter calls, over the supervisor's console.
#include "supervisor/shared/console_hal.h"

#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/board.h"
#include "supervisor/shared/serial.h"

// Waits for a byte, running background work and idling in between (a received byte, queued work
// or a keyboard interrupt wakes it). The interpreter's pending-exception check joins this loop
// when the interpreter lands, so that a keyboard interrupt propagates out of the wait.
int qk_hal_stdin_rx_chr(void) {
    for (;;) {
        background_callback_run_all();
        if (serial_bytes_available()) {
            toggle_rx_led();
            return static_cast<unsigned char>(serial_read());
        }
        port_idle_until_interrupt();
    }
}

void qk_hal_stdout_tx_strn(const char *text, size_t length) {
    toggle_tx_led();
    serial_write_substring(text, uint32_t(length));
}

uintptr_t qk_hal_stdio_poll(uintptr_t flags) {
    constexpr uintptr_t POLL_READABLE = 0x0001;
    return (flags & POLL_READABLE) && serial_bytes_available() ? POLL_READABLE : 0;
}
