// `synthio.Synthesizer` as an audio sample: always 256 samples per buffer, then the blocks that the
// program asked to run even when no note reads them.
#include "shared-module/synthio/Synthesizer.h"

#include "py/obj.h"
#include "py/objlist.h"
#include "shared-module/synthio/block.h"

audioio_get_buffer_result_t synthio_synthesizer_get_buffer(synthio_synthesizer_obj_t *self, bool single_channel_output,
                                                           uint8_t channel, uint8_t **buffer, uint32_t *buffer_length) {
    (void)single_channel_output;
    if (synthio_synth_deinited(&self->synth)) {
        *buffer = nullptr;
        *buffer_length = 0;
        return GET_BUFFER_ERROR;
    }
    // Each fresh buffer gets the full span of SYNTHIO_MAX_DUR; the matching request for the other
    // channel leaves the span alone.
    if (channel != self->synth.other_channel) {
        self->synth.span.dur = SYNTHIO_MAX_DUR;
    }
    bool fresh = channel != self->synth.other_channel;
    *buffer = (uint8_t *)synthio_synth_synthesize(&self->synth, channel, buffer_length);
    // Only an exact list is walked. Each item is read through a temporary slot and its value
    // dropped, once per fresh buffer.
    if (fresh && qk_obj_is_exact_type(self->blocks, &qk_type_list)) {
        size_t n;
        qk_obj_t *items;
        qk_obj_get_array(self->blocks, &n, &items);
        for (size_t i = 0; i < n; i++) {
            synthio_block_slot_t slot = {items[i]};
            synthio_block_slot_get(&slot);
        }
    }
    // An interactive synthesizer never reports that it is done.
    return GET_BUFFER_MORE_DATA;
}

void synthio_synthesizer_reset_buffer(synthio_synthesizer_obj_t *self, bool single_channel_output, uint8_t channel) {
    (void)single_channel_output;
    (void)channel;
    // Clearing the other channel makes the next request a fresh buffer.
    self->synth.other_channel = SYNTHIO_NO_OTHER_CHANNEL;
}
