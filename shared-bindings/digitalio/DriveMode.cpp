// `digitalio.DriveMode`: PUSH_PULL or OPEN_DRAIN.
#include "shared-bindings/digitalio/DriveMode.h"

#include "py/argcheck.h"
#include "py/runtime.h"
#include "shared-bindings/util/enum.h"

namespace {

// Print hook for DriveMode members; the kind is ignored, so str() and repr() give the same text.
void drive_mode_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    lk_enum_obj_print_helper(QK_QSTR_digitalio, print, self_in);
}

// Forward declaration lets the type below refer to the dictionary, which can only be built once
// the two member objects exist.
extern const qk_obj_dict_t drive_mode_locals_dict;

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(digitalio_drive_mode_type, QK_QSTR_DriveMode, 0,
    print, drive_mode_print,
    locals_dict, (qk_obj_dict_t *)&drive_mode_locals_dict);

namespace {

// Each member object carries its C value, DRIVE_MODE_PUSH_PULL being 0 and DRIVE_MODE_OPEN_DRAIN
// 1.
LK_ENUM_VALUE(digitalio_drive_mode_type, PUSH_PULL, DRIVE_MODE_PUSH_PULL);
LK_ENUM_VALUE(digitalio_drive_mode_type, OPEN_DRAIN, DRIVE_MODE_OPEN_DRAIN);

const qk_rom_map_elem_t drive_mode_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_PUSH_PULL), QK_ROM_PTR(&digitalio_drive_mode_type_PUSH_PULL_obj)},
    {QK_ROM_QSTR(QK_QSTR_OPEN_DRAIN), QK_ROM_PTR(&digitalio_drive_mode_type_OPEN_DRAIN_obj)},
};
QK_DEFINE_CONST_DICT(drive_mode_locals_dict, drive_mode_locals_dict_table);

} // namespace

// Maps a C drive mode to its constant member object by matching the stored values.
qk_obj_t digitalio_drive_mode_to_obj(digitalio_drive_mode_t value) {
    return lk_enum_find(&digitalio_drive_mode_type, value);
}

digitalio_drive_mode_t validate_drive_mode(qk_obj_t obj, qstr arg_name) {
    // Anything but an exact DriveMode member, including the integers 0 and 1, raises ValueError
    // naming arg_name.
    if (!qk_obj_is_exact_type(obj, &digitalio_drive_mode_type)) {
        qk_arg_error_invalid(arg_name);
    }
    // Reads back the C value that LK_ENUM_VALUE stored in the member.
    return (digitalio_drive_mode_t)((const lk_enum_obj_t *)QK_OBJ_TO_PTR(obj))->value;
}
