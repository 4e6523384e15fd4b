// Reload and run reasons: why the current program run began, reload requests, and the autoreload
// debounce that turns a burst of file changes into one restart.
//
// A reload request only stores words (the run reason, the interpreter's pending exception, the
// trigger tick) and wakes the main task, so any background work may make one.
#include "supervisor/shared/reload.h"

#include "py/qkstate.h"
#include "py/runtime.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

namespace {
supervisor_run_reason_t _run_reason = RUN_REASON_STARTUP;
bool autoreload_enabled;
uint32_t autoreload_suspended;
// Millisecond tick of the latest trigger; 0 when none is pending.
volatile uint32_t last_autoreload_trigger;
} // namespace

supervisor_run_reason_t supervisor_get_run_reason(void) {
    return _run_reason;
}

void supervisor_set_run_reason(supervisor_run_reason_t reason) {
    _run_reason = reason;
}

void reload_initiate(supervisor_run_reason_t run_reason) {
    supervisor_set_run_reason(run_reason);
    qk_sched_exception(QK_OBJ_FROM_PTR(&QK_STATE_VM(qk_reload_exception)));
    port_wake_main_task();
}

void autoreload_enable(void) {
    autoreload_enabled = true;
    last_autoreload_trigger = 0;
}

void autoreload_disable(void) {
    autoreload_enabled = false;
}

bool autoreload_is_enabled(void) {
    return autoreload_enabled;
}

void autoreload_suspend(uint32_t mask) {
    autoreload_suspended |= mask;
}

void autoreload_resume(uint32_t mask) {
    autoreload_suspended &= ~mask;
}

void autoreload_trigger(void) {
    if (!autoreload_enabled || autoreload_suspended != 0) {
        return;
    }
    uint32_t previous = last_autoreload_trigger;
    uint32_t now = supervisor_ticks_ms32();
    last_autoreload_trigger = now != 0 ? now : 1;
    // The first change of a burst stops the program; later ones only move the restart.
    if (previous == 0) {
        reload_initiate(RUN_REASON_AUTO_RELOAD);
    }
}

bool autoreload_ready(void) {
    uint32_t trigger = last_autoreload_trigger;
    if (trigger == 0 || autoreload_suspended != 0) {
        return false;
    }
    uint32_t now = supervisor_ticks_ms32();
    uint32_t elapsed = now >= trigger ? now - trigger : now + (0xFFFFFFFFu - trigger);
    return elapsed > AUTORELOAD_DELAY_MS;
}

bool autoreload_pending(void) {
    return last_autoreload_trigger != 0;
}

void autoreload_reset(void) {
    last_autoreload_trigger = 0;
}
