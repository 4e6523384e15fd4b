// The audio-sample interface: the header every sample object starts with, and the protocol through
// which outputs and mixers pull buffers of audio from it.
#pragma once

#include <cstdint>

#include "py/obj.h"

typedef struct {
    qk_obj_base_t base;
    uint32_t sample_rate;
    uint32_t max_buffer_length; // bytes
    uint8_t bits_per_sample;    // 8 or 16
    uint8_t channel_count;      // 1 or 2
    uint8_t samples_signed;
    bool single_buffer;
} audiosample_base_t;

typedef enum {
    GET_BUFFER_DONE = 0,      // this is the last buffer
    GET_BUFFER_MORE_DATA = 1, // more buffers follow
    GET_BUFFER_ERROR = 2,     // the sample cannot play (deinitialised); the length is 0
} audioio_get_buffer_result_t;

// The protocol slot of a sample type. `name` is QK_QSTR_audiocore, which tells it from the other
// protocols a type may carry.
typedef struct {
    uint16_t name;
    // The next buffer for `channel` (0 unless single_channel_output asks for one channel at a time).
    // Never raises and never allocates: it runs on the audio path.
    audioio_get_buffer_result_t (*get_buffer)(qk_obj_t self, bool single_channel_output, uint8_t channel,
                                              uint8_t **buffer, uint32_t *buffer_length);
    // Starts the sample again from its beginning.
    void (*reset_buffer)(qk_obj_t self, bool single_channel_output, uint8_t channel);
} audiosample_p_t;

// The sample protocol of obj's type, or null when obj is not a sample.
const audiosample_p_t *audiosample_get_protocol_maybe(qk_obj_t obj);
// The same, raising TypeError "%q must be of type %q, not %q" (naming arg_name and audiosample).
const audiosample_p_t *audiosample_check(qk_obj_t obj, qstr arg_name);

static inline const audiosample_base_t *audiosample_base(qk_obj_t obj) {
    return (const audiosample_base_t *)QK_OBJ_TO_PTR(obj);
}

// Calls through the protocol; a sample without one reports GET_BUFFER_ERROR.
audioio_get_buffer_result_t audiosample_get_buffer(qk_obj_t obj, bool single_channel_output, uint8_t channel,
                                                   uint8_t **buffer, uint32_t *buffer_length);
void audiosample_reset_buffer(qk_obj_t obj, bool single_channel_output, uint8_t channel);
