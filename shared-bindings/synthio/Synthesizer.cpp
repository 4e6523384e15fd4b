// `synthio.Synthesizer`: pressing and releasing notes, the voices' state as Python sees it, and the
// audio-sample protocol through which an output plays it.
#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/synthio/Note.h"
#include "shared-bindings/synthio/__init__.h"
#include "shared-bindings/util/deinit.h"
#include "shared-bindings/util/property.h"
#include "shared-module/synthio/LFO.h"
#include "shared-module/synthio/Synthesizer.h"

namespace {

// A plain cast with no deinit check. deinit, __exit__ and the audio protocol callbacks use it.
synthio_synthesizer_obj_t *native(qk_obj_t self_in) {
    return (synthio_synthesizer_obj_t *)QK_OBJ_TO_PTR(self_in);
}

// Raises the deinited error once synthio_synth_deinit has run. Every Python-facing method except
// deinit, __exit__ and max_polyphony goes through it.
synthio_synthesizer_obj_t *checked(qk_obj_t self_in) {
    synthio_synthesizer_obj_t *self = native(self_in);
    if (synthio_synth_deinited(&self->synth)) {
        raise_deinited_error();
    }
    return self;
}

// Synthesizer(*, sample_rate=11025, channel_count=1, waveform=None, envelope=None)
qk_obj_t synthesizer_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *all_args) {
    enum { ARG_sample_rate, ARG_channel_count, ARG_waveform, ARG_envelope };
    static const qk_arg_t allowed_args[] = {
        {QK_QSTR_sample_rate, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = 11025}},
        {QK_QSTR_channel_count, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = 1}},
        {QK_QSTR_waveform, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_envelope, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
    };
    qk_arg_val_t args[QK_ARRAY_SIZE(allowed_args)];
    qk_arg_parse_all_kw_array(n_args, n_kw, all_args, QK_ARRAY_SIZE(allowed_args), allowed_args, args);
    // sample_rate must be at least 1 and channel_count must be 1 or 2. Both are checked, together
    // with waveform and envelope, before any allocation.
    qk_int_t sample_rate = qk_arg_validate_int_min(args[ARG_sample_rate].u_int, 1, QK_QSTR_sample_rate);
    qk_int_t channel_count = qk_arg_validate_int_range(args[ARG_channel_count].u_int, 1, 2, QK_QSTR_channel_count);
    qk_obj_t waveform = synthio_validate_waveform(args[ARG_waveform].u_obj, QK_QSTR_waveform);
    qk_obj_t envelope = synthio_validate_envelope(args[ARG_envelope].u_obj, QK_QSTR_envelope);
    // Allocated with a finaliser so that collection runs __del__, which the locals table maps to
    // deinit.
    synthio_synthesizer_obj_t *self = qk_obj_malloc_with_finaliser(synthio_synthesizer_obj_t, type);
    // The blocks list starts empty. The blocks property hands out this same list object, so Python
    // code adds blocks by mutating it.
    self->blocks = qk_obj_new_list(0, nullptr);
    synthio_synth_init(&self->synth, uint32_t(sample_rate), int(channel_count), waveform, envelope);
    return QK_OBJ_FROM_PTR(self);
}

// Calls fun for one note, or for each note of an iterable.
template <typename F>
void for_each_note(qk_obj_t notes, F fun) {
    // Anything that is no container is taken as one note, so that a float or None gets the note's
    // own error rather than one about iteration.
    if (qk_obj_is_int(notes) || qk_obj_is_bool(notes) || qk_obj_is_float(notes) || notes == qk_const_none ||
        qk_obj_is_exact_type(notes, &synthio_note_type)) {
        // A single note is validated and passed on. For example, press(60) checks 60 against
        // 0-127, and press(1.5) gets the note TypeError instead of "not iterable".
        fun(synthio_validate_note(notes));
        return;
    }
    qk_obj_iter_buf_t iter_buf;
    // A non-iterable container raises here. Items are validated one at a time, so when a later
    // item is invalid, the earlier items have already been applied.
    qk_obj_t iter = qk_getiter(notes, &iter_buf);
    qk_obj_t item;
    while ((item = qk_iternext(iter)) != QK_OBJ_NULL) {
        fun(synthio_validate_note(item));
    }
}

void press(synthio_synthesizer_obj_t *self, qk_obj_t notes) {
    // A Note object is started with the synthesizer's sample rate before it takes a voice; a plain
    // int note skips this. Swapping None for the note asks the span to give the note a voice.
    for_each_note(notes, [self](qk_obj_t note) {
        if (qk_obj_is_exact_type(note, &synthio_note_type)) {
            synthio_note_start((synthio_note_obj_t *)QK_OBJ_TO_PTR(note), self->synth.base.sample_rate);
        }
        synthio_span_change_note(&self->synth, qk_const_none, note);
    });
}

void release(synthio_synthesizer_obj_t *self, qk_obj_t notes) {
    // Releasing swaps the note for None, the reverse of press.
    for_each_note(notes, [self](qk_obj_t note) { synthio_span_change_note(&self->synth, note, qk_const_none); });
}

void retrigger(qk_obj_t lfos) {
    // Accepts either one LFO or an iterable of them. Each item must be exactly synthio_lfo_type,
    // or an error naming retrigger is raised after the earlier items have already been
    // retriggered.
    if (qk_obj_is_exact_type(lfos, &synthio_lfo_type)) {
        common_hal_synthio_lfo_retrigger((synthio_lfo_obj_t *)QK_OBJ_TO_PTR(lfos));
        return;
    }
    qk_obj_iter_buf_t iter_buf;
    qk_obj_t iter = qk_getiter(lfos, &iter_buf);
    qk_obj_t item;
    while ((item = qk_iternext(iter)) != QK_OBJ_NULL) {
        qk_arg_validate_type(item, &synthio_lfo_type, QK_QSTR_retrigger);
        common_hal_synthio_lfo_retrigger((synthio_lfo_obj_t *)QK_OBJ_TO_PTR(item));
    }
}

qk_obj_t synthesizer_press(qk_obj_t self_in, qk_obj_t notes) {
    press(checked(self_in), notes);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(synthesizer_press_obj, synthesizer_press);

qk_obj_t synthesizer_release(qk_obj_t self_in, qk_obj_t notes) {
    release(checked(self_in), notes);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(synthesizer_release_obj, synthesizer_release);

qk_obj_t synthesizer_release_all(qk_obj_t self_in) {
    synthio_synth_release_all(&checked(self_in)->synth);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(synthesizer_release_all_obj, synthesizer_release_all);

qk_obj_t synthesizer_release_all_then_press(qk_obj_t self_in, qk_obj_t notes) {
    synthio_synthesizer_obj_t *self = checked(self_in);
    // Releasing first lets the new notes take voices that held the old ones.
    synthio_synth_release_all(&self->synth);
    press(self, notes);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(synthesizer_release_all_then_press_obj, synthesizer_release_all_then_press);

// change(release=(), press=(), retrigger=()): releases, then presses, then restarts LFOs.
qk_obj_t synthesizer_change(size_t n_args, const qk_obj_t *pos_args, qk_map_t *kw_args) {
    enum { ARG_release, ARG_press, ARG_retrigger };
    static const qk_arg_t allowed_args[] = {
        {QK_QSTR_release, QK_ARG_OBJ, {.u_rom_obj = QK_ROM_PTR(&qk_const_empty_tuple_obj)}},
        {QK_QSTR_press, QK_ARG_OBJ, {.u_rom_obj = QK_ROM_PTR(&qk_const_empty_tuple_obj)}},
        {QK_QSTR_retrigger, QK_ARG_OBJ, {.u_rom_obj = QK_ROM_PTR(&qk_const_empty_tuple_obj)}},
    };
    qk_arg_val_t args[QK_ARRAY_SIZE(allowed_args)];
    // pos_args[0] is self, so only the remaining positional arguments are parsed. Each argument
    // defaults to an empty tuple, which iterates to nothing.
    qk_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QK_ARRAY_SIZE(allowed_args), allowed_args, args);
    synthio_synthesizer_obj_t *self = checked(pos_args[0]);
    // The order is release, then press, then retrigger. Voices freed by the release are available
    // to the press in the same call, and LFOs restart after the new notes are in place.
    release(self, args[ARG_release].u_obj);
    press(self, args[ARG_press].u_obj);
    retrigger(args[ARG_retrigger].u_obj);
    return qk_const_none;
}
// Requires at least one positional argument, self. The locals table also binds this function as
// release_then_press.
QK_DEFINE_CONST_FUN_OBJ_KW(synthesizer_change_obj, 1, synthesizer_change);

qk_obj_t synthesizer_deinit(qk_obj_t self_in) {
    // Skips the deinit check, so deinit, __del__ and __exit__ do not raise here on an already
    // deinited object.
    synthio_synth_deinit(&native(self_in)->synth);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(synthesizer_deinit_obj, synthesizer_deinit);

qk_obj_t synthesizer_enter(qk_obj_t self_in) {
    // Used only to raise if the object is deinited; the with-statement receives the same object
    // back.
    checked(self_in);
    return self_in;
}
QK_DEFINE_CONST_FUN_OBJ_1(synthesizer_enter_obj, synthesizer_enter);

qk_obj_t synthesizer_exit(size_t n_args, const qk_obj_t *args) {
    (void)n_args;
    // The exception details are ignored; leaving the block always deinits.
    synthio_synth_deinit(&native(args[0])->synth);
    return qk_const_none;
}
// Accepts exactly four arguments: self and the three exception values.
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(synthesizer_exit_obj, 4, 4, synthesizer_exit);

// note_info(note): (EnvelopeState or None, level 0..1) of the voice holding note.
qk_obj_t synthesizer_note_info(qk_obj_t self_in, qk_obj_t note) {
    synthio_synthesizer_obj_t *self = checked(self_in);
    note = synthio_validate_note(note);
    // A negative channel means no voice holds the note. The tuple then stays (None, 0.0).
    int chan = synthio_find_channel(&self->synth, note);
    qk_obj_t items[2] = {qk_const_none, qk_obj_new_float(0)};
    if (chan >= 0) {
        const synthio_envelope_state_t *st = &self->synth.envelope_state[chan];
        items[0] = synthio_envelope_state_to_obj(st->state);
        // The raw level is divided by 32767 to give a 0..1 float; for example, a level of 16384
        // reads as about 0.5.
        items[1] = qk_obj_new_float(qk_float_t(st->level) / 32767);
    }
    return qk_obj_new_tuple(2, items);
}
QK_DEFINE_CONST_FUN_OBJ_2(synthesizer_note_info_obj, synthesizer_note_info);

qk_obj_t synthesizer_get_envelope(qk_obj_t self_in) {
    return checked(self_in)->synth.envelope_obj;
}
QK_DEFINE_CONST_FUN_OBJ_1(synthesizer_get_envelope_obj, synthesizer_get_envelope);
qk_obj_t synthesizer_set_envelope(qk_obj_t self_in, qk_obj_t arg) {
    synthio_synthesizer_obj_t *self = checked(self_in);
    // Only None or an exact Envelope reaches the synthesizer.
    synthio_synth_envelope_set(&self->synth, synthio_validate_envelope(arg, QK_QSTR_envelope));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(synthesizer_set_envelope_obj, synthesizer_set_envelope);
LK_PROPERTY_GETSET(synthesizer_envelope_obj, synthesizer_get_envelope_obj, synthesizer_set_envelope_obj);

qk_obj_t synthesizer_get_max_polyphony(qk_obj_t self_in) {
    (void)self_in;
    return QK_OBJ_NEW_SMALL_INT(SYNTHIO_MAX_POLYPHONY);
}
QK_DEFINE_CONST_FUN_OBJ_1(synthesizer_get_max_polyphony_obj, synthesizer_get_max_polyphony);
LK_PROPERTY_GETTER(synthesizer_max_polyphony_obj, synthesizer_get_max_polyphony_obj);

qk_obj_t synthesizer_get_pressed(qk_obj_t self_in) {
    synthio_synthesizer_obj_t *self = checked(self_in);
    // Sized for the maximum polyphony, so n can never exceed the array. The note objects come out
    // in voice index order, not press order.
    qk_obj_t items[SYNTHIO_MAX_POLYPHONY];
    size_t n = 0;
    for (int i = 0; i < SYNTHIO_MAX_POLYPHONY; i++) {
        if (synthio_synth_voice_held(&self->synth, i)) {
            items[n++] = self->synth.span.note_obj[i];
        }
    }
    return qk_obj_new_tuple(n, items);
}
QK_DEFINE_CONST_FUN_OBJ_1(synthesizer_get_pressed_obj, synthesizer_get_pressed);
LK_PROPERTY_GETTER(synthesizer_pressed_obj, synthesizer_get_pressed_obj);

qk_obj_t synthesizer_get_blocks(qk_obj_t self_in) {
    // Returns the list itself, not a copy.
    return checked(self_in)->blocks;
}
QK_DEFINE_CONST_FUN_OBJ_1(synthesizer_get_blocks_obj, synthesizer_get_blocks);
LK_PROPERTY_GETTER(synthesizer_blocks_obj, synthesizer_get_blocks_obj);

qk_obj_t synthesizer_get_sample_rate(qk_obj_t self_in) {
    return qk_obj_new_int_from_uint(checked(self_in)->synth.base.sample_rate);
}
QK_DEFINE_CONST_FUN_OBJ_1(synthesizer_get_sample_rate_obj, synthesizer_get_sample_rate);
LK_PROPERTY_GETTER(synthesizer_sample_rate_obj, synthesizer_get_sample_rate_obj);

qk_obj_t synthesizer_get_bits_per_sample(qk_obj_t self_in) {
    return QK_OBJ_NEW_SMALL_INT(checked(self_in)->synth.base.bits_per_sample);
}
QK_DEFINE_CONST_FUN_OBJ_1(synthesizer_get_bits_per_sample_obj, synthesizer_get_bits_per_sample);
LK_PROPERTY_GETTER(synthesizer_bits_per_sample_obj, synthesizer_get_bits_per_sample_obj);

qk_obj_t synthesizer_get_channel_count(qk_obj_t self_in) {
    return QK_OBJ_NEW_SMALL_INT(checked(self_in)->synth.base.channel_count);
}
QK_DEFINE_CONST_FUN_OBJ_1(synthesizer_get_channel_count_obj, synthesizer_get_channel_count);
LK_PROPERTY_GETTER(synthesizer_channel_count_obj, synthesizer_get_channel_count_obj);

audioio_get_buffer_result_t get_buffer(qk_obj_t self_in, bool single_channel_output, uint8_t channel, uint8_t **buffer,
                                       uint32_t *buffer_length) {
    // Audio protocol callbacks forward straight to the engine without a deinit check.
    return synthio_synthesizer_get_buffer(native(self_in), single_channel_output, channel, buffer, buffer_length);
}

void reset_buffer(qk_obj_t self_in, bool single_channel_output, uint8_t channel) {
    synthio_synthesizer_reset_buffer(native(self_in), single_channel_output, channel);
}

// The protocol record that an audio output uses to pull buffers from this synthesizer and to reset
// them.
const audiosample_p_t synthesizer_sample_p = {QK_QSTR_audiocore, get_buffer, reset_buffer};

// change and release_then_press share one function object, and so do deinit and __del__.
const qk_rom_map_elem_t synthesizer_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_press), QK_ROM_PTR(&synthesizer_press_obj)},
    {QK_ROM_QSTR(QK_QSTR_release), QK_ROM_PTR(&synthesizer_release_obj)},
    {QK_ROM_QSTR(QK_QSTR_release_all), QK_ROM_PTR(&synthesizer_release_all_obj)},
    {QK_ROM_QSTR(QK_QSTR_change), QK_ROM_PTR(&synthesizer_change_obj)},
    {QK_ROM_QSTR(QK_QSTR_release_then_press), QK_ROM_PTR(&synthesizer_change_obj)},
    {QK_ROM_QSTR(QK_QSTR_release_all_then_press), QK_ROM_PTR(&synthesizer_release_all_then_press_obj)},
    {QK_ROM_QSTR(QK_QSTR_deinit), QK_ROM_PTR(&synthesizer_deinit_obj)},
    {QK_ROM_QSTR(QK_QSTR___del__), QK_ROM_PTR(&synthesizer_deinit_obj)},
    {QK_ROM_QSTR(QK_QSTR___enter__), QK_ROM_PTR(&synthesizer_enter_obj)},
    {QK_ROM_QSTR(QK_QSTR___exit__), QK_ROM_PTR(&synthesizer_exit_obj)},
    {QK_ROM_QSTR(QK_QSTR_note_info), QK_ROM_PTR(&synthesizer_note_info_obj)},
    {QK_ROM_QSTR(QK_QSTR_envelope), QK_ROM_PTR(&synthesizer_envelope_obj)},
    {QK_ROM_QSTR(QK_QSTR_max_polyphony), QK_ROM_PTR(&synthesizer_max_polyphony_obj)},
    {QK_ROM_QSTR(QK_QSTR_pressed), QK_ROM_PTR(&synthesizer_pressed_obj)},
    {QK_ROM_QSTR(QK_QSTR_blocks), QK_ROM_PTR(&synthesizer_blocks_obj)},
    {QK_ROM_QSTR(QK_QSTR_sample_rate), QK_ROM_PTR(&synthesizer_sample_rate_obj)},
    {QK_ROM_QSTR(QK_QSTR_bits_per_sample), QK_ROM_PTR(&synthesizer_bits_per_sample_obj)},
    {QK_ROM_QSTR(QK_QSTR_channel_count), QK_ROM_PTR(&synthesizer_channel_count_obj)},
};
QK_DEFINE_CONST_DICT(synthesizer_locals_dict, synthesizer_locals_dict_table);

} // namespace

// The protocol entry is what lets audio outputs accept a Synthesizer as a sample source.
QK_DEFINE_CONST_OBJ_TYPE(synthio_synthesizer_type, QK_QSTR_Synthesizer, TYPE_FLAG_SPECIAL_ACCESSORS,
    make_new, synthesizer_make_new,
    protocol, &synthesizer_sample_p,
    locals_dict, (qk_obj_dict_t *)&synthesizer_locals_dict);
