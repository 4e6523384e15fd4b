// The audio-sample interface: finding a sample's protocol and calling through it.
#include "shared-module/audiocore/audiosample.h"

#include "py/runtime.h"

const audiosample_p_t *audiosample_get_protocol_maybe(qk_obj_t obj) {
    // Values that are not heap objects have no type slots to look in.
    if (!qk_obj_is_obj(obj)) {
        return nullptr;
    }
    const qk_obj_type_t *type = qk_obj_get_type(obj);
    if (!QK_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return nullptr;
    }
    const audiosample_p_t *p = (const audiosample_p_t *)QK_OBJ_TYPE_GET_SLOT(type, protocol);
    // The protocol slot can hold other kinds of protocol, so only one tagged with the audiocore
    // name counts as a sample.
    return p->name == QK_QSTR_audiocore ? p : nullptr;
}

const audiosample_p_t *audiosample_check(qk_obj_t obj, qstr arg_name) {
    const audiosample_p_t *p = audiosample_get_protocol_maybe(obj);
    if (p == nullptr) {
        // The message names the expected kind as audiosample and the actual type by its own name.
        qk_raise_TypeError_varg(QK_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, (qstr)QK_QSTR_audiosample,
                                (qstr)qk_obj_get_type(obj)->name);
    }
    return p;
}

audioio_get_buffer_result_t audiosample_get_buffer(qk_obj_t obj, bool single_channel_output, uint8_t channel,
                                                   uint8_t **buffer, uint32_t *buffer_length) {
    const audiosample_p_t *p = audiosample_get_protocol_maybe(obj);
    // A non-sample reports an error with a null buffer and zero length instead of raising.
    if (p == nullptr) {
        *buffer = nullptr;
        *buffer_length = 0;
        return GET_BUFFER_ERROR;
    }
    return p->get_buffer(obj, single_channel_output, channel, buffer, buffer_length);
}

void audiosample_reset_buffer(qk_obj_t obj, bool single_channel_output, uint8_t channel) {
    const audiosample_p_t *p = audiosample_get_protocol_maybe(obj);
    // Calling this on something that is not a sample does nothing.
    if (p != nullptr) {
        p->reset_buffer(obj, single_channel_output, channel);
    }
}
