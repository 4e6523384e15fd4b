// The members every key scanner shares, and the argument checks of their constructors.
#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/keypad/__init__.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/deinit.h"
#include "shared-bindings/util/property.h"

// Every shared member except deinit goes through this check, so using a scanner after deinit
// raises.
keypad_scanner_obj_t *keypad_checked_scanner(qk_obj_t self_in) {
    keypad_scanner_obj_t *self = (keypad_scanner_obj_t *)QK_OBJ_TO_PTR(self_in);
    if (common_hal_keypad_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

void keypad_validate_common(qk_obj_t interval, qk_int_t max_events, qk_int_t debounce_threshold,
                            keypad_common_args_t *out) {
    // A nullptr interval, the constructors' default, becomes 0.02 seconds; a negative number
    // raises.
    out->interval = qk_arg_validate_obj_float_non_negative(interval, 0.02f, QK_QSTR_interval);
    out->max_events = size_t(qk_arg_validate_int_min(max_events, 1, QK_QSTR_max_events));
    out->debounce_threshold =
        uint8_t(qk_arg_validate_int_range(debounce_threshold, 1, 127, QK_QSTR_debounce_threshold));
}

// At least one item is required; the array holds n pointers, and *count is the number of pins
// validate_list_is_free_pins reports.
const mcu_pin_obj_t **keypad_pins_of(qk_obj_t seq, qstr arg_name, size_t *count) {
    size_t n;
    qk_obj_t *items;
    qk_obj_get_array(seq, &n, &items);
    qk_arg_validate_length_min(n, 1, arg_name);
    const mcu_pin_obj_t **pins = (const mcu_pin_obj_t **)m_malloc(sizeof(mcu_pin_obj_t *) * n);
    *count = validate_list_is_free_pins(arg_name, pins, n, seq);
    return pins;
}

// Key numbers run row by row from 0 to rows*columns - 1; with 4 columns, key 9 gives (9 / 4, 9 %
// 4) = (2, 1).
qk_obj_t keypad_key_number_to_row_column(size_t rows, size_t columns, qk_obj_t key_number) {
    qk_int_t k =
        qk_arg_validate_int_range(qk_obj_get_int(key_number), 0, qk_int_t(rows * columns) - 1, QK_QSTR_key_number);
    qk_obj_t pair[2] = {QK_OBJ_NEW_SMALL_INT(k / qk_int_t(columns)), QK_OBJ_NEW_SMALL_INT(k % qk_int_t(columns))};
    return qk_obj_new_tuple(2, pair);
}

// The inverse mapping: row 2, column 1 with 4 columns gives 2 * 4 + 1 = 9, each coordinate checked
// against its own bound.
qk_obj_t keypad_row_column_to_key_number(size_t rows, size_t columns, qk_obj_t row, qk_obj_t column) {
    qk_int_t r = qk_arg_validate_int_range(qk_obj_get_int(row), 0, qk_int_t(rows) - 1, QK_QSTR_row);
    qk_int_t c = qk_arg_validate_int_range(qk_obj_get_int(column), 0, qk_int_t(columns) - 1, QK_QSTR_column);
    return QK_OBJ_NEW_SMALL_INT(r * qk_int_t(columns) + c);
}

namespace {

// No deinitialised check here, so deinit can be called at any time, including from __del__.
qk_obj_t generic_deinit(qk_obj_t self_in) {
    keypad_scanner_obj_t *self = (keypad_scanner_obj_t *)QK_OBJ_TO_PTR(self_in);
    // A scanner whose construction failed has no operations yet.
    if (self->funcs != nullptr) {
        self->funcs->deinit(self);
    }
    return qk_const_none;
}

// Raises if the scanner is deinitialised; otherwise it returns self for the `with` statement.
qk_obj_t generic_enter(qk_obj_t self_in) {
    keypad_checked_scanner(self_in);
    return self_in;
}

// Exception details are ignored; leaving the `with` block always deinitialises the scanner.
qk_obj_t generic_exit(size_t n_args, const qk_obj_t *args) {
    (void)n_args;
    return generic_deinit(args[0]);
}

qk_obj_t generic_reset(qk_obj_t self_in) {
    common_hal_keypad_generic_reset(keypad_checked_scanner(self_in));
    return qk_const_none;
}

// Returns the scanner's own queue object, so every read of events shares the same queue.
qk_obj_t generic_get_events(qk_obj_t self_in) {
    return QK_OBJ_FROM_PTR(keypad_checked_scanner(self_in)->events);
}

qk_obj_t generic_get_key_count(qk_obj_t self_in) {
    return QK_OBJ_NEW_SMALL_INT(common_hal_keypad_generic_get_key_count(keypad_checked_scanner(self_in)));
}

QK_DEFINE_CONST_FUN_OBJ_1(generic_get_events_obj, generic_get_events);
QK_DEFINE_CONST_FUN_OBJ_1(generic_get_key_count_obj, generic_get_key_count);

} // namespace

QK_DEFINE_CONST_FUN_OBJ_1(keypad_generic_deinit_obj, generic_deinit);
QK_DEFINE_CONST_FUN_OBJ_1(keypad_generic_enter_obj, generic_enter);
// Exactly four arguments: self and the exception type, value and traceback.
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(keypad_generic_exit_obj, 4, 4, generic_exit);
QK_DEFINE_CONST_FUN_OBJ_1(keypad_generic_reset_obj, generic_reset);
LK_PROPERTY_GETTER(keypad_generic_events_obj, generic_get_events_obj);
LK_PROPERTY_GETTER(keypad_generic_key_count_obj, generic_get_key_count_obj);
