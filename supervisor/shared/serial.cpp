// The console: one byte stream fanned out to every sink and gathered from every source.
//
// Output goes to the display terminal, then to the WebSocket client and the console UART; input is
// taken from the WebSocket first, then the display stream's keys, then the UART. The sinks other
// than the UART come from their own modules (console_sinks.h).
#include "supervisor/shared/serial.h"

#include <cstring>

#include "supervisor/port.h"
#include "supervisor/shared/console_sinks.h"
#include "supervisor/shared/display.h"

namespace {
bool _serial_console_early_inited;
bool _serial_console_write_disabled; // the WebSocket and UART sinks
bool _serial_display_write_disabled; // the display terminal sink

constexpr char NO_BYTE = char(0xFF);
} // namespace

void serial_early_init(void) {
    if (_serial_console_early_inited) {
        return;
    }
    _serial_console_early_inited = true;
    port_serial_early_init();
}

void serial_init(void) {
    port_serial_init();
}

bool serial_connected(void) {
    return websocket_connected() || supervisor_terminal_started() || port_serial_connected();
}

uint32_t serial_bytes_available(void) {
    return websocket_available() + display_stream_available() + port_serial_bytes_available();
}

char serial_read(void) {
    // The WebSocket answers 0xFF when it had nothing; a real 0xFF from it is indistinguishable,
    // so that byte is looked for in the next source too.
    if (websocket_available() > 0) {
        char c = websocket_read_char();
        if (c != NO_BYTE) {
            return c;
        }
    }
    if (display_stream_available() > 0) {
        return display_stream_read_char();
    }
    if (port_serial_bytes_available() > 0) {
        return port_serial_read();
    }
    return NO_BYTE;
}

uint32_t serial_write_substring(const char *text, uint32_t length) {
    if (length == 0) {
        return 0;
    }
    uint32_t accepted = length;
    if (!_serial_display_write_disabled && supervisor_terminal_started()) {
        accepted = supervisor_terminal_write(text, length);
    }
    if (!_serial_console_write_disabled) {
        websocket_write(text, length);
        port_serial_write_substring(text, length);
    }
    return accepted;
}

void serial_write(const char *text) {
    serial_write_substring(text, uint32_t(strlen(text)));
}

bool serial_console_write_disable(bool disabled) {
    bool previous = _serial_console_write_disabled;
    _serial_console_write_disabled = disabled;
    return previous;
}

bool serial_display_write_disable(bool disabled) {
    bool previous = _serial_display_write_disabled;
    _serial_display_write_disabled = disabled;
    return previous;
}
