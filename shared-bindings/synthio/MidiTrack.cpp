// `synthio.MidiTrack` and `synthio.from_file`: a MIDI track as an audio sample.
#include <cstring>

#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/synthio/__init__.h"
#include "shared-bindings/util/deinit.h"
#include "shared-bindings/util/property.h"
#include "shared-module/synthio/MidiTrack.h"

namespace {

// Unchecked cast; use checked() wherever a deinited track must be refused.
synthio_miditrack_obj_t *native(qk_obj_t self_in) {
    return (synthio_miditrack_obj_t *)QK_OBJ_TO_PTR(self_in);
}

// Raises if the track is deinited; every getter, the tempo setter and __enter__ go through it,
// while deinit, __exit__ and the two buffer callbacks do not.
synthio_miditrack_obj_t *checked(qk_obj_t self_in) {
    synthio_miditrack_obj_t *self = native(self_in);
    if (common_hal_synthio_miditrack_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// The track is copied, so that a program changing or resizing its buffer cannot pull the bytes
// from under the decoder.
qk_obj_t make_track(const qk_obj_type_t *type, const uint8_t *data, size_t len, uint32_t tempo, uint32_t sample_rate,
                    qk_obj_t waveform, uint16_t ticks_per_beat, qk_obj_t envelope) {
    // Allocated with a finaliser because the locals table maps __del__ to deinit.
    synthio_miditrack_obj_t *self = qk_obj_malloc_with_finaliser(synthio_miditrack_obj_t, type);
    uint8_t *copy = nullptr;
    // An empty buffer gives a nullptr copy with length 0 instead of a zero-byte allocation.
    if (len > 0) {
        copy = (uint8_t *)m_malloc_without_collect(len);
        memcpy(copy, data, len);
    }
    // len is narrowed to uint32_t for the native constructor.
    common_hal_synthio_miditrack_construct(self, qk_const_none, copy, uint32_t(len), tempo, sample_rate, waveform,
                                           ticks_per_beat, envelope);
    return QK_OBJ_FROM_PTR(self);
}

// MidiTrack(buffer, tempo, *, ticks_per_beat=0, sample_rate=11025, waveform=None, envelope=None)
qk_obj_t miditrack_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *all_args) {
    enum { ARG_buffer, ARG_tempo, ARG_ticks_per_beat, ARG_sample_rate, ARG_waveform, ARG_envelope };
    // buffer and tempo may be positional; ticks_per_beat, sample_rate, waveform and envelope are
    // keyword-only.
    static const qk_arg_t allowed_args[] = {
        {QK_QSTR_buffer, QK_ARG_REQUIRED | QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_tempo, QK_ARG_REQUIRED | QK_ARG_INT, {.u_int = 0}},
        {QK_QSTR_ticks_per_beat, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = 0}},
        {QK_QSTR_sample_rate, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = 11025}},
        {QK_QSTR_waveform, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_envelope, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
    };
    qk_arg_val_t args[QK_ARRAY_SIZE(allowed_args)];
    qk_arg_parse_all_kw_array(n_args, n_kw, all_args, QK_ARRAY_SIZE(allowed_args), allowed_args, args);
    qk_buffer_info_t info;
    // Any object offering a readable buffer is accepted; others raise here.
    qk_get_buffer_raise(args[ARG_buffer].u_obj, &info, QK_BUFFER_READ);
    // tempo and sample_rate must each be at least 1.
    qk_int_t tempo = qk_arg_validate_int_min(args[ARG_tempo].u_int, 1, QK_QSTR_tempo);
    qk_int_t ticks_per_beat =
        qk_arg_validate_int_range(args[ARG_ticks_per_beat].u_int, 0, 65535, QK_QSTR_ticks_per_beat);
    qk_int_t sample_rate = qk_arg_validate_int_min(args[ARG_sample_rate].u_int, 1, QK_QSTR_sample_rate);
    qk_obj_t waveform = synthio_validate_waveform(args[ARG_waveform].u_obj, QK_QSTR_waveform);
    qk_obj_t envelope = synthio_validate_envelope(args[ARG_envelope].u_obj, QK_QSTR_envelope);
    // The casts to uint32_t and uint16_t keep every value, given the checks above.
    return make_track(type, (const uint8_t *)info.buf, info.len, uint32_t(tempo), uint32_t(sample_rate), waveform,
                      uint16_t(ticks_per_beat), envelope);
}

qk_obj_t miditrack_deinit(qk_obj_t self_in) {
    // Skips checked(), so the call reaches common_hal_synthio_miditrack_deinit even on an already
    // deinited track.
    common_hal_synthio_miditrack_deinit(native(self_in));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(miditrack_deinit_obj, miditrack_deinit);

qk_obj_t miditrack_enter(qk_obj_t self_in) {
    // Refuses a deinited track and returns the track itself as the with target.
    checked(self_in);
    return self_in;
}
QK_DEFINE_CONST_FUN_OBJ_1(miditrack_enter_obj, miditrack_enter);

// Takes exactly four arguments (self and the three exception values) and deinits; returning None
// lets any exception propagate.
qk_obj_t miditrack_exit(size_t n_args, const qk_obj_t *args) {
    (void)n_args;
    common_hal_synthio_miditrack_deinit(native(args[0]));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(miditrack_exit_obj, 4, 4, miditrack_exit);

qk_obj_t miditrack_get_error_location(qk_obj_t self_in) {
    int32_t location = common_hal_synthio_miditrack_get_error_location(checked(self_in));
    // A negative location stands for no error and becomes None; otherwise the location is returned
    // as a small int.
    return location < 0 ? qk_const_none : QK_OBJ_NEW_SMALL_INT(location);
}
QK_DEFINE_CONST_FUN_OBJ_1(miditrack_get_error_location_obj, miditrack_get_error_location);
LK_PROPERTY_GETTER(miditrack_error_location_obj, miditrack_get_error_location_obj);

qk_obj_t miditrack_get_tempo(qk_obj_t self_in) {
    return qk_obj_new_int_from_uint(common_hal_synthio_miditrack_get_tempo(checked(self_in)));
}
QK_DEFINE_CONST_FUN_OBJ_1(miditrack_get_tempo_obj, miditrack_get_tempo);
qk_obj_t miditrack_set_tempo(qk_obj_t self_in, qk_obj_t arg) {
    synthio_miditrack_obj_t *self = checked(self_in);
    // qk_obj_get_int rejects non-integers and the minimum check rejects 0, both before the track
    // changes.
    qk_int_t tempo = qk_arg_validate_int_min(qk_obj_get_int(arg), 1, QK_QSTR_tempo);
    common_hal_synthio_miditrack_set_tempo(self, uint32_t(tempo));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(miditrack_set_tempo_obj, miditrack_set_tempo);
LK_PROPERTY_GETSET(miditrack_tempo_obj, miditrack_get_tempo_obj, miditrack_set_tempo_obj);

qk_obj_t miditrack_get_sample_rate(qk_obj_t self_in) {
    // sample_rate, bits_per_sample and channel_count are read straight from the synth's base
    // fields.
    return qk_obj_new_int_from_uint(checked(self_in)->synth.base.sample_rate);
}
QK_DEFINE_CONST_FUN_OBJ_1(miditrack_get_sample_rate_obj, miditrack_get_sample_rate);
LK_PROPERTY_GETTER(miditrack_sample_rate_obj, miditrack_get_sample_rate_obj);

qk_obj_t miditrack_get_bits_per_sample(qk_obj_t self_in) {
    return QK_OBJ_NEW_SMALL_INT(checked(self_in)->synth.base.bits_per_sample);
}
QK_DEFINE_CONST_FUN_OBJ_1(miditrack_get_bits_per_sample_obj, miditrack_get_bits_per_sample);
LK_PROPERTY_GETTER(miditrack_bits_per_sample_obj, miditrack_get_bits_per_sample_obj);

qk_obj_t miditrack_get_channel_count(qk_obj_t self_in) {
    return QK_OBJ_NEW_SMALL_INT(checked(self_in)->synth.base.channel_count);
}
QK_DEFINE_CONST_FUN_OBJ_1(miditrack_get_channel_count_obj, miditrack_get_channel_count);
LK_PROPERTY_GETTER(miditrack_channel_count_obj, miditrack_get_channel_count_obj);

audioio_get_buffer_result_t get_buffer(qk_obj_t self_in, bool single_channel_output, uint8_t channel, uint8_t **buffer,
                                       uint32_t *buffer_length) {
    // The audio sample callbacks pass through to the shared module without a deinited check.
    return synthio_miditrack_get_buffer(native(self_in), single_channel_output, channel, buffer, buffer_length);
}

void reset_buffer(qk_obj_t self_in, bool single_channel_output, uint8_t channel) {
    synthio_miditrack_reset_buffer(native(self_in), single_channel_output, channel);
}

// Registers the two callbacks under the audiocore sample protocol.
const audiosample_p_t miditrack_sample_p = {QK_QSTR_audiocore, get_buffer, reset_buffer};

const qk_rom_map_elem_t miditrack_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_deinit), QK_ROM_PTR(&miditrack_deinit_obj)},
    {QK_ROM_QSTR(QK_QSTR___del__), QK_ROM_PTR(&miditrack_deinit_obj)},
    {QK_ROM_QSTR(QK_QSTR___enter__), QK_ROM_PTR(&miditrack_enter_obj)},
    {QK_ROM_QSTR(QK_QSTR___exit__), QK_ROM_PTR(&miditrack_exit_obj)},
    {QK_ROM_QSTR(QK_QSTR_error_location), QK_ROM_PTR(&miditrack_error_location_obj)},
    {QK_ROM_QSTR(QK_QSTR_tempo), QK_ROM_PTR(&miditrack_tempo_obj)},
    {QK_ROM_QSTR(QK_QSTR_sample_rate), QK_ROM_PTR(&miditrack_sample_rate_obj)},
    {QK_ROM_QSTR(QK_QSTR_bits_per_sample), QK_ROM_PTR(&miditrack_bits_per_sample_obj)},
    {QK_ROM_QSTR(QK_QSTR_channel_count), QK_ROM_PTR(&miditrack_channel_count_obj)},
};
QK_DEFINE_CONST_DICT(miditrack_locals_dict, miditrack_locals_dict_table);

[[noreturn]] void invalid_file() {
    qk_raise_ValueError_varg(QK_ERROR_TEXT("Invalid %q"), (qstr)QK_QSTR_file);
}

// Raises OSError when the stream reports an error and ValueError on a short read, e.g. a file that
// ends after 10 of the 14 header bytes.
void read_exactly(qk_obj_t file, void *buf, size_t len) {
    int errcode = 0;
    qk_uint_t got = qk_stream_read_exactly(file, buf, len, &errcode);
    if (errcode != 0) {
        qk_raise_OSError(errcode);
    }
    if (got != len) {
        invalid_file();
    }
}

// Big-endian 32-bit: bytes 00 00 01 E0 give 480.
uint32_t be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Big-endian 16-bit: bytes 01 E0 give 480.
uint16_t be16(const uint8_t *p) {
    return uint16_t((p[0] << 8) | p[1]);
}

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(synthio_miditrack_type, QK_QSTR_MidiTrack, TYPE_FLAG_SPECIAL_ACCESSORS,
    make_new, miditrack_make_new,
    protocol, &miditrack_sample_p,
    locals_dict, (qk_obj_dict_t *)&miditrack_locals_dict);

// Reads the 14-byte header and the first track chunk, and builds a MidiTrack around the bytes
// read.
qk_obj_t synthio_miditrack_from_file(qk_obj_t file, uint32_t sample_rate, qk_obj_t waveform, qk_obj_t envelope) {
    const qk_stream_p_t *stream = qk_get_stream_maybe(file);
    // Accepts only readable streams in byte mode.
    if (stream == nullptr || stream->is_text || stream->read == nullptr) {
        qk_raise_TypeError(QK_ERROR_TEXT("file must be a file opened in byte mode"));
    }
    // Starts from offset 0 whatever the file's current position.
    qk_stream_seek(file, 0, 0);
    uint8_t header[14];
    read_exactly(file, header, sizeof(header));
    // Requires the MThd tag, a header length of 6, format 0 and exactly one track.
    if (memcmp(header, "MThd", 4) != 0 || be32(header + 4) != 6 || be16(header + 8) != 0 || be16(header + 10) != 1) {
        invalid_file();
    }
    uint16_t division = be16(header + 12);
    uint32_t tempo;
    uint16_t ticks_per_beat;
    // Bit 15 of the division selects SMPTE timing; otherwise the division is ticks per beat.
    if (division & 0x8000) {
        // SMPTE time: frames per second (a negative byte) times ticks per frame.
        uint32_t fps = uint32_t(-int8_t(division >> 8));
        // E.g. division 0xE728: the high byte as int8 is -25, so fps is 25; times 40 ticks per
        // frame gives tempo 1000 ticks per second, and ticks_per_beat stays 0.
        tempo = fps * (division & 0xff);
        ticks_per_beat = 0;
    } else {
        // At two beats per second (120 bpm), division 480 gives tempo 960 ticks per second.
        tempo = 2u * division;
        ticks_per_beat = division;
    }
    // Zero arises from division 0 or a zero SMPTE factor, and is rejected just as MidiTrack()
    // rejects a tempo below 1.
    if (tempo == 0) {
        invalid_file();
    }
    uint8_t track_header[8];
    read_exactly(file, track_header, sizeof(track_header));
    // Only the chunk right after the header is read, and it must be MTrk.
    if (memcmp(track_header, "MTrk", 4) != 0) {
        invalid_file();
    }
    uint32_t len = be32(track_header + 4);
    // The length comes from the file: allocate only what the heap can give, failing cleanly.
    uint8_t *buffer = len ? (uint8_t *)m_malloc_maybe_without_collect(len) : nullptr;
    // A nonzero length that the heap cannot supply raises MemoryError before any read.
    if (len != 0 && buffer == nullptr) {
        qk_raise_MemoryError();
    }
    // With len 0 this asks for zero bytes into a nullptr buffer.
    read_exactly(file, buffer, len);
    // The buffer read from the file is handed over directly, with no second copy such as
    // make_track makes.
    synthio_miditrack_obj_t *self = qk_obj_malloc_with_finaliser(synthio_miditrack_obj_t, &synthio_miditrack_type);
    common_hal_synthio_miditrack_construct(self, qk_const_none, buffer, len, tempo, sample_rate, waveform,
                                           ticks_per_beat, envelope);
    return QK_OBJ_FROM_PTR(self);
}
