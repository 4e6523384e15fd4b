// Resets and GC roots of board modules that reset_port and port_gc_collect reach.
//
// The watchdog and TLS are not built yet; each function here becomes that module's reset when the
// module lands, and until then has nothing to reset. The I2S audio output's reset and root marker
// live with the board's output (boards/native_sim/board_i2sout.cpp).
#include "ports/zephyr-lk/supervisor/module_resets.h"

#include "py/qkstate.h"
#include "shared-bindings/rtc/RTC.h"

void watchdog_reset(void) {}

void rtc_reset(void) {
    QK_STATE_VM(rtc_time_source) = QK_OBJ_FROM_PTR(&rtc_rtc_obj);
}

void ssl_reset(void) {}
