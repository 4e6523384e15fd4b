// The zephyr_display module: the board's display type (root group, refresh, rotation, brightness).
#include "ports/zephyr-lk/bindings/zephyr_display/__init__.h"

#include "ports/zephyr-lk/common-hal/zephyr_display/Display.h"
#include "py/argcheck.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/property.h"
#include "shared-module/displayio/Group.h"

namespace {

// Every binding below fetches its display through this check, so any use of a deinitialised
// display raises ValueError before any field is read or the common-hal layer is called.
zephyr_display_obj_t *as_display(qk_obj_t self_in) {
    zephyr_display_obj_t *self = (zephyr_display_obj_t *)QK_OBJ_TO_PTR(self_in);
    if (!self->active) {
        qk_raise_ValueError(
            QK_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
    }
    return self;
}

// refresh(*, target_frames_per_second=None, minimum_frames_per_second=0) -> bool
qk_obj_t display_refresh(size_t n_args, const qk_obj_t *pos_args, qk_map_t *kw_args) {
    enum { ARG_target, ARG_minimum };
    static const qk_arg_t allowed[] = {
        {QK_QSTR_target_frames_per_second, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_minimum_frames_per_second, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = 0}},
    };
    qk_arg_val_t args[QK_ARRAY_SIZE(allowed)];
    // The display is checked before the arguments are parsed, so a deinitialised display raises
    // its ValueError even when the keywords are also bad.
    zephyr_display_obj_t *self = as_display(pos_args[0]);
    // Counts and pointers skip the first positional argument, which is the display itself; the
    // minimum of 1 given in the definition below guarantees it exists.
    qk_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QK_ARRAY_SIZE(allowed), allowed, args);
    // Negative values are refused, so minimum_frames_per_second=-1 raises while 0, the default,
    // passes.
    qk_arg_validate_int_min(args[ARG_minimum].u_int, 0, QK_QSTR_minimum_frames_per_second);
    // The common-hal result is handed back to Python as a bool.
    return qk_obj_new_bool(common_hal_zephyr_display_refresh(self));
}
QK_DEFINE_CONST_FUN_OBJ_KW(display_refresh_obj, 1, display_refresh);

qk_obj_t display_get_root_group(qk_obj_t self_in) {
    return common_hal_zephyr_display_get_root_group(as_display(self_in));
}
QK_DEFINE_CONST_FUN_OBJ_1(display_get_root_group_obj, display_get_root_group);

qk_obj_t display_set_root_group(qk_obj_t self_in, qk_obj_t group_obj) {
    zephyr_display_obj_t *self = as_display(self_in);
    displayio_group_t *group = nullptr;
    // None is passed on as a null group, together with the original object, so None never reaches
    // the Group conversion.
    if (group_obj != qk_const_none) {
        // A null result means the object is not a Group, which produces a message such as
        // "root_group must be of type Group or NoneType, not int".
        group = displayio_group_from_obj(group_obj);
        if (group == nullptr) {
            qk_raise_TypeError_varg(QK_ERROR_TEXT("%q must be of type %q or %q, not %q"), QK_QSTR_root_group,
                                    QK_QSTR_Group, QK_QSTR_NoneType, (qstr)qk_obj_get_type(group_obj)->name);
        }
    }
    // A false result from the common-hal layer becomes "Group already used".
    if (!common_hal_zephyr_display_set_root_group(self, group, group_obj)) {
        qk_raise_ValueError(QK_ERROR_TEXT("Group already used"));
    }
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(display_set_root_group_obj, display_set_root_group);
DISPLAYIO_PROPERTY_GETSET(display_root_group_obj, &display_get_root_group_obj, &display_set_root_group_obj);

qk_obj_t display_get_auto_refresh(qk_obj_t self_in) {
    // The getter reads the field directly, while the setter below goes through the common-hal
    // layer.
    return qk_obj_new_bool(as_display(self_in)->auto_refresh);
}
QK_DEFINE_CONST_FUN_OBJ_1(display_get_auto_refresh_obj, display_get_auto_refresh);

qk_obj_t display_set_auto_refresh(qk_obj_t self_in, qk_obj_t value) {
    common_hal_zephyr_display_set_auto_refresh(as_display(self_in), qk_obj_is_true(value));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(display_set_auto_refresh_obj, display_set_auto_refresh);
DISPLAYIO_PROPERTY_GETSET(display_auto_refresh_obj, &display_get_auto_refresh_obj, &display_set_auto_refresh_obj);

qk_obj_t display_get_brightness(qk_obj_t self_in) {
    return qk_obj_new_float(as_display(self_in)->brightness);
}
QK_DEFINE_CONST_FUN_OBJ_1(display_get_brightness_obj, display_get_brightness);

qk_obj_t display_set_brightness(qk_obj_t self_in, qk_obj_t value) {
    // The value is range-checked before the display is checked: 0.5 passes, while 1.5 raises even
    // on a deinitialised display.
    qk_float_t b = qk_arg_validate_obj_float_range(value, 0, 1, QK_QSTR_brightness);
    common_hal_zephyr_display_set_brightness(as_display(self_in), b);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(display_set_brightness_obj, display_set_brightness);
DISPLAYIO_PROPERTY_GETSET(display_brightness_obj, &display_get_brightness_obj, &display_set_brightness_obj);

qk_obj_t display_get_rotation(qk_obj_t self_in) {
    return QK_OBJ_NEW_SMALL_INT(as_display(self_in)->core.rotation);
}
QK_DEFINE_CONST_FUN_OBJ_1(display_get_rotation_obj, display_get_rotation);

qk_obj_t display_set_rotation(qk_obj_t self_in, qk_obj_t value) {
    qk_int_t rotation = qk_obj_get_int(value);
    // This uses C++ remainder, so -90, 0, 270 and 450 all pass unchanged to the common-hal layer,
    // while 45 raises.
    if (rotation % 90 != 0) {
        qk_raise_ValueError(QK_ERROR_TEXT("Display rotation must be in 90 degree increments"));
    }
    // The value is narrowed to int for the common-hal call.
    common_hal_zephyr_display_set_rotation(as_display(self_in), int(rotation));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(display_set_rotation_obj, display_set_rotation);
DISPLAYIO_PROPERTY_GETSET(display_rotation_obj, &display_get_rotation_obj, &display_set_rotation_obj);

qk_obj_t display_get_width(qk_obj_t self_in) {
    // Width and height come from the display core rather than from fields of this object.
    return QK_OBJ_NEW_SMALL_INT(displayio_display_core_get_width(&as_display(self_in)->core));
}
QK_DEFINE_CONST_FUN_OBJ_1(display_get_width_obj, display_get_width);
DISPLAYIO_PROPERTY_GET(display_width_obj, &display_get_width_obj);

qk_obj_t display_get_height(qk_obj_t self_in) {
    return QK_OBJ_NEW_SMALL_INT(displayio_display_core_get_height(&as_display(self_in)->core));
}
QK_DEFINE_CONST_FUN_OBJ_1(display_get_height_obj, display_get_height);
DISPLAYIO_PROPERTY_GET(display_height_obj, &display_get_height_obj);

// The type exposes one method, refresh, and six properties; only width and height are read-only.
const qk_rom_map_elem_t display_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_refresh), QK_ROM_PTR(&display_refresh_obj)},
    {QK_ROM_QSTR(QK_QSTR_root_group), QK_ROM_PTR(&display_root_group_obj)},
    {QK_ROM_QSTR(QK_QSTR_auto_refresh), QK_ROM_PTR(&display_auto_refresh_obj)},
    {QK_ROM_QSTR(QK_QSTR_brightness), QK_ROM_PTR(&display_brightness_obj)},
    {QK_ROM_QSTR(QK_QSTR_rotation), QK_ROM_PTR(&display_rotation_obj)},
    {QK_ROM_QSTR(QK_QSTR_width), QK_ROM_PTR(&display_width_obj)},
    {QK_ROM_QSTR(QK_QSTR_height), QK_ROM_PTR(&display_height_obj)},
};
QK_DEFINE_CONST_DICT(display_locals_dict, display_locals_dict_table);


} // namespace

// The special-accessors flag lets the property entries in the locals table behave as attributes of
// Display objects.
QK_DEFINE_CONST_OBJ_TYPE(zephyr_display_display_type, QK_QSTR_Display, TYPE_FLAG_SPECIAL_ACCESSORS,
    locals_dict, (qk_obj_dict_t *)&display_locals_dict);

namespace {

// DISPLAY is the same board object that the board module publishes under DISPLAY, so both names
// refer to one display.
const qk_rom_map_elem_t zephyr_display_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_zephyr_display)},
    {QK_ROM_QSTR(QK_QSTR_Display), QK_ROM_PTR(&zephyr_display_display_type)},
    {QK_ROM_QSTR(QK_QSTR_DISPLAY), QK_ROM_PTR(&zephyr_display_board_display)},
};
QK_DEFINE_CONST_DICT(zephyr_display_module_globals, zephyr_display_module_globals_table);

} // namespace

QK_DEFINE_CONST_MODULE(zephyr_display_module, zephyr_display_module_globals);
