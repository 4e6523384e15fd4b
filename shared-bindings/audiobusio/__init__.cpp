// The `audiobusio` module: I2SOut, the output that board.I2SOUT() hands out.
#include "shared-bindings/audiobusio/__init__.h"

namespace {

const qk_rom_map_elem_t audiobusio_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_audiobusio)},
    {QK_ROM_QSTR(QK_QSTR_I2SOut), QK_ROM_PTR(&audiobusio_i2sout_type)},
};
QK_DEFINE_CONST_DICT(audiobusio_module_globals, audiobusio_module_globals_table);

} // namespace

QK_DEFINE_CONST_MODULE(audiobusio_module, audiobusio_module_globals);
