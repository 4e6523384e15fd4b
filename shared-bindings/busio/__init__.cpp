// The `busio` module: serial buses (I2C and UART).
#include "shared-bindings/busio/__init__.h"

#include "py/objmodule.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/UART.h"

namespace {

// Only I2C and UART are exported, each as its type object, so calling busio.I2C(...) runs that
// type's make_new.
const qk_rom_map_elem_t busio_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_busio)},
    {QK_ROM_QSTR(QK_QSTR_I2C), QK_ROM_PTR(&busio_i2c_type)},
    {QK_ROM_QSTR(QK_QSTR_UART), QK_ROM_PTR(&busio_uart_type)},
};
QK_DEFINE_CONST_DICT(busio_module_globals, busio_module_globals_table);

} // namespace

// Wraps the table above as the module object declared in the header.
QK_DEFINE_CONST_MODULE(busio_module, busio_module_globals);
