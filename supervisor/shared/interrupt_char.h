// The keyboard-interrupt character that the console receive paths watch for.
#pragma once

#include "py/qkhal.h" // qk_hal_set_interrupt_char

// -1 for none; 3 (Ctrl-C) while a program or REPL input runs.
extern volatile int qk_interrupt_char;

// True while the interpreter has a pending exception (a keyboard interrupt or a reload request).
bool qk_hal_is_interrupted(void);
