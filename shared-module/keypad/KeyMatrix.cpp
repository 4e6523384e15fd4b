// `keypad.KeyMatrix`: rows driven one at a time, columns read through the keys' diodes.
#include "shared-bindings/microcontroller/microcontroller.h"
#include "shared-module/keypad/scanners.h"

namespace {

// The cast holds only for scanners built by common_hal_keypad_keymatrix_construct, whose funcs
// point here.
keypad_keymatrix_obj_t *matrix(keypad_scanner_obj_t *self) {
    return static_cast<keypad_keymatrix_obj_t *>(self);
}

// The pull matches the level a row returns to: pull up when columns go to anodes, pull down
// otherwise.
digitalio_pull_t idle_pull(const keypad_keymatrix_obj_t *self) {
    return self->columns_to_anodes ? PULL_UP : PULL_DOWN;
}

// Drives one row at a time to the active level, the opposite of columns_to_anodes, and reads every
// column; a column reading different from columns_to_anodes counts as pressed. Keys are numbered
// row by row, so with 4 columns, row 2 column 1 is key 9.
void keymatrix_scan_now(keypad_scanner_obj_t *self_in, qk_obj_t timestamp) {
    keypad_keymatrix_obj_t *self = matrix(self_in);
    size_t rows = keypad_tuple_len(self->row_digitalinouts);
    size_t columns = keypad_tuple_len(self->column_digitalinouts);
    for (size_t r = 0; r < rows; r++) {
        digitalio_digitalinout_obj_t *row = keypad_dio_at(self->row_digitalinouts, r);
        common_hal_digitalio_digitalinout_switch_to_output(row, !self->columns_to_anodes, DRIVE_MODE_PUSH_PULL);
        for (size_t c = 0; c < columns; c++) {
            bool value = common_hal_digitalio_digitalinout_get_value(keypad_dio_at(self->column_digitalinouts, c));
            keypad_record_if_changed(self, r * columns + c, value != self->columns_to_anodes, timestamp);
        }
        // Back to the idle level before letting go, so the row does not linger at the active one.
        common_hal_digitalio_digitalinout_set_value(row, self->columns_to_anodes);
        // Gives the row a moment at the idle level before it becomes an input.
        common_hal_mcu_delay_us(1);
        common_hal_digitalio_digitalinout_switch_to_input(row, idle_pull(self));
    }
}

// Rows times columns; this is zero after deinit, because both tuples become none.
size_t keymatrix_get_key_count(keypad_scanner_obj_t *self) {
    return keypad_tuple_len(matrix(self)->row_digitalinouts) * keypad_tuple_len(matrix(self)->column_digitalinouts);
}

// Returns at once when already deinited. Deregistering comes first so the tick stops scanning
// before the pins are released.
void keymatrix_deinit(keypad_scanner_obj_t *self_in) {
    keypad_keymatrix_obj_t *self = matrix(self_in);
    if (common_hal_keypad_deinited(self)) {
        return;
    }
    common_hal_keypad_deinit_core(self);
    keypad_deinit_digitalinouts(self->row_digitalinouts);
    keypad_deinit_digitalinouts(self->column_digitalinouts);
    self->row_digitalinouts = qk_const_none;
    self->column_digitalinouts = qk_const_none;
}

const keypad_scanner_funcs_t keymatrix_funcs = {keymatrix_scan_now, keymatrix_get_key_count, keymatrix_deinit};

} // namespace

// funcs and both pin tuples are set before keypad_allocate_common, which sizes the debounce
// counters from get_key_count. Every pin then idles as an input with the idle pull, and
// keypad_start_common registers the scanner and runs the first scan.
void common_hal_keypad_keymatrix_construct(keypad_keymatrix_obj_t *self, size_t num_rows, const mcu_pin_obj_t **rows,
                                           size_t num_columns, const mcu_pin_obj_t **columns, bool columns_to_anodes,
                                           const keypad_common_args_t *common) {
    self->funcs = &keymatrix_funcs;
    self->row_digitalinouts = keypad_make_digitalinouts(num_rows, rows);
    self->column_digitalinouts = keypad_make_digitalinouts(num_columns, columns);
    self->columns_to_anodes = columns_to_anodes;
    keypad_eventqueue_obj_t *events =
        keypad_allocate_common(self, common->interval, common->max_events, common->debounce_threshold, true);
    for (size_t r = 0; r < num_rows; r++) {
        common_hal_digitalio_digitalinout_switch_to_input(keypad_dio_at(self->row_digitalinouts, r), idle_pull(self));
    }
    for (size_t c = 0; c < num_columns; c++) {
        common_hal_digitalio_digitalinout_switch_to_input(keypad_dio_at(self->column_digitalinouts, c),
                                                          idle_pull(self));
    }
    keypad_start_common(self, events);
}

size_t common_hal_keypad_keymatrix_get_row_count(keypad_keymatrix_obj_t *self) {
    return keypad_tuple_len(self->row_digitalinouts);
}

size_t common_hal_keypad_keymatrix_get_column_count(keypad_keymatrix_obj_t *self) {
    return keypad_tuple_len(self->column_digitalinouts);
}
