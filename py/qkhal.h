// The hardware-abstraction calls the language core makes; the port implements them.
//
// This header and py/qkport.h are the only ways the core reaches the platform: the supervisor and
// the host interpreter include them and supply the definitions, never the other way round.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Writes raw bytes to the console (the interpreter's standard output path). The core carries a
// host default that writes to the process's standard output; a port replaces it.
void qk_hal_stdout_tx_strn(const char *str, size_t len);

// Writes out whatever the port holds back of the console output (sys.stdout.flush()). The default
// holds nothing back and does nothing.
void qk_hal_stdout_flush(void);

// The next console input byte; waits, running background work. While an exception handler exists,
// a pending exception (a keyboard interrupt, a reload request) is raised out of the wait.
int qk_hal_stdin_rx_chr(void);

// The keyboard-interrupt character the console receive path watches for; -1 for none.
void qk_hal_set_interrupt_char(int c);

// Sleeps `ms` milliseconds while running background work; returns early when the interpreter has a
// pending exception (which it raises at its next check). Never raises itself.
void qk_hal_delay_ms(uint32_t ms);
