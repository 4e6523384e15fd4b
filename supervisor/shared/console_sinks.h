// The console's sinks and sources besides the UART: the WebSocket client of the web workflow, the
// keys of the display stream and the display terminal.
//
// Each is supplied by the module that owns it. Until that module is part of the build, a weak
// stand-in in console_sinks.cpp answers as if nobody were attached: not connected, nothing to
// read, output accepted and dropped. A module taking one over only has to define the function;
// every such module is linked in for its other entries anyway.
#pragma once

#include <cstdint>

// The WebSocket serial channel.
bool websocket_connected(void);
uint32_t websocket_available(void);
// The next byte, or 0xFF when there is none.
char websocket_read_char(void);
void websocket_write(const char *text, uint32_t length);

// Keys typed into the display stream.
uint32_t display_stream_available(void);
char display_stream_read_char(void);

// The display terminal on the board's display.
bool supervisor_terminal_started(void);
// Writes to the terminal, which interprets escape sequences itself (a title sequence goes to its
// status line); returns the count it accepted.
uint32_t supervisor_terminal_write(const char *text, uint32_t length);
// The terminal's status line: false when there is none. Otherwise its width in tiles, the status
// cursor, and whether the cursor's row lies inside the status line.
bool supervisor_terminal_status_cursor(uint16_t *width, uint16_t *x, bool *row_inside);
void supervisor_terminal_status_move_cursor(uint16_t x, uint16_t y);
// Blanks the terminal's status line.
void supervisor_terminal_status_clear(void);

// The web workflow's part of the status bar: prints its state (the address) to the console, and
// tells whether that changed since it was last printed.
void supervisor_web_workflow_status(void);
bool supervisor_web_workflow_status_dirty(void);
