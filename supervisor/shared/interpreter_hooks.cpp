// Stand-ins for the interpreter's side of the hooks in interpreter_hooks.h.
//
// There is no interpreter yet: no GC heap holds anything, nothing needs marking, and the pending
// exception is a flag that only a keyboard interrupt sets. Each function goes when the interpreter
// supplies it.
#include "supervisor/shared/interpreter_hooks.h"

#include <atomic>

#include "supervisor/port.h"

namespace {
std::atomic<bool> keyboard_interrupt_pending;
}

bool supervisor_interpreter_has_pending_exception(void) {
    return keyboard_interrupt_pending;
}

void supervisor_interpreter_clear_pending_exception(void) {
    keyboard_interrupt_pending = false;
}

void qk_sched_keyboard_interrupt(void) {
    keyboard_interrupt_pending = true;
    port_wake_main_task_from_isr();
}

bool supervisor_gc_heap_contains(const void *ptr) {
    return false;
}

void supervisor_gc_mark_root(void *ptr) {
}
