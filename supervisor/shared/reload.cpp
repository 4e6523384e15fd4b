// Reload and run reasons: why the current program run began, and the autoreload debounce.
//
// Reload requests and the debounce come with the reload work; until then nothing triggers an
// autoreload, so none is ever pending or ready.
#include "supervisor/shared/reload.h"

namespace {
supervisor_run_reason_t _run_reason = RUN_REASON_STARTUP;
bool autoreload_enabled;
uint32_t autoreload_suspended;
}  // namespace

supervisor_run_reason_t supervisor_get_run_reason(void) {
    return _run_reason;
}

void supervisor_set_run_reason(supervisor_run_reason_t reason) {
    _run_reason = reason;
}

void autoreload_enable(void) {
    autoreload_enabled = true;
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

bool autoreload_ready(void) {
    return false;
}

bool autoreload_pending(void) {
    return false;
}

void autoreload_reset(void) {
}
