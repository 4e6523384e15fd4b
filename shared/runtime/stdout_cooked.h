// The console's cooked output: the interpreter's standard output with "\r" inserted before every
// "\n" that does not follow a "\r" (also across calls), and a print target over it.
#pragma once

#include <cstddef>

#include "py/print.h"

void qk_hal_stdout_tx_strn_cooked(const char *text, size_t length);
extern const qk_print_t supervisor_cooked_print;
