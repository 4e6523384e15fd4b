// Sockets on the host's network stack: every descriptor is non-blocking, and blocking calls are
// the firmware's own wait loops, which run background work and give way to Ctrl-C and reloads.
#include "shared-bindings/socketpool/Socket.h"

#include <cerrno>

#include "ports/zephyr-lk/os/socket.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/interrupt_char.h"
#include "supervisor/shared/tick.h"

namespace {

// Longest single host wait inside a blocking call, so that background work keeps its pace.
constexpr int WAIT_SLICE_MS = 10;

// The time-out bookkeeping of one blocking call.
struct wait_clock {
    // The tick in milliseconds when the blocking call began; every later check measures from here.
    uint64_t start;
    // A copy of the socket's time-out. Only a positive value can expire. A time-out of 0 (never
    // block) is handled by after_would_block before this clock is consulted.
    int32_t timeout_ms;

    explicit wait_clock(int32_t timeout) : start(supervisor_ticks_ms64()), timeout_ms(timeout) {}

    // Non-positive time-outs never expire here, so -1 waits until data, an error or an interrupt.
    bool timed_out() const { return timeout_ms > 0 && supervisor_ticks_ms64() - start >= uint64_t(timeout_ms); }

    // How long the next host wait may last.
    int slice() const {
        // Without a positive time-out, each wait lasts the full slice. With a time-out of 25 ms:
        // after 10 ms elapsed the slice is 10 ms, after 20 ms it is 5 ms, and at 25 ms or more it
        // is 0, so the poll returns at once.
        if (timeout_ms <= 0) {
            return WAIT_SLICE_MS;
        }
        uint64_t elapsed = supervisor_ticks_ms64() - start;
        if (elapsed >= uint64_t(timeout_ms)) {
            return 0;
        }
        uint64_t left = uint64_t(timeout_ms) - elapsed;
        return left < WAIT_SLICE_MS ? int(left) : WAIT_SLICE_MS;
    }
};

// Both values are compared because a host may give them different numbers.
bool would_block(int err) {
    return err == EAGAIN || err == EWOULDBLOCK;
}

// The poll's result is ignored: the caller retries the operation anyway, and that retry finds any
// error.
void wait_for(int fd, short events, const wait_clock &clock) {
    zsock_pollfd p = {fd, events, 0};
    zsock_poll(&p, 1, clock.slice());
}

// What a blocking call that would block does next: 1 to wait and try again, or the result to
// return (-11 for a non-blocking socket or an interrupt, -110 for a passed time-out).
int after_would_block(const socketpool_socket_obj_t *self, const wait_clock &clock, short events) {
    // A non-blocking socket gets -EAGAIN on its first would-block, without looking at the clock.
    // An interrupt stops the wait, but is reported as a time-out if the time had also run out.
    if (self->timeout_ms == 0) {
        return -EAGAIN;
    }
    bool timed = clock.timed_out();
    if (qk_hal_is_interrupted()) {
        return timed ? -ETIMEDOUT : -EAGAIN;
    }
    if (timed) {
        return -ETIMEDOUT;
    }
    wait_for(self->num, events, clock);
    return 1;
}

// The accepted socket copies the listener's type object, pool, family, type and protocol. It
// starts connected and blocking (-1), whatever the listener's time-out is.
void mark_open(socketpool_socket_obj_t *sock, const socketpool_socket_obj_t *like, int fd) {
    sock->base.type = like->base.type;
    sock->num = fd;
    sock->connected = true;
    sock->pool = like->pool;
    sock->family = like->family;
    sock->type = like->type;
    sock->ipproto = like->ipproto;
    sock->timeout_ms = -1;
    sock->ssl_socket = QK_OBJ_NULL;
}

} // namespace

// Puts the record in the closed state: descriptor -1, not connected, blocking, no TLS wrapper. The
// pool, family, type and protocol keep their values.
void socketpool_socket_reset(socketpool_socket_obj_t *self) {
    self->num = -1;
    self->connected = false;
    self->timeout_ms = -1;
    self->ssl_socket = QK_OBJ_NULL;
}

int socketpool_socket_accept(socketpool_socket_obj_t *self, socketpool_addr_t *peer,
                             socketpool_socket_obj_t *accepted) {
    if (self->num < 0) {
        return -EBADF;
    }
    // Each pass checks the time-out, runs background work unless the socket never blocks, and then
    // makes one non-blocking attempt.
    wait_clock clock(self->timeout_ms);
    for (;;) {
        if (clock.timed_out()) {
            return -ETIMEDOUT;
        }
        if (self->timeout_ms != 0) {
            background_callback_run_all();
        }
        net_sockaddr_in addr = {};
        int fd = zsock_accept(self->num, &addr);
        if (fd >= 0) {
            // The new descriptor is made non-blocking, so every descriptor follows the same rule
            // and all blocking comes from this loop.
            zsock_fcntl(fd, ZSOCK_F_SETFL, ZSOCK_O_NONBLOCK);
            mark_open(accepted, self, fd);
            if (peer != nullptr) {
                peer->ip = addr.sin_addr;
                // The port is swapped from network to host byte order: 0x5000 becomes 0x0050, that
                // is 80.
                peer->port = uint16_t((addr.sin_port >> 8) | (addr.sin_port << 8));
            }
            // Success returns the new descriptor, which is 0 or more. Failures return a negative
            // errno.
            return fd;
        }
        int err = errno;
        if (!would_block(err)) {
            return -err;
        }
        int next = after_would_block(self, clock, ZSOCK_POLLIN);
        if (next != 1) {
            return next;
        }
    }
}

int common_hal_socketpool_socket_accept(socketpool_socket_obj_t *self, socketpool_addr_t *peer,
                                        socketpool_socket_obj_t *accepted) {
    return socketpool_socket_accept(self, peer, accepted);
}

// Unlike accept, recv and send, bind, listen and connect return a positive errno, or 0 on success.
int common_hal_socketpool_socket_bind(socketpool_socket_obj_t *self, uint32_t ip, uint16_t port) {
    if (self->num < 0) {
        return EBADF;
    }
    // The address is the family, the port swapped into network order (80 becomes 0x5000), and ip
    // as given.
    net_sockaddr_in addr = {uint16_t(NET_AF_INET), uint16_t((port >> 8) | (port << 8)), ip};
    return zsock_bind(self->num, &addr) == 0 ? 0 : errno;
}

int common_hal_socketpool_socket_listen(socketpool_socket_obj_t *self, int backlog) {
    if (self->num < 0) {
        return EBADF;
    }
    return zsock_listen(self->num, backlog) == 0 ? 0 : errno;
}

int common_hal_socketpool_socket_connect(socketpool_socket_obj_t *self, uint32_t ip, uint16_t port) {
    if (self->num < 0) {
        return EBADF;
    }
    net_sockaddr_in addr = {uint16_t(NET_AF_INET), uint16_t((port >> 8) | (port << 8)), ip};
    // On a non-blocking descriptor, connect either finishes at once or reports EINPROGRESS. Any
    // other errno is returned as it is.
    if (zsock_connect(self->num, &addr) == 0) {
        self->connected = true;
        return 0;
    }
    int err = errno;
    if (err != EINPROGRESS) {
        return err;
    }
    // A non-blocking socket leaves the connection pending and returns EINPROGRESS. It stays marked
    // not connected.
    if (self->timeout_ms == 0) {
        return EINPROGRESS;
    }
    wait_clock clock(self->timeout_ms);
    for (;;) {
        // Each pass runs background work, stops with EAGAIN on an interrupt, and then waits up to
        // one slice for the socket to become writable.
        background_callback_run_all();
        if (qk_hal_is_interrupted()) {
            return EAGAIN;
        }
        zsock_pollfd p = {self->num, ZSOCK_POLLOUT, 0};
        int ready = zsock_poll(&p, 1, clock.slice());
        if (ready < 0) {
            return errno;
        }
        // Writable means the attempt has ended. SO_ERROR tells whether it worked: a non-zero value
        // is the failure's errno, such as a refused connection.
        if (ready > 0) {
            int pending = 0;
            uint32_t len = sizeof(pending);
            if (zsock_getsockopt(self->num, ZSOCK_SOL_SOCKET, ZSOCK_SO_ERROR, &pending, &len) != 0) {
                return errno;
            }
            if (pending != 0) {
                return pending;
            }
            self->connected = true;
            return 0;
        }
        // The time-out is checked only after a poll, so at least one slice is waited. With -1, the
        // loop runs until the socket is writable or an interrupt comes.
        if (clock.timed_out()) {
            return ETIMEDOUT;
        }
    }
}

ptrdiff_t socketpool_socket_recv_into(socketpool_socket_obj_t *self, uint8_t *buf, size_t len) {
    if (self->num < 0) {
        return -EBADF;
    }
    wait_clock clock(self->timeout_ms);
    for (;;) {
        if (self->timeout_ms != 0) {
            background_callback_run_all();
        }
        // MSG_DONTWAIT keeps this call from blocking even if the descriptor's flag were cleared.
        ptrdiff_t n = zsock_recv(self->num, buf, len, ZSOCK_MSG_DONTWAIT);
        if (n > 0) {
            return n;
        }
        if (n == 0) {
            // The peer's orderly end; a non-blocking caller sees it as a read of nothing.
            if (self->type == NET_SOCK_STREAM && self->timeout_ms != 0 && len > 0) {
                // A blocking stream read of at least one byte turns the peer's end into -ENOTCONN
                // and marks the socket disconnected. Datagrams and reads of 0 bytes return 0.
                self->connected = false;
                return -ENOTCONN;
            }
            return 0;
        }
        int err = errno;
        // A host report of no connection also clears the connected flag, so get_connected stays in
        // step.
        if (err == ENOTCONN) {
            self->connected = false;
            return -ENOTCONN;
        }
        if (!would_block(err)) {
            return -err;
        }
        int next = after_would_block(self, clock, ZSOCK_POLLIN);
        if (next != 1) {
            return next;
        }
    }
}

ptrdiff_t common_hal_socketpool_socket_recv_into(socketpool_socket_obj_t *self, uint8_t *buf, size_t len) {
    return socketpool_socket_recv_into(self, buf, len);
}

ptrdiff_t common_hal_socketpool_socket_recvfrom_into(socketpool_socket_obj_t *self, uint8_t *buf, size_t len,
                                                     socketpool_addr_t *source) {
    if (self->num < 0) {
        return -EBADF;
    }
    wait_clock clock(self->timeout_ms);
    for (;;) {
        if (self->timeout_ms != 0) {
            background_callback_run_all();
        }
        net_sockaddr_in addr = {};
        // Unlike recv_into, a 0-byte result is returned at once, as an empty datagram.
        ptrdiff_t n = zsock_recvfrom(self->num, buf, len, ZSOCK_MSG_DONTWAIT, &addr);
        if (n >= 0) {
            // source must be non-null here, unlike accept's peer, which may be null.
            source->ip = addr.sin_addr;
            source->port = uint16_t((addr.sin_port >> 8) | (addr.sin_port << 8));
            return n;
        }
        int err = errno;
        if (!would_block(err)) {
            return -err;
        }
        int next = after_would_block(self, clock, ZSOCK_POLLIN);
        if (next != 1) {
            return next;
        }
    }
}

// Unlike the receive calls, no background work runs before the first attempt. It runs only after
// each wait.
ptrdiff_t socketpool_socket_send(socketpool_socket_obj_t *self, const uint8_t *buf, size_t len) {
    if (self->num < 0) {
        return -EBADF;
    }
    wait_clock clock(self->timeout_ms);
    for (;;) {
        ptrdiff_t n = zsock_send(self->num, buf, len, ZSOCK_MSG_DONTWAIT);
        if (n >= 0) {
            return n;
        }
        int err = errno;
        // These errors mean the connection is gone, so the socket is marked disconnected. Other
        // errors are returned as a negative errno without changing the flag.
        if (err == ECONNRESET || err == ENOTCONN || err == EPIPE) {
            self->connected = false;
            return -err;
        }
        if (!would_block(err)) {
            return -err;
        }
        // A full send buffer blocks a blocking socket until the peer takes some of it.
        int next = after_would_block(self, clock, ZSOCK_POLLOUT);
        if (next != 1) {
            return next;
        }
        background_callback_run_all();
    }
}

ptrdiff_t common_hal_socketpool_socket_send(socketpool_socket_obj_t *self, const uint8_t *buf, size_t len) {
    return socketpool_socket_send(self, buf, len);
}

ptrdiff_t common_hal_socketpool_socket_sendto(socketpool_socket_obj_t *self, const uint8_t *buf, size_t len,
                                              const socketpool_addr_t *dest) {
    if (self->num < 0) {
        return -EBADF;
    }
    // The destination is built once, with its port swapped into network order, and reused on every
    // retry.
    net_sockaddr_in addr = {uint16_t(NET_AF_INET), uint16_t((dest->port >> 8) | (dest->port << 8)), dest->ip};
    wait_clock clock(self->timeout_ms);
    for (;;) {
        ptrdiff_t n = zsock_sendto(self->num, buf, len, ZSOCK_MSG_DONTWAIT, &addr);
        if (n >= 0) {
            return n;
        }
        int err = errno;
        if (!would_block(err)) {
            return -err;
        }
        int next = after_would_block(self, clock, ZSOCK_POLLOUT);
        if (next != 1) {
            return next;
        }
        background_callback_run_all();
    }
}

int common_hal_socketpool_socket_setsockopt(socketpool_socket_obj_t *self, int level, int optname, const void *value,
                                            size_t optlen) {
    if (self->num < 0) {
        return -EBADF;
    }
    // Only SOL_SOCKET, with SO_REUSEADDR among its options, is translated to the kernel's numbers.
    // Any other level or option goes to the host unchanged.
    if (level == SOCKETPOOL_SOL_SOCKET) {
        level = ZSOCK_SOL_SOCKET;
        if (optname == SOCKETPOOL_SO_REUSEADDR) {
            optname = ZSOCK_SO_REUSEADDR;
        }
    }
    return zsock_setsockopt(self->num, level, optname, value, uint32_t(optlen)) == 0 ? 0 : -errno;
}

// The new time-out takes effect from the next blocking call. -1 blocks for ever, 0 never blocks,
// and a positive value is a limit in milliseconds.
void common_hal_socketpool_socket_settimeout(socketpool_socket_obj_t *self, int32_t timeout_ms) {
    self->timeout_ms = timeout_ms;
}

// Shutting down both directions before closing lets the peer see the end. Closing again only
// resets the fields.
void common_hal_socketpool_socket_close(socketpool_socket_obj_t *self) {
    if (self->num >= 0) {
        zsock_shutdown(self->num, ZSOCK_SHUT_RDWR);
        zsock_close(self->num);
    }
    self->connected = false;
    self->num = -1;
}

bool common_hal_socketpool_socket_get_closed(socketpool_socket_obj_t *self) {
    return self->num < 0;
}

// The connected flag counts only while a descriptor is open.
bool common_hal_socketpool_socket_get_connected(socketpool_socket_obj_t *self) {
    return self->num >= 0 && self->connected;
}

int common_hal_socketpool_socket_get_type(socketpool_socket_obj_t *self) {
    return self->type;
}

// A poll with a zero time-out only samples the state. A closed socket returns false without
// polling.
bool common_hal_socketpool_readable(socketpool_socket_obj_t *self) {
    zsock_pollfd p = {self->num, ZSOCK_POLLIN, 0};
    return self->num >= 0 && zsock_poll(&p, 1, 0) > 0 && (p.revents & ZSOCK_POLLIN);
}

bool common_hal_socketpool_writable(socketpool_socket_obj_t *self) {
    zsock_pollfd p = {self->num, ZSOCK_POLLOUT, 0};
    return self->num >= 0 && zsock_poll(&p, 1, 0) > 0 && (p.revents & ZSOCK_POLLOUT);
}

// A single host poll with no background work and no interrupt check; the time-out goes straight to
// the poll. It returns true when the poll reports any event on the descriptor.
bool socketpool_socket_wait(socketpool_socket_obj_t *self, bool for_write, int32_t timeout_ms) {
    if (self->num < 0) {
        return false;
    }
    zsock_pollfd p = {self->num, short(for_write ? ZSOCK_POLLOUT : ZSOCK_POLLIN), 0};
    return zsock_poll(&p, 1, timeout_ms) > 0;
}
