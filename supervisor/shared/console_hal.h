// The console byte primitives the interpreter calls; the supervisor implements them.
#pragma once

#include <cstddef>
#include <cstdint>

// The next input byte; waits, running background work.
int qk_hal_stdin_rx_chr(void);
// The interpreter's standard output.
void qk_hal_stdout_tx_strn(const char *text, size_t length);
// Readable flag (1) when asked for and input is waiting; never reports writable.
uintptr_t qk_hal_stdio_poll(uintptr_t flags);
