// `microcontroller.Processor` and its one instance, `microcontroller.cpu`.
#include "shared-bindings/microcontroller/cpu.h"

#include "py/objfun.h"
#include "py/objarray.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/ResetReason.h"
#include "shared-bindings/microcontroller/processor.h"
#include "shared-bindings/util/property.h"

namespace {

// self is ignored: each getter reads the hardware layer directly, since cpu is the only instance.
qk_obj_t processor_get_frequency(qk_obj_t self) {
    (void)self;
    return qk_obj_new_int_from_uint(common_hal_mcu_processor_get_frequency());
}
QK_DEFINE_CONST_FUN_OBJ_1(processor_get_frequency_obj, processor_get_frequency);
// This wraps the getter as a read-only property; the other four getters below follow the same
// pattern.
LK_PROPERTY_GETTER(processor_frequency_obj, processor_get_frequency_obj);

qk_obj_t processor_get_temperature(qk_obj_t self) {
    (void)self;
    // The hardware layer's float is returned as given, with no conversion here.
    return qk_obj_new_float(common_hal_mcu_processor_get_temperature());
}
QK_DEFINE_CONST_FUN_OBJ_1(processor_get_temperature_obj, processor_get_temperature);
LK_PROPERTY_GETTER(processor_temperature_obj, processor_get_temperature_obj);

qk_obj_t processor_get_voltage(qk_obj_t self) {
    (void)self;
    return qk_obj_new_float(common_hal_mcu_processor_get_voltage());
}
QK_DEFINE_CONST_FUN_OBJ_1(processor_get_voltage_obj, processor_get_voltage);
LK_PROPERTY_GETTER(processor_voltage_obj, processor_get_voltage_obj);

qk_obj_t processor_get_uid(qk_obj_t self) {
    (void)self;
    // The buffer has the fixed length from processor.h. Every read builds a new bytearray of the
    // whole buffer, so changing the returned object does not change the id.
    uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(raw_id);
    return qk_obj_new_bytearray(sizeof(raw_id), raw_id);
}
QK_DEFINE_CONST_FUN_OBJ_1(processor_get_uid_obj, processor_get_uid);
LK_PROPERTY_GETTER(processor_uid_obj, processor_get_uid_obj);

qk_obj_t processor_get_reset_reason(qk_obj_t self) {
    (void)self;
    // The raw reason is turned into a ResetReason member through that type's table.
    return mcu_reset_reason_to_obj(common_hal_mcu_processor_get_reset_reason());
}
QK_DEFINE_CONST_FUN_OBJ_1(processor_get_reset_reason_obj, processor_get_reset_reason);
LK_PROPERTY_GETTER(processor_reset_reason_obj, processor_get_reset_reason_obj);

const qk_rom_map_elem_t processor_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_frequency), QK_ROM_PTR(&processor_frequency_obj)},
    {QK_ROM_QSTR(QK_QSTR_temperature), QK_ROM_PTR(&processor_temperature_obj)},
    {QK_ROM_QSTR(QK_QSTR_voltage), QK_ROM_PTR(&processor_voltage_obj)},
    {QK_ROM_QSTR(QK_QSTR_uid), QK_ROM_PTR(&processor_uid_obj)},
    {QK_ROM_QSTR(QK_QSTR_reset_reason), QK_ROM_PTR(&processor_reset_reason_obj)},
};
QK_DEFINE_CONST_DICT(processor_locals_dict, processor_locals_dict_table);

} // namespace

// No make_new slot is given, so mcu_cpu_obj below is the only Processor object.
QK_DEFINE_CONST_OBJ_TYPE(mcu_processor_type, QK_QSTR_Processor, TYPE_FLAG_SPECIAL_ACCESSORS,
    locals_dict, (qk_obj_dict_t *)&processor_locals_dict);

// This is a static object whose base points at the type; microcontroller exposes it as cpu.
const qk_obj_base_t mcu_cpu_obj = {&mcu_processor_type};
