// `synthio.Synthesizer`: an interactive synthesizer whose voices are pressed and released from Python.
#pragma once

#include "shared-module/synthio/synth.h"

typedef struct {
    synthio_synth_t synth;
    qk_obj_t blocks; // a list of blocks evaluated after every buffer
} synthio_synthesizer_obj_t;

audioio_get_buffer_result_t synthio_synthesizer_get_buffer(synthio_synthesizer_obj_t *self, bool single_channel_output,
                                                           uint8_t channel, uint8_t **buffer, uint32_t *buffer_length);
void synthio_synthesizer_reset_buffer(synthio_synthesizer_obj_t *self, bool single_channel_output, uint8_t channel);
