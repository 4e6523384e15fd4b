// `audiocore.RawSample`: the whole buffer is one audio buffer. The buffer is looked up again on
// every pull, so that a program that resizes it cannot leave the output reading freed memory.
#include "shared-module/audiocore/RawSample.h"

void common_hal_audioio_rawsample_construct(audioio_rawsample_obj_t *self, qk_obj_t buffer_obj, uint32_t len,
                                            uint8_t bits_per_sample, bool samples_signed, uint8_t channel_count,
                                            uint32_t sample_rate, bool single_buffer) {
    // A RawSample counts as deinitialised exactly when buffer_obj is None, which is how deinit
    // marks it.
    self->buffer_obj = buffer_obj;
    self->len = len;
    self->base.bits_per_sample = bits_per_sample;
    self->base.samples_signed = samples_signed;
    self->base.channel_count = channel_count;
    self->base.sample_rate = sample_rate;
    self->base.single_buffer = single_buffer;
    // The largest buffer handed out is the whole sample, since get_buffer returns it in one piece.
    self->base.max_buffer_length = len;
}

void common_hal_audioio_rawsample_deinit(audioio_rawsample_obj_t *self) {
    self->buffer_obj = qk_const_none;
}

bool common_hal_audioio_rawsample_deinited(const audioio_rawsample_obj_t *self) {
    return self->buffer_obj == qk_const_none;
}

audioio_get_buffer_result_t audioio_rawsample_get_buffer(audioio_rawsample_obj_t *self, bool single_channel_output,
                                                         uint8_t channel, uint8_t **buffer, uint32_t *buffer_length) {
    (void)single_channel_output;
    (void)channel;
    qk_buffer_info_t info;
    // A deinitialised sample, or one whose buffer can no longer be read, reports an error with a
    // null buffer and zero length rather than raising.
    if (common_hal_audioio_rawsample_deinited(self) || !qk_get_buffer(self->buffer_obj, &info, QK_BUFFER_READ)) {
        *buffer = nullptr;
        *buffer_length = 0;
        return GET_BUFFER_ERROR;
    }
    // Bytes per frame; for example, 16-bit stereo gives 2 * 2 = 4.
    uint32_t frame = uint32_t(self->base.bits_per_sample / 8) * self->base.channel_count;
    // The shorter of the buffer's current size and the size given at construction, so a buffer
    // that has shrunk is never read past its end.
    uint32_t len = info.len < self->len ? uint32_t(info.len) : self->len;
    *buffer = (uint8_t *)info.buf;
    *buffer_length = len - len % frame;
    // The length is rounded down to whole frames: 10 bytes of 16-bit stereo become 8.
    return GET_BUFFER_DONE;
}
