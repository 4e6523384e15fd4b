// Port services: what the supervisor and the runtime ask of the board.
//
// Time units: a raw tick is 1/1024 s, a subtick 1/32768 s (32 per raw tick). Unless a function
// says otherwise it is called from the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "supervisor/port_heap.h"
#include "supervisor/shared/safe_mode.h"

// One-time initialisation; the returned reason is SAFE_MODE_NONE on this board.
safe_mode_t port_init(void);
// Extra lines for the start-up banner (none on this board).
void port_boot_info(void);

// Returns the board to its power-on state between runs. May end the process (--port-resets).
void reset_port(void);
// Reboots the board, keeping the saved word (and, here, the reset count) across.
[[noreturn]] void reset_cpu(void);

// A word that survives reset_cpu.
void port_set_saved_word(uint32_t value);
uint32_t port_get_saved_word(void);

// port_get_raw_ticks: py/qkport.h.
// The periodic supervisor tick (counted by supervisor_enable_tick / supervisor_disable_tick).
void port_enable_tick(void);
void port_disable_tick(void);
// Asks that the next idle end no later than `ticks` raw ticks from now; the earliest request
// since the last idle wins.
void port_interrupt_after_ticks(uint32_t ticks);
// Sleeps until the main task is woken or the requested time comes.
void port_idle_until_interrupt(void);
// Wake the main task; callable from any context.
void port_wake_main_task(void);
void port_wake_main_task_from_isr(void);
// Sleeps the main task; a negative value counts as 0.
void port_task_sleep_ms(int32_t milliseconds);

// Background hooks, run by the background-callback runner and the supervisor tick.
void port_background_task(void);
void port_start_background_tick(void);
void port_finish_background_tick(void);
void port_background_tick(void);

// Marks the port's own GC roots.
void port_gc_collect(void);

// The console UART.
void port_serial_early_init(void);
void port_serial_init(void);
bool port_serial_connected(void);
uint32_t port_serial_bytes_available(void);
// The next received byte, or 0xFF when there is none.
char port_serial_read(void);
void port_serial_write_substring(const char *text, uint32_t length);
