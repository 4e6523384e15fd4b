// Stand-in for the port heap until the port's own is merged: host allocations within a fixed
// budget, so that the heap can run out as the port heap does.
#include <stdint.h>
#include <stdlib.h>

namespace {
constexpr size_t BUDGET = 256 * 1024;
size_t used;
}

__attribute__((weak)) void *port_malloc(size_t size, bool) {
    if (size > BUDGET - used) {
        return nullptr;
    }
    size_t *p = (size_t *)aligned_alloc(16, 16 + ((size + 15) & ~(size_t)15));
    if (p == nullptr) {
        return nullptr;
    }
    p[0] = size;
    used += size;
    return (uint8_t *)p + 16;
}

__attribute__((weak)) void port_free(void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    size_t *p = (size_t *)((uint8_t *)ptr - 16);
    used -= p[0];
    free(p);
}

__attribute__((weak)) size_t port_heap_get_largest_free_size(void) {
    return BUDGET - used;
}
