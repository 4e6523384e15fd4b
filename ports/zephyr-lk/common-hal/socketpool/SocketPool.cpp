// The socket pool over the host network: opening sockets, name look-up, and the workflow's poll.
#include "shared-bindings/socketpool/SocketPool.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ports/zephyr-lk/os/socket.h"
#include "ports/zephyr-lk/os/work.h"
#include "shared-bindings/socketpool/Socket.h"
#include "supervisor/shared/workflow.h"

namespace {

// A delayed work item, set up on the first resume, which poll_work_ready records.
k_work_delayable poll_work;
bool poll_work_ready;

// The handler only asks the workflow to run its background work.
void poll_work_handler(k_work_delayable *) {
    supervisor_workflow_request_background();
}

// A family of 0 means any family. An unknown family gives -1, which getaddrinfo reports as
// DNS_EAI_FAMILY.
int kernel_family(int family) {
    switch (family) {
        case 0:
            return NET_AF_UNSPEC;
        case SOCKETPOOL_AF_INET:
            return NET_AF_INET;
        case SOCKETPOOL_AF_INET6:
            return NET_AF_INET6;
        default:
            return -1;
    }
}

} // namespace

void common_hal_socketpool_socketpool_construct(socketpool_socketpool_obj_t *self) {
    (void)self;
}

int common_hal_socketpool_socket(socketpool_socketpool_obj_t *self, int family, int type, int proto,
                                 socketpool_socket_obj_t *sock) {
    // Only IPv4 sockets can be opened. Raw sockets keep the caller's protocol, while stream and
    // datagram sockets pass 0.
    if (family != SOCKETPOOL_AF_INET) {
        return -EAFNOSUPPORT;
    }
    int kernel_type;
    int kernel_proto;
    switch (type) {
        case SOCKETPOOL_SOCK_STREAM:
            kernel_type = NET_SOCK_STREAM;
            kernel_proto = 0;
            break;
        case SOCKETPOOL_SOCK_DGRAM:
            kernel_type = NET_SOCK_DGRAM;
            kernel_proto = 0;
            break;
        case SOCKETPOOL_SOCK_RAW:
            kernel_type = NET_SOCK_RAW;
            kernel_proto = proto;
            break;
        default:
            return -EINVAL;
    }
    int fd = zsock_socket(NET_AF_INET, kernel_type, kernel_proto);
    if (fd < 0) {
        return -errno;
    }
    int one = 1;
    // Every new socket gets address reuse and a non-blocking descriptor; the results of these two
    // calls are not checked.
    zsock_setsockopt(fd, ZSOCK_SOL_SOCKET, ZSOCK_SO_REUSEADDR, &one, sizeof(one));
    zsock_fcntl(fd, ZSOCK_F_SETFL, ZSOCK_O_NONBLOCK);
    sock->num = fd;
    sock->connected = false;
    sock->pool = self;
    sock->family = NET_AF_INET;
    sock->type = kernel_type;
    sock->ipproto = kernel_proto;
    sock->timeout_ms = -1;
    sock->ssl_socket = QK_OBJ_NULL;
    return 0;
}

int common_hal_socketpool_getaddrinfo(const char *host, int port, int family, int type, int proto, int flags,
                                      socketpool_addrinfo_cb_t each, void *data) {
    int kfamily = kernel_family(family);
    if (kfamily < 0) {
        return DNS_EAI_FAMILY;
    }
    zsock_addrinfo hints = {};
    hints.ai_family = kfamily;
    hints.ai_socktype = type;
    hints.ai_protocol = proto;
    hints.ai_flags = flags;
    // 12 bytes hold any int in decimal: "-2147483648" is 11 characters plus the terminator.
    char service[12];
    snprintf(service, sizeof(service), "%d", port);
    zsock_addrinfo *res = nullptr;
    // An empty or null host is passed as null.
    int r = zsock_getaddrinfo(host != nullptr && host[0] != '\0' ? host : nullptr, service, &hints, &res);
    if (r != 0) {
        return r;
    }
    for (zsock_addrinfo *a = res; a != nullptr; a = a->ai_next) {
        socketpool_addrinfo_t info = {};
        // Any family that is not IPv6 is labelled IPv4.
        info.family = a->ai_family == NET_AF_INET6 ? SOCKETPOOL_AF_INET6 : SOCKETPOOL_AF_INET;
        info.type = a->ai_socktype;
        info.proto = a->ai_protocol;
        memcpy(info.canonname, a->ai_canonname, sizeof(info.canonname));
        info.addr.ip = a->ai_addr.sin_addr;
        // The port is swapped back to host byte order, as accept does.
        info.addr.port = uint16_t((a->ai_addr.sin_port >> 8) | (a->ai_addr.sin_port << 8));
        // The callback runs once per result, in the list's order. The list is freed after the last
        // one.
        each(data, &info);
    }
    zsock_freeaddrinfo(res);
    return 0;
}

// An empty host gives 0 and "<broadcast>" gives all ones. A dotted literal is parsed without a
// look-up. Any other name goes to DNS, and the first result is taken.
int common_hal_socketpool_resolve_ipv4(const char *host, uint32_t *ip) {
    if (host[0] == '\0') {
        *ip = 0;
        return 0;
    }
    if (strcmp(host, "<broadcast>") == 0) {
        *ip = 0xFFFFFFFFu;
        return 0;
    }
    if (net_addr_pton_ipv4(host, ip)) {
        return 0;
    }
    zsock_addrinfo hints = {};
    hints.ai_family = NET_AF_INET;
    zsock_addrinfo *res = nullptr;
    int r = zsock_getaddrinfo(host, nullptr, &hints, &res);
    if (r != 0) {
        return r;
    }
    *ip = res->ai_addr.sin_addr;
    zsock_freeaddrinfo(res);
    return 0;
}

// The item is set up only once, then scheduled one tick ahead, so the workflow's background
// request comes from the work context.
void socketpool_socket_poll_resume(void) {
    if (!poll_work_ready) {
        k_work_init_delayable(&poll_work, poll_work_handler);
        poll_work_ready = true;
    }
    k_work_schedule(&poll_work, K_TICKS(1));
}
