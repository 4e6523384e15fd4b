// The simulated interrupt controller: one host thread runs every interrupt handler.
//
// Timer expiries and device handlers (the console UART's reception) run on that thread, one at a
// time, while it holds the interrupt lock. The main thread takes the same lock with irq_lock, so a
// section between irq_lock and irq_unlock really excludes every handler, as disabling interrupts
// does on the board. Handlers may only queue work, fill buffers and wake the main thread.
#pragma once

#include <cstdint>

// Nests; the key must be passed to the matching irq_unlock.
unsigned irq_lock(void);
void irq_unlock(unsigned key);

// True on the interrupt thread.
bool k_is_in_isr(void);

// The firmware has a single thread besides the interrupt context, so the scheduler lock only
// counts; it is kept for the places that pair it with the interrupt lock.
void k_sched_lock(void);
void k_sched_unlock(void);

// Starts the interrupt thread; idempotent.
void irq_controller_start(void);

// Calls `handler(data)` in interrupt context whenever `fd` is readable, until the handler
// returns false (end of input) or the source is removed. Returns false when the table is full.
typedef bool (*irq_fd_handler_t)(void *data);
bool irq_connect_fd(int fd, irq_fd_handler_t handler, void *data);
void irq_disconnect_fd(int fd);

// Makes the interrupt thread re-read its timer deadline and file descriptors.
void irq_controller_kick(void);
