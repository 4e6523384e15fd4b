// `socketpool.Socket`: one socket of a pool; its hardware layer, which never raises.
//
// Results are counts, 0 or negative errno values: -11 (would block), -9 (closed), -107 (not
// connected), -110 (timed out). A blocking call waits in the firmware's own loop, running
// background work; a pending exception (Ctrl-C, a reload) ends the wait with -11, or -110 when
// the time-out had passed as well.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common-hal/socketpool/Socket.h"
#include "shared-bindings/socketpool/SocketPool.h"

extern const qk_obj_type_t socketpool_socket_type;

// Accepts into `accepted` (not yet open); the peer goes to `peer` when it is not null. The new
// descriptor (> 0), or a negative errno.
int common_hal_socketpool_socket_accept(socketpool_socket_obj_t *self, socketpool_addr_t *peer,
                                        socketpool_socket_obj_t *accepted);
// 0 or the (positive) errno.
int common_hal_socketpool_socket_bind(socketpool_socket_obj_t *self, uint32_t ip, uint16_t port);
// 0 or the (positive) errno.
int common_hal_socketpool_socket_listen(socketpool_socket_obj_t *self, int backlog);
// 0 or the (positive) errno; 110 when a finite time-out ran out, 11 when interrupted.
int common_hal_socketpool_socket_connect(socketpool_socket_obj_t *self, uint32_t ip, uint16_t port);
ptrdiff_t common_hal_socketpool_socket_recv_into(socketpool_socket_obj_t *self, uint8_t *buf, size_t len);
ptrdiff_t common_hal_socketpool_socket_recvfrom_into(socketpool_socket_obj_t *self, uint8_t *buf, size_t len,
                                                     socketpool_addr_t *source);
ptrdiff_t common_hal_socketpool_socket_send(socketpool_socket_obj_t *self, const uint8_t *buf, size_t len);
ptrdiff_t common_hal_socketpool_socket_sendto(socketpool_socket_obj_t *self, const uint8_t *buf, size_t len,
                                              const socketpool_addr_t *dest);
// Level and option in the pool's numbering; 0 or a negative errno.
int common_hal_socketpool_socket_setsockopt(socketpool_socket_obj_t *self, int level, int optname, const void *value,
                                            size_t optlen);
void common_hal_socketpool_socket_settimeout(socketpool_socket_obj_t *self, int32_t timeout_ms);
// Closing twice is harmless.
void common_hal_socketpool_socket_close(socketpool_socket_obj_t *self);
bool common_hal_socketpool_socket_get_closed(socketpool_socket_obj_t *self);
bool common_hal_socketpool_socket_get_connected(socketpool_socket_obj_t *self);
int common_hal_socketpool_socket_get_type(socketpool_socket_obj_t *self);
// One poll without waiting.
bool common_hal_socketpool_readable(socketpool_socket_obj_t *self);
bool common_hal_socketpool_writable(socketpool_socket_obj_t *self);

// The forms the web workflow uses (same results).
int socketpool_socket_accept(socketpool_socket_obj_t *self, socketpool_addr_t *peer, socketpool_socket_obj_t *accepted);
ptrdiff_t socketpool_socket_recv_into(socketpool_socket_obj_t *self, uint8_t *buf, size_t len);
ptrdiff_t socketpool_socket_send(socketpool_socket_obj_t *self, const uint8_t *buf, size_t len);
// Marks a record closed without touching any descriptor (for statics before first use).
void socketpool_socket_reset(socketpool_socket_obj_t *self);
// Waits up to `timeout_ms` for the socket to become readable (or writable), without running
// background work; whether it did. For callers that are background work themselves.
bool socketpool_socket_wait(socketpool_socket_obj_t *self, bool for_write, int32_t timeout_ms);
