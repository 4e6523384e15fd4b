// The console: one byte stream fanned out to every sink and gathered from every source.
//
// Only the console UART exists so far; the WebSocket, the display stream and the display terminal
// join the fan-out when they are built.
#include "supervisor/shared/serial.h"

#include <cstring>

#include "supervisor/port.h"
#include "supervisor/shared/display.h"

namespace {
bool _serial_console_early_inited;
bool _serial_console_write_disabled;
bool _serial_display_write_disabled;
}  // namespace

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
    return port_serial_connected();
}

uint32_t serial_bytes_available(void) {
    return port_serial_bytes_available();
}

char serial_read(void) {
    if (port_serial_bytes_available()) {
        return port_serial_read();
    }
    return char(0xFF);
}

uint32_t serial_write_substring(const char *text, uint32_t length) {
    if (length == 0) {
        return 0;
    }
    if (!_serial_display_write_disabled) {
        supervisor_terminal_write(text, length);
    }
    if (!_serial_console_write_disabled) {
        port_serial_write_substring(text, length);
    }
    return length;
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
