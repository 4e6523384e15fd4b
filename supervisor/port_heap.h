// The port heap: the outer heap from which GC heap areas, the Python stack and long-lived buffers come.
//
// Only the main thread allocates or frees; there is no lock. Before port_heap_init (or when no
// region could be taken) every allocation fails and the largest free size reads 65536.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/qkport.h" // port_malloc, port_free, port_heap_get_largest_free_size

// One region of memory given to the port heap: [start, end).
struct port_heap_region_t {
    void *start;
    void *end;
};

// Builds the port heap over the program's own regions (the board's static RAM block; the host
// interpreter's region sized on its command line). Called once before anything is allocated.
void port_heap_init(void);

// Builds the port heap over the given regions in order; the first usable region carries the
// allocator's index, sized for `max_total` bytes (0: the first region's size). Forgets any heap
// built before. Reports each region through `log` when it is not null. Returns the number of
// regions taken.
typedef int (*port_heap_log_t)(const char *format, ...);
unsigned port_heap_init_regions(const port_heap_region_t *regions, unsigned count, size_t max_total,
                                port_heap_log_t log);

// Like port_malloc (py/qkport.h), the block cleared.
void *port_malloc_zero(size_t size, bool dma_capable);
// A null `ptr` allocates. On failure returns null and the old block stays valid.
void *port_realloc(void *ptr, size_t size, bool dma_capable);

// Sum of the block sizes (as the allocator reports them) currently handed out.
size_t port_heap_get_used(void);
// Number of regions taken; 0 means that there is no port heap.
unsigned port_heap_get_pool_count(void);

// Bounds of the main thread's machine stack (the stack grows down from the top).
uint32_t *port_stack_get_limit(void);
uint32_t *port_stack_get_top(void);
