// `microcontroller.RunMode`: the run modes for on_next_reset.
#include "shared-bindings/microcontroller/RunMode.h"

#include "py/map.h"
#include "shared-bindings/util/enum.h"

namespace {

void runmode_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    // This uses the same enum helper and microcontroller prefix as ResetReason.
    lk_enum_obj_print_helper(QK_QSTR_microcontroller, print, self_in);
}

// This is declared ahead so the type definition can refer to the dict built after the values.
extern const qk_obj_dict_t runmode_locals_dict;

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(mcu_runmode_type, QK_QSTR_RunMode, 0,
    print, runmode_print,
    locals_dict, (qk_obj_dict_t *)&runmode_locals_dict);

namespace {

// Each member wraps a constant from microcontroller.h and also needs an entry in the table below.
LK_ENUM_VALUE(mcu_runmode_type, UF2, RUNMODE_UF2);
LK_ENUM_VALUE(mcu_runmode_type, NORMAL, RUNMODE_NORMAL);
LK_ENUM_VALUE(mcu_runmode_type, SAFE_MODE, RUNMODE_SAFE_MODE);
LK_ENUM_VALUE(mcu_runmode_type, BOOTLOADER, RUNMODE_BOOTLOADER);

const qk_rom_map_elem_t runmode_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_UF2), QK_ROM_PTR(&mcu_runmode_type_UF2_obj)},
    {QK_ROM_QSTR(QK_QSTR_NORMAL), QK_ROM_PTR(&mcu_runmode_type_NORMAL_obj)},
    {QK_ROM_QSTR(QK_QSTR_SAFE_MODE), QK_ROM_PTR(&mcu_runmode_type_SAFE_MODE_obj)},
    {QK_ROM_QSTR(QK_QSTR_BOOTLOADER), QK_ROM_PTR(&mcu_runmode_type_BOOTLOADER_obj)},
};
QK_DEFINE_CONST_DICT(runmode_locals_dict, runmode_locals_dict_table);

} // namespace

qk_obj_t mcu_runmode_to_obj(mcu_runmode_t value) {
    // This finds the member carrying value among the members listed in the type's table.
    return lk_enum_find(&mcu_runmode_type, value);
}
