// `synthio.Note`: one note's parameters, with the derived fixed-point values the engine reads.
#pragma once

#include "shared-module/synthio/Biquad.h"
#include "shared-module/synthio/block.h"
#include "shared-module/synthio/synth.h"

typedef struct {
    qk_obj_base_t base;
    synthio_block_slot_t panning, bend, amplitude, ring_bend;
    synthio_block_slot_t waveform_loop_start, waveform_loop_end;
    synthio_block_slot_t ring_waveform_loop_start, ring_waveform_loop_end;
    qk_float_t frequency, ring_frequency;
    qk_obj_t waveform_obj, ring_waveform_obj; // 'h' buffers or None
    qk_obj_t envelope_obj;                    // an Envelope or None
    qk_obj_t filter_obj;                      // a Biquad or None
    uint32_t sample_rate;                     // the rate envelope_def was computed for (0: not yet)
    int32_t frequency_scaled, ring_frequency_scaled, ring_frequency_bent;
    synthio_envelope_definition_t envelope_def;
    biquad_filter_state_t filter_state;
} synthio_note_obj_t;

// Highest note and ring frequency, in Hz.
constexpr qk_float_t SYNTHIO_MAX_FREQUENCY = 32767;

void synthio_note_set_frequency(synthio_note_obj_t *self, qk_float_t frequency);
void synthio_note_set_ring_frequency(synthio_note_obj_t *self, qk_float_t frequency);
void synthio_note_set_envelope(synthio_note_obj_t *self, qk_obj_t envelope_obj);
// Before a press: the envelope definition for this sample rate and a cleared filter.
void synthio_note_start(synthio_note_obj_t *self, uint32_t sample_rate);
// The note's gains for one block: loudness[0..1] scaled by panning and amplitude; returns the bent
// 16.16 frequency (also sets ring_frequency_bent).
uint32_t synthio_note_step(synthio_note_obj_t *self, int32_t sample_rate, int16_t dur, int16_t loudness[2]);
