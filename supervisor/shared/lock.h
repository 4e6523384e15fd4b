// The supervisor's simple lock: a one-byte flag for structures shared with the tick.
#pragma once

typedef volatile bool supervisor_lock_t;

// Takes the lock if it is free; never waits (usable from the tick).
bool supervisor_try_lock(supervisor_lock_t *lock);
// Takes the lock, running background work between attempts. Main thread only.
void supervisor_acquire_lock(supervisor_lock_t *lock);
void supervisor_release_lock(supervisor_lock_t *lock);
