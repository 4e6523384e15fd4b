// The console's line editor: VT100 cursor keys, history, auto-indent and tab completion.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/vstr.h"

// Control characters the editor and the REPLs act on.
enum : int {
    CHAR_CTRL_A = 0x01,
    CHAR_CTRL_B = 0x02,
    CHAR_CTRL_C = 0x03,
    CHAR_CTRL_D = 0x04,
    CHAR_CTRL_E = 0x05,
    CHAR_CTRL_K = 0x0B,
    CHAR_CTRL_L = 0x0C,
    CHAR_CTRL_U = 0x15,
};

// Forgets the history; called at every interpreter start (the history lives on its heap).
void readline_init0(void);
// Starts editing `line` after what it already holds (earlier lines of one input stay fixed) and
// prints `prompt`, then any automatic indentation.
void readline_init(vstr_t *line, const char *prompt);
// Feeds one input byte: -1 to keep reading, 0 when Enter ended the line, or the control
// character (1 to 5) that ended the input.
int readline_process_char(int c);
// Stores `text` as the newest history entry (not when empty or equal to the newest).
void readline_push_history(const char *text);
// Reads one line (appended to `line`) with the prompt; returns as readline_process_char does.
int readline(vstr_t *line, const char *prompt);

// Writes n cursor-left moves: n backspaces for n up to 4, else one escape sequence.
void qk_hal_move_cursor_back(unsigned int n);
void qk_hal_stdout_tx_str(const char *text);
