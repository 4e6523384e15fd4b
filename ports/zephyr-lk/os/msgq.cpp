// Kernel message queues: fixed-size messages in a caller-given ring buffer, never blocking.
#include "ports/zephyr-lk/os/msgq.h"

#include <cstring>

#include "ports/zephyr-lk/os/irq.h"

namespace {
constexpr int ENOMSG = -35;
}

// The queue starts empty at read index 0. The buffer must hold msg_size * max_msgs bytes, because
// slots are addressed as index * msg_size.
void k_msgq_init(k_msgq *q, char *buffer, size_t msg_size, uint32_t max_msgs) {
    *q = {buffer, msg_size, max_msgs, 0, 0};
}

int k_msgq_put(k_msgq *q, const void *data) {
    // Both the fullness check and the update happen under one irq_lock/irq_unlock pair.
    unsigned key = irq_lock();
    int rc = ENOMSG;
    if (q->used < q->max_msgs) {
        // The new message goes just after the last unread one and wraps around. With max 4,
        // read_index 3 and used 2, it lands in slot 1.
        uint32_t slot = (q->read_index + q->used) % q->max_msgs;
        memcpy(q->buffer + slot * q->msg_size, data, q->msg_size);
        q->used++;
        rc = 0;
    }
    irq_unlock(key);
    return rc;
}

int k_msgq_get(k_msgq *q, void *data) {
    unsigned key = irq_lock();
    int rc = ENOMSG;
    if (q->used > 0) {
        memcpy(data, q->buffer + q->read_index * q->msg_size, q->msg_size);
        // The oldest message is copied out first, and its slot is freed by advancing the read
        // index with wrap.
        q->read_index = (q->read_index + 1) % q->max_msgs;
        q->used--;
        rc = 0;
    }
    irq_unlock(key);
    return rc;
}

uint32_t k_msgq_num_used_get(k_msgq *q) {
    unsigned key = irq_lock();
    uint32_t used = q->used;
    irq_unlock(key);
    return used;
}

void k_msgq_purge(k_msgq *q) {
    unsigned key = irq_lock();
    // Purging only resets the counters; old bytes stay in the buffer until they are overwritten.
    q->read_index = 0;
    q->used = 0;
    irq_unlock(key);
}
