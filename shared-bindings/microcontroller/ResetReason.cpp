// `microcontroller.ResetReason`: why the board last reset.
#include "shared-bindings/microcontroller/ResetReason.h"

#include "py/map.h"
#include "shared-bindings/util/enum.h"

namespace {

// Printing is left to the shared enum helper with microcontroller as the module prefix; kind is
// ignored.
void reset_reason_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    lk_enum_obj_print_helper(QK_QSTR_microcontroller, print, self_in);
}

// This is declared ahead so the type below can point at the dict, which is defined after the enum
// value objects it lists.
extern const qk_obj_dict_t reset_reason_locals_dict;

} // namespace

// The type is defined before the values because each LK_ENUM_VALUE below names it.
QK_DEFINE_CONST_OBJ_TYPE(mcu_reset_reason_type, QK_QSTR_ResetReason, 0,
    print, reset_reason_print,
    locals_dict, (qk_obj_dict_t *)&reset_reason_locals_dict);

namespace {

// Each line ties a member name to a constant from processor.h. A new reason needs both such a line
// and an entry in the table below.
LK_ENUM_VALUE(mcu_reset_reason_type, POWER_ON, MCU_RESET_REASON_POWER_ON);
LK_ENUM_VALUE(mcu_reset_reason_type, BROWNOUT, MCU_RESET_REASON_BROWNOUT);
LK_ENUM_VALUE(mcu_reset_reason_type, SOFTWARE, MCU_RESET_REASON_SOFTWARE);
LK_ENUM_VALUE(mcu_reset_reason_type, DEEP_SLEEP_ALARM, MCU_RESET_REASON_DEEP_SLEEP_ALARM);
LK_ENUM_VALUE(mcu_reset_reason_type, RESET_PIN, MCU_RESET_REASON_RESET_PIN);
LK_ENUM_VALUE(mcu_reset_reason_type, WATCHDOG, MCU_RESET_REASON_WATCHDOG);
LK_ENUM_VALUE(mcu_reset_reason_type, UNKNOWN, MCU_RESET_REASON_UNKNOWN);
LK_ENUM_VALUE(mcu_reset_reason_type, RESCUE_DEBUG, MCU_RESET_REASON_RESCUE_DEBUG);

// The lookup in mcu_reset_reason_to_obj goes through this table, so a member left out here cannot
// be found from a raw value.
const qk_rom_map_elem_t reset_reason_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_POWER_ON), QK_ROM_PTR(&mcu_reset_reason_type_POWER_ON_obj)},
    {QK_ROM_QSTR(QK_QSTR_BROWNOUT), QK_ROM_PTR(&mcu_reset_reason_type_BROWNOUT_obj)},
    {QK_ROM_QSTR(QK_QSTR_SOFTWARE), QK_ROM_PTR(&mcu_reset_reason_type_SOFTWARE_obj)},
    {QK_ROM_QSTR(QK_QSTR_DEEP_SLEEP_ALARM), QK_ROM_PTR(&mcu_reset_reason_type_DEEP_SLEEP_ALARM_obj)},
    {QK_ROM_QSTR(QK_QSTR_RESET_PIN), QK_ROM_PTR(&mcu_reset_reason_type_RESET_PIN_obj)},
    {QK_ROM_QSTR(QK_QSTR_WATCHDOG), QK_ROM_PTR(&mcu_reset_reason_type_WATCHDOG_obj)},
    {QK_ROM_QSTR(QK_QSTR_UNKNOWN), QK_ROM_PTR(&mcu_reset_reason_type_UNKNOWN_obj)},
    {QK_ROM_QSTR(QK_QSTR_RESCUE_DEBUG), QK_ROM_PTR(&mcu_reset_reason_type_RESCUE_DEBUG_obj)},
};
QK_DEFINE_CONST_DICT(reset_reason_locals_dict, reset_reason_locals_dict_table);

} // namespace

qk_obj_t mcu_reset_reason_to_obj(mcu_reset_reason_t value) {
    // This searches the type's members for the one carrying value and turns a raw reason from the
    // hardware layer into its Python member.
    return lk_enum_find(&mcu_reset_reason_type, value);
}
