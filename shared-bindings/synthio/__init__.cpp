// The `synthio` module: its globals, Envelope, EnvelopeState, the pitch conversions, from_file, and
// the argument checks shared by its types.
#include "shared-bindings/synthio/__init__.h"

#include <cmath>

#include "py/argcheck.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/synthio/Note.h"
#include "shared-bindings/util/enum.h"
#include "shared-module/synthio/synth.h"

qk_obj_t synthio_validate_waveform(qk_obj_t obj, qstr arg_name) {
    // None means no waveform and passes as is.
    if (obj == qk_const_none) {
        return obj;
    }
    qk_buffer_info_t info;
    // The buffer must be readable and use typecode 'h', that is, signed 16-bit samples.
    if (!qk_get_buffer(obj, &info, QK_BUFFER_READ) || info.typecode != 'h') {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("%q must be array of type 'h'"), arg_name);
    }
    // info.len counts bytes, so dividing by 2 gives samples. For example, a 512-byte buffer holds
    // 256 samples, which must lie between SYNTHIO_MIN_WAVEFORM_LENGTH and
    // SYNTHIO_WAVEFORM_MAX_LENGTH.
    qk_arg_validate_length_range(info.len / 2, SYNTHIO_MIN_WAVEFORM_LENGTH, SYNTHIO_WAVEFORM_MAX_LENGTH, arg_name);
    return obj;
}

qk_obj_t synthio_validate_envelope(qk_obj_t obj, qstr arg_name) {
    // The exact-type test means a subclass of Envelope is rejected as well.
    if (obj != qk_const_none && !qk_obj_is_exact_type(obj, &synthio_envelope_type)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, (qstr)QK_QSTR_Envelope,
                                (qstr)qk_obj_get_type(obj)->name);
    }
    return obj;
}

qk_float_t synthio_float_arg(qk_obj_t obj, qk_float_t default_value, qstr arg_name) {
    // QK_OBJ_NULL marks an omitted argument, which yields the default; any other value must
    // convert to float.
    if (obj == QK_OBJ_NULL) {
        return default_value;
    }
    return qk_arg_validate_type_float(obj, arg_name);
}

qk_obj_t synthio_validate_note(qk_obj_t obj) {
    // A small int passes only if it is within 0-127, and it is returned unchanged as an int note.
    if (qk_obj_is_small_int(obj)) {
        qk_arg_validate_int_range(QK_OBJ_SMALL_INT_VALUE(obj), 0, 127, QK_QSTR_note);
        return obj;
    }
    if (qk_obj_is_int(obj)) {
        // A big integer is out of range whatever its value.
        qk_raise_ValueError_varg(QK_ERROR_TEXT("%q must be %d-%d"), (qstr)QK_QSTR_note, 0, 127);
    }
    // Anything else must be exactly a Note. For example, a float or None raises TypeError here.
    if (!qk_obj_is_exact_type(obj, &synthio_note_type)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("%q must be of type %q or %q, not %q"), (qstr)QK_QSTR_note,
                                (qstr)QK_QSTR_int, (qstr)QK_QSTR_Note, (qstr)qk_obj_get_type(obj)->name);
    }
    return obj;
}

namespace {

// ---- Envelope ----

QK_DEFINE_CONST_TUPLE(envelope_fields, 5, QK_ROM_QSTR(QK_QSTR_attack_time), QK_ROM_QSTR(QK_QSTR_decay_time),
    QK_ROM_QSTR(QK_QSTR_release_time), QK_ROM_QSTR(QK_QSTR_attack_level), QK_ROM_QSTR(QK_QSTR_sustain_level));

// Declared ahead of its definition because the named-tuple type below refers to it.
qk_obj_t envelope_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *all_args);

} // namespace

// Envelope is a named tuple whose field order is set by envelope_fields. The fields array built in
// envelope_make_new must follow that same order.
QK_DEFINE_NAMEDTUPLE_TYPE(synthio_envelope_type, QK_QSTR_Envelope, envelope_fields, envelope_make_new);

namespace {

// Envelope(*, attack_time=0.1, decay_time=0.05, release_time=0.2, attack_level=1.0, sustain_level=0.8)
qk_obj_t envelope_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *all_args) {
    enum { ARG_attack_time, ARG_decay_time, ARG_release_time, ARG_attack_level, ARG_sustain_level };
    // None of these are keyword-only, so all five may also be passed by position. A QK_OBJ_NULL
    // default marks an argument as omitted.
    static const qk_arg_t allowed_args[] = {
        {QK_QSTR_attack_time, QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_decay_time, QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_release_time, QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_attack_level, QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_sustain_level, QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
    };
    qk_arg_val_t args[QK_ARRAY_SIZE(allowed_args)];
    qk_arg_parse_all_kw_array(n_args, n_kw, all_args, QK_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Each time must be non-negative, and the validator substitutes the default when the argument
    // is omitted.
    qk_float_t attack_time =
        qk_arg_validate_obj_float_non_negative(args[ARG_attack_time].u_obj, 0.1f, QK_QSTR_attack_time);
    qk_float_t decay_time =
        qk_arg_validate_obj_float_non_negative(args[ARG_decay_time].u_obj, 0.05f, QK_QSTR_decay_time);
    qk_float_t release_time =
        qk_arg_validate_obj_float_non_negative(args[ARG_release_time].u_obj, 0.2f, QK_QSTR_release_time);
    // A level is range-checked to 0..1 only when given; an omitted level takes the default
    // directly.
    qk_float_t attack_level = args[ARG_attack_level].u_obj == QK_OBJ_NULL
        ? 1.0f
        : qk_arg_validate_obj_float_range(args[ARG_attack_level].u_obj, 0, 1, QK_QSTR_attack_level);
    qk_float_t sustain_level = args[ARG_sustain_level].u_obj == QK_OBJ_NULL
        ? 0.8f
        : qk_arg_validate_obj_float_range(args[ARG_sustain_level].u_obj, 0, 1, QK_QSTR_sustain_level);
    // The order here must match envelope_fields, or values land under the wrong field names.
    qk_obj_t fields[5] = {qk_obj_new_float(attack_time), qk_obj_new_float(decay_time), qk_obj_new_float(release_time),
                          qk_obj_new_float(attack_level), qk_obj_new_float(sustain_level)};
    return qk_namedtuple_new(type, 5, fields);
}

// ---- EnvelopeState ----

void envelope_state_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    // The value is printed through the enum helper with the module name synthio.
    lk_enum_obj_print_helper(QK_QSTR_synthio, print, self_in);
}

// Declared ahead because the type definition below refers to it before the table exists.
extern const qk_obj_dict_t envelope_state_locals_dict;

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(synthio_envelope_state_type, QK_QSTR_EnvelopeState, 0,
    print, envelope_state_print,
    locals_dict, (qk_obj_dict_t *)&envelope_state_locals_dict);

namespace {

// Each line defines an object named synthio_envelope_state_type_<NAME>_obj that the table below
// refers to. synthio_envelope_state_to_obj finds these objects by their numeric value.
LK_ENUM_VALUE(synthio_envelope_state_type, ATTACK, SYNTHIO_ENVELOPE_STATE_ATTACK);
LK_ENUM_VALUE(synthio_envelope_state_type, DECAY, SYNTHIO_ENVELOPE_STATE_DECAY);
LK_ENUM_VALUE(synthio_envelope_state_type, SUSTAIN, SYNTHIO_ENVELOPE_STATE_SUSTAIN);
LK_ENUM_VALUE(synthio_envelope_state_type, RELEASE, SYNTHIO_ENVELOPE_STATE_RELEASE);

const qk_rom_map_elem_t envelope_state_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_ATTACK), QK_ROM_PTR(&synthio_envelope_state_type_ATTACK_obj)},
    {QK_ROM_QSTR(QK_QSTR_DECAY), QK_ROM_PTR(&synthio_envelope_state_type_DECAY_obj)},
    {QK_ROM_QSTR(QK_QSTR_SUSTAIN), QK_ROM_PTR(&synthio_envelope_state_type_SUSTAIN_obj)},
    {QK_ROM_QSTR(QK_QSTR_RELEASE), QK_ROM_PTR(&synthio_envelope_state_type_RELEASE_obj)},
};
QK_DEFINE_CONST_DICT(envelope_state_locals_dict, envelope_state_locals_dict_table);

// ---- functions ----

qk_float_t voct_to_hz(qk_float_t ctrl) {
    // A control value of 7 gives 8372 Hz, and each unit of ctrl is one octave. For example, 0
    // gives 8372 / 128 ≈ 65.4 Hz.
    return powf(2, ctrl - 7) * 8372;
}

qk_obj_t synthio_voct_to_hz(qk_obj_t arg) {
    // ctrl is limited to -11..11 before conversion.
    qk_float_t ctrl = qk_arg_validate_obj_float_range(arg, -11, 11, QK_QSTR_ctrl);
    return qk_obj_new_float(voct_to_hz(ctrl));
}
QK_DEFINE_CONST_FUN_OBJ_1(synthio_voct_to_hz_obj, synthio_voct_to_hz);

// The same conversion in MIDI note numbers: 12 per octave, note 69 is 440 Hz.
qk_obj_t synthio_midi_to_hz(qk_obj_t arg) {
    qk_float_t note = qk_arg_validate_obj_float_range(arg, -96, 168, QK_QSTR_note);
    // A MIDI note becomes ctrl as note/12 - 3. For example, note 60 gives 2, that is 2^-5 × 8372 ≈
    // 261.6 Hz, and note 69 gives 2.75, that is about 440 Hz.
    return qk_obj_new_float(voct_to_hz(note / 12 - 3));
}
QK_DEFINE_CONST_FUN_OBJ_1(synthio_midi_to_hz_obj, synthio_midi_to_hz);

// from_file(file, *, sample_rate=11025, waveform=None, envelope=None)
qk_obj_t synthio_from_file(size_t n_args, const qk_obj_t *pos_args, qk_map_t *kw_args) {
    enum { ARG_file, ARG_sample_rate, ARG_waveform, ARG_envelope };
    static const qk_arg_t allowed_args[] = {
        {QK_QSTR_file, QK_ARG_REQUIRED | QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_sample_rate, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = 11025}},
        {QK_QSTR_waveform, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_envelope, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
    };
    qk_arg_val_t args[QK_ARRAY_SIZE(allowed_args)];
    // file may be passed by position; sample_rate, waveform and envelope are keyword-only.
    qk_arg_parse_all(n_args, pos_args, kw_args, QK_ARRAY_SIZE(allowed_args), allowed_args, args);
    qk_int_t sample_rate = qk_arg_validate_int_min(args[ARG_sample_rate].u_int, 1, QK_QSTR_sample_rate);
    qk_obj_t waveform = synthio_validate_waveform(args[ARG_waveform].u_obj, QK_QSTR_waveform);
    qk_obj_t envelope = synthio_validate_envelope(args[ARG_envelope].u_obj, QK_QSTR_envelope);
    // The arguments are validated the same way as in the Synthesizer constructor, then handed to
    // the MIDI track loader.
    return synthio_miditrack_from_file(args[ARG_file].u_obj, uint32_t(sample_rate), waveform, envelope);
}
// Requires at least one positional argument, the file.
QK_DEFINE_CONST_FUN_OBJ_KW(synthio_from_file_obj, 1, synthio_from_file);

// Besides the types and functions, waveform_max_length is exported as an int so Python can size
// its waveforms.
const qk_rom_map_elem_t synthio_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_synthio)},
    {QK_ROM_QSTR(QK_QSTR_Biquad), QK_ROM_PTR(&synthio_biquad_type)},
    {QK_ROM_QSTR(QK_QSTR_FilterMode), QK_ROM_PTR(&synthio_filter_mode_type)},
    {QK_ROM_QSTR(QK_QSTR_Math), QK_ROM_PTR(&synthio_math_type)},
    {QK_ROM_QSTR(QK_QSTR_MathOperation), QK_ROM_PTR(&synthio_math_operation_type)},
    {QK_ROM_QSTR(QK_QSTR_MidiTrack), QK_ROM_PTR(&synthio_miditrack_type)},
    {QK_ROM_QSTR(QK_QSTR_Note), QK_ROM_PTR(&synthio_note_type)},
    {QK_ROM_QSTR(QK_QSTR_EnvelopeState), QK_ROM_PTR(&synthio_envelope_state_type)},
    {QK_ROM_QSTR(QK_QSTR_LFO), QK_ROM_PTR(&synthio_lfo_type)},
    {QK_ROM_QSTR(QK_QSTR_Synthesizer), QK_ROM_PTR(&synthio_synthesizer_type)},
    {QK_ROM_QSTR(QK_QSTR_from_file), QK_ROM_PTR(&synthio_from_file_obj)},
    {QK_ROM_QSTR(QK_QSTR_Envelope), QK_ROM_PTR(&synthio_envelope_type)},
    {QK_ROM_QSTR(QK_QSTR_midi_to_hz), QK_ROM_PTR(&synthio_midi_to_hz_obj)},
    {QK_ROM_QSTR(QK_QSTR_voct_to_hz), QK_ROM_PTR(&synthio_voct_to_hz_obj)},
    {QK_ROM_QSTR(QK_QSTR_waveform_max_length), QK_ROM_INT(SYNTHIO_WAVEFORM_MAX_LENGTH)},
};
QK_DEFINE_CONST_DICT(synthio_module_globals, synthio_module_globals_table);

} // namespace

qk_obj_t synthio_envelope_state_to_obj(int state) {
    // Returns the EnvelopeState object whose value equals state.
    return lk_enum_find(&synthio_envelope_state_type, state);
}

QK_DEFINE_CONST_MODULE(synthio_module, synthio_module_globals);
