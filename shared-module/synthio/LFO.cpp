// `synthio.LFO`: the phase advances by rate * 256 / sample_rate per block; the waveform is read at
// the phase, optionally interpolated, then scaled and offset.
#include "shared-module/synthio/LFO.h"

#include <cmath>

#include "shared-module/synthio/synth.h"

namespace {

// The default waveform: a triangle from 0 up to full scale, down to negative full scale and back.
const int16_t triangle[] = {0, 32767, 0, -32767};

} // namespace

qk_float_t common_hal_synthio_lfo_tick(qk_obj_t self_in) {
    synthio_lfo_obj_t *self = (synthio_lfo_obj_t *)QK_OBJ_TO_PTR(self_in);
    qk_float_t rate = synthio_block_slot_get(&self->rate);
    qk_float_t phase_offset = synthio_block_slot_get(&self->phase_offset);
    qk_float_t increment = rate * synthio_global_rate_scale;
    qk_float_t phase = self->accum + increment + phase_offset;
    if (!std::isfinite(phase)) {
        phase = 0;
    }
    if (self->once) {
        if (increment >= 0 && phase > 0.9999695f) {
            phase = 0.9999695f;
        } else if (increment < 0 && phase < 0) {
            phase = 0;
        }
        if (phase < 0) {
            phase = 0;
        } else if (phase > 0.9999695f) {
            phase = 0.9999695f;
        }
    } else {
        phase -= floorf(phase);
    }
    self->accum = phase - phase_offset;

    const int16_t *wave = triangle;
    uint32_t len = 4;
    synthio_waveform_get(self->waveform_obj, &wave, &len);
    qk_float_t position = qk_float_t(len - (self->once ? 1 : 0)) * phase;
    uint32_t index = uint32_t(position);
    if (index >= len) {
        index = len - 1;
    }
    qk_float_t sample = wave[index];
    if (self->interpolate) {
        uint32_t next = index + 1;
        if (next >= len) {
            next = self->once ? len - 1 : 0;
        }
        qk_float_t frac = position - qk_float_t(index);
        sample = sample * (1 - frac) + qk_float_t(wave[next]) * frac;
    }
    qk_float_t scale = synthio_block_slot_get(&self->scale);
    qk_float_t offset = synthio_block_slot_get(&self->offset);
    return scale * sample / 32768 + offset;
}

void common_hal_synthio_lfo_retrigger(synthio_lfo_obj_t *self) {
    self->accum = 0;
}
