// The `keypad` module, and the members every scanner type shares.
#pragma once

#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objtype.h"
#include "shared-module/keypad/scanners.h"

extern const qk_obj_module_t keypad_module;
extern const qk_obj_type_t keypad_keys_type;
extern const qk_obj_type_t keypad_keymatrix_type;
extern const qk_obj_type_t keypad_shiftregisterkeys_type;

// deinit, __del__, __enter__, __exit__, reset, events, key_count: listed in each type's table.
extern const qk_obj_fun_builtin_fixed_t keypad_generic_deinit_obj;
extern const qk_obj_fun_builtin_fixed_t keypad_generic_enter_obj;
extern const qk_obj_fun_builtin_var_t keypad_generic_exit_obj;
extern const qk_obj_fun_builtin_fixed_t keypad_generic_reset_obj;
extern const qk_obj_property_t keypad_generic_events_obj;
extern const qk_obj_property_t keypad_generic_key_count_obj;

#define KEYPAD_GENERIC_LOCALS \
    {QK_ROM_QSTR(QK_QSTR_deinit), QK_ROM_PTR(&keypad_generic_deinit_obj)}, \
        {QK_ROM_QSTR(QK_QSTR___del__), QK_ROM_PTR(&keypad_generic_deinit_obj)}, \
        {QK_ROM_QSTR(QK_QSTR___enter__), QK_ROM_PTR(&keypad_generic_enter_obj)}, \
        {QK_ROM_QSTR(QK_QSTR___exit__), QK_ROM_PTR(&keypad_generic_exit_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_reset), QK_ROM_PTR(&keypad_generic_reset_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_events), QK_ROM_PTR(&keypad_generic_events_obj)}, { \
        QK_ROM_QSTR(QK_QSTR_key_count), QK_ROM_PTR(&keypad_generic_key_count_obj) \
    }

// The scanner, checked not to be deinitialised.
keypad_scanner_obj_t *keypad_checked_scanner(qk_obj_t self_in);
// Validates interval (non-negative number), max_events (>= 1) and debounce_threshold (1..127).
void keypad_validate_common(qk_obj_t interval, qk_int_t max_events, qk_int_t debounce_threshold,
                            keypad_common_args_t *out);
// The pins of a sequence argument, each free: a port-heap-free array on the GC heap.
const mcu_pin_obj_t **keypad_pins_of(qk_obj_t seq, qstr arg_name, size_t *count);
// key_number_to_row_column and row_column_to_key_number for a matrix of `columns` columns.
qk_obj_t keypad_key_number_to_row_column(size_t rows, size_t columns, qk_obj_t key_number);
qk_obj_t keypad_row_column_to_key_number(size_t rows, size_t columns, qk_obj_t row, qk_obj_t column);
