// Reload and run reasons: why the current program run began, reload requests, and the autoreload
// debounce that turns a burst of file changes into one restart.
#pragma once

#include <cstdint>

enum supervisor_run_reason_t {
    RUN_REASON_STARTUP = 0,
    RUN_REASON_AUTO_RELOAD = 1,
    RUN_REASON_SUPERVISOR_RELOAD = 2,
    RUN_REASON_REPL_RELOAD = 3,
};

enum : uint32_t {
    AUTORELOAD_SUSPEND_REPL = 0x1,
    AUTORELOAD_SUSPEND_BLE = 0x2,
    AUTORELOAD_SUSPEND_USB = 0x4,
    AUTORELOAD_SUSPEND_WEB = 0x8,
};

supervisor_run_reason_t supervisor_get_run_reason(void);
void supervisor_set_run_reason(supervisor_run_reason_t reason);

// Milliseconds after the latest change before an autoreload restarts the program.
constexpr uint32_t AUTORELOAD_DELAY_MS = 750;

// Sets the run reason and stops the running program at its next check (with the reload
// exception). Callable from background work.
void reload_initiate(supervisor_run_reason_t run_reason);

// autoreload_enable also forgets a pending trigger; autoreload_disable keeps it.
void autoreload_enable(void);
void autoreload_disable(void);
bool autoreload_is_enabled(void);
void autoreload_suspend(uint32_t mask);
void autoreload_resume(uint32_t mask);
// Something on the drive changed (the host side: the web workflow's file API). Ignored while
// disabled or suspended; the first trigger of a burst stops the running program at once, and
// every one moves the restart to AUTORELOAD_DELAY_MS after it.
void autoreload_trigger(void);
// A trigger is pending, nothing suspends autoreload and the delay has passed.
bool autoreload_ready(void);
// A trigger is pending, suspended or not.
bool autoreload_pending(void);
void autoreload_reset(void);
