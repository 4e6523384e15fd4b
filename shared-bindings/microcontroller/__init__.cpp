// The `microcontroller` module: the processor, its pins, interrupts, delays and resets.
#include "shared-bindings/microcontroller/__init__.h"

#include "common-hal/nvm/ByteArray.h"
#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/cpu.h"
#include "shared-bindings/microcontroller/ResetReason.h"
#include "shared-bindings/microcontroller/RunMode.h"
#include "shared-bindings/microcontroller/microcontroller.h"
#include "shared-bindings/util/enum.h"

namespace {

// delay_us(delay): busy-waits, without running background work.
qk_obj_t mcu_delay_us(qk_obj_t delay_obj) {
    // Negative delays raise here, so the uint32_t cast only ever sees values of 0 or more.
    qk_int_t delay = qk_arg_validate_int_min(qk_obj_get_int(delay_obj), 0, QK_QSTR_delay);
    // The delay busy-waits with no background work, so a long delay stalls everything else on the
    // board.
    common_hal_mcu_delay_us((uint32_t)delay);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(mcu_delay_us_obj, mcu_delay_us);

qk_obj_t mcu_disable_interrupts(void) {
    // Per the hardware layer these calls nest: each disable needs a matching enable, and an enable
    // with no matching disable resets into safe mode.
    common_hal_mcu_disable_interrupts();
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_0(mcu_disable_interrupts_obj, mcu_disable_interrupts);

qk_obj_t mcu_enable_interrupts(void) {
    common_hal_mcu_enable_interrupts();
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_0(mcu_enable_interrupts_obj, mcu_enable_interrupts);

// on_next_reset(run_mode): a RunMode member.
qk_obj_t mcu_on_next_reset(qk_obj_t run_mode) {
    // lk_enum_value rejects anything that is not a RunMode member, naming run_mode in the error,
    // and returns the member's number for the cast.
    common_hal_mcu_on_next_reset((mcu_runmode_t)lk_enum_value(&mcu_runmode_type, run_mode, QK_QSTR_run_mode));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(mcu_on_next_reset_obj, mcu_on_next_reset);

qk_obj_t mcu_reset(void) {
    // The hardware layer's reset is declared noreturn: it flushes the drive and reboots, so
    // control never comes back here.
    common_hal_mcu_reset();
}
QK_DEFINE_CONST_FUN_OBJ_0(mcu_reset_obj, mcu_reset);

// cpu is the single Processor instance, nvm is an object supplied by the hardware layer, and pin
// is a separate module holding the chip's pins.
const qk_rom_map_elem_t microcontroller_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_microcontroller)},
    {QK_ROM_QSTR(QK_QSTR_cpu), QK_ROM_PTR(&mcu_cpu_obj)},
    {QK_ROM_QSTR(QK_QSTR_delay_us), QK_ROM_PTR(&mcu_delay_us_obj)},
    {QK_ROM_QSTR(QK_QSTR_disable_interrupts), QK_ROM_PTR(&mcu_disable_interrupts_obj)},
    {QK_ROM_QSTR(QK_QSTR_enable_interrupts), QK_ROM_PTR(&mcu_enable_interrupts_obj)},
    {QK_ROM_QSTR(QK_QSTR_nvm), QK_ROM_PTR(&common_hal_mcu_nvm_obj)},
    {QK_ROM_QSTR(QK_QSTR_on_next_reset), QK_ROM_PTR(&mcu_on_next_reset_obj)},
    {QK_ROM_QSTR(QK_QSTR_reset), QK_ROM_PTR(&mcu_reset_obj)},
    {QK_ROM_QSTR(QK_QSTR_Pin), QK_ROM_PTR(&mcu_pin_type)},
    {QK_ROM_QSTR(QK_QSTR_pin), QK_ROM_PTR(&mcu_pin_module)},
    {QK_ROM_QSTR(QK_QSTR_Processor), QK_ROM_PTR(&mcu_processor_type)},
    {QK_ROM_QSTR(QK_QSTR_ResetReason), QK_ROM_PTR(&mcu_reset_reason_type)},
    {QK_ROM_QSTR(QK_QSTR_RunMode), QK_ROM_PTR(&mcu_runmode_type)},
};
QK_DEFINE_CONST_DICT(microcontroller_module_globals, microcontroller_module_globals_table);

} // namespace

QK_DEFINE_CONST_MODULE(microcontroller_module, microcontroller_module_globals);
