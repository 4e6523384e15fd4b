// The `microcontroller` module: so far the board's reset and the run mode after it; pins,
// the processor and the rest of the module join this table.
#include "shared-bindings/microcontroller/__init__.h"

#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/RunMode.h"

namespace {

qk_obj_t mcu_reset(void) {
    common_hal_mcu_reset();
}
QK_DEFINE_CONST_FUN_OBJ_0(mcu_reset_obj, mcu_reset);

const qk_rom_map_elem_t mcu_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_microcontroller)},
    {QK_ROM_QSTR(QK_QSTR_on_next_reset), QK_ROM_PTR(&mcu_on_next_reset_obj)},
    {QK_ROM_QSTR(QK_QSTR_reset), QK_ROM_PTR(&mcu_reset_obj)},
    {QK_ROM_QSTR(QK_QSTR_RunMode), QK_ROM_PTR(&mcu_runmode_type)},
};
QK_DEFINE_CONST_DICT(mcu_module_globals, mcu_module_globals_table);

}  // namespace

QK_DEFINE_CONST_MODULE(microcontroller_module, mcu_module_globals);
