// The display terminal of the supervisor: the console and the status bar drawn on the board's display.
#pragma once

#include <cstddef>
#include <cstdint>

// Starts the terminal for a display of this size in pixels; nothing while it is started.
void supervisor_start_terminal(uint16_t width_px, uint16_t height_px);
void supervisor_stop_terminal(void);
bool supervisor_terminal_started(void);
bool supervisor_display_terminal_started(void);
// Restarts the terminal at a new size (supervisor.reset_terminal).
void supervisor_reset_terminal(uint16_t width_px, uint16_t height_px);
// The console's display sink: draws the bytes on the terminal when it is started. Returns the
// count taken (all of them, or 0 when the terminal is stopped).
size_t supervisor_terminal_write(const char *text, size_t length);
size_t supervisor_display_terminal_write(const char *text, size_t length);
// The terminal's grid size in characters (0 x 0 when stopped) and its scale.
void supervisor_terminal_size(uint16_t *columns, uint16_t *rows, uint16_t *scale);
