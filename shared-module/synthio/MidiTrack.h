// `synthio.MidiTrack`: a standard MIDI track played on a mono synthesizer, one event at a time as
// the waits between them elapse.
#pragma once

#include "shared-module/synthio/synth.h"

typedef struct {
    synthio_synth_t synth;
    qk_obj_t track_obj; // keeps the bytes alive
    const uint8_t *track;
    uint32_t len;
    uint32_t pos;
    int32_t error_location;     // -1: none
    uint32_t tempo, base_tempo; // ticks per second
    uint32_t pending;           // samples still to wait beyond span.dur
    uint16_t ticks_per_beat;
    uint8_t running_status;
} synthio_miditrack_obj_t;

// The track (len bytes at buffer, kept alive by buffer_obj) starts playing from its first event.
void common_hal_synthio_miditrack_construct(synthio_miditrack_obj_t *self, qk_obj_t buffer_obj, const uint8_t *buffer,
                                            uint32_t len, uint32_t tempo, uint32_t sample_rate, qk_obj_t waveform_obj,
                                            uint16_t ticks_per_beat, qk_obj_t envelope_obj);
void common_hal_synthio_miditrack_deinit(synthio_miditrack_obj_t *self);
bool common_hal_synthio_miditrack_deinited(const synthio_miditrack_obj_t *self);
// The offset of the first malformed event, or -1.
int32_t common_hal_synthio_miditrack_get_error_location(const synthio_miditrack_obj_t *self);
uint32_t common_hal_synthio_miditrack_get_tempo(const synthio_miditrack_obj_t *self);
// Rescales the wait still outstanding to the new tempo (at least 1).
void common_hal_synthio_miditrack_set_tempo(synthio_miditrack_obj_t *self, uint32_t tempo);

audioio_get_buffer_result_t synthio_miditrack_get_buffer(synthio_miditrack_obj_t *self, bool single_channel_output,
                                                         uint8_t channel, uint8_t **buffer, uint32_t *buffer_length);
void synthio_miditrack_reset_buffer(synthio_miditrack_obj_t *self, bool single_channel_output, uint8_t channel);
