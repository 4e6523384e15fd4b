// `audiocore.RawSample`: a sample played straight from a buffer of 8- or 16-bit values.
#pragma once

#include "shared-module/audiocore/audiosample.h"

typedef struct {
    audiosample_base_t base;
    qk_obj_t buffer_obj; // None once deinitialised
    uint32_t len;        // bytes, fixed at construction
} audioio_rawsample_obj_t;

void common_hal_audioio_rawsample_construct(audioio_rawsample_obj_t *self, qk_obj_t buffer_obj, uint32_t len,
                                            uint8_t bits_per_sample, bool samples_signed, uint8_t channel_count,
                                            uint32_t sample_rate, bool single_buffer);
void common_hal_audioio_rawsample_deinit(audioio_rawsample_obj_t *self);
bool common_hal_audioio_rawsample_deinited(const audioio_rawsample_obj_t *self);

audioio_get_buffer_result_t audioio_rawsample_get_buffer(audioio_rawsample_obj_t *self, bool single_channel_output,
                                                         uint8_t channel, uint8_t **buffer, uint32_t *buffer_length);
