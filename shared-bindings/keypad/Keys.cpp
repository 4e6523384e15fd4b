// `keypad.Keys`: one pin per key.
#include "py/argcheck.h"
#include "py/runtime.h"
#include "shared-bindings/keypad/__init__.h"
#include "shared-bindings/microcontroller/Pin.h"

namespace {

// Keys(pins, *, value_when_pressed, pull=True, interval=0.02, max_events=64, debounce_threshold=1)
qk_obj_t keys_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    // The enum indexes vals and must follow the order of allowed[].
    enum { ARG_pins, ARG_value_when_pressed, ARG_pull, ARG_interval, ARG_max_events, ARG_debounce_threshold };
    static const qk_arg_t allowed[] = {
        {QK_QSTR_pins, QK_ARG_OBJ | QK_ARG_REQUIRED, {.u_rom_obj = nullptr}},
        {QK_QSTR_value_when_pressed, QK_ARG_BOOL | QK_ARG_KW_ONLY | QK_ARG_REQUIRED, {.u_bool = false}},
        {QK_QSTR_pull, QK_ARG_BOOL | QK_ARG_KW_ONLY, {.u_bool = true}},
        {QK_QSTR_interval, QK_ARG_OBJ | QK_ARG_KW_ONLY, {.u_rom_obj = nullptr}},
        {QK_QSTR_max_events, QK_ARG_INT | QK_ARG_KW_ONLY, {.u_int = 64}},
        {QK_QSTR_debounce_threshold, QK_ARG_INT | QK_ARG_KW_ONLY, {.u_int = 1}},
    };
    qk_arg_val_t vals[6];
    qk_arg_parse_all_kw_array(n_args, n_kw, args, 6, allowed, vals);
    keypad_common_args_t common;
    // All numeric arguments are checked before any pin is claimed; a nullptr interval becomes 0.02
    // seconds in keypad_validate_common.
    keypad_validate_common(vals[ARG_interval].u_obj, vals[ARG_max_events].u_int, vals[ARG_debounce_threshold].u_int,
                           &common);
    // Duplicates are rejected first; keypad_pins_of then checks that each pin is free and that
    // there is at least one.
    validate_no_duplicate_pins(vals[ARG_pins].u_obj, QK_QSTR_pins);
    size_t n;
    const mcu_pin_obj_t **pins = keypad_pins_of(vals[ARG_pins].u_obj, QK_QSTR_pins, &n);
    // Allocated with a finaliser so that __del__, the shared deinit, runs when the collector frees
    // the object.
    keypad_keys_obj_t *self = qk_obj_malloc_with_finaliser(keypad_keys_obj_t, type);
    common_hal_keypad_keys_construct(self, n, pins, vals[ARG_value_when_pressed].u_bool, vals[ARG_pull].u_bool,
                                     &common);
    return QK_OBJ_FROM_PTR(self);
}

// Keys has only the shared scanner members.
const qk_rom_map_elem_t keys_locals_dict_table[] = {
    KEYPAD_GENERIC_LOCALS,
};
QK_DEFINE_CONST_DICT(keys_locals_dict, keys_locals_dict_table);

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(keypad_keys_type, QK_QSTR_Keys, TYPE_FLAG_SPECIAL_ACCESSORS,
    make_new, keys_make_new,
    locals_dict, (qk_obj_dict_t *)&keys_locals_dict);
