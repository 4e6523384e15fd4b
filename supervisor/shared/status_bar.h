// The status bar: a one-line summary (window title, display top line) of what the board does.
#pragma once

#include <cstdint>

void supervisor_status_bar_init(void);
// Draws the bar now on each side that shows it; while suspended, only remembers to draw it at
// resume.
void supervisor_status_bar_update(void);
// Draws the bar from the background queue: when forced, or when the web workflow's state
// changed since it was last shown.
void supervisor_status_bar_request_update(bool force_dirty);
// While suspended (the start-up script, the raw REPL), no title sequence interrupts the console.
void supervisor_status_bar_suspend(void);
void supervisor_status_bar_resume(void);
// Sends an empty title on the serial side (unless suspended).
void supervisor_status_bar_clear(void);

// What the bar shows on each side, and whether it was drawn at least once.
bool supervisor_status_bar_get_console(void);
bool supervisor_status_bar_get_display(void);
bool supervisor_status_bar_get_updated(void);
// A change clears the side's old bar first and then draws the bar; the same value does nothing.
void supervisor_status_bar_set_console(bool enabled);
void supervisor_status_bar_set_display(bool enabled);

// How the version is fitted into the display's status line after the title: with `width` tiles
// and the status cursor at column `x` (its row inside the line or not). Sets *move_cursor when the
// cursor must first go to column width - 2 of row 0; returns how many leading characters of the
// version to write, and whether ".." follows (*ellipsis).
uint32_t supervisor_status_bar_fit_version(uint16_t width, uint16_t x, bool row_inside, uint32_t version_length,
                                           bool *move_cursor, bool *ellipsis);

// The run status word the bar shows (the running file, "REPL", where the last error happened, or
// "Done"), written to the console; supplied by the run loop.
void supervisor_execution_status(void);
