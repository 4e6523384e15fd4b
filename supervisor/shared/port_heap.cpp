// The port heap over one or more memory regions, each a pool of one TLSF allocator.
#include "supervisor/port_heap.h"

#include <cstring>

#include "lib/tlsf/tlsf.h"

namespace {

constexpr unsigned MAX_POOLS = 4;
constexpr size_t MIN_REGION = 1024;
// Reported by port_heap_get_largest_free_size while no pool exists.
constexpr size_t NO_HEAP_LARGEST_FREE = 0x10000;

tlsf_t heap;
pool_t pools[MAX_POOLS];
unsigned valid_pool_count;
// Running total of tlsf_block_size over live blocks, so it counts block sizes rather than the
// sizes requested.
size_t tlsf_heap_used;

// Log sink used when port_heap_init_regions gets no logger.
int silent(const char *, ...) {
    return 0;
}

// Keeps the largest free block seen in `user`; returning true continues the walk.
bool max_size_walker(void *ptr, size_t size, bool used, void *user) {
    size_t *max = static_cast<size_t *>(user);
    if (!used && size > *max) {
        *max = size;
    }
    return true;
}

} // namespace

unsigned port_heap_init_regions(const port_heap_region_t *regions, unsigned count, size_t max_total,
                                port_heap_log_t log) {
    port_heap_log_t printk = log ? log : silent;
    heap = nullptr;
    memset(pools, 0, sizeof(pools));
    valid_pool_count = 0;
    tlsf_heap_used = 0;
    // Regions past MAX_POOLS are ignored, and pools is indexed by region, so a skipped region
    // leaves a null slot.
    for (unsigned i = 0; i < count && i < MAX_POOLS; ++i) {
        char *start = static_cast<char *>(regions[i].start);
        char *end = static_cast<char *>(regions[i].end);
        // An inverted or empty region counts as size 0 and is skipped below.
        size_t size = end > start ? size_t(end - start) : 0;
        if (size < MIN_REGION) {
            printk("Skipping region because the linker filled it up.\n");
            continue;
        }
        printk("Init heap at %p - %p with size %d\n", start, end, int(size));
        if (heap == nullptr) {
            // The first usable region creates the allocator; a max_total of 0 uses that region's
            // own size as the limit.
            heap = tlsf_create_with_pool(start, size, max_total ? max_total : size);
            if (heap == nullptr) {
                printk("Heap creation failed at %p; trying the next region\n", start);
                continue;
            }
            // Later regions are added as pools of this one allocator.
            pools[i] = tlsf_get_pool(heap);
        } else {
            // The first word stays out of the pool, so that a region starting right where the
            // previous one ends is never merged with it.
            pools[i] = tlsf_add_pool(heap, start + sizeof(uint32_t), size - sizeof(uint32_t));
            if (pools[i] == nullptr) {
                printk("Heap creation failed at %p; trying the next region\n", start);
                continue;
            }
        }
        valid_pool_count++;
    }
    return valid_pool_count;
}

void *port_malloc(size_t size, bool dma_capable) {
    // With no pool, every allocation fails with null.
    if (valid_pool_count == 0) {
        return nullptr;
    }
    void *block = tlsf_malloc(heap, size);
    if (block) {
        tlsf_heap_used += tlsf_block_size(block);
    }
    return block;
}

void *port_malloc_zero(size_t size, bool dma_capable) {
    // Only the `size` bytes requested are zeroed, not the whole block.
    void *block = port_malloc(size, dma_capable);
    if (block) {
        memset(block, 0, size);
    }
    return block;
}

void port_free(void *ptr) {
    if (ptr == nullptr || valid_pool_count == 0) {
        return;
    }
    // The block size is read before tlsf_free, which hands the block back.
    tlsf_heap_used -= tlsf_block_size(ptr);
    tlsf_free(heap, ptr);
}

void *port_realloc(void *ptr, size_t size, bool dma_capable) {
    if (ptr == nullptr) {
        return port_malloc(size, dma_capable);
    }
    if (valid_pool_count == 0) {
        return nullptr;
    }
    // The old size is taken before tlsf_realloc, which may move the block, so the counter can be
    // adjusted by the difference.
    size_t old_size = tlsf_block_size(ptr);
    void *block = tlsf_realloc(heap, ptr, size);
    if (block) {
        tlsf_heap_used = tlsf_heap_used - old_size + tlsf_block_size(block);
    }
    return block;
}

size_t port_heap_get_largest_free_size(void) {
    if (valid_pool_count == 0) {
        return NO_HEAP_LARGEST_FREE;
    }
    size_t max = 0;
    // Only the first non-null pool is walked; with regions 0 and 1 skipped, that is pools[2].
    for (pool_t pool : pools) {
        if (pool) {
            tlsf_walk_pool(pool, max_size_walker, &max);
            break;
        }
    }
    // The largest free block found is passed through tlsf_fit_size before it is returned.
    return tlsf_fit_size(heap, max);
}

size_t port_heap_get_used(void) {
    return tlsf_heap_used;
}

unsigned port_heap_get_pool_count(void) {
    return valid_pool_count;
}
