// The `nvm` module: the type of microcontroller.nvm.
#include "shared-bindings/nvm/__init__.h"

#include "py/objmodule.h"
#include "shared-bindings/nvm/ByteArray.h"

namespace {

// The module exposes only the type; the instance users reach is microcontroller.nvm.
const qk_rom_map_elem_t nvm_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_nvm)},
    {QK_ROM_QSTR(QK_QSTR_ByteArray), QK_ROM_PTR(&nvm_bytearray_type)},
};
QK_DEFINE_CONST_DICT(nvm_module_globals, nvm_module_globals_table);

} // namespace

QK_DEFINE_CONST_MODULE(nvm_module, nvm_module_globals);
