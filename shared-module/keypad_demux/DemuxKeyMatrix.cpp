// `keypad_demux.DemuxKeyMatrix`: rows selected through a decoder's address lines, columns read.
#include "shared-bindings/microcontroller/microcontroller.h"
#include "shared-module/keypad/scanners.h"

namespace {

// The cast holds because the demux record starts with the scanner record; only scanners whose
// funcs are demuxkeymatrix_funcs reach it.
keypad_demux_demuxkeymatrix_obj_t *demux(keypad_scanner_obj_t *self) {
    return static_cast<keypad_demux_demuxkeymatrix_obj_t *>(self);
}

// Walks every decoder output in turn, and for each one reads every column pin, so a scan visits
// each key once under a single time stamp.
void demuxkeymatrix_scan_now(keypad_scanner_obj_t *self_in, qk_obj_t timestamp) {
    keypad_demux_demuxkeymatrix_obj_t *self = demux(self_in);
    size_t address_lines = keypad_tuple_len(self->row_addr_digitalinouts);
    size_t column_pins = keypad_tuple_len(self->column_digitalinouts);
    size_t column_count = common_hal_keypad_demux_demuxkeymatrix_get_column_count(self);
    for (size_t r = 0; r < (size_t(1) << address_lines); r++) {
        for (size_t j = 0; j < address_lines; j++) {
            common_hal_digitalio_digitalinout_set_value(keypad_dio_at(self->row_addr_digitalinouts, j), (r >> j) & 1);
        }
        // The new address and the column readings are given 5 us to settle before the columns are
        // read.
        common_hal_mcu_delay_us(5);
        for (size_t c = 0; c < column_pins; c++) {
            bool value = common_hal_digitalio_digitalinout_get_value(keypad_dio_at(self->column_digitalinouts, c));
            // With 3 address lines and 4 column pins, r = 2 and c = 1 give key 1 + 2 * 4 = 9; with
            // transpose column_count is 8, so the key becomes 2 + 1 * 8 = 10.
            size_t key = self->transpose ? r + c * column_count : c + r * column_count;
            // Columns to anodes are pulled up and read low when pressed, otherwise pulled down and
            // read high, so pressed is the reading differing from columns_to_anodes.
            keypad_record_if_changed(self, key, value != self->columns_to_anodes, timestamp);
        }
    }
}

// Every decoder output times every column: 3 address lines and 4 columns give 8 * 4 = 32 keys.
size_t demuxkeymatrix_get_key_count(keypad_scanner_obj_t *self) {
    return (size_t(1) << keypad_tuple_len(demux(self)->row_addr_digitalinouts)) *
        keypad_tuple_len(demux(self)->column_digitalinouts);
}

void demuxkeymatrix_deinit(keypad_scanner_obj_t *self_in) {
    keypad_demux_demuxkeymatrix_obj_t *self = demux(self_in);
    if (common_hal_keypad_deinited(self)) {
        return;
    }
    // Deregistering comes first, so the tick cannot scan pins that are being released.
    common_hal_keypad_deinit_core(self);
    keypad_deinit_digitalinouts(self->row_addr_digitalinouts);
    keypad_deinit_digitalinouts(self->column_digitalinouts);
    self->row_addr_digitalinouts = qk_const_none;
    self->column_digitalinouts = qk_const_none;
}

// The order follows keypad_scanner_funcs_t: scan, key count, deinit.
const keypad_scanner_funcs_t demuxkeymatrix_funcs = {demuxkeymatrix_scan_now, demuxkeymatrix_get_key_count,
                                                     demuxkeymatrix_deinit};

} // namespace

void common_hal_keypad_demux_demuxkeymatrix_construct(keypad_demux_demuxkeymatrix_obj_t *self, size_t num_addr,
                                                      const mcu_pin_obj_t **addr, size_t num_columns,
                                                      const mcu_pin_obj_t **columns, bool columns_to_anodes,
                                                      bool transpose, const keypad_common_args_t *common) {
    self->funcs = &demuxkeymatrix_funcs;
    self->row_addr_digitalinouts = keypad_make_digitalinouts(num_addr, addr);
    self->column_digitalinouts = keypad_make_digitalinouts(num_columns, columns);
    self->columns_to_anodes = columns_to_anodes;
    self->transpose = transpose;
    // With the GC allocator this may raise MemoryError after the pins have already been claimed.
    keypad_eventqueue_obj_t *events =
        keypad_allocate_common(self, common->interval, common->max_events, common->debounce_threshold, true);
    // Every address line starts low, which selects decoder output 0.
    for (size_t j = 0; j < num_addr; j++) {
        common_hal_digitalio_digitalinout_switch_to_output(keypad_dio_at(self->row_addr_digitalinouts, j), false,
                                                           DRIVE_MODE_PUSH_PULL);
    }
    // Each column is pulled toward its released level, so an open key reads as not pressed.
    for (size_t c = 0; c < num_columns; c++) {
        common_hal_digitalio_digitalinout_switch_to_input(keypad_dio_at(self->column_digitalinouts, c),
                                                          columns_to_anodes ? PULL_UP : PULL_DOWN);
    }
    // Comes last because it registers the scanner and scans it at once, which needs the pins
    // already configured.
    keypad_start_common(self, events);
}

// With transpose the column pins count the rows; without it, the decoder's outputs do.
size_t common_hal_keypad_demux_demuxkeymatrix_get_row_count(keypad_demux_demuxkeymatrix_obj_t *self) {
    size_t outputs = size_t(1) << keypad_tuple_len(self->row_addr_digitalinouts);
    return self->transpose ? keypad_tuple_len(self->column_digitalinouts) : outputs;
}

size_t common_hal_keypad_demux_demuxkeymatrix_get_column_count(keypad_demux_demuxkeymatrix_obj_t *self) {
    size_t outputs = size_t(1) << keypad_tuple_len(self->row_addr_digitalinouts);
    return self->transpose ? outputs : keypad_tuple_len(self->column_digitalinouts);
}
