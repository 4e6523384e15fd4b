// The console byte primitives the interpreter calls; the supervisor implements them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/qkhal.h"

struct _vstr_t;

// qk_hal_stdin_rx_chr and qk_hal_stdout_tx_strn are declared in py/qkhal.h.
// On the board, while boot_output is set, the standard output is also captured there
// (for boot_out.txt), up to BOOT_OUTPUT_LIMIT bytes; text beyond it is cut, the marker
// "[truncated due to length]\n" follows, and capturing stops (boot_output becomes null).
extern struct _vstr_t *boot_output;
// (The cooked form of the output is in shared/runtime/stdout_cooked.h.)
constexpr size_t BOOT_OUTPUT_CAPACITY = 512;
constexpr size_t BOOT_OUTPUT_LIMIT = BOOT_OUTPUT_CAPACITY - 26; // room for the marker
// Readable flag (1) when asked for and input is waiting; never reports writable.
uintptr_t qk_hal_stdio_poll(uintptr_t flags);
