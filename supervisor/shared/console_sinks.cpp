// Stand-ins for the console's other sinks and sources while their modules are not built: nobody is
// attached to any of them.
#include "supervisor/shared/console_sinks.h"

#define CONSOLE_STAND_IN __attribute__((weak))

CONSOLE_STAND_IN bool websocket_connected(void) {
    return false;
}

CONSOLE_STAND_IN uint32_t websocket_available(void) {
    return 0;
}

CONSOLE_STAND_IN char websocket_read_char(void) {
    // The header's no-byte value; websocket_available already reports 0.
    return char(0xFF);
}

CONSOLE_STAND_IN void websocket_write(const char *text, uint32_t length) {
    (void)text;
    (void)length;
}

CONSOLE_STAND_IN uint32_t display_stream_available(void) {
    return 0;
}

CONSOLE_STAND_IN char display_stream_read_char(void) {
    return char(0xFF);
}

CONSOLE_STAND_IN bool supervisor_terminal_started(void) {
    return false;
}

CONSOLE_STAND_IN uint32_t supervisor_terminal_write(const char *text, uint32_t length) {
    (void)text;
    // Reports every byte as taken, so a caller that rewrites the untaken remainder does not loop
    // on dropped output.
    return length;
}

CONSOLE_STAND_IN bool supervisor_terminal_status_cursor(uint16_t *width, uint16_t *x, bool *row_inside) {
    (void)width;
    (void)x;
    (void)row_inside;
    // False means no status line, so width, x and row_inside are left unwritten.
    return false;
}

CONSOLE_STAND_IN void supervisor_terminal_status_move_cursor(uint16_t x, uint16_t y) {
    (void)x;
    (void)y;
}

CONSOLE_STAND_IN void supervisor_terminal_status_clear(void) {}

CONSOLE_STAND_IN void supervisor_web_workflow_status(void) {}

CONSOLE_STAND_IN bool supervisor_web_workflow_status_dirty(void) {
    return false;
}
