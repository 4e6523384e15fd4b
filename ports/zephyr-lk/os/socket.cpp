// BSD-style sockets offloaded to the host's own network stack, with the kernel's numbering.
#include "ports/zephyr-lk/os/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Maps kernel family numbers to the host's; any unknown number gives -1.
int host_family(int family) {
    switch (family) {
        case NET_AF_UNSPEC:
            return AF_UNSPEC;
        case NET_AF_INET:
            return AF_INET;
        case NET_AF_INET6:
            return AF_INET6;
        default:
            return -1;
    }
}

// Type 0 maps to 0 so that resolver hints can leave the type open; an unknown type gives -1.
int host_type(int type) {
    switch (type) {
        case 0:
            return 0;
        case NET_SOCK_STREAM:
            return SOCK_STREAM;
        case NET_SOCK_DGRAM:
            return SOCK_DGRAM;
        case NET_SOCK_RAW:
            return SOCK_RAW;
        default:
            return -1;
    }
}

// Port and address are both in network byte order already, so they are copied unchanged.
// Value-initialising the struct zeroes sin_zero.
sockaddr_in to_host(const net_sockaddr_in *addr) {
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = addr->sin_port;
    sa.sin_addr.s_addr = addr->sin_addr;
    return sa;
}

// The host family is not checked, so callers must pass an AF_INET address.
void from_host(const sockaddr_in &sa, net_sockaddr_in *addr) {
    addr->sin_family = NET_AF_INET;
    addr->sin_port = sa.sin_port;
    addr->sin_addr = sa.sin_addr.s_addr;
}

// Only IPv4 addresses are carried; anything else is refused as the wrong family.
bool is_ipv4(const net_sockaddr_in *addr) {
    if (addr == nullptr || addr->sin_family != NET_AF_INET) {
        errno = EAFNOSUPPORT;
        return false;
    }
    return true;
}

// Translates a kernel level and option pair into host numbers. It returns false for any pair not
// listed, and callers then report ENOPROTOOPT.
bool host_sockopt(int level, int optname, int *host_level, int *host_name) {
    if (level == ZSOCK_SOL_SOCKET) {
        *host_level = SOL_SOCKET;
        if (optname == ZSOCK_SO_REUSEADDR) {
            *host_name = SO_REUSEADDR;
        } else if (optname == ZSOCK_SO_ERROR) {
            *host_name = SO_ERROR;
        } else {
            return false;
        }
        return true;
    }
    if (level == NET_IPPROTO_TCP) {
        *host_level = IPPROTO_TCP;
        if (optname != ZSOCK_TCP_NODELAY) {
            return false;
        }
        *host_name = TCP_NODELAY;
        return true;
    }
    if (level == NET_IPPROTO_IP) {
        *host_level = IPPROTO_IP;
        if (optname != ZSOCK_IP_MULTICAST_TTL) {
            return false;
        }
        *host_name = IP_MULTICAST_TTL;
        return true;
    }
    return false;
}

// Only the don't-wait bit is translated; no other kernel flag bit is passed to the host.
int host_flags(int flags) {
    return (flags & ZSOCK_MSG_DONTWAIT) ? MSG_DONTWAIT : 0;
}

} // namespace

int zsock_socket(int family, int type, int proto) {
    int f = host_family(family);
    int t = host_type(type);
    // An unknown family or type, or type 0, gives EINVAL. A known family other than IPv4 gives
    // EAFNOSUPPORT: for example NET_AF_INET6 with a stream type maps to AF_INET6 and SOCK_STREAM.
    if (f != AF_INET || t <= 0) {
        errno = f < 0 || t <= 0 ? EINVAL : EAFNOSUPPORT;
        return -1;
    }
    // Close-on-exec keeps the socket out of the process that process_reexec starts on reboot.
    return socket(f, t | SOCK_CLOEXEC, proto);
}

int zsock_close(int sock) {
    return close(sock);
}

int zsock_shutdown(int sock, int how) {
    // Only ZSOCK_SHUT_RDWR is translated; any other value reaches the host as given.
    return shutdown(sock, how == ZSOCK_SHUT_RDWR ? SHUT_RDWR : how);
}

int zsock_bind(int sock, const net_sockaddr_in *addr) {
    if (!is_ipv4(addr)) {
        return -1;
    }
    sockaddr_in sa = to_host(addr);
    return bind(sock, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
}

int zsock_connect(int sock, const net_sockaddr_in *addr) {
    if (!is_ipv4(addr)) {
        return -1;
    }
    sockaddr_in sa = to_host(addr);
    return connect(sock, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
}

int zsock_listen(int sock, int backlog) {
    return listen(sock, backlog);
}

int zsock_accept(int sock, net_sockaddr_in *addr) {
    sockaddr_in sa = {};
    socklen_t len = sizeof(sa);
    // The socket is opened close-on-exec like those from zsock_socket. The peer is written only
    // when the accept succeeds and addr is not null.
    int fd = accept4(sock, reinterpret_cast<sockaddr *>(&sa), &len, SOCK_CLOEXEC);
    if (fd >= 0 && addr != nullptr) {
        from_host(sa, addr);
    }
    return fd;
}

ptrdiff_t zsock_send(int sock, const void *buf, size_t len, int flags) {
    // A peer that has gone is reported as an error, never as a signal to the whole board.
    return send(sock, buf, len, host_flags(flags) | MSG_NOSIGNAL);
}

ptrdiff_t zsock_sendto(int sock, const void *buf, size_t len, int flags, const net_sockaddr_in *dest) {
    if (!is_ipv4(dest)) {
        return -1;
    }
    sockaddr_in sa = to_host(dest);
    return sendto(sock, buf, len, host_flags(flags) | MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
}

ptrdiff_t zsock_recv(int sock, void *buf, size_t max_len, int flags) {
    return recv(sock, buf, max_len, host_flags(flags));
}

ptrdiff_t zsock_recvfrom(int sock, void *buf, size_t max_len, int flags, net_sockaddr_in *src) {
    sockaddr_in sa = {};
    socklen_t len = sizeof(sa);
    ptrdiff_t n = recvfrom(sock, buf, max_len, host_flags(flags), reinterpret_cast<sockaddr *>(&sa), &len);
    // The source is written only when a datagram was received and src is not null.
    if (n >= 0 && src != nullptr) {
        from_host(sa, src);
    }
    return n;
}

int zsock_setsockopt(int sock, int level, int optname, const void *optval, uint32_t optlen) {
    int host_level = 0;
    int host_name = 0;
    if (!host_sockopt(level, optname, &host_level, &host_name)) {
        errno = ENOPROTOOPT;
        return -1;
    }
    // optval and optlen reach the host unchanged, so option values use the host's layout.
    return setsockopt(sock, host_level, host_name, optval, optlen);
}

int zsock_getsockopt(int sock, int level, int optname, void *optval, uint32_t *optlen) {
    int host_level = 0;
    int host_name = 0;
    if (!host_sockopt(level, optname, &host_level, &host_name)) {
        errno = ENOPROTOOPT;
        return -1;
    }
    // The length goes through socklen_t both ways, and the host writes back the length it actually
    // filled.
    socklen_t len = *optlen;
    int r = getsockopt(sock, host_level, host_name, optval, &len);
    *optlen = len;
    return r;
}

int zsock_fcntl(int sock, int cmd, int flags) {
    if (cmd == ZSOCK_F_GETFL) {
        int host = fcntl(sock, F_GETFL);
        if (host < 0) {
            return -1;
        }
        // Only the nonblocking bit is reported, in kernel numbering; all other host status flags
        // are hidden.
        return (host & O_NONBLOCK) ? ZSOCK_O_NONBLOCK : 0;
    }
    if (cmd == ZSOCK_F_SETFL) {
        // Reading the flags first means only O_NONBLOCK changes and the other host flags are kept.
        int host = fcntl(sock, F_GETFL);
        if (host < 0) {
            return -1;
        }
        host = (flags & ZSOCK_O_NONBLOCK) ? (host | O_NONBLOCK) : (host & ~O_NONBLOCK);
        return fcntl(sock, F_SETFL, host);
    }
    errno = EINVAL;
    return -1;
}

int zsock_poll(zsock_pollfd *fds, int nfds, int timeout_ms) {
    // The event bits share their values with the host's.
    static_assert(ZSOCK_POLLIN == POLLIN && ZSOCK_POLLOUT == POLLOUT && ZSOCK_POLLERR == POLLERR &&
                  ZSOCK_POLLHUP == POLLHUP);
    static_assert(sizeof(zsock_pollfd) == sizeof(pollfd));
    int r;
    do {
        // This cast relies on zsock_pollfd having pollfd's layout, and only the size is checked.
        // An interrupted poll restarts with the full timeout.
        r = poll(reinterpret_cast<pollfd *>(fds), nfds_t(nfds), timeout_ms);
    } while (r < 0 && errno == EINTR);
    return r;
}

int zsock_getaddrinfo(const char *host, const char *service, const zsock_addrinfo *hints, zsock_addrinfo **res) {
    *res = nullptr;
    addrinfo h = {};
    if (hints != nullptr) {
        int f = host_family(hints->ai_family);
        int t = host_type(hints->ai_socktype);
        // An unknown type is also reported as a family error.
        if (f < 0 || t < 0) {
            return DNS_EAI_FAMILY;
        }
        // Only IPv4 answers can be carried.
        if (f == AF_INET6) {
            return DNS_EAI_FAMILY;
        }
        h.ai_socktype = t;
        h.ai_protocol = hints->ai_protocol;
        // Only these three host flag bits are passed from the hints; any other bits are ignored.
        h.ai_flags = hints->ai_flags & (AI_PASSIVE | AI_CANONNAME | AI_NUMERICHOST);
    }
    // The host is always asked for IPv4, so a hint of NET_AF_UNSPEC or no hints at all still gives
    // IPv4 answers.
    h.ai_family = AF_INET;
    addrinfo *found = nullptr;
    int r = getaddrinfo(host, service, &h, &found);
    if (r != 0) {
        // Host codes not listed, such as EAI_NONAME or EAI_MEMORY, become DNS_EAI_NONAME.
        switch (r) {
            case EAI_AGAIN:
                return DNS_EAI_AGAIN;
            case EAI_FAIL:
                return DNS_EAI_FAIL;
            case EAI_FAMILY:
                return DNS_EAI_FAMILY;
            case EAI_SERVICE:
                return DNS_EAI_SERVICE;
            case EAI_SYSTEM:
                return DNS_EAI_SYSTEM;
            default:
                return DNS_EAI_NONAME;
        }
    }
    // tail always points at the last ai_next, so answers are appended in the host's order without
    // walking the list.
    zsock_addrinfo **tail = res;
    for (addrinfo *a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addr == nullptr) {
            continue;
        }
        // calloc zeroes ai_next and ai_canonname. If an allocation fails, the answers already
        // built are kept and the loop stops.
        auto *z = static_cast<zsock_addrinfo *>(calloc(1, sizeof(zsock_addrinfo)));
        if (z == nullptr) {
            break;
        }
        z->ai_flags = a->ai_flags;
        z->ai_family = NET_AF_INET;
        // Host socket types other than datagram and raw are reported as stream.
        z->ai_socktype = a->ai_socktype == SOCK_DGRAM ? NET_SOCK_DGRAM
            : a->ai_socktype == SOCK_RAW              ? NET_SOCK_RAW
                                                      : NET_SOCK_STREAM;
        z->ai_protocol = a->ai_protocol;
        from_host(*reinterpret_cast<const sockaddr_in *>(a->ai_addr), &z->ai_addr);
        if (a->ai_canonname != nullptr) {
            // The canonical name is truncated to 63 characters plus the terminating NUL.
            snprintf(z->ai_canonname, sizeof(z->ai_canonname), "%s", a->ai_canonname);
        }
        *tail = z;
        tail = &z->ai_next;
    }
    freeaddrinfo(found);
    // If no IPv4 answer was copied, including when the first allocation fails, the result is
    // DNS_EAI_NONAME.
    return *res == nullptr ? DNS_EAI_NONAME : 0;
}

void zsock_freeaddrinfo(zsock_addrinfo *ai) {
    while (ai != nullptr) {
        zsock_addrinfo *next = ai->ai_next;
        free(ai);
        ai = next;
    }
}

char *net_addr_ntop_ipv4(uint32_t addr, char *buf) {
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&addr);
    snprintf(buf, 16, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return buf;
}

int net_addr_pton_ipv4(const char *text, uint32_t *addr) {
    in_addr a = {};
    // inet_pton returns 1 only for valid dotted text; on any failure *addr is left untouched.
    if (inet_pton(AF_INET, text, &a) != 1) {
        return 0;
    }
    *addr = a.s_addr;
    return 1;
}
