// `synthio.LFO`: a low-frequency oscillator block over a waveform, free-running or one-shot.
#pragma once

#include "shared-module/synthio/block.h"

typedef struct {
    synthio_block_base_t base;
    bool once, interpolate;
    synthio_block_slot_t rate, scale, offset, phase_offset;
    qk_float_t accum;      // phase, 0 to 1
    qk_obj_t waveform_obj; // an 'h' buffer or None for the triangle
} synthio_lfo_obj_t;

// The LFO's value for the current tick, advancing its phase by one block.
qk_float_t common_hal_synthio_lfo_tick(qk_obj_t self_in);
// Restarts from phase 0.
void common_hal_synthio_lfo_retrigger(synthio_lfo_obj_t *self);
