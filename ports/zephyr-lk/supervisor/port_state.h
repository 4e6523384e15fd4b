// State and entry points of this port that the process entry and the tests reach directly.
#pragma once

#include <cstdint>

// Reset-cause flags read at entry.
extern uint32_t lk_reset_cause;

// Registers --port-resets and --retained-memory.
void native_sim_register_cmdline_opts(void);

// Kernel ticks for a request of `raw_ticks`: (raw_ticks * 100) / 1024 in 32-bit arithmetic, so
// the product wraps for requests above about 11.6 hours and a request under 11 raw ticks is 0.
uint32_t port_raw_ticks_to_kernel_ticks(uint32_t raw_ticks);

// Number of reset_port calls, carried across reboots by the retained-state file.
int32_t port_get_reset_count(void);
