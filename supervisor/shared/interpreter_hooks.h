// What the supervisor asks of the interpreter: the pending exception, the keyboard interrupt and
// the GC heap, callable from supervisor code that does not include the core's headers.
#pragma once

// Whether the interpreter has a pending exception (a keyboard interrupt or a reload request).
bool supervisor_interpreter_has_pending_exception(void);
// Drops a pending exception (after a run, or when the supervisor consumed it).
void supervisor_interpreter_clear_pending_exception(void);
// Makes KeyboardInterrupt the pending exception and wakes waiters. Callable in interrupt context.
void qk_sched_keyboard_interrupt(void);
// Whether `ptr` lies inside the live GC heap (false when there is none).
bool supervisor_gc_heap_contains(const void *ptr);
// Marks `ptr` as a root during a collection.
void supervisor_gc_mark_root(void *ptr);
