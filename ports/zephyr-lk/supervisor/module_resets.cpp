// Resets and GC roots of board modules that reset_port and port_gc_collect reach.
//
// The watchdog, the I2S audio output, the real-time clock and TLS are not built yet; each function
// here becomes that module's reset when the module lands, and until then has nothing to reset.
#include "ports/zephyr-lk/supervisor/module_resets.h"

void watchdog_reset(void) {
}

void i2sout_reset(void) {
}

void rtc_reset(void) {
}

void ssl_reset(void) {
}

void i2sout_gc_collect(void) {
}
