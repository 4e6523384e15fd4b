// `microcontroller.Pin`: the type of the board's pins, their printed names, and the validators.
#include "shared-bindings/microcontroller/Pin.h"

#include "py/argcheck.h"
#include "py/print.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/board/__init__.h"

namespace {

// The key of the first entry of a constant module table whose value is `pin`, or 0.
qstr name_in(const qk_obj_dict_t *globals, const mcu_pin_obj_t *pin) {
    // This is a linear scan over the used slots of a constant table that compares values by
    // pointer. The first match wins, so a pin listed under several board names always gets the
    // earliest one.
    const qk_map_t *map = &globals->map;
    for (size_t i = 0; i < map->used; i++) {
        if (map->table[i].value == QK_OBJ_FROM_PTR((void *)pin)) {
            return QK_OBJ_QSTR_VALUE(map->table[i].key);
        }
    }
    // 0 means the pin is not in this table; mcu_pin_get_name tests for it.
    return 0;
}

// A pin found in board prints as board.NAME, any other as microcontroller.pin.NAME; kind is
// ignored, so str and repr give the same text.
void mcu_pin_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    bool in_board = false;
    qstr name = mcu_pin_get_name((const mcu_pin_obj_t *)QK_OBJ_TO_PTR(self_in), &in_board);
    if (in_board) {
        qk_printf(print, "%q.%q", (qstr)QK_QSTR_board, name);
    } else {
        qk_printf(print, "%q.%q.%q", (qstr)QK_QSTR_microcontroller, (qstr)QK_QSTR_pin, name);
    }
}

// The items of a tuple or list argument.
void sequence_items(qk_obj_t seq, size_t *len, qk_obj_t **items) {
    qk_obj_get_array(seq, len, items);
}

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(mcu_pin_type, QK_QSTR_Pin, 0,
    print, mcu_pin_print);

qstr mcu_pin_get_name(const mcu_pin_obj_t *pin, bool *in_board) {
    // board is searched first, so a pin's board name takes priority over its microcontroller.pin
    // name.
    qstr name = name_in(&board_module_globals, pin);
    if (in_board != nullptr) {
        *in_board = name != 0;
    }
    // This falls back to the microcontroller.pin table; a pin found in neither table returns 0.
    if (name == 0) {
        name = name_in(&mcu_pin_globals, pin);
    }
    return name;
}

const mcu_pin_obj_t *validate_obj_is_pin(qk_obj_t obj, qstr arg_name) {
    return (const mcu_pin_obj_t *)QK_OBJ_TO_PTR(qk_arg_validate_type(obj, &mcu_pin_type, arg_name));
}

const mcu_pin_obj_t *validate_obj_is_pin_in(qk_obj_t obj, qstr arg_name) {
    return (const mcu_pin_obj_t *)QK_OBJ_TO_PTR(qk_arg_validate_type_in(obj, &mcu_pin_type, arg_name));
}

const mcu_pin_obj_t *validate_obj_is_pin_or_none(qk_obj_t obj, qstr arg_name) {
    if (obj == qk_const_none) {
        return nullptr;
    }
    return validate_obj_is_pin(obj, arg_name);
}

void assert_pin_free(const mcu_pin_obj_t *pin) {
    // Both null and None count as free, so the optional-pin validators can pass their result
    // straight in.
    if (pin != nullptr && QK_OBJ_FROM_PTR((void *)pin) != qk_const_none && !common_hal_mcu_pin_is_free(pin)) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("%q in use"), mcu_pin_get_name(pin, nullptr));
    }
}

const mcu_pin_obj_t *validate_obj_is_free_pin(qk_obj_t obj, qstr arg_name) {
    const mcu_pin_obj_t *pin = validate_obj_is_pin(obj, arg_name);
    assert_pin_free(pin);
    return pin;
}

const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(qk_obj_t obj, qstr arg_name) {
    if (obj == qk_const_none) {
        return nullptr;
    }
    return validate_obj_is_free_pin(obj, arg_name);
}

// Each item is type-checked when reached and then compared by identity with every earlier item, so
// [A, B, A] passes indexes 0 and 1 and raises at index 2.
void validate_no_duplicate_pins(qk_obj_t seq, qstr arg_name) {
    size_t len;
    qk_obj_t *items;
    sequence_items(seq, &len, &items);
    for (size_t i = 0; i < len; i++) {
        validate_obj_is_pin_in(items[i], arg_name);
        for (size_t j = 0; j < i; j++) {
            if (items[j] == items[i]) {
                qk_raise_TypeError_varg(QK_ERROR_TEXT("%q contains duplicate pins"), arg_name);
            }
        }
    }
}

void validate_no_duplicate_pins_2(qk_obj_t seq1, qk_obj_t seq2, qstr arg_name1, qstr arg_name2) {
    // Each list is checked on its own first, so a repeat within one list is reported under that
    // list's name before the cross check runs.
    validate_no_duplicate_pins(seq1, arg_name1);
    validate_no_duplicate_pins(seq2, arg_name2);
    size_t len1, len2;
    qk_obj_t *items1, *items2;
    sequence_items(seq1, &len1, &items1);
    sequence_items(seq2, &len2, &items2);
    // Every pair across the two lists is compared. For example, rows [A, B] and columns [C, A]
    // pass the single-list checks and then raise at i=0, j=1.
    for (size_t i = 0; i < len1; i++) {
        for (size_t j = 0; j < len2; j++) {
            if (items1[i] == items2[j]) {
                qk_raise_TypeError_varg(QK_ERROR_TEXT("%q and %q contain duplicate pins"), arg_name1, arg_name2);
            }
        }
    }
}

size_t validate_list_is_free_pins(qstr arg_name, const mcu_pin_obj_t **pins_out, size_t max_pins, qk_obj_t seq) {
    size_t len;
    qk_obj_t *items;
    sequence_items(seq, &len, &items);
    // The length must be 1 to max_pins and is checked before anything is written, so pins_out
    // needs room for max_pins entries.
    qk_arg_validate_length_range(len, 1, max_pins, arg_name);
    for (size_t i = 0; i < len; i++) {
        const mcu_pin_obj_t *pin = validate_obj_is_pin_in(items[i], arg_name);
        assert_pin_free(pin);
        // A pin is stored only after it passes both checks. An error at a later index leaves the
        // earlier slots already filled.
        pins_out[i] = pin;
    }
    return len;
}

void raise_ValueError_invalid_pin(void) {
    qk_arg_error_invalid(QK_QSTR_pin);
}

void raise_ValueError_invalid_pins(void) {
    qk_arg_error_invalid(QK_QSTR_pins);
}
