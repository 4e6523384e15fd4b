// `digitalio.Pull`: UP or DOWN; no pull is None.
#include "shared-bindings/digitalio/Pull.h"

#include "py/argcheck.h"
#include "py/runtime.h"
#include "shared-bindings/util/enum.h"

namespace {

// Print hook for Pull members; kind is ignored, so both print forms match.
void pull_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    lk_enum_obj_print_helper(QK_QSTR_digitalio, print, self_in);
}

// Forward declaration so the type definition can name the dictionary built after the members.
extern const qk_obj_dict_t pull_locals_dict;

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(digitalio_pull_type, QK_QSTR_Pull, 0,
    print, pull_print,
    locals_dict, (qk_obj_dict_t *)&pull_locals_dict);

namespace {

// Only UP and DOWN get member objects; PULL_NONE has none and travels as None instead.
LK_ENUM_VALUE(digitalio_pull_type, UP, PULL_UP);
LK_ENUM_VALUE(digitalio_pull_type, DOWN, PULL_DOWN);

const qk_rom_map_elem_t pull_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_UP), QK_ROM_PTR(&digitalio_pull_type_UP_obj)},
    {QK_ROM_QSTR(QK_QSTR_DOWN), QK_ROM_PTR(&digitalio_pull_type_DOWN_obj)},
};
QK_DEFINE_CONST_DICT(pull_locals_dict, pull_locals_dict_table);

} // namespace

qk_obj_t digitalio_pull_to_obj(digitalio_pull_t pull) {
    // PULL_NONE becomes None because no member holds it; UP and DOWN are found among the type's
    // members.
    return pull == PULL_NONE ? qk_const_none : lk_enum_find(&digitalio_pull_type, pull);
}

digitalio_pull_t validate_pull(qk_obj_t obj, qstr arg_name) {
    // None means no pull and has to be tested before the type check, which would otherwise reject
    // it.
    if (obj == qk_const_none) {
        return PULL_NONE;
    }
    if (!qk_obj_is_exact_type(obj, &digitalio_pull_type)) {
        // Unlike the Direction and DriveMode validators, this raises TypeError, naming both
        // accepted types and the type actually passed.
        qk_raise_TypeError_varg(QK_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name, (qstr)QK_QSTR_Pull,
                                (qstr)QK_QSTR_None, (qstr)qk_obj_get_type(obj)->name);
    }
    // A member only ever holds PULL_UP or PULL_DOWN, so this path never returns PULL_NONE.
    return (digitalio_pull_t)((const lk_enum_obj_t *)QK_OBJ_TO_PTR(obj))->value;
}
