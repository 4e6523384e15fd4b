// The board's RAM available to the port heap: one static 1 MiB block.
#include "ports/zephyr-lk/os/printk.h"
#include "supervisor/port_heap.h"

namespace {

constexpr size_t canopy_max_ram_size = 0x100000;

alignas(16) uint32_t _sram0[canopy_max_ram_size / sizeof(uint32_t)];

// (start, end) pairs of the regions, in order.
uint32_t *const ram_bounds[2] = {_sram0, _sram0 + canopy_max_ram_size / sizeof(uint32_t)};

} // namespace

void port_heap_init(void) {
    const port_heap_region_t regions[] = {{ram_bounds[0], ram_bounds[1]}};
    port_heap_init_regions(regions, 1, canopy_max_ram_size, printk);
}
