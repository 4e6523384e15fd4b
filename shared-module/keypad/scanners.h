// The records of the key scanner types and their constructions (one source file each).
#pragma once

#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-module/keypad/keypad.h"

// One pin per key.
struct keypad_keys_obj_t : keypad_scanner_obj_t {
    qk_obj_t digitalinouts;
    bool value_when_pressed;
};

// Rows and columns with a diode per key.
struct keypad_keymatrix_obj_t : keypad_scanner_obj_t {
    qk_obj_t row_digitalinouts;
    qk_obj_t column_digitalinouts;
    bool columns_to_anodes;
};

// Chains of parallel-in shift registers, one data pin each.
struct keypad_shiftregisterkeys_obj_t : keypad_scanner_obj_t {
    qk_obj_t clock;
    qk_obj_t latch;
    qk_obj_t data_pins;
    size_t *key_counts;
    size_t num_key_counts;
    size_t max_key_count;
    bool value_when_pressed;
    bool value_to_latch;
};

// Rows selected through a decoder's address lines.
struct keypad_demux_demuxkeymatrix_obj_t : keypad_scanner_obj_t {
    qk_obj_t row_addr_digitalinouts;
    qk_obj_t column_digitalinouts;
    bool columns_to_anodes;
    bool transpose;
};

// The arguments every type shares, already validated.
struct keypad_common_args_t {
    float interval;
    size_t max_events;
    uint8_t debounce_threshold;
};

void common_hal_keypad_keys_construct(keypad_keys_obj_t *self, size_t num_pins, const mcu_pin_obj_t **pins,
                                      bool value_when_pressed, bool pull, const keypad_common_args_t *common);
void common_hal_keypad_keymatrix_construct(keypad_keymatrix_obj_t *self, size_t num_rows, const mcu_pin_obj_t **rows,
                                           size_t num_columns, const mcu_pin_obj_t **columns, bool columns_to_anodes,
                                           const keypad_common_args_t *common);
size_t common_hal_keypad_keymatrix_get_row_count(keypad_keymatrix_obj_t *self);
size_t common_hal_keypad_keymatrix_get_column_count(keypad_keymatrix_obj_t *self);
void common_hal_keypad_shiftregisterkeys_construct(keypad_shiftregisterkeys_obj_t *self, const mcu_pin_obj_t *clock,
                                                   size_t num_data_pins, const mcu_pin_obj_t **data_pins,
                                                   const mcu_pin_obj_t *latch, bool value_to_latch,
                                                   const size_t *key_counts, bool value_when_pressed,
                                                   const keypad_common_args_t *common);
void common_hal_keypad_demux_demuxkeymatrix_construct(keypad_demux_demuxkeymatrix_obj_t *self, size_t num_addr,
                                                      const mcu_pin_obj_t **addr, size_t num_columns,
                                                      const mcu_pin_obj_t **columns, bool columns_to_anodes,
                                                      bool transpose, const keypad_common_args_t *common);
size_t common_hal_keypad_demux_demuxkeymatrix_get_row_count(keypad_demux_demuxkeymatrix_obj_t *self);
size_t common_hal_keypad_demux_demuxkeymatrix_get_column_count(keypad_demux_demuxkeymatrix_obj_t *self);

// The digital I/O object at index i of a tuple.
digitalio_digitalinout_obj_t *keypad_dio_at(qk_obj_t tuple, size_t i);
size_t keypad_tuple_len(qk_obj_t tuple);
// A tuple of new digital I/O objects over the pins.
qk_obj_t keypad_make_digitalinouts(size_t n, const mcu_pin_obj_t **pins);
