// supervisor.runtime: the board's run-time state as properties of one object.
#include "shared-bindings/supervisor/Runtime.h"

#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/supervisor/RunReason.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_leds.h"

namespace {

// Reads as False on this board, whatever the host link is doing.
qk_obj_t runtime_get_usb_connected(qk_obj_t self) {
    (void)self;
    return qk_const_false;
}
QK_DEFINE_CONST_FUN_OBJ_1(runtime_get_usb_connected_obj, runtime_get_usb_connected);

qk_obj_t runtime_get_serial_connected(qk_obj_t self) {
    (void)self;
    return qk_obj_new_bool(serial_connected());
}
QK_DEFINE_CONST_FUN_OBJ_1(runtime_get_serial_connected_obj, runtime_get_serial_connected);

qk_obj_t runtime_get_serial_bytes_available(qk_obj_t self) {
    (void)self;
    // Built with the unsigned constructor, so a count beyond the small-int range becomes a big int
    // instead of wrapping.
    return qk_obj_new_int_from_uint(serial_bytes_available());
}
QK_DEFINE_CONST_FUN_OBJ_1(runtime_get_serial_bytes_available_obj, runtime_get_serial_bytes_available);

qk_obj_t runtime_get_run_reason(qk_obj_t self) {
    (void)self;
    // The supervisor's stored reason is turned into the matching RunReason member, with STARTUP
    // standing in for an unknown value.
    return supervisor_run_reason_to_obj(supervisor_get_run_reason());
}
QK_DEFINE_CONST_FUN_OBJ_1(runtime_get_run_reason_obj, runtime_get_run_reason);

qk_obj_t runtime_get_safe_mode_reason(qk_obj_t self) {
    (void)self;
    // Reading this property raises NotImplementedError.
    qk_raise_NotImplementedError(nullptr);
}
QK_DEFINE_CONST_FUN_OBJ_1(runtime_get_safe_mode_reason_obj, runtime_get_safe_mode_reason);

qk_obj_t runtime_get_autoreload(qk_obj_t self) {
    (void)self;
    return qk_obj_new_bool(autoreload_is_enabled());
}
QK_DEFINE_CONST_FUN_OBJ_1(runtime_get_autoreload_obj, runtime_get_autoreload);

qk_obj_t runtime_set_autoreload(qk_obj_t self, qk_obj_t value) {
    (void)self;
    // Any truthy value enables auto-reload and any falsy one disables it.
    if (qk_obj_is_true(value)) {
        autoreload_enable();
    } else {
        autoreload_disable();
    }
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(runtime_set_autoreload_obj, runtime_set_autoreload);

qk_obj_t runtime_get_ble_workflow(qk_obj_t self) {
    (void)self;
    // Reads as False; writing through the setter below raises NotImplementedError.
    return qk_const_false;
}
QK_DEFINE_CONST_FUN_OBJ_1(runtime_get_ble_workflow_obj, runtime_get_ble_workflow);

qk_obj_t runtime_set_ble_workflow(qk_obj_t self, qk_obj_t value) {
    (void)self;
    (void)value;
    qk_raise_NotImplementedError(nullptr);
}
QK_DEFINE_CONST_FUN_OBJ_2(runtime_set_ble_workflow_obj, runtime_set_ble_workflow);

qk_obj_t runtime_get_rgb_status_brightness(qk_obj_t self) {
    (void)self;
    return QK_OBJ_NEW_SMALL_INT(get_status_brightness());
}
QK_DEFINE_CONST_FUN_OBJ_1(runtime_get_rgb_status_brightness_obj, runtime_get_rgb_status_brightness);

qk_obj_t runtime_set_rgb_status_brightness(qk_obj_t self, qk_obj_t value) {
    (void)self;
    // Values outside 0..255 are rejected before the cast, so the uint8_t conversion never
    // truncates; 300, for example, is refused instead of being stored as 44.
    qk_int_t brightness = qk_arg_validate_int_range(qk_obj_get_int(value), 0, 255, QK_QSTR_brightness);
    set_status_brightness(uint8_t(brightness));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(runtime_set_rgb_status_brightness_obj, runtime_set_rgb_status_brightness);

// The display stack is not on this board yet: there is no primary display to show or replace.
qk_obj_t runtime_get_display(qk_obj_t self) {
    (void)self;
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(runtime_get_display_obj, runtime_get_display);

qk_obj_t runtime_set_display(qk_obj_t self, qk_obj_t value) {
    (void)self;
    (void)value;
    // Any assignment to runtime.display raises NotImplementedError.
    qk_raise_NotImplementedError(nullptr);
}
QK_DEFINE_CONST_FUN_OBJ_2(runtime_set_display_obj, runtime_set_display);

qk_obj_t runtime_get_audio(qk_obj_t self) {
    (void)self;
    // Reads as None; its property below has no setter, so assignment is refused.
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(runtime_get_audio_obj, runtime_get_audio);

// Builds a static property from the getter function object, the setter (qk_const_none makes it
// read-only) and no deleter.
#define RUNTIME_PROPERTY(name, getter, setter) \
    const qk_obj_property_t name = {{&qk_type_property}, {QK_OBJ_FROM_PTR((void *)&getter), setter, qk_const_none}}

// Each entry wraps its getter; only autoreload, ble_workflow, rgb_status_brightness and display
// are given setters.
RUNTIME_PROPERTY(runtime_usb_connected_obj, runtime_get_usb_connected_obj, qk_const_none);
RUNTIME_PROPERTY(runtime_serial_connected_obj, runtime_get_serial_connected_obj, qk_const_none);
RUNTIME_PROPERTY(runtime_serial_bytes_available_obj, runtime_get_serial_bytes_available_obj, qk_const_none);
RUNTIME_PROPERTY(runtime_run_reason_obj, runtime_get_run_reason_obj, qk_const_none);
RUNTIME_PROPERTY(runtime_safe_mode_reason_obj, runtime_get_safe_mode_reason_obj, qk_const_none);
RUNTIME_PROPERTY(runtime_autoreload_obj, runtime_get_autoreload_obj,
                 QK_OBJ_FROM_PTR((void *)&runtime_set_autoreload_obj));
RUNTIME_PROPERTY(runtime_ble_workflow_obj, runtime_get_ble_workflow_obj,
                 QK_OBJ_FROM_PTR((void *)&runtime_set_ble_workflow_obj));
RUNTIME_PROPERTY(runtime_rgb_status_brightness_obj, runtime_get_rgb_status_brightness_obj,
                 QK_OBJ_FROM_PTR((void *)&runtime_set_rgb_status_brightness_obj));
RUNTIME_PROPERTY(runtime_display_obj, runtime_get_display_obj, QK_OBJ_FROM_PTR((void *)&runtime_set_display_obj));
RUNTIME_PROPERTY(runtime_audio_obj, runtime_get_audio_obj, qk_const_none);

const qk_rom_map_elem_t supervisor_runtime_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_usb_connected), QK_ROM_PTR(&runtime_usb_connected_obj)},
    {QK_ROM_QSTR(QK_QSTR_serial_connected), QK_ROM_PTR(&runtime_serial_connected_obj)},
    {QK_ROM_QSTR(QK_QSTR_serial_bytes_available), QK_ROM_PTR(&runtime_serial_bytes_available_obj)},
    {QK_ROM_QSTR(QK_QSTR_run_reason), QK_ROM_PTR(&runtime_run_reason_obj)},
    {QK_ROM_QSTR(QK_QSTR_safe_mode_reason), QK_ROM_PTR(&runtime_safe_mode_reason_obj)},
    {QK_ROM_QSTR(QK_QSTR_autoreload), QK_ROM_PTR(&runtime_autoreload_obj)},
    {QK_ROM_QSTR(QK_QSTR_ble_workflow), QK_ROM_PTR(&runtime_ble_workflow_obj)},
    {QK_ROM_QSTR(QK_QSTR_rgb_status_brightness), QK_ROM_PTR(&runtime_rgb_status_brightness_obj)},
    {QK_ROM_QSTR(QK_QSTR_display), QK_ROM_PTR(&runtime_display_obj)},
    {QK_ROM_QSTR(QK_QSTR_audio), QK_ROM_PTR(&runtime_audio_obj)},
};
QK_DEFINE_CONST_DICT(supervisor_runtime_locals_dict, supervisor_runtime_locals_dict_table);

} // namespace

// The flag lets attribute lookup treat the property entries in the locals dict as accessors, so
// reading runtime.autoreload calls its getter.
QK_DEFINE_CONST_OBJ_TYPE(supervisor_runtime_type, QK_QSTR_Runtime, TYPE_FLAG_SPECIAL_ACCESSORS,
    locals_dict, (qk_obj_dict_t *)&supervisor_runtime_locals_dict);

// The single instance published as supervisor.runtime; it has no fields, since every property
// reads or writes supervisor state directly.
const qk_obj_base_t supervisor_runtime_obj = {&supervisor_runtime_type};
