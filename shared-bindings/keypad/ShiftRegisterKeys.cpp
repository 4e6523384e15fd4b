// `keypad.ShiftRegisterKeys`: keys on chains of parallel-in shift registers.
#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/runtime.h"
#include "shared-bindings/keypad/__init__.h"
#include "shared-bindings/microcontroller/Pin.h"

namespace {

// ShiftRegisterKeys(*, clock, data, latch, value_to_latch=True, key_count, value_when_pressed,
//                   interval=0.02, max_events=64, debounce_threshold=1)
qk_obj_t shiftregisterkeys_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    // These indexes address vals and must follow the order of allowed[].
    enum {
        ARG_clock,
        ARG_data,
        ARG_latch,
        ARG_value_to_latch,
        ARG_key_count,
        ARG_value_when_pressed,
        ARG_interval,
        ARG_max_events,
        ARG_debounce_threshold
    };
    static const qk_arg_t allowed[] = {
        {QK_QSTR_clock, QK_ARG_OBJ | QK_ARG_KW_ONLY | QK_ARG_REQUIRED, {.u_rom_obj = nullptr}},
        {QK_QSTR_data, QK_ARG_OBJ | QK_ARG_KW_ONLY | QK_ARG_REQUIRED, {.u_rom_obj = nullptr}},
        {QK_QSTR_latch, QK_ARG_OBJ | QK_ARG_KW_ONLY | QK_ARG_REQUIRED, {.u_rom_obj = nullptr}},
        {QK_QSTR_value_to_latch, QK_ARG_BOOL | QK_ARG_KW_ONLY, {.u_bool = true}},
        {QK_QSTR_key_count, QK_ARG_OBJ | QK_ARG_KW_ONLY | QK_ARG_REQUIRED, {.u_rom_obj = nullptr}},
        {QK_QSTR_value_when_pressed, QK_ARG_BOOL | QK_ARG_KW_ONLY | QK_ARG_REQUIRED, {.u_bool = false}},
        {QK_QSTR_interval, QK_ARG_OBJ | QK_ARG_KW_ONLY, {.u_rom_obj = nullptr}},
        {QK_QSTR_max_events, QK_ARG_INT | QK_ARG_KW_ONLY, {.u_int = 64}},
        {QK_QSTR_debounce_threshold, QK_ARG_INT | QK_ARG_KW_ONLY, {.u_int = 1}},
    };
    qk_arg_val_t vals[9];
    qk_arg_parse_all_kw_array(n_args, n_kw, args, 9, allowed, vals);
    keypad_common_args_t common;
    // The shared arguments are validated before any pin, as in the other scanners.
    keypad_validate_common(vals[ARG_interval].u_obj, vals[ARG_max_events].u_int, vals[ARG_debounce_threshold].u_int,
                           &common);
    // clock and latch are single pins, each checked to be free.
    const mcu_pin_obj_t *clock = validate_obj_is_free_pin(vals[ARG_clock].u_obj, QK_QSTR_clock);
    const mcu_pin_obj_t *latch = validate_obj_is_free_pin(vals[ARG_latch].u_obj, QK_QSTR_latch);

    // One data pin goes with one key count; a sequence of data pins with a sequence of counts.
    qk_obj_t data = vals[ARG_data].u_obj;
    size_t num_data;
    const mcu_pin_obj_t **data_pins;
    // Only an exact Pin is treated as one data pin; anything else has to be a sequence of pins.
    if (qk_obj_is_exact_type(data, &mcu_pin_type)) {
        // A one-element GC-heap array, so the constructor gets the same array shape as in the
        // sequence case.
        data_pins = (const mcu_pin_obj_t **)m_malloc(sizeof(mcu_pin_obj_t *));
        data_pins[0] = validate_obj_is_free_pin(data, QK_QSTR_data);
        num_data = 1;
    } else {
        validate_no_duplicate_pins(data, QK_QSTR_data);
        data_pins = keypad_pins_of(data, QK_QSTR_data, &num_data);
    }
    qk_obj_t counts_obj = vals[ARG_key_count].u_obj;
    size_t num_counts;
    qk_obj_t *count_items;
    // A single int needs no new array: count_items points at the parsed value inside vals.
    if (qk_obj_is_int(counts_obj)) {
        num_counts = 1;
        count_items = &vals[ARG_key_count].u_obj;
    } else {
        // Otherwise key_count has to be a list or tuple of counts.
        qk_obj_get_array(counts_obj, &num_counts, &count_items);
    }
    // There must be one count per data pin: data=(D1, D2) with key_count=(8, 16) passes, while
    // key_count=8 with two data pins fails because 1 is not 2.
    qk_arg_validate_length(num_counts, num_data, QK_QSTR_key_count);
    size_t *key_counts = (size_t *)m_malloc(sizeof(size_t) * num_counts);
    for (size_t i = 0; i < num_counts; i++) {
        // Each count must be from 1 to 0x7FFF.
        key_counts[i] = size_t(qk_arg_validate_int_range(qk_obj_get_int(count_items[i]), 1, 0x7FFF, QK_QSTR_key_count));
    }
    // Allocated with a finaliser so the shared deinit runs when the object is collected.
    keypad_shiftregisterkeys_obj_t *self = qk_obj_malloc_with_finaliser(keypad_shiftregisterkeys_obj_t, type);
    common_hal_keypad_shiftregisterkeys_construct(self, clock, num_data, data_pins, latch,
                                                  vals[ARG_value_to_latch].u_bool, key_counts,
                                                  vals[ARG_value_when_pressed].u_bool, &common);
    return QK_OBJ_FROM_PTR(self);
}

const qk_rom_map_elem_t shiftregisterkeys_locals_dict_table[] = {
    KEYPAD_GENERIC_LOCALS,
};
QK_DEFINE_CONST_DICT(shiftregisterkeys_locals_dict, shiftregisterkeys_locals_dict_table);

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(keypad_shiftregisterkeys_type, QK_QSTR_ShiftRegisterKeys, TYPE_FLAG_SPECIAL_ACCESSORS,
    make_new, shiftregisterkeys_make_new,
    locals_dict, (qk_obj_dict_t *)&shiftregisterkeys_locals_dict);
