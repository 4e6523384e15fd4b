// BSD-style sockets offloaded to the host's own network stack, with the kernel's numbering.
//
// Calls return -1 and set errno on failure, as the kernel's socket calls do; the errno values are
// the host's. Families, levels and options use the kernel's numbers (AF_INET is 1 here, 2 on the
// host), which these calls translate.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int NET_AF_UNSPEC = 0;
constexpr int NET_AF_INET = 1;
constexpr int NET_AF_INET6 = 2;

constexpr int NET_SOCK_STREAM = 1;
constexpr int NET_SOCK_DGRAM = 2;
constexpr int NET_SOCK_RAW = 3;

constexpr int NET_IPPROTO_IP = 0;
constexpr int NET_IPPROTO_TCP = 6;
constexpr int NET_IPPROTO_UDP = 17;

constexpr int ZSOCK_SOL_SOCKET = 1;
constexpr int ZSOCK_SO_REUSEADDR = 2;
constexpr int ZSOCK_SO_ERROR = 4;
constexpr int ZSOCK_TCP_NODELAY = 1;
constexpr int ZSOCK_IP_MULTICAST_TTL = 5;

constexpr int ZSOCK_MSG_DONTWAIT = 0x40;

constexpr int ZSOCK_SHUT_RDWR = 2;

constexpr int ZSOCK_POLLIN = 0x1;
constexpr int ZSOCK_POLLOUT = 0x4;
constexpr int ZSOCK_POLLERR = 0x8;
constexpr int ZSOCK_POLLHUP = 0x10;

constexpr int ZSOCK_F_GETFL = 3;
constexpr int ZSOCK_F_SETFL = 4;
constexpr int ZSOCK_O_NONBLOCK = 0x4000;

// An IPv4 address: port and address in network byte order.
struct net_sockaddr_in {
    uint16_t sin_family;
    uint16_t sin_port;
    uint32_t sin_addr;
};

struct zsock_pollfd {
    int fd;
    short events;
    short revents;
};

// Resolver answers, one IPv4 address each, in a list that zsock_freeaddrinfo releases.
struct zsock_addrinfo {
    zsock_addrinfo *ai_next;
    int ai_flags;
    int ai_family;
    int ai_socktype;
    int ai_protocol;
    net_sockaddr_in ai_addr;
    char ai_canonname[64];
};

// Resolver errors (negative, as the kernel's are).
constexpr int DNS_EAI_NONAME = -2;
constexpr int DNS_EAI_AGAIN = -3;
constexpr int DNS_EAI_FAIL = -4;
constexpr int DNS_EAI_FAMILY = -6;
constexpr int DNS_EAI_SERVICE = -8;
constexpr int DNS_EAI_SYSTEM = -11;

int zsock_socket(int family, int type, int proto);
int zsock_close(int sock);
int zsock_shutdown(int sock, int how);
int zsock_bind(int sock, const net_sockaddr_in *addr);
int zsock_connect(int sock, const net_sockaddr_in *addr);
int zsock_listen(int sock, int backlog);
// `addr`, when not null, receives the peer.
int zsock_accept(int sock, net_sockaddr_in *addr);
ptrdiff_t zsock_send(int sock, const void *buf, size_t len, int flags);
ptrdiff_t zsock_sendto(int sock, const void *buf, size_t len, int flags, const net_sockaddr_in *dest);
ptrdiff_t zsock_recv(int sock, void *buf, size_t max_len, int flags);
ptrdiff_t zsock_recvfrom(int sock, void *buf, size_t max_len, int flags, net_sockaddr_in *src);
int zsock_setsockopt(int sock, int level, int optname, const void *optval, uint32_t optlen);
int zsock_getsockopt(int sock, int level, int optname, void *optval, uint32_t *optlen);
int zsock_fcntl(int sock, int cmd, int flags);
// Waits up to `timeout_ms` (-1: for ever); returns the count of descriptors with events.
int zsock_poll(zsock_pollfd *fds, int nfds, int timeout_ms);

// Resolves `host` (null for the any-address) and `service` (a port number in text); the hints
// give family, type, protocol and flags. 0, or a DNS_EAI_ code.
int zsock_getaddrinfo(const char *host, const char *service, const zsock_addrinfo *hints, zsock_addrinfo **res);
void zsock_freeaddrinfo(zsock_addrinfo *ai);
// Dotted text of an IPv4 address in network byte order; `buf` holds at least 16 bytes.
char *net_addr_ntop_ipv4(uint32_t addr, char *buf);
// 1 and the address when `text` is a dotted IPv4 address, else 0.
int net_addr_pton_ipv4(const char *text, uint32_t *addr);
