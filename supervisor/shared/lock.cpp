// The supervisor's simple lock: a one-byte flag for structures shared with the tick.
#include "supervisor/shared/lock.h"

#include "shared-bindings/microcontroller/microcontroller.h"
#include "supervisor/shared/background_callback.h"

// Interrupts are off between the test and the set, so the tick cannot take the flag in between;
// true means this caller now holds the lock.
bool supervisor_try_lock(supervisor_lock_t *lock) {
    common_hal_mcu_disable_interrupts();
    bool taken = !*lock;
    if (taken) {
        *lock = true;
    }
    common_hal_mcu_enable_interrupts();
    return taken;
}

void supervisor_acquire_lock(supervisor_lock_t *lock) {
    while (!supervisor_try_lock(lock)) {
        // Background callbacks run between attempts rather than a bare spin.
        background_callback_run_all();
    }
}

void supervisor_release_lock(supervisor_lock_t *lock) {
    common_hal_mcu_disable_interrupts();
    *lock = false;
    common_hal_mcu_enable_interrupts();
}
