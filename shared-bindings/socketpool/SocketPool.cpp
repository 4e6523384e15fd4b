// `socketpool.SocketPool`: opens sockets and looks up names on the host network.
#include "shared-bindings/socketpool/SocketPool.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/hostnetwork/HostNetwork.h"
#include "shared-bindings/socketpool/Socket.h"

namespace {

// SocketPool(radio): the radio must be the host network.
qk_obj_t socketpool_socketpool_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    // Exactly one positional argument, and no keywords.
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(1, 1, false));
    // Only a HostNetwork object is accepted; the message lists every name a user might try.
    if (!qk_obj_is_obj(args[0]) || qk_obj_get_type(args[0]) != &hostnetwork_hostnetwork_type) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("SocketPool can only be used with %q.%q, %q.%q, or %q.%q"),
                                 (qstr)QK_QSTR_wifi, (qstr)QK_QSTR_radio, (qstr)QK_QSTR_board, (qstr)QK_QSTR_ETHERNET,
                                 (qstr)QK_QSTR_hostnetwork, (qstr)QK_QSTR_HostNetwork);
    }
    // The pool object has no finaliser; construct sets up its state.
    socketpool_socketpool_obj_t *self = qk_obj_malloc(socketpool_socketpool_obj_t, type);
    common_hal_socketpool_socketpool_construct(self);
    return QK_OBJ_FROM_PTR(self);
}

// socket(family=AF_INET, type=SOCK_STREAM, proto=IPPROTO_IP)
qk_obj_t socketpool_socketpool_socket(size_t n_args, const qk_obj_t *pos_args, qk_map_t *kw_args) {
    enum { ARG_family, ARG_type, ARG_proto };
    static const qk_arg_t allowed_args[] = {
        {QK_QSTR_family, QK_ARG_INT, {.u_int = SOCKETPOOL_AF_INET}},
        {QK_QSTR_type, QK_ARG_INT, {.u_int = SOCKETPOOL_SOCK_STREAM}},
        {QK_QSTR_proto, QK_ARG_INT, {.u_int = SOCKETPOOL_IPPROTO_IP}},
    };
    qk_arg_val_t args[3];
    // The first positional argument is the pool itself, so parsing starts after it.
    qk_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 3, allowed_args, args);
    auto *pool = static_cast<socketpool_socketpool_obj_t *>(QK_OBJ_TO_PTR(pos_args[0]));
    // Only AF_INET is served; AF_INET6 is rejected before anything is allocated.
    if (args[ARG_family].u_int != SOCKETPOOL_AF_INET) {
        qk_raise_NotImplementedError(QK_ERROR_TEXT("Unsupported socket type"));
    }
    // The object comes first, so that a failed allocation cannot strand a descriptor.
    socketpool_socket_obj_t *sock = qk_obj_malloc_with_finaliser(socketpool_socket_obj_t, &socketpool_socket_type);
    // Marked closed first, so if socket creation fails, the finaliser of the discarded object does
    // no harm.
    socketpool_socket_reset(sock);
    int r = common_hal_socketpool_socket(pool, int(args[ARG_family].u_int), int(args[ARG_type].u_int),
                                         int(args[ARG_proto].u_int), sock);
    // The hardware's "family not supported" result is reported the same way as the family check
    // above, as NotImplementedError.
    if (r == -EAFNOSUPPORT) {
        qk_raise_NotImplementedError(QK_ERROR_TEXT("Unsupported socket type"));
    }
    if (r < 0) {
        qk_raise_OSError(-r);
    }
    return QK_OBJ_FROM_PTR(sock);
}
QK_DEFINE_CONST_FUN_OBJ_KW(socketpool_socketpool_socket_obj, 1, socketpool_socketpool_socket);

// Called once per lookup result; data points at the Python list being filled.
void add_addrinfo(void *data, const socketpool_addrinfo_t *info) {
    char ip[16];
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&info->addr.ip);
    size_t ip_len = (size_t)snprintf(ip, sizeof(ip), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    qk_obj_t sockaddr[2] = {qk_obj_new_str(ip, ip_len), QK_OBJ_NEW_SMALL_INT(info->addr.port)};
    // Each entry has the form (family, type, proto, canonname, (ip string, port)).
    qk_obj_t entry[5] = {
        QK_OBJ_NEW_SMALL_INT(info->family), QK_OBJ_NEW_SMALL_INT(info->type),
        QK_OBJ_NEW_SMALL_INT(info->proto),  qk_obj_new_str(info->canonname, strlen(info->canonname)),
        qk_obj_new_tuple(2, sockaddr),
    };
    qk_obj_list_append(*static_cast<qk_obj_t *>(data), qk_obj_new_tuple(5, entry));
}

// getaddrinfo(host, port, family=0, type=0, proto=0, flags=0)
qk_obj_t socketpool_socketpool_getaddrinfo(size_t n_args, const qk_obj_t *pos_args, qk_map_t *kw_args) {
    enum { ARG_host, ARG_port, ARG_family, ARG_type, ARG_proto, ARG_flags };
    static const qk_arg_t allowed_args[] = {
        {QK_QSTR_host, QK_ARG_OBJ | QK_ARG_REQUIRED, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_port, QK_ARG_INT | QK_ARG_REQUIRED, {.u_int = 0}},
        {QK_QSTR_family, QK_ARG_INT, {.u_int = 0}},
        {QK_QSTR_type, QK_ARG_INT, {.u_int = 0}},
        {QK_QSTR_proto, QK_ARG_INT, {.u_int = 0}},
        {QK_QSTR_flags, QK_ARG_INT, {.u_int = 0}},
    };
    qk_arg_val_t args[6];
    // Skips the pool, which is passed as the first positional argument.
    qk_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 6, allowed_args, args);
    // host must be a str; the port is parsed as an int and passed through without a range check
    // here.
    const char *host = qk_obj_str_get_str(qk_arg_validate_type_string(args[ARG_host].u_obj, QK_QSTR_host));
    // The list exists before the lookup so the callback can append to it; on failure it is simply
    // dropped.
    qk_obj_t list = qk_obj_new_list(0, nullptr);
    int r = common_hal_socketpool_getaddrinfo(host, int(args[ARG_port].u_int), int(args[ARG_family].u_int),
                                              int(args[ARG_type].u_int), int(args[ARG_proto].u_int),
                                              int(args[ARG_flags].u_int), add_addrinfo, &list);
    if (r != 0) {
        socketpool_raise_gaierror(r);
    }
    return list;
}
// At least three arguments: the pool, host and port.
QK_DEFINE_CONST_FUN_OBJ_KW(socketpool_socketpool_getaddrinfo_obj, 3, socketpool_socketpool_getaddrinfo);

const qk_rom_map_elem_t socketpool_socketpool_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_socket), QK_ROM_PTR(&socketpool_socketpool_socket_obj)},
    {QK_ROM_QSTR(QK_QSTR_getaddrinfo), QK_ROM_PTR(&socketpool_socketpool_getaddrinfo_obj)},
    {QK_ROM_QSTR(QK_QSTR_gaierror), QK_ROM_PTR(&qk_type_gaierror)},
    {QK_ROM_QSTR(QK_QSTR_AF_INET), QK_ROM_INT(SOCKETPOOL_AF_INET)},
    {QK_ROM_QSTR(QK_QSTR_AF_INET6), QK_ROM_INT(SOCKETPOOL_AF_INET6)},
    {QK_ROM_QSTR(QK_QSTR_SOCK_STREAM), QK_ROM_INT(SOCKETPOOL_SOCK_STREAM)},
    {QK_ROM_QSTR(QK_QSTR_SOCK_DGRAM), QK_ROM_INT(SOCKETPOOL_SOCK_DGRAM)},
    {QK_ROM_QSTR(QK_QSTR_SOCK_RAW), QK_ROM_INT(SOCKETPOOL_SOCK_RAW)},
    {QK_ROM_QSTR(QK_QSTR_SOL_SOCKET), QK_ROM_INT(SOCKETPOOL_SOL_SOCKET)},
    {QK_ROM_QSTR(QK_QSTR_SO_REUSEADDR), QK_ROM_INT(SOCKETPOOL_SO_REUSEADDR)},
    {QK_ROM_QSTR(QK_QSTR_TCP_NODELAY), QK_ROM_INT(SOCKETPOOL_TCP_NODELAY)},
    {QK_ROM_QSTR(QK_QSTR_IPPROTO_IP), QK_ROM_INT(SOCKETPOOL_IPPROTO_IP)},
    {QK_ROM_QSTR(QK_QSTR_IPPROTO_ICMP), QK_ROM_INT(SOCKETPOOL_IPPROTO_ICMP)},
    {QK_ROM_QSTR(QK_QSTR_IPPROTO_TCP), QK_ROM_INT(SOCKETPOOL_IPPROTO_TCP)},
    {QK_ROM_QSTR(QK_QSTR_IPPROTO_UDP), QK_ROM_INT(SOCKETPOOL_IPPROTO_UDP)},
    {QK_ROM_QSTR(QK_QSTR_IPPROTO_IPV6), QK_ROM_INT(SOCKETPOOL_IPPROTO_IPV6)},
    {QK_ROM_QSTR(QK_QSTR_IPPROTO_RAW), QK_ROM_INT(SOCKETPOOL_IPPROTO_RAW)},
    {QK_ROM_QSTR(QK_QSTR_IP_MULTICAST_TTL), QK_ROM_INT(SOCKETPOOL_IP_MULTICAST_TTL)},
    {QK_ROM_QSTR(QK_QSTR_EAI_NONAME), QK_ROM_INT(SOCKETPOOL_EAI_NONAME)},
};
QK_DEFINE_CONST_DICT(socketpool_socketpool_locals_dict, socketpool_socketpool_locals_dict_table);

} // namespace

void socketpool_raise_gaierror(int code) {
    qk_obj_t msg;
    // Only EAI_NONAME gets a message; every other code is raised with an empty string.
    if (code == SOCKETPOOL_EAI_NONAME) {
        qk_rom_error_text_t text = QK_ERROR_TEXT("Name or service not known");
        char buf[32];
        // Error texts are stored compressed, so the text is expanded into buf after checking that
        // its full length fits.
        assert(decompress_length(text) <= sizeof(buf));
        decompress(text, buf);
        msg = qk_obj_new_str(buf, strlen(buf));
    } else {
        msg = QK_OBJ_NEW_QSTR(QK_QSTR_);
    }
    // The exception's args are (code, message), so callers can read the code from args[0].
    qk_obj_t args[2] = {QK_OBJ_NEW_SMALL_INT(code), msg};
    // nlr_raise does not return, so this function never returns to its caller.
    nlr_raise(qk_obj_new_exception_args(&qk_type_gaierror, 2, args));
}

QK_DEFINE_CONST_OBJ_TYPE(socketpool_socketpool_type, QK_QSTR_SocketPool, 0,
    make_new, socketpool_socketpool_make_new,
    locals_dict, (qk_obj_dict_t *)&socketpool_socketpool_locals_dict);
