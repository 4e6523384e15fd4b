// `keypad_demux.DemuxKeyMatrix`: a key matrix whose rows are chosen through a decoder.
#include "py/argcheck.h"
#include "py/runtime.h"
#include "shared-bindings/keypad/__init__.h"
#include "shared-bindings/keypad_demux/__init__.h"
#include "shared-bindings/microcontroller/Pin.h"

namespace {

// Every method below goes through this cast of the scanner that keypad_checked_scanner returns for
// self_in, so the row and column counts are always read from a checked object.
keypad_demux_demuxkeymatrix_obj_t *checked(qk_obj_t self_in) {
    return static_cast<keypad_demux_demuxkeymatrix_obj_t *>(keypad_checked_scanner(self_in));
}

// DemuxKeyMatrix(row_addr_pins, column_pins, columns_to_anodes=True, transpose=False, interval=0.02,
//                max_events=64, debounce_threshold=1)
qk_obj_t demuxkeymatrix_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    // These names index vals. Their order must match the entries of allowed, or each ARG_ name
    // would read another argument's value.
    enum {
        ARG_row_addr_pins,
        ARG_column_pins,
        ARG_columns_to_anodes,
        ARG_transpose,
        ARG_interval,
        ARG_max_events,
        ARG_debounce_threshold
    };
    static const qk_arg_t allowed[] = {
        {QK_QSTR_row_addr_pins, QK_ARG_OBJ | QK_ARG_REQUIRED, {.u_rom_obj = nullptr}},
        {QK_QSTR_column_pins, QK_ARG_OBJ | QK_ARG_REQUIRED, {.u_rom_obj = nullptr}},
        {QK_QSTR_columns_to_anodes, QK_ARG_BOOL, {.u_bool = true}},
        {QK_QSTR_transpose, QK_ARG_BOOL, {.u_bool = false}},
        {QK_QSTR_interval, QK_ARG_OBJ, {.u_rom_obj = nullptr}},
        {QK_QSTR_max_events, QK_ARG_INT, {.u_int = 64}},
        {QK_QSTR_debounce_threshold, QK_ARG_INT, {.u_int = 1}},
    };
    // The seven slots match the seven entries of allowed and the seven ARG_ names; adding an
    // argument means changing all three and the 7 passed to the parser.
    qk_arg_val_t vals[7];
    qk_arg_parse_all_kw_array(n_args, n_kw, args, 7, allowed, vals);
    keypad_common_args_t common;
    // The numeric settings are checked and packed into common before any pin is examined, so a bad
    // interval, max_events or debounce_threshold raises before any pin check runs.
    keypad_validate_common(vals[ARG_interval].u_obj, vals[ARG_max_events].u_int, vals[ARG_debounce_threshold].u_int,
                           &common);
    // Each list must hold only pins with none repeated, and no pin may sit in both lists; this
    // runs before the pins are pulled out of the sequences.
    validate_no_duplicate_pins_2(vals[ARG_row_addr_pins].u_obj, vals[ARG_column_pins].u_obj, QK_QSTR_row_addr_pins,
                                 QK_QSTR_column_pins);
    size_t num_addr, num_columns;
    // keypad_pins_of also fills num_addr and num_columns, which the length check and the construct
    // call below rely on.
    const mcu_pin_obj_t **addr = keypad_pins_of(vals[ARG_row_addr_pins].u_obj, QK_QSTR_row_addr_pins, &num_addr);
    const mcu_pin_obj_t **columns = keypad_pins_of(vals[ARG_column_pins].u_obj, QK_QSTR_column_pins, &num_columns);
    // 2^n rows: more than 8 address lines would make more keys than an event can number.
    qk_arg_validate_length_range(num_addr, 1, 8, QK_QSTR_row_addr_pins);
    // Allocation comes only after every check has passed, so a rejected argument raises before any
    // object exists.
    keypad_demux_demuxkeymatrix_obj_t *self = qk_obj_malloc_with_finaliser(keypad_demux_demuxkeymatrix_obj_t, type);
    // The pin arrays, their counts, the two flags and the packed common settings all go to the
    // hardware layer in one call.
    common_hal_keypad_demux_demuxkeymatrix_construct(self, num_addr, addr, num_columns, columns,
                                                     vals[ARG_columns_to_anodes].u_bool, vals[ARG_transpose].u_bool,
                                                     &common);
    return QK_OBJ_FROM_PTR(self);
}

qk_obj_t demuxkeymatrix_key_number_to_row_column(qk_obj_t self_in, qk_obj_t key_number) {
    keypad_demux_demuxkeymatrix_obj_t *self = checked(self_in);
    // The conversion uses the row and column counts this object reports, not the lengths of the
    // pin lists passed in; the shared keypad helper does the arithmetic.
    return keypad_key_number_to_row_column(common_hal_keypad_demux_demuxkeymatrix_get_row_count(self),
                                           common_hal_keypad_demux_demuxkeymatrix_get_column_count(self), key_number);
}
QK_DEFINE_CONST_FUN_OBJ_2(demuxkeymatrix_key_number_to_row_column_obj, demuxkeymatrix_key_number_to_row_column);

qk_obj_t demuxkeymatrix_row_column_to_key_number(qk_obj_t self_in, qk_obj_t row, qk_obj_t column) {
    keypad_demux_demuxkeymatrix_obj_t *self = checked(self_in);
    // This is the inverse of key_number_to_row_column and takes the same counts from this object.
    return keypad_row_column_to_key_number(common_hal_keypad_demux_demuxkeymatrix_get_row_count(self),
                                           common_hal_keypad_demux_demuxkeymatrix_get_column_count(self), row, column);
}
QK_DEFINE_CONST_FUN_OBJ_3(demuxkeymatrix_row_column_to_key_number_obj, demuxkeymatrix_row_column_to_key_number);

// The entries of KEYPAD_GENERIC_LOCALS come first; only the two row and column conversions are
// specific to this type.
const qk_rom_map_elem_t demuxkeymatrix_locals_dict_table[] = {
    KEYPAD_GENERIC_LOCALS,
    {QK_ROM_QSTR(QK_QSTR_key_number_to_row_column), QK_ROM_PTR(&demuxkeymatrix_key_number_to_row_column_obj)},
    {QK_ROM_QSTR(QK_QSTR_row_column_to_key_number), QK_ROM_PTR(&demuxkeymatrix_row_column_to_key_number_obj)},
};
QK_DEFINE_CONST_DICT(demuxkeymatrix_locals_dict, demuxkeymatrix_locals_dict_table);

} // namespace

// make_new is the constructor above and the locals dict is the table above.
QK_DEFINE_CONST_OBJ_TYPE(keypad_demux_demuxkeymatrix_type, QK_QSTR_DemuxKeyMatrix, TYPE_FLAG_SPECIAL_ACCESSORS,
    make_new, demuxkeymatrix_make_new,
    locals_dict, (qk_obj_dict_t *)&demuxkeymatrix_locals_dict);
