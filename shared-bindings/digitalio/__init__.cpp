// The `digitalio` module: DigitalInOut and its three enumerations.
#include "shared-bindings/digitalio/__init__.h"

#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/digitalio/Direction.h"
#include "shared-bindings/digitalio/DriveMode.h"
#include "shared-bindings/digitalio/Pull.h"

namespace {

// Constant module namespace: __name__, the DigitalInOut class and the three enumeration types,
// each entry pointing at an object defined in its own file.
const qk_rom_map_elem_t digitalio_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_digitalio)},
    {QK_ROM_QSTR(QK_QSTR_DigitalInOut), QK_ROM_PTR(&digitalio_digitalinout_type)},
    {QK_ROM_QSTR(QK_QSTR_Direction), QK_ROM_PTR(&digitalio_direction_type)},
    {QK_ROM_QSTR(QK_QSTR_DriveMode), QK_ROM_PTR(&digitalio_drive_mode_type)},
    {QK_ROM_QSTR(QK_QSTR_Pull), QK_ROM_PTR(&digitalio_pull_type)},
};
// Wraps the table as a constant dictionary so lookups on the module need no heap.
QK_DEFINE_CONST_DICT(digitalio_module_globals, digitalio_module_globals_table);

} // namespace

// The module object whose globals are the dictionary above.
QK_DEFINE_CONST_MODULE(digitalio_module, digitalio_module_globals);
