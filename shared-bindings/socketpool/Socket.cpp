// `socketpool.Socket`: the Python face of one socket. Result codes of the hardware layer become
// exceptions here; a wait ended by Ctrl-C or a reload raises that pending exception itself.
#include "shared-bindings/socketpool/Socket.h"

#include <cerrno>
#include <cstdio>

#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

namespace {

// Every method reaches the socket record through this cast of its first argument.
socketpool_socket_obj_t *get_socket(qk_obj_t self_in) {
    return static_cast<socketpool_socket_obj_t *>(QK_OBJ_TO_PTR(self_in));
}

// Raises for a failed call (err is the positive errno): a pending exception takes precedence,
// since it is why a wait ended early.
[[noreturn]] void raise_errno(int err) {
    // If a Ctrl-C or reload is pending this raises it, so such an interrupted wait surfaces as
    // that exception rather than OSError(11).
    qk_handle_pending(QK_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    qk_raise_OSError(err);
}

// An (address, port) tuple as an IPv4 address and a port; the host is looked up when it is a name.
socketpool_addr_t parse_address(qk_obj_t addr_in) {
    size_t n;
    qk_obj_t *items;
    // Only a real tuple is accepted; a list such as ["host", 80] raises TypeError naming its type.
    if (!qk_obj_is_obj(addr_in) || qk_obj_get_type(addr_in) != &qk_type_tuple) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("%q must be of type %q, not %q"), (qstr)QK_QSTR_address,
                                (qstr)QK_QSTR_tuple, (qstr)qk_obj_get_type(addr_in)->name);
    }
    qk_obj_tuple_get(addr_in, &n, &items);
    qk_arg_validate_length(n, 2, QK_QSTR_address);
    const char *host = qk_obj_str_get_str(qk_arg_validate_type_string(items[0], QK_QSTR_host));
    // The port is range-checked before the uint16_t cast below, so no value is silently truncated;
    // 70000 raises ValueError.
    qk_int_t port = qk_arg_validate_int_range(qk_arg_validate_type_int(items[1], QK_QSTR_port), 0, 65535, QK_QSTR_port);
    socketpool_addr_t addr = {0, uint16_t(port)};
    // Resolution fills addr.ip, and a nonzero result becomes a gaierror carrying that code.
    int r = common_hal_socketpool_resolve_ipv4(host, &addr.ip);
    if (r != 0) {
        socketpool_raise_gaierror(r);
    }
    return addr;
}

qk_obj_t address_tuple(const socketpool_addr_t &addr) {
    char ip[16];
    // The octets are printed in memory order, so the lowest-addressed byte of ip becomes the first
    // number.
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&addr.ip);
    size_t len = (size_t)snprintf(ip, sizeof(ip), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    qk_obj_t items[2] = {qk_obj_new_str(ip, len), QK_OBJ_NEW_SMALL_INT(addr.port)};
    return qk_obj_new_tuple(2, items);
}

// The with-statement gets the socket itself.
QK_DEFINE_CONST_FUN_OBJ_1(socketpool_socket___enter___obj, qk_identity);

// Closes whatever exception is passing, and returns None so that exception still propagates.
qk_obj_t socketpool_socket___exit__(size_t n_args, const qk_obj_t *args) {
    (void)n_args;
    common_hal_socketpool_socket_close(get_socket(args[0]));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(socketpool_socket___exit___obj, 4, 4, socketpool_socket___exit__);

// accept() -> (socket, (address, port))
qk_obj_t socketpool_socket_accept_(qk_obj_t self_in) {
    socketpool_socket_obj_t *self = get_socket(self_in);
    // The Python object is allocated before the accept, so a failed allocation cannot leave an
    // accepted descriptor with no owner.
    socketpool_socket_obj_t *sock = qk_obj_malloc_with_finaliser(socketpool_socket_obj_t, &socketpool_socket_type);
    // A reset record is marked closed, so if the accept fails and the object is collected, its
    // __del__ close does nothing harmful.
    socketpool_socket_reset(sock);
    socketpool_addr_t peer = {};
    // The hardware returns the new descriptor (> 0) or a negative errno; only negative values are
    // errors.
    int r = common_hal_socketpool_socket_accept(self, &peer, sock);
    if (r < 0) {
        raise_errno(-r);
    }
    qk_obj_t items[2] = {QK_OBJ_FROM_PTR(sock), address_tuple(peer)};
    return qk_obj_new_tuple(2, items);
}
QK_DEFINE_CONST_FUN_OBJ_1(socketpool_socket_accept_obj, socketpool_socket_accept_);

qk_obj_t socketpool_socket_bind(qk_obj_t self_in, qk_obj_t addr_in) {
    socketpool_addr_t addr = parse_address(addr_in);
    int r = common_hal_socketpool_socket_bind(get_socket(self_in), addr.ip, addr.port);
    // bind returns a positive errno, and because it does not wait, it raises OSError directly
    // without checking pending exceptions.
    if (r != 0) {
        qk_raise_OSError(r);
    }
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(socketpool_socket_bind_obj, socketpool_socket_bind);

qk_obj_t socketpool_socket_close(qk_obj_t self_in) {
    common_hal_socketpool_socket_close(get_socket(self_in));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(socketpool_socket_close_obj, socketpool_socket_close);

qk_obj_t socketpool_socket_connect(qk_obj_t self_in, qk_obj_t addr_in) {
    socketpool_addr_t addr = parse_address(addr_in);
    int r = common_hal_socketpool_socket_connect(get_socket(self_in), addr.ip, addr.port);
    // connect can wait and can be interrupted (errno 11), so it goes through raise_errno to let a
    // pending Ctrl-C win.
    if (r != 0) {
        raise_errno(r);
    }
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(socketpool_socket_connect_obj, socketpool_socket_connect);

qk_obj_t socketpool_socket_listen(qk_obj_t self_in, qk_obj_t backlog_in) {
    int r = common_hal_socketpool_socket_listen(get_socket(self_in), int(qk_obj_get_int(backlog_in)));
    if (r != 0) {
        qk_raise_OSError(r);
    }
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(socketpool_socket_listen_obj, socketpool_socket_listen);

// recvfrom_into(buffer) -> (count, (address, port))
qk_obj_t socketpool_socket_recvfrom_into(qk_obj_t self_in, qk_obj_t buf_in) {
    qk_buffer_info_t info;
    // The buffer must be writable; a bytes object raises here before any receive.
    qk_get_buffer_raise(buf_in, &info, QK_BUFFER_WRITE);
    socketpool_addr_t source = {};
    ptrdiff_t n = common_hal_socketpool_socket_recvfrom_into(get_socket(self_in), static_cast<uint8_t *>(info.buf),
                                                             info.len, &source);
    if (n < 0) {
        raise_errno(int(-n));
    }
    // Returns the byte count together with the sender as an (ip string, port) tuple.
    qk_obj_t items[2] = {QK_OBJ_NEW_SMALL_INT(n), address_tuple(source)};
    return qk_obj_new_tuple(2, items);
}
QK_DEFINE_CONST_FUN_OBJ_2(socketpool_socket_recvfrom_into_obj, socketpool_socket_recvfrom_into);

// recv_into(buffer, nbytes=0): reads at most nbytes, or the whole buffer when 0.
qk_obj_t socketpool_socket_recv_into(size_t n_args, const qk_obj_t *args) {
    qk_buffer_info_t info;
    qk_get_buffer_raise(args[1], &info, QK_BUFFER_WRITE);
    size_t len = info.len;
    if (n_args > 2) {
        qk_int_t nbytes = qk_obj_get_int(args[2]);
        if (nbytes < 0) {
            qk_raise_ValueError_varg(QK_ERROR_TEXT("%q must be >= %d"), (qstr)QK_QSTR_nbytes, 0);
        }
        // For example, with a 10-byte buffer, nbytes 4 reads up to 4 bytes, nbytes 0 reads up to
        // 10, and nbytes 11 raises.
        if (size_t(nbytes) > info.len) {
            qk_raise_ValueError(QK_ERROR_TEXT("buffer too small for requested bytes"));
        }
        if (nbytes > 0) {
            len = size_t(nbytes);
        }
    }
    // Reached only for an empty buffer; returns 0 without calling the hardware, which would be
    // ambiguous for a zero-length read.
    if (len == 0) {
        return QK_OBJ_NEW_SMALL_INT(0);
    }
    ptrdiff_t n = common_hal_socketpool_socket_recv_into(get_socket(args[0]), static_cast<uint8_t *>(info.buf), len);
    if (n < 0) {
        raise_errno(int(-n));
    }
    return QK_OBJ_NEW_SMALL_INT(n);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(socketpool_socket_recv_into_obj, 2, 3, socketpool_socket_recv_into);

[[noreturn]] void raise_send_error(int err) {
    qk_handle_pending(QK_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    // These errno values all mean the connection is gone or the socket is closed, so they are
    // reported as BrokenPipeError; other values stay OSError.
    if (err == EPIPE || err == ECONNRESET || err == ENOTCONN || err == EBADF) {
        qk_raise_BrokenPipeError();
    }
    qk_raise_OSError(err);
}

qk_obj_t socketpool_socket_send(qk_obj_t self_in, qk_obj_t buf_in) {
    socketpool_socket_obj_t *self = get_socket(self_in);
    // An unconnected socket raises before the buffer is even examined.
    if (!common_hal_socketpool_socket_get_connected(self)) {
        qk_raise_BrokenPipeError();
    }
    qk_buffer_info_t info;
    qk_get_buffer_raise(buf_in, &info, QK_BUFFER_READ);
    // May send fewer bytes than given; the caller gets the count actually sent.
    ptrdiff_t n = common_hal_socketpool_socket_send(self, static_cast<const uint8_t *>(info.buf), info.len);
    if (n < 0) {
        raise_send_error(int(-n));
    }
    return QK_OBJ_NEW_SMALL_INT(n);
}
QK_DEFINE_CONST_FUN_OBJ_2(socketpool_socket_send_obj, socketpool_socket_send);

// sendall(bytes): sends everything, running background work between partial sends.
qk_obj_t socketpool_socket_sendall(qk_obj_t self_in, qk_obj_t buf_in) {
    socketpool_socket_obj_t *self = get_socket(self_in);
    if (!common_hal_socketpool_socket_get_connected(self)) {
        qk_raise_BrokenPipeError();
    }
    qk_buffer_info_t info;
    qk_get_buffer_raise(buf_in, &info, QK_BUFFER_READ);
    const uint8_t *p = static_cast<const uint8_t *>(info.buf);
    size_t left = info.len;
    while (left > 0) {
        ptrdiff_t n = common_hal_socketpool_socket_send(self, p, left);
        if (n < 0) {
            raise_send_error(int(-n));
        }
        // For example, sending 1000 bytes where the first send takes 600 leaves p advanced by 600
        // and 400 bytes still to go.
        p += n;
        left -= size_t(n);
        if (left > 0) {
            // Between partial sends, callbacks run and any pending exception is raised, so a long
            // sendall can be stopped with Ctrl-C.
            qk_handle_pending(QK_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        }
    }
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(socketpool_socket_sendall_obj, socketpool_socket_sendall);

qk_obj_t socketpool_socket_sendto(qk_obj_t self_in, qk_obj_t buf_in, qk_obj_t addr_in) {
    qk_buffer_info_t info;
    // The buffer is checked before the address is parsed, so a bad buffer raises before any name
    // lookup.
    qk_get_buffer_raise(buf_in, &info, QK_BUFFER_READ);
    socketpool_addr_t addr = parse_address(addr_in);
    ptrdiff_t n = common_hal_socketpool_socket_sendto(get_socket(self_in), static_cast<const uint8_t *>(info.buf),
                                                      info.len, &addr);
    if (n < 0) {
        raise_errno(int(-n));
    }
    return QK_OBJ_NEW_SMALL_INT(n);
}
QK_DEFINE_CONST_FUN_OBJ_3(socketpool_socket_sendto_obj, socketpool_socket_sendto);

qk_obj_t socketpool_socket_setblocking(qk_obj_t self_in, qk_obj_t blocking) {
    // True means no time-out (-1, waits for ever); False means 0, where calls that would wait
    // return would-block instead.
    common_hal_socketpool_socket_settimeout(get_socket(self_in), qk_obj_is_true(blocking) ? -1 : 0);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(socketpool_socket_setblocking_obj, socketpool_socket_setblocking);

// setsockopt(level, optname, value): an integer value is passed as 4 bytes, else the buffer.
qk_obj_t socketpool_socket_setsockopt(size_t n_args, const qk_obj_t *args) {
    (void)n_args;
    int level = int(qk_obj_get_int(args[1]));
    int optname = int(qk_obj_get_int(args[2]));
    int r;
    // Integers and bools go to the hardware as a native-order int32_t; for example, True becomes 1
    // in 4 bytes. Any other object must supply a readable buffer.
    if (qk_obj_is_int(args[3]) || args[3] == qk_const_true || args[3] == qk_const_false) {
        int32_t value = int32_t(qk_obj_get_int(args[3]));
        r = common_hal_socketpool_socket_setsockopt(get_socket(args[0]), level, optname, &value, sizeof(value));
    } else {
        qk_buffer_info_t info;
        qk_get_buffer_raise(args[3], &info, QK_BUFFER_READ);
        r = common_hal_socketpool_socket_setsockopt(get_socket(args[0]), level, optname, info.buf, info.len);
    }
    if (r < 0) {
        qk_raise_OSError(-r);
    }
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(socketpool_socket_setsockopt_obj, 4, 4, socketpool_socket_setsockopt);

// settimeout(None) blocks for ever; settimeout(seconds) counts whole milliseconds.
qk_obj_t socketpool_socket_settimeout(qk_obj_t self_in, qk_obj_t timeout_in) {
    int32_t timeout_ms = -1;
    if (timeout_in != qk_const_none) {
        qk_float_t seconds = qk_obj_get_float(timeout_in);
        // Written as !(x >= 0) so that NaN is rejected along with negative values.
        if (!(seconds >= 0)) {
            qk_raise_ValueError_varg(QK_ERROR_TEXT("%q must be >= %d"), (qstr)QK_QSTR_timeout, 0);
        }
        qk_float_t ms = seconds * 1000;
        // Fractions of a millisecond are truncated and large values clamp to INT32_MAX. For
        // example, 2.5 s gives 2500, 0.0004 s gives 0 (non-blocking), and 3e6 s gives 2147483647.
        timeout_ms = ms >= 2147483647.0f ? 2147483647 : int32_t(ms);
    }
    common_hal_socketpool_socket_settimeout(get_socket(self_in), timeout_ms);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(socketpool_socket_settimeout_obj, socketpool_socket_settimeout);

// The property `type`; everything else is in the method table.
void socketpool_socket_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    // type is read-only: only a load is answered here.
    if (dest[0] == QK_OBJ_NULL && attr == QK_QSTR_type) {
        dest[0] = QK_OBJ_NEW_SMALL_INT(common_hal_socketpool_socket_get_type(get_socket(self_in)));
        return;
    }
    if (dest[0] == QK_OBJ_NULL) {
        // Other loads continue into the locals dict below; stores and deletes leave dest
        // unchanged.
        dest[1] = QK_OBJ_SENTINEL;
    }
}

// __del__ is close, so the finaliser of a collected socket closes its descriptor; close being
// harmless twice makes an explicit close followed by collection fine.
const qk_rom_map_elem_t socketpool_socket_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR___enter__), QK_ROM_PTR(&socketpool_socket___enter___obj)},
    {QK_ROM_QSTR(QK_QSTR___exit__), QK_ROM_PTR(&socketpool_socket___exit___obj)},
    {QK_ROM_QSTR(QK_QSTR___del__), QK_ROM_PTR(&socketpool_socket_close_obj)},
    {QK_ROM_QSTR(QK_QSTR_accept), QK_ROM_PTR(&socketpool_socket_accept_obj)},
    {QK_ROM_QSTR(QK_QSTR_bind), QK_ROM_PTR(&socketpool_socket_bind_obj)},
    {QK_ROM_QSTR(QK_QSTR_close), QK_ROM_PTR(&socketpool_socket_close_obj)},
    {QK_ROM_QSTR(QK_QSTR_connect), QK_ROM_PTR(&socketpool_socket_connect_obj)},
    {QK_ROM_QSTR(QK_QSTR_listen), QK_ROM_PTR(&socketpool_socket_listen_obj)},
    {QK_ROM_QSTR(QK_QSTR_recvfrom_into), QK_ROM_PTR(&socketpool_socket_recvfrom_into_obj)},
    {QK_ROM_QSTR(QK_QSTR_recv_into), QK_ROM_PTR(&socketpool_socket_recv_into_obj)},
    {QK_ROM_QSTR(QK_QSTR_sendall), QK_ROM_PTR(&socketpool_socket_sendall_obj)},
    {QK_ROM_QSTR(QK_QSTR_send), QK_ROM_PTR(&socketpool_socket_send_obj)},
    {QK_ROM_QSTR(QK_QSTR_sendto), QK_ROM_PTR(&socketpool_socket_sendto_obj)},
    {QK_ROM_QSTR(QK_QSTR_setblocking), QK_ROM_PTR(&socketpool_socket_setblocking_obj)},
    {QK_ROM_QSTR(QK_QSTR_setsockopt), QK_ROM_PTR(&socketpool_socket_setsockopt_obj)},
    {QK_ROM_QSTR(QK_QSTR_settimeout), QK_ROM_PTR(&socketpool_socket_settimeout_obj)},
};
QK_DEFINE_CONST_DICT(socketpool_socket_locals_dict, socketpool_socket_locals_dict_table);

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(socketpool_socket_type, QK_QSTR_Socket, 0,
    attr, socketpool_socket_attr,
    locals_dict, (qk_obj_dict_t *)&socketpool_socket_locals_dict);
