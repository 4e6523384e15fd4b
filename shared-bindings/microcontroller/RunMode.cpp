// microcontroller.RunMode and microcontroller.on_next_reset: how the board starts after its next
// reset (normally, in safe mode, or in the boot loader, which this board does not have).
#include "shared-bindings/microcontroller/RunMode.h"

#include "py/argcheck.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

struct runmode_obj_t {
    qk_obj_base_t base;
    mcu_runmode_t mode;
    qstr name;
};

const runmode_obj_t members[] = {
    {{&mcu_runmode_type}, RUNMODE_UF2, QK_QSTR_UF2},
    {{&mcu_runmode_type}, RUNMODE_NORMAL, QK_QSTR_NORMAL},
    {{&mcu_runmode_type}, RUNMODE_SAFE_MODE, QK_QSTR_SAFE_MODE},
    {{&mcu_runmode_type}, RUNMODE_BOOTLOADER, QK_QSTR_BOOTLOADER},
};

void runmode_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    const auto *self = static_cast<const runmode_obj_t *>(QK_OBJ_TO_PTR(self_in));
    qk_printf(print, "%q.%q.%q", QK_QSTR_microcontroller, QK_QSTR_RunMode, self->name);
}

const qk_rom_map_elem_t runmode_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_UF2), QK_ROM_PTR(&members[RUNMODE_UF2])},
    {QK_ROM_QSTR(QK_QSTR_NORMAL), QK_ROM_PTR(&members[RUNMODE_NORMAL])},
    {QK_ROM_QSTR(QK_QSTR_SAFE_MODE), QK_ROM_PTR(&members[RUNMODE_SAFE_MODE])},
    {QK_ROM_QSTR(QK_QSTR_BOOTLOADER), QK_ROM_PTR(&members[RUNMODE_BOOTLOADER])},
};
QK_DEFINE_CONST_DICT(runmode_locals_dict, runmode_locals_dict_table);

qk_obj_t mcu_on_next_reset(qk_obj_t run_mode) {
    qk_arg_validate_type(run_mode, &mcu_runmode_type, QK_QSTR_run_mode);
    common_hal_mcu_on_next_reset(static_cast<const runmode_obj_t *>(QK_OBJ_TO_PTR(run_mode))->mode);
    return qk_const_none;
}

}  // namespace

QK_DEFINE_CONST_OBJ_TYPE(mcu_runmode_type, QK_QSTR_RunMode, 0,
    print, runmode_print,
    locals_dict, (qk_obj_dict_t *)&runmode_locals_dict);

QK_DEFINE_CONST_FUN_OBJ_1(mcu_on_next_reset_obj, mcu_on_next_reset);
