// The interpreter's side of what the supervisor asks of it: the pending exception, the keyboard
// interrupt, the GC heap as seen from supervisor records, and the fatal ends of the core.
#include "supervisor/shared/interpreter_hooks.h"

#include "py/gc.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "supervisor/port.h"
#include "supervisor/shared/safe_mode.h"

bool supervisor_interpreter_has_pending_exception(void) {
    return __atomic_load_n(&QK_STATE_THREAD(qk_pending_exception), __ATOMIC_SEQ_CST) != QK_OBJ_NULL;
}

void supervisor_interpreter_clear_pending_exception(void) {
    qk_sched_exception(QK_OBJ_NULL);
}

void qk_sched_keyboard_interrupt(void) {
    qk_sched_exception(QK_OBJ_FROM_PTR(&QK_STATE_VM(qk_kbd_exception)));
    port_wake_main_task_from_isr();
}

bool supervisor_gc_heap_contains(const void *ptr) {
    return gc_alloc_possible() && gc_ptr_on_heap(ptr);
}

void supervisor_gc_mark_root(void *ptr) {
    gc_collect_ptr(ptr);
}

// An exception with no handler at all: the interpreter state cannot be trusted any more.
void nlr_jump_fail(void *val) {
    (void)val;
    reset_into_safe_mode(SAFE_MODE_NLR_JUMP_FAIL);
}

void gc_alloc_outside_vm_fail(void) {
    reset_into_safe_mode(SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
}
