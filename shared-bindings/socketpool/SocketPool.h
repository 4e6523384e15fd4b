// `socketpool.SocketPool`: sockets and name look-up on a network; its hardware layer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common-hal/socketpool/SocketPool.h"
#include "py/obj.h"

struct socketpool_socket_obj_t;

extern const qk_obj_type_t socketpool_socketpool_type;

// The pool's constants as programs see them.
enum : int {
    SOCKETPOOL_AF_INET = 2,
    SOCKETPOOL_AF_INET6 = 10,
    SOCKETPOOL_SOCK_STREAM = 1,
    SOCKETPOOL_SOCK_DGRAM = 2,
    SOCKETPOOL_SOCK_RAW = 3,
    SOCKETPOOL_SOL_SOCKET = 0xfff,
    SOCKETPOOL_SO_REUSEADDR = 0x0004,
    SOCKETPOOL_TCP_NODELAY = 1,
    SOCKETPOOL_IPPROTO_IP = 0,
    SOCKETPOOL_IPPROTO_ICMP = 1,
    SOCKETPOOL_IPPROTO_TCP = 6,
    SOCKETPOOL_IPPROTO_UDP = 17,
    SOCKETPOOL_IPPROTO_IPV6 = 41,
    SOCKETPOOL_IPPROTO_RAW = 255,
    SOCKETPOOL_IP_MULTICAST_TTL = 5,
    SOCKETPOOL_EAI_NONAME = -2,
};

// An IPv4 address (network byte order) and a port (host byte order).
struct socketpool_addr_t {
    uint32_t ip;
    uint16_t port;
};

// One resolver answer.
struct socketpool_addrinfo_t {
    int family; // the pool's numbering
    int type;
    int proto;
    char canonname[64];
    socketpool_addr_t addr;
};

// Raises gaierror((code, message)) for a resolver error.
[[noreturn]] void socketpool_raise_gaierror(int code);

// Sets up a pool over the host network (no checks: the binding checks the radio).
void common_hal_socketpool_socketpool_construct(socketpool_socketpool_obj_t *self);

// Opens a socket (the pool's family and type numbers) into `sock`: 0, or a negative errno
// (-EAFNOSUPPORT for a family other than AF_INET). The descriptor is non-blocking with
// SO_REUSEADDR set; `timeout_ms` starts at -1.
int common_hal_socketpool_socket(socketpool_socketpool_obj_t *self, int family, int type, int proto,
                                 socketpool_socket_obj_t *sock);

// Resolves `host` (null or empty: the any-address) and `port`; calls `each` for every answer in
// order. 0, or the resolver's negative error (SOCKETPOOL_EAI_NONAME when there is no answer).
typedef void (*socketpool_addrinfo_cb_t)(void *data, const socketpool_addrinfo_t *info);
int common_hal_socketpool_getaddrinfo(const char *host, int port, int family, int type, int proto, int flags,
                                      socketpool_addrinfo_cb_t each, void *data);
// The first IPv4 address of `host`: "" is the any-address, "<broadcast>" the broadcast address,
// dotted text is taken as it is. 0, or the resolver's negative error.
int common_hal_socketpool_resolve_ipv4(const char *host, uint32_t *ip);

// Asks for the workflow's background work to run one kernel tick from now.
void socketpool_socket_poll_resume(void);
