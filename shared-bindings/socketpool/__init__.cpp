// The `socketpool` module: BSD-style sockets on a network, through a pool made over its radio.
#include "shared-bindings/socketpool/__init__.h"

#include "py/runtime.h"
#include "shared-bindings/socketpool/Socket.h"
#include "shared-bindings/socketpool/SocketPool.h"

namespace {

const qk_rom_map_elem_t socketpool_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_socketpool)},
    {QK_ROM_QSTR(QK_QSTR_SocketPool), QK_ROM_PTR(&socketpool_socketpool_type)},
    {QK_ROM_QSTR(QK_QSTR_Socket), QK_ROM_PTR(&socketpool_socket_type)},
};
QK_DEFINE_CONST_DICT(socketpool_module_globals, socketpool_module_globals_table);

} // namespace

QK_DEFINE_CONST_MODULE(socketpool_module, socketpool_module_globals);
