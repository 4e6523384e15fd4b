// The console byte primitives the interpreter calls; the supervisor implements them.
#pragma once

#include <cstddef>
#include <cstdint>

struct _vstr_t;

// The next input byte; waits, running background work. While an exception handler exists, a
// pending exception (a keyboard interrupt, a reload request) is raised out of the wait.
int qk_hal_stdin_rx_chr(void);
// The interpreter's standard output. While boot_output is set, the text is also captured there
// (for boot_out.txt), up to BOOT_OUTPUT_LIMIT bytes; text beyond it is cut, the marker
// "[truncated due to length]\n" follows, and capturing stops (boot_output becomes null).
void qk_hal_stdout_tx_strn(const char *text, size_t length);
extern struct _vstr_t *boot_output;
// (The cooked form of the output is in shared/runtime/stdout_cooked.h.)
constexpr size_t BOOT_OUTPUT_CAPACITY = 512;
constexpr size_t BOOT_OUTPUT_LIMIT = BOOT_OUTPUT_CAPACITY - 26; // room for the marker
// Readable flag (1) when asked for and input is waiting; never reports writable.
uintptr_t qk_hal_stdio_poll(uintptr_t flags);
