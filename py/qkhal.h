// The hardware-abstraction calls the language core makes; the port implements them.
#pragma once

#include <stddef.h>

// Writes raw bytes to the console (the interpreter's standard output path). The core carries a
// host default that writes to the process's standard output; a port replaces it.
void qk_hal_stdout_tx_strn(const char *str, size_t len);

// Writes out whatever the port holds back of the console output (sys.stdout.flush()). The default
// holds nothing back and does nothing.
void qk_hal_stdout_flush(void);
