// Background callbacks: work queued by interrupts, timers and the main thread, run on the main thread.
#pragma once

typedef void (*background_callback_fun)(void *data);

// Owned by its user (usually a static); the queue never allocates. A record is queued when its
// `prev` is set or it is the head.
struct background_callback_t {
    background_callback_fun fun; // may be null: the entry is skipped
    void *data;
    background_callback_t *next;
    background_callback_t *prev;
};

// Sets `fun` and `data`, then queues the record. Safe in interrupt context.
void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data);
// Queues the record at the tail unless it is queued already, then wakes the main task.
void background_callback_add_core(background_callback_t *cb);
// Runs every record queued before the call, in order. Records added meanwhile wait for the next
// call; a call from inside a callback returns at once.
void background_callback_run_all(void);
// While prevented, run_all does nothing.
void background_callback_prevent(void);
void background_callback_allow(void);
// After a run: drops records that live on the GC heap or whose data does; allows running again.
void background_callback_reset(void);
// Marks the data of every queued record.
void background_callback_gc_collect(void);

// A one-byte lock guarding small lists that interrupts and the main thread share.
typedef volatile bool supervisor_lock_t;
bool supervisor_try_lock(supervisor_lock_t *lock);
// Retries, running background callbacks between attempts.
void supervisor_acquire_lock(supervisor_lock_t *lock);
void supervisor_release_lock(supervisor_lock_t *lock);
