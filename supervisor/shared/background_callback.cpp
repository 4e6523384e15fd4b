// Background callbacks: work queued by interrupts, timers and the main thread, run on the main thread.
//
// The queue is a doubly linked FIFO of records owned by their users. Producers (interrupt handlers,
// the tick, the main thread) link under the interrupt lock; only the main thread drains. A drain
// takes the whole list at once, so records added while it runs (also a record re-adding itself)
// wait for the next drain. The prevention count doubles as the guard against re-entering a drain
// from inside a callback.
#include "supervisor/shared/background_callback.h"

#include "shared-bindings/microcontroller/microcontroller.h"
#include "supervisor/port.h"
#include "supervisor/shared/interpreter_hooks.h"

namespace {

background_callback_t *volatile callback_head;
background_callback_t *callback_tail;
int background_prevention_count;

} // namespace

void background_callback_add_core(background_callback_t *cb) {
    common_hal_mcu_disable_interrupts();
    if (cb->prev || callback_head == cb) {
        common_hal_mcu_enable_interrupts();
        return;
    }
    cb->next = nullptr;
    cb->prev = callback_tail;
    if (callback_tail) {
        callback_tail->next = cb;
    }
    if (!callback_head) {
        callback_head = cb;
    }
    callback_tail = cb;
    common_hal_mcu_enable_interrupts();
    port_wake_main_task();
}

void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data) {
    cb->fun = fun;
    cb->data = data;
    background_callback_add_core(cb);
}

void background_callback_run_all(void) {
    port_background_task();
    // fast path: nothing queued, no lock
    if (!callback_head) {
        return;
    }
    common_hal_mcu_disable_interrupts();
    if (background_prevention_count) {
        common_hal_mcu_enable_interrupts();
        return;
    }
    background_prevention_count = 1;
    background_callback_t *cb = callback_head;
    callback_head = nullptr;
    callback_tail = nullptr;
    while (cb) {
        background_callback_t *next = cb->next;
        background_callback_fun fun = cb->fun;
        void *data = cb->data;
        cb->next = nullptr;
        cb->prev = nullptr;
        common_hal_mcu_enable_interrupts();
        if (fun) {
            fun(data);
        }
        common_hal_mcu_disable_interrupts();
        cb = next;
    }
    background_prevention_count--;
    common_hal_mcu_enable_interrupts();
}

void background_callback_prevent(void) {
    common_hal_mcu_disable_interrupts();
    background_prevention_count++;
    common_hal_mcu_enable_interrupts();
}

void background_callback_allow(void) {
    common_hal_mcu_disable_interrupts();
    background_prevention_count--;
    common_hal_mcu_enable_interrupts();
}

void background_callback_reset(void) {
    common_hal_mcu_disable_interrupts();
    background_callback_t *kept_head = nullptr;
    background_callback_t *kept_tail = nullptr;
    background_callback_t *cb = callback_head;
    while (cb) {
        background_callback_t *next = cb->next;
        cb->next = nullptr;
        cb->prev = nullptr;
        if (!supervisor_gc_heap_contains(cb) && !supervisor_gc_heap_contains(cb->data)) {
            cb->prev = kept_tail;
            if (kept_tail) {
                kept_tail->next = cb;
            } else {
                kept_head = cb;
            }
            kept_tail = cb;
        }
        cb = next;
    }
    callback_head = kept_head;
    callback_tail = kept_tail;
    background_prevention_count = 0;
    common_hal_mcu_enable_interrupts();
}

void background_callback_gc_collect(void) {
    common_hal_mcu_disable_interrupts();
    for (background_callback_t *cb = callback_head; cb; cb = cb->next) {
        supervisor_gc_mark_root(cb->data);
    }
    common_hal_mcu_enable_interrupts();
}

bool supervisor_try_lock(supervisor_lock_t *lock) {
    bool grabbed = false;
    common_hal_mcu_disable_interrupts();
    if (!*lock) {
        *lock = true;
        grabbed = true;
    }
    common_hal_mcu_enable_interrupts();
    return grabbed;
}

void supervisor_acquire_lock(supervisor_lock_t *lock) {
    while (!supervisor_try_lock(lock)) {
        background_callback_run_all();
    }
}

void supervisor_release_lock(supervisor_lock_t *lock) {
    common_hal_mcu_disable_interrupts();
    *lock = false;
    common_hal_mcu_enable_interrupts();
}
