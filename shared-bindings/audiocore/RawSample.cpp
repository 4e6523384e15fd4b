// `audiocore.RawSample`: a buffer of samples as an audio sample, for one-shot sounds and for trying a
// wavetable on an output.
#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/audiocore/__init__.h"
#include "shared-bindings/util/deinit.h"
#include "shared-bindings/util/property.h"
#include "shared-module/audiocore/RawSample.h"

namespace {

audioio_rawsample_obj_t *native(qk_obj_t self_in) {
    return (audioio_rawsample_obj_t *)QK_OBJ_TO_PTR(self_in);
}

audioio_rawsample_obj_t *checked(qk_obj_t self_in) {
    audioio_rawsample_obj_t *self = native(self_in);
    if (common_hal_audioio_rawsample_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// RawSample(buffer, *, channel_count=1, sample_rate=8000, single_buffer=True)
qk_obj_t rawsample_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *all_args) {
    enum { ARG_buffer, ARG_channel_count, ARG_sample_rate, ARG_single_buffer };
    static const qk_arg_t allowed_args[] = {
        {QK_QSTR_buffer, QK_ARG_REQUIRED | QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_channel_count, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = 1}},
        {QK_QSTR_sample_rate, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = 8000}},
        {QK_QSTR_single_buffer, QK_ARG_KW_ONLY | QK_ARG_BOOL, {.u_bool = true}},
    };
    qk_arg_val_t args[QK_ARRAY_SIZE(allowed_args)];
    // Positional and keyword arguments arrive in one array, n_args positional followed by n_kw
    // name and value pairs.
    qk_arg_parse_all_kw_array(n_args, n_kw, all_args, QK_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Only mono and stereo are accepted.
    qk_int_t channel_count = qk_arg_validate_int_range(args[ARG_channel_count].u_int, 1, 2, QK_QSTR_channel_count);
    qk_int_t sample_rate = qk_arg_validate_int_min(args[ARG_sample_rate].u_int, 1, QK_QSTR_sample_rate);
    qk_buffer_info_t info;
    // The buffer must support reading through the buffer protocol; its typecode and length in
    // bytes drive the checks below.
    qk_get_buffer_raise(args[ARG_buffer].u_obj, &info, QK_BUFFER_READ);
    uint8_t bytes_per_sample;
    bool is_signed;
    switch (info.typecode) {
        case 'h':
            bytes_per_sample = 2;
            is_signed = true;
            break;
        case 'H':
            bytes_per_sample = 2;
            is_signed = false;
            break;
        case 'b':
            bytes_per_sample = 1;
            is_signed = true;
            break;
        case 'B':
            bytes_per_sample = 1;
            is_signed = false;
            break;
        // The raise leaves this branch, so the values set above are always assigned when execution
        // continues.
        default:
            qk_raise_ValueError_varg(QK_ERROR_TEXT("%q must be a bytearray or array of type 'h', 'H', 'b', or 'B'"),
                                     (qstr)QK_QSTR_buffer);
    }
    // Example: a 'h' buffer with channel_count 2 needs 4 bytes per frame; 10 bytes leave 2 over
    // and raise, while 12 bytes pass.
    if (info.len % (size_t(bytes_per_sample) * size_t(channel_count)) != 0) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("Length of %q must be an even multiple of channel_count * type_size"),
                                 (qstr)QK_QSTR_buffer);
    }
    // The object is allocated with a finaliser; the locals table maps __del__ to deinit as well.
    audioio_rawsample_obj_t *self = qk_obj_malloc_with_finaliser(audioio_rawsample_obj_t, type);
    // bits per sample is bytes times 8, so 8 or 16; the buffer object itself is handed to the
    // construct call, not just a pointer to its data.
    common_hal_audioio_rawsample_construct(self, args[ARG_buffer].u_obj, uint32_t(info.len),
                                           uint8_t(bytes_per_sample * 8), is_signed, uint8_t(channel_count),
                                           uint32_t(sample_rate), args[ARG_single_buffer].u_bool);
    return QK_OBJ_FROM_PTR(self);
}

qk_obj_t rawsample_deinit(qk_obj_t self_in) {
    common_hal_audioio_rawsample_deinit(native(self_in));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(rawsample_deinit_obj, rawsample_deinit);

qk_obj_t rawsample_enter(qk_obj_t self_in) {
    checked(self_in);
    return self_in;
}
QK_DEFINE_CONST_FUN_OBJ_1(rawsample_enter_obj, rawsample_enter);

qk_obj_t rawsample_exit(size_t n_args, const qk_obj_t *args) {
    (void)n_args;
    common_hal_audioio_rawsample_deinit(native(args[0]));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(rawsample_exit_obj, 4, 4, rawsample_exit);

// The rate can change between plays, e.g. to play one wavetable at several pitches.
qk_obj_t rawsample_get_sample_rate(qk_obj_t self_in) {
    return qk_obj_new_int_from_uint(checked(self_in)->base.sample_rate);
}
QK_DEFINE_CONST_FUN_OBJ_1(rawsample_get_sample_rate_obj, rawsample_get_sample_rate);
qk_obj_t rawsample_set_sample_rate(qk_obj_t self_in, qk_obj_t arg) {
    audioio_rawsample_obj_t *self = checked(self_in);
    // The same lower bound of 1 as in the constructor; a non-integer arg raises from
    // qk_obj_get_int.
    self->base.sample_rate = uint32_t(qk_arg_validate_int_min(qk_obj_get_int(arg), 1, QK_QSTR_sample_rate));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(rawsample_set_sample_rate_obj, rawsample_set_sample_rate);
LK_PROPERTY_GETSET(rawsample_sample_rate_obj, rawsample_get_sample_rate_obj, rawsample_set_sample_rate_obj);

qk_obj_t rawsample_get_bits_per_sample(qk_obj_t self_in) {
    return QK_OBJ_NEW_SMALL_INT(checked(self_in)->base.bits_per_sample);
}
QK_DEFINE_CONST_FUN_OBJ_1(rawsample_get_bits_per_sample_obj, rawsample_get_bits_per_sample);
LK_PROPERTY_GETTER(rawsample_bits_per_sample_obj, rawsample_get_bits_per_sample_obj);

qk_obj_t rawsample_get_channel_count(qk_obj_t self_in) {
    return QK_OBJ_NEW_SMALL_INT(checked(self_in)->base.channel_count);
}
QK_DEFINE_CONST_FUN_OBJ_1(rawsample_get_channel_count_obj, rawsample_get_channel_count);
LK_PROPERTY_GETTER(rawsample_channel_count_obj, rawsample_get_channel_count_obj);

// The protocol hook receives the sample object and passes every argument through to
// audioio_rawsample_get_buffer; it uses native, so it makes no deinit check.
audioio_get_buffer_result_t get_buffer(qk_obj_t self_in, bool single_channel_output, uint8_t channel, uint8_t **buffer,
                                       uint32_t *buffer_length) {
    return audioio_rawsample_get_buffer(native(self_in), single_channel_output, channel, buffer, buffer_length);
}

// Ignores its arguments and does nothing; it fills the reset slot of rawsample_sample_p.
void reset_buffer(qk_obj_t self_in, bool single_channel_output, uint8_t channel) {
    (void)self_in;
    (void)single_channel_output;
    (void)channel;
}

// The three fields are a qstr, the get_buffer hook and the reset_buffer hook, in that order.
const audiosample_p_t rawsample_sample_p = {QK_QSTR_audiocore, get_buffer, reset_buffer};

const qk_rom_map_elem_t rawsample_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_deinit), QK_ROM_PTR(&rawsample_deinit_obj)},
    {QK_ROM_QSTR(QK_QSTR___del__), QK_ROM_PTR(&rawsample_deinit_obj)},
    {QK_ROM_QSTR(QK_QSTR___enter__), QK_ROM_PTR(&rawsample_enter_obj)},
    {QK_ROM_QSTR(QK_QSTR___exit__), QK_ROM_PTR(&rawsample_exit_obj)},
    {QK_ROM_QSTR(QK_QSTR_sample_rate), QK_ROM_PTR(&rawsample_sample_rate_obj)},
    {QK_ROM_QSTR(QK_QSTR_bits_per_sample), QK_ROM_PTR(&rawsample_bits_per_sample_obj)},
    {QK_ROM_QSTR(QK_QSTR_channel_count), QK_ROM_PTR(&rawsample_channel_count_obj)},
};
QK_DEFINE_CONST_DICT(rawsample_locals_dict, rawsample_locals_dict_table);

} // namespace

// The protocol slot attaches rawsample_sample_p to the type, alongside the constructor and the
// locals table.
QK_DEFINE_CONST_OBJ_TYPE(audioio_rawsample_type, QK_QSTR_RawSample, TYPE_FLAG_SPECIAL_ACCESSORS,
    make_new, rawsample_make_new,
    protocol, &rawsample_sample_p,
    locals_dict, (qk_obj_dict_t *)&rawsample_locals_dict);
