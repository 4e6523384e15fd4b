// A socket's record on this board: a non-blocking host descriptor and the blocking behaviour that
// the firmware's own wait loops give it.
#pragma once

#include <stdint.h>

#include "common-hal/socketpool/SocketPool.h"
#include "py/obj.h"

struct socketpool_socket_obj_t {
    qk_obj_base_t base;
    int num; // the descriptor, -1 when closed
    bool connected;
    socketpool_socketpool_obj_t *pool;
    int family; // the kernel's family (1: IPv4)
    int type;   // 1 stream, 2 datagram, 3 raw
    int ipproto;
    int32_t timeout_ms;  // -1 blocks for ever, 0 never blocks
    qk_obj_t ssl_socket; // a TLS wrapper over this socket, or null
};
