// `synthio.Note`: construction with every parameter, and read/write properties whose values the
// engine picks up at its next block.
#include "shared-bindings/synthio/Note.h"

#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/synthio/__init__.h"
#include "shared-bindings/util/property.h"

namespace {

// Casts without any type check, so it relies on self_in already being a Note.
synthio_note_obj_t *native(qk_obj_t self_in) {
    return (synthio_note_obj_t *)QK_OBJ_TO_PTR(self_in);
}

// Converts obj to a float and raises an error naming `name` unless the value lies between 0 and
// SYNTHIO_MAX_FREQUENCY, which is truncated to int first. The constructor and both frequency
// setters share it, so construction and later assignment accept the same range.
qk_float_t frequency_arg(qk_obj_t obj, qstr name) {
    return qk_arg_validate_obj_float_range(obj, 0, int(SYNTHIO_MAX_FREQUENCY), name);
}

// Returns obj unchanged if it is None or a synthio_biquad_type object, and otherwise raises an
// error that names the filter argument.
qk_obj_t filter_arg(qk_obj_t obj) {
    return qk_arg_validate_type_or_none(obj, &synthio_biquad_type, QK_QSTR_filter);
}

// These indexes address args[] in note_make_new and must follow the exact order of note_args. If
// one list is reordered without the other, each parameter reads another parameter's value.
enum {
    ARG_frequency,
    ARG_panning,
    ARG_amplitude,
    ARG_bend,
    ARG_waveform,
    ARG_waveform_loop_start,
    ARG_waveform_loop_end,
    ARG_envelope,
    ARG_filter,
    ARG_ring_frequency,
    ARG_ring_bend,
    ARG_ring_waveform,
    ARG_ring_waveform_loop_start,
    ARG_ring_waveform_loop_end,
};
// Only frequency is required and may be passed by position; every other entry is keyword-only. The
// loop starts default to 0 and the loop ends to SYNTHIO_WAVEFORM_MAX_LENGTH, so by default a loop
// spans the full allowed length. waveform, envelope, filter and ring_waveform default to None.
const qk_arg_t note_args[] = {
    {QK_QSTR_frequency, QK_ARG_REQUIRED | QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
    {QK_QSTR_panning, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_INT(0)}},
    {QK_QSTR_amplitude, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_INT(1)}},
    {QK_QSTR_bend, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_INT(0)}},
    {QK_QSTR_waveform, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
    {QK_QSTR_waveform_loop_start, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_INT(0)}},
    {QK_QSTR_waveform_loop_end, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_INT(SYNTHIO_WAVEFORM_MAX_LENGTH)}},
    {QK_QSTR_envelope, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
    {QK_QSTR_filter, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
    {QK_QSTR_ring_frequency, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_INT(0)}},
    {QK_QSTR_ring_bend, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_INT(0)}},
    {QK_QSTR_ring_waveform, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
    {QK_QSTR_ring_waveform_loop_start, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_INT(0)}},
    {QK_QSTR_ring_waveform_loop_end,
     QK_ARG_KW_ONLY | QK_ARG_OBJ,
     {.u_rom_obj = QK_ROM_INT(SYNTHIO_WAVEFORM_MAX_LENGTH)}},
};

// Every object-valued argument is validated before the allocation, so a bad frequency, waveform,
// envelope or filter raises before any note exists. The block slots can only be filled after
// allocation because they are written straight into the new object.
qk_obj_t note_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *all_args) {
    qk_arg_val_t args[QK_ARRAY_SIZE(note_args)];
    qk_arg_parse_all_kw_array(n_args, n_kw, all_args, QK_ARRAY_SIZE(note_args), note_args, args);
    qk_float_t frequency = frequency_arg(args[ARG_frequency].u_obj, QK_QSTR_frequency);
    qk_float_t ring_frequency = frequency_arg(args[ARG_ring_frequency].u_obj, QK_QSTR_ring_frequency);
    qk_obj_t waveform = synthio_validate_waveform(args[ARG_waveform].u_obj, QK_QSTR_waveform);
    qk_obj_t ring_waveform = synthio_validate_waveform(args[ARG_ring_waveform].u_obj, QK_QSTR_ring_waveform);
    qk_obj_t envelope = synthio_validate_envelope(args[ARG_envelope].u_obj, QK_QSTR_envelope);
    qk_obj_t filter = filter_arg(args[ARG_filter].u_obj);
    synthio_note_obj_t *self = qk_obj_malloc(synthio_note_obj_t, type);
    // Each slot accepts whatever synthio_block_assign_slot allows (the block properties below read
    // back a float or a block). On bad input it raises with the parameter's name.
    synthio_block_assign_slot(args[ARG_panning].u_obj, &self->panning, QK_QSTR_panning);
    synthio_block_assign_slot(args[ARG_amplitude].u_obj, &self->amplitude, QK_QSTR_amplitude);
    synthio_block_assign_slot(args[ARG_bend].u_obj, &self->bend, QK_QSTR_bend);
    synthio_block_assign_slot(args[ARG_ring_bend].u_obj, &self->ring_bend, QK_QSTR_ring_bend);
    synthio_block_assign_slot(args[ARG_waveform_loop_start].u_obj, &self->waveform_loop_start,
                              QK_QSTR_waveform_loop_start);
    synthio_block_assign_slot(args[ARG_waveform_loop_end].u_obj, &self->waveform_loop_end, QK_QSTR_waveform_loop_end);
    synthio_block_assign_slot(args[ARG_ring_waveform_loop_start].u_obj, &self->ring_waveform_loop_start,
                              QK_QSTR_ring_waveform_loop_start);
    synthio_block_assign_slot(args[ARG_ring_waveform_loop_end].u_obj, &self->ring_waveform_loop_end,
                              QK_QSTR_ring_waveform_loop_end);
    // The frequencies go through the same setters that the frequency properties use, so a value
    // set at construction is stored the same way as one assigned later.
    synthio_note_set_frequency(self, frequency);
    synthio_note_set_ring_frequency(self, ring_frequency);
    self->waveform_obj = waveform;
    self->ring_waveform_obj = ring_waveform;
    self->filter_obj = filter;
    // The sample rate stays 0 until the note is pressed. Synthesizer.press passes its own rate to
    // synthio_note_start at that point.
    self->sample_rate = 0;
    // The envelope also goes through its setter, which is shared with the envelope property.
    synthio_note_set_envelope(self, envelope);
    return QK_OBJ_FROM_PTR(self);
}

// ---- properties ----

qk_obj_t note_get_frequency(qk_obj_t self_in) {
    // Returns the stored frequency as a new float on each read.
    return qk_obj_new_float(native(self_in)->frequency);
}
QK_DEFINE_CONST_FUN_OBJ_1(note_get_frequency_obj, note_get_frequency);
qk_obj_t note_set_frequency(qk_obj_t self_in, qk_obj_t arg) {
    // Setting the frequency applies the same 0 to SYNTHIO_MAX_FREQUENCY check as the constructor.
    synthio_note_set_frequency(native(self_in), frequency_arg(arg, QK_QSTR_frequency));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(note_set_frequency_obj, note_set_frequency);
LK_PROPERTY_GETSET(note_frequency_obj, note_get_frequency_obj, note_set_frequency_obj);

qk_obj_t note_get_ring_frequency(qk_obj_t self_in) {
    return qk_obj_new_float(native(self_in)->ring_frequency);
}
QK_DEFINE_CONST_FUN_OBJ_1(note_get_ring_frequency_obj, note_get_ring_frequency);
qk_obj_t note_set_ring_frequency(qk_obj_t self_in, qk_obj_t arg) {
    synthio_note_set_ring_frequency(native(self_in), frequency_arg(arg, QK_QSTR_ring_frequency));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(note_set_ring_frequency_obj, note_set_ring_frequency);
LK_PROPERTY_GETSET(note_ring_frequency_obj, note_get_ring_frequency_obj, note_set_ring_frequency_obj);

qk_obj_t note_get_waveform(qk_obj_t self_in) {
    // Returns the stored object itself, which may be None, not a copy.
    return native(self_in)->waveform_obj;
}
QK_DEFINE_CONST_FUN_OBJ_1(note_get_waveform_obj, note_get_waveform);
qk_obj_t note_set_waveform(qk_obj_t self_in, qk_obj_t arg) {
    // Accepts None or a buffer of type 'h' whose length is within the waveform limits, as checked
    // by synthio_validate_waveform.
    native(self_in)->waveform_obj = synthio_validate_waveform(arg, QK_QSTR_waveform);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(note_set_waveform_obj, note_set_waveform);
LK_PROPERTY_GETSET(note_waveform_obj, note_get_waveform_obj, note_set_waveform_obj);

qk_obj_t note_get_ring_waveform(qk_obj_t self_in) {
    return native(self_in)->ring_waveform_obj;
}
QK_DEFINE_CONST_FUN_OBJ_1(note_get_ring_waveform_obj, note_get_ring_waveform);
qk_obj_t note_set_ring_waveform(qk_obj_t self_in, qk_obj_t arg) {
    // Uses the same check as waveform, but errors name ring_waveform.
    native(self_in)->ring_waveform_obj = synthio_validate_waveform(arg, QK_QSTR_ring_waveform);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(note_set_ring_waveform_obj, note_set_ring_waveform);
LK_PROPERTY_GETSET(note_ring_waveform_obj, note_get_ring_waveform_obj, note_set_ring_waveform_obj);

qk_obj_t note_get_envelope(qk_obj_t self_in) {
    return native(self_in)->envelope_obj;
}
QK_DEFINE_CONST_FUN_OBJ_1(note_get_envelope_obj, note_get_envelope);
qk_obj_t note_set_envelope(qk_obj_t self_in, qk_obj_t arg) {
    // Only None or an exact Envelope passes validation; the setter then stores it.
    synthio_note_set_envelope(native(self_in), synthio_validate_envelope(arg, QK_QSTR_envelope));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(note_set_envelope_obj, note_set_envelope);
LK_PROPERTY_GETSET(note_envelope_obj, note_get_envelope_obj, note_set_envelope_obj);

qk_obj_t note_get_filter(qk_obj_t self_in) {
    return native(self_in)->filter_obj;
}
QK_DEFINE_CONST_FUN_OBJ_1(note_get_filter_obj, note_get_filter);
qk_obj_t note_set_filter(qk_obj_t self_in, qk_obj_t arg) {
    // The filter state is reset on every assignment, including assigning the same filter or None.
    // The new filter therefore starts from cleared state rather than from the previous filter's
    // history.
    synthio_note_obj_t *self = native(self_in);
    self->filter_obj = filter_arg(arg);
    synthio_biquad_filter_reset(&self->filter_state);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(note_set_filter_obj, note_set_filter);
LK_PROPERTY_GETSET(note_filter_obj, note_get_filter_obj, note_set_filter_obj);

// The block-input properties: each reads back the float or block it was given.
#define NOTE_BLOCK_PROPERTY(field) \
    qk_obj_t note_get_##field(qk_obj_t self_in) { \
        return synthio_block_slot_get_obj(&native(self_in)->field); \
    } \
    QK_DEFINE_CONST_FUN_OBJ_1(note_get_##field##_obj, note_get_##field); \
    qk_obj_t note_set_##field(qk_obj_t self_in, qk_obj_t arg) { \
        synthio_block_assign_slot(arg, &native(self_in)->field, QK_QSTR_##field); \
        return qk_const_none; \
    } \
    QK_DEFINE_CONST_FUN_OBJ_2(note_set_##field##_obj, note_set_##field); \
    LK_PROPERTY_GETSET(note_##field##_obj, note_get_##field##_obj, note_set_##field##_obj)

// Each use defines note_get_<field>, note_set_<field> and the property note_<field>_obj. These are
// the same eight slots the constructor fills through synthio_block_assign_slot.
NOTE_BLOCK_PROPERTY(panning);
NOTE_BLOCK_PROPERTY(amplitude);
NOTE_BLOCK_PROPERTY(bend);
NOTE_BLOCK_PROPERTY(ring_bend);
NOTE_BLOCK_PROPERTY(waveform_loop_start);
NOTE_BLOCK_PROPERTY(waveform_loop_end);
NOTE_BLOCK_PROPERTY(ring_waveform_loop_start);
NOTE_BLOCK_PROPERTY(ring_waveform_loop_end);

// Python can only reach a property that has an entry here; the attribute names match the
// constructor's keyword names.
const qk_rom_map_elem_t note_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_frequency), QK_ROM_PTR(&note_frequency_obj)},
    {QK_ROM_QSTR(QK_QSTR_panning), QK_ROM_PTR(&note_panning_obj)},
    {QK_ROM_QSTR(QK_QSTR_amplitude), QK_ROM_PTR(&note_amplitude_obj)},
    {QK_ROM_QSTR(QK_QSTR_bend), QK_ROM_PTR(&note_bend_obj)},
    {QK_ROM_QSTR(QK_QSTR_waveform), QK_ROM_PTR(&note_waveform_obj)},
    {QK_ROM_QSTR(QK_QSTR_waveform_loop_start), QK_ROM_PTR(&note_waveform_loop_start_obj)},
    {QK_ROM_QSTR(QK_QSTR_waveform_loop_end), QK_ROM_PTR(&note_waveform_loop_end_obj)},
    {QK_ROM_QSTR(QK_QSTR_envelope), QK_ROM_PTR(&note_envelope_obj)},
    {QK_ROM_QSTR(QK_QSTR_filter), QK_ROM_PTR(&note_filter_obj)},
    {QK_ROM_QSTR(QK_QSTR_ring_frequency), QK_ROM_PTR(&note_ring_frequency_obj)},
    {QK_ROM_QSTR(QK_QSTR_ring_bend), QK_ROM_PTR(&note_ring_bend_obj)},
    {QK_ROM_QSTR(QK_QSTR_ring_waveform), QK_ROM_PTR(&note_ring_waveform_obj)},
    {QK_ROM_QSTR(QK_QSTR_ring_waveform_loop_start), QK_ROM_PTR(&note_ring_waveform_loop_start_obj)},
    {QK_ROM_QSTR(QK_QSTR_ring_waveform_loop_end), QK_ROM_PTR(&note_ring_waveform_loop_end_obj)},
};
QK_DEFINE_CONST_DICT(note_locals_dict, note_locals_dict_table);

} // namespace

// Construction goes through note_make_new, and attribute access goes through note_locals_dict.
QK_DEFINE_CONST_OBJ_TYPE(synthio_note_type, QK_QSTR_Note, TYPE_FLAG_SPECIAL_ACCESSORS,
    make_new, note_make_new,
    locals_dict, (qk_obj_dict_t *)&note_locals_dict);
