// The port services the language core calls: the port heap its collector borrows areas from, and
// the board's clock. The port defines them (the supervisor on the board, the host interpreter's own
// services in quokka); the port's fuller interfaces include this header.
#pragma once

#include <stddef.h>
#include <stdint.h>

// All may be called only from the main thread. `dma_capable` is accepted for portability and ignored.
void *port_malloc(size_t size, bool dma_capable);
// Null is ignored.
void port_free(void *ptr);
// A size that a port_malloc of exactly that many bytes will satisfy; 65536 without a heap.
size_t port_heap_get_largest_free_size(void);

// Raw ticks (1/1024 s) since boot; `subticks`, when not null, receives the subtick within the tick
// (0..31).
uint64_t port_get_raw_ticks(uint8_t *subticks);
// Milliseconds since start.
uint64_t supervisor_ticks_ms64(void);
