// The socket pool's hardware layer on the host's loopback: result codes for would-block, time-out,
// closed and disconnected sockets, the option numbering, and a full TCP and UDP exchange.
#include "shared-bindings/socketpool/Socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <unistd.h>

namespace {

// Each test gets fresh, unopened socket objects; the pool object is passed to every socket
// creation but none of its fields are set here.
struct Sockets : ::testing::Test {
    socketpool_socketpool_obj_t pool = {};
    socketpool_socket_obj_t listener = {}, client = {}, server = {};
    uint32_t loopback = htonl(INADDR_LOOPBACK);

    // Resetting all three first lets TearDown close every socket, including ones a test never
    // opened, which ClosedSocketsReportBadDescriptor relies on.
    void SetUp() override {
        socketpool_socket_reset(&listener);
        socketpool_socket_reset(&client);
        socketpool_socket_reset(&server);
    }
    void TearDown() override {
        common_hal_socketpool_socket_close(&listener);
        common_hal_socketpool_socket_close(&client);
        common_hal_socketpool_socket_close(&server);
    }

    // A connected TCP pair through a listener on a port the host picks.
    void connect_pair() {
        ASSERT_EQ(common_hal_socketpool_socket(&pool, SOCKETPOOL_AF_INET, SOCKETPOOL_SOCK_STREAM, 0, &listener), 0);
        uint16_t port = 0;
        // Ports are tried upward from 40000 plus the process id modulo 20000, so test runs in
        // parallel tend to start at different ports; a pid of 12345 starts at 52345, and the loop
        // stops at the first port that binds.
        for (uint16_t p = 40000 + uint16_t(getpid() % 20000); port == 0; p++) {
            if (common_hal_socketpool_socket_bind(&listener, loopback, p) == 0) {
                port = p;
            }
        }
        ASSERT_EQ(common_hal_socketpool_socket_listen(&listener, 1), 0);
        ASSERT_EQ(common_hal_socketpool_socket(&pool, SOCKETPOOL_AF_INET, SOCKETPOOL_SOCK_STREAM, 0, &client), 0);
        // Timeouts are in milliseconds, as the timing checks in WouldBlockTimeOutAndPeerClosed
        // show; two seconds bounds the connect and the accept below, so a broken loopback fails
        // instead of hanging.
        common_hal_socketpool_socket_settimeout(&client, 2000);
        ASSERT_EQ(common_hal_socketpool_socket_connect(&client, loopback, port), 0);
        common_hal_socketpool_socket_settimeout(&listener, 2000);
        socketpool_addr_t peer = {};
        // Accept returns a positive value on success and fills server with the new connection and
        // peer with the client's address, which must equal loopback in the same network byte
        // order.
        ASSERT_GT(socketpool_socket_accept(&listener, &peer, &server), 0);
        EXPECT_EQ(peer.ip, loopback);
        EXPECT_TRUE(common_hal_socketpool_socket_get_connected(&server));
    }
};

TEST_F(Sockets, OnlyIPv4IsOffered) {
    // Asking for IPv6 fails with a negated errno and leaves the socket closed.
    EXPECT_EQ(common_hal_socketpool_socket(&pool, SOCKETPOOL_AF_INET6, SOCKETPOOL_SOCK_STREAM, 0, &client),
              -EAFNOSUPPORT);
    EXPECT_TRUE(common_hal_socketpool_socket_get_closed(&client));
}

TEST_F(Sockets, ClosedSocketsReportBadDescriptor) {
    uint8_t b = 0;
    // Every operation on a socket that was never opened returns -EBADF.
    EXPECT_EQ(socketpool_socket_recv_into(&client, &b, 1), -EBADF);
    EXPECT_EQ(socketpool_socket_send(&client, &b, 1), -EBADF);
    EXPECT_EQ(socketpool_socket_accept(&client, nullptr, &server), -EBADF);
    common_hal_socketpool_socket_close(&client); // closing twice is harmless
    EXPECT_TRUE(common_hal_socketpool_socket_get_closed(&client));
}

TEST_F(Sockets, WouldBlockTimeOutAndPeerClosed) {
    connect_pair();
    uint8_t buf[16];
    // A timeout of zero makes reads non-blocking, so an empty socket gives -EAGAIN at once.
    common_hal_socketpool_socket_settimeout(&server, 0);
    EXPECT_EQ(socketpool_socket_recv_into(&server, buf, sizeof(buf)), -EAGAIN);
    common_hal_socketpool_socket_settimeout(&server, 300);
    // With 300 ms the read waits and then gives -ETIMEDOUT; the 290 ms floor allows for clock
    // rounding, and the 3000 ms ceiling catches a read that blocks far too long.
    auto t = std::chrono::steady_clock::now();
    EXPECT_EQ(socketpool_socket_recv_into(&server, buf, sizeof(buf)), -ETIMEDOUT);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
    EXPECT_GE(ms, 290);
    EXPECT_LT(ms, 3000);
    common_hal_socketpool_socket_settimeout(&listener, 0);
    // The failed non-blocking accept must leave client untouched, since the exchange below still
    // sends on it.
    EXPECT_EQ(socketpool_socket_accept(&listener, nullptr, &client), -EAGAIN);

    EXPECT_EQ(socketpool_socket_send(&client, reinterpret_cast<const uint8_t *>("ping"), 4), 4);
    EXPECT_EQ(socketpool_socket_recv_into(&server, buf, sizeof(buf)), 4);
    EXPECT_EQ(memcmp(buf, "ping", 4), 0);

    common_hal_socketpool_socket_close(&client);
    // Minus one lets the read wait without limit; the peer's close then shows as -ENOTCONN rather
    // than a zero-length read, and the socket stops reporting itself connected.
    common_hal_socketpool_socket_settimeout(&server, -1);
    EXPECT_EQ(socketpool_socket_recv_into(&server, buf, sizeof(buf)), -ENOTCONN);
    EXPECT_FALSE(common_hal_socketpool_socket_get_connected(&server));
}

TEST_F(Sockets, OptionsUseThePoolNumbering) {
    connect_pair();
    int one = 1;
    // Levels and option names are given in the pool's own constants, which the layer maps onto the
    // host's; an option number it does not know is rejected with -ENOPROTOOPT.
    EXPECT_EQ(common_hal_socketpool_socket_setsockopt(&server, SOCKETPOOL_IPPROTO_TCP, SOCKETPOOL_TCP_NODELAY, &one,
                                                      sizeof(one)),
              0);
    EXPECT_EQ(common_hal_socketpool_socket_setsockopt(&server, SOCKETPOOL_SOL_SOCKET, SOCKETPOOL_SO_REUSEADDR, &one,
                                                      sizeof(one)),
              0);
    EXPECT_EQ(common_hal_socketpool_socket_setsockopt(&server, SOCKETPOOL_SOL_SOCKET, 12345, &one, sizeof(one)),
              -ENOPROTOOPT);
    // A freshly connected socket that has had nothing sent to it is writable but not readable.
    EXPECT_TRUE(common_hal_socketpool_writable(&server));
    EXPECT_FALSE(common_hal_socketpool_readable(&server));
}

TEST_F(Sockets, DatagramsBothWays) {
    // The client is never bound, so its first sendto gets a port from the host; the server learns
    // that address from recvfrom and replies to it.
    ASSERT_EQ(common_hal_socketpool_socket(&pool, SOCKETPOOL_AF_INET, SOCKETPOOL_SOCK_DGRAM, 0, &client), 0);
    ASSERT_EQ(common_hal_socketpool_socket(&pool, SOCKETPOOL_AF_INET, SOCKETPOOL_SOCK_DGRAM, 0, &server), 0);
    EXPECT_EQ(common_hal_socketpool_socket_get_type(&server), SOCKETPOOL_SOCK_DGRAM);
    uint16_t port = 0;
    // Starting at 41000 keeps this search away from the port the TCP pair starts at for the same
    // process.
    for (uint16_t p = 41000 + uint16_t(getpid() % 20000); port == 0; p++) {
        if (common_hal_socketpool_socket_bind(&server, loopback, p) == 0) {
            port = p;
        }
    }
    socketpool_addr_t to = {loopback, port};
    EXPECT_EQ(common_hal_socketpool_socket_sendto(&client, reinterpret_cast<const uint8_t *>("hello"), 5, &to), 5);
    common_hal_socketpool_socket_settimeout(&server, 2000);
    uint8_t buf[16];
    socketpool_addr_t from = {};
    EXPECT_EQ(common_hal_socketpool_socket_recvfrom_into(&server, buf, sizeof(buf), &from), 5);
    EXPECT_EQ(from.ip, loopback);
    EXPECT_EQ(common_hal_socketpool_socket_sendto(&server, reinterpret_cast<const uint8_t *>("back"), 4, &from), 4);
    common_hal_socketpool_socket_settimeout(&client, 2000);
    EXPECT_EQ(common_hal_socketpool_socket_recvfrom_into(&client, buf, sizeof(buf), &from), 4);
    // The reply's source port must be the one the server bound.
    EXPECT_EQ(from.port, port);
}

TEST_F(Sockets, NameLookUp) {
    uint32_t ip = 0;
    EXPECT_EQ(common_hal_socketpool_resolve_ipv4("", &ip), 0);
    EXPECT_EQ(ip, 0u);
    // The broadcast name resolves to all ones, and both the dotted loopback and localhost resolve
    // to the same network-order address.
    EXPECT_EQ(common_hal_socketpool_resolve_ipv4("<broadcast>", &ip), 0);
    EXPECT_EQ(ip, 0xFFFFFFFFu);
    EXPECT_EQ(common_hal_socketpool_resolve_ipv4("127.0.0.1", &ip), 0);
    EXPECT_EQ(ip, loopback);
    EXPECT_EQ(common_hal_socketpool_resolve_ipv4("localhost", &ip), 0);
    EXPECT_EQ(ip, loopback);
    int answers = 0;
    // The callback runs once per answer with the data pointer handed to getaddrinfo, here a
    // counter, and each answer carries the requested port.
    auto count = [](void *data, const socketpool_addrinfo_t *info) {
        ++*static_cast<int *>(data);
        EXPECT_EQ(info->family, SOCKETPOOL_AF_INET);
        EXPECT_EQ(info->addr.port, 8080);
    };
    EXPECT_EQ(common_hal_socketpool_getaddrinfo("127.0.0.1", 8080, SOCKETPOOL_AF_INET, SOCKETPOOL_SOCK_STREAM, 0, 0,
                                                count, &answers),
              0);
    EXPECT_EQ(answers, 1);
    // A numeric-only look-up of a name fails without asking any server.
    EXPECT_EQ(common_hal_socketpool_getaddrinfo("no-such-host", 80, 0, 0, 0, 4, count, &answers),
              SOCKETPOOL_EAI_NONAME);
}

} // namespace
