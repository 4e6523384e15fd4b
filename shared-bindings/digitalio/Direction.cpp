// `digitalio.Direction`: INPUT or OUTPUT.
#include "shared-bindings/digitalio/Direction.h"

#include "py/argcheck.h"
#include "py/runtime.h"
#include "shared-bindings/util/enum.h"

namespace {

// Print hook for Direction members; the kind argument is ignored, so str() and repr() print the
// same text.
void direction_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    // The shared enum helper prints the member qualified with the digitalio module name.
    lk_enum_obj_print_helper(QK_QSTR_digitalio, print, self_in);
}

// Declared first so the type definition below can point at a dictionary that is only filled in
// after the member objects exist.
extern const qk_obj_dict_t direction_locals_dict;

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(digitalio_direction_type, QK_QSTR_Direction, 0,
    print, direction_print,
    locals_dict, (qk_obj_dict_t *)&direction_locals_dict);

namespace {

LK_ENUM_VALUE(digitalio_direction_type, INPUT, DIRECTION_INPUT);
LK_ENUM_VALUE(digitalio_direction_type, OUTPUT, DIRECTION_OUTPUT);

const qk_rom_map_elem_t direction_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_INPUT), QK_ROM_PTR(&digitalio_direction_type_INPUT_obj)},
    {QK_ROM_QSTR(QK_QSTR_OUTPUT), QK_ROM_PTR(&digitalio_direction_type_OUTPUT_obj)},
};
QK_DEFINE_CONST_DICT(direction_locals_dict, direction_locals_dict_table);

} // namespace

// Turns a C direction back into its constant member object by searching the type's members for a
// matching value.
qk_obj_t digitalio_direction_to_obj(digitalio_direction_t value) {
    return lk_enum_find(&digitalio_direction_type, value);
}

digitalio_direction_t validate_direction(qk_obj_t obj, qstr arg_name) {
    // Exact type check, so plain integers such as 0 or 1 are rejected rather than read as
    // directions.
    if (!qk_obj_is_exact_type(obj, &digitalio_direction_type)) {
        qk_arg_error_invalid(arg_name);
    }
    // LK_ENUM_VALUE stored the C enum value in each member, so this cast back is direct.
    return (digitalio_direction_t)((const lk_enum_obj_t *)QK_OBJ_TO_PTR(obj))->value;
}
