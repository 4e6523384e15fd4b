// Kernel message queues: fixed-size messages in a caller-given ring buffer, never blocking.
#pragma once

#include <cstddef>
#include <cstdint>

struct k_msgq {
    char *buffer;
    size_t msg_size;
    uint32_t max_msgs;
    uint32_t read_index;
    uint32_t used;
};

void k_msgq_init(k_msgq *q, char *buffer, size_t msg_size, uint32_t max_msgs);
// Both return 0, or -35 (no message space / no message) when the queue is full / empty. Callable
// from interrupt context; they never wait.
int k_msgq_put(k_msgq *q, const void *data);
int k_msgq_get(k_msgq *q, void *data);
uint32_t k_msgq_num_used_get(k_msgq *q);
void k_msgq_purge(k_msgq *q);
