// The calling thread's identity and priority (the firmware runs on one main thread).
#pragma once

typedef int k_tid_t;

k_tid_t k_current_get(void);
void k_thread_priority_set(k_tid_t thread, int priority);
int k_thread_priority_get(k_tid_t thread);
