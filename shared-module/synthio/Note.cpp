// `synthio.Note`: frequencies kept in 16.16 fixed point, the envelope definition computed per sample
// rate, and the per-block step that turns panning, amplitude and bend into gains and a frequency.
#include "shared-module/synthio/Note.h"

#include <cmath>

void synthio_note_set_frequency(synthio_note_obj_t *self, qk_float_t frequency) {
    self->frequency = frequency;
    // The frequency is kept as 16.16 fixed point, so 440 Hz becomes 440 * 65536 = 28835840.
    self->frequency_scaled = int32_t(lroundf(frequency * 65536));
}

void synthio_note_set_ring_frequency(synthio_note_obj_t *self, qk_float_t frequency) {
    self->ring_frequency = frequency;
    self->ring_frequency_scaled = int32_t(lroundf(frequency * 65536));
}

void synthio_note_set_envelope(synthio_note_obj_t *self, qk_obj_t envelope_obj) {
    self->envelope_obj = envelope_obj;
    // Without a sample rate, the definition waits for synthio_note_start, which computes it for
    // the rate it is given.
    if (self->sample_rate != 0) {
        synthio_envelope_definition_set(&self->envelope_def, envelope_obj, self->sample_rate);
    }
}

void synthio_note_start(synthio_note_obj_t *self, uint32_t sample_rate) {
    if (self->sample_rate != sample_rate) {
        self->sample_rate = sample_rate;
        synthio_envelope_definition_set(&self->envelope_def, self->envelope_obj, sample_rate);
    }
    // The filter history is cleared on every start, so a new press does not continue the previous
    // output.
    synthio_biquad_filter_reset(&self->filter_state);
}

uint32_t synthio_note_step(synthio_note_obj_t *self, int32_t sample_rate, int16_t dur, int16_t loudness[2]) {
    (void)sample_rate;
    (void)dur;
    constexpr qk_float_t limit = 0.9999695f; // 32767 / 32768
    int32_t p = synthio_block_slot_get_scaled(&self->panning, -limit, limit);
    int32_t a = synthio_block_slot_get_scaled(&self->amplitude, -limit, limit);
    // Treating p and a as Q15, as the >> 15 does, a negative pan lowers only the right gain and a
    // positive pan only the left. p = 0 with a = 32767 gives 32767 on both sides; p = 16384 gives
    // left 16383 and right 32767.
    int32_t left = ((p < 0 ? 32768 : 32768 - p) * a) >> 15;
    int32_t right = ((p < 0 ? p + 32768 : 32768) * a) >> 15;
    // A negative amplitude gives negative gains: the wave is inverted.
    loudness[0] = int16_t((int32_t(loudness[0]) * left) >> 15);
    loudness[1] = int16_t((int32_t(loudness[1]) * right) >> 15);
    int32_t bend = synthio_block_slot_get_scaled(&self->bend, -12, 12);
    uint32_t frequency = uint32_t(synthio_pitch_bend(self->frequency_scaled, bend));
    // Without a ring frequency, ring_bend is not read and ring_frequency_bent is 0.
    if (self->ring_frequency_scaled != 0) {
        int32_t ring_bend = synthio_block_slot_get_scaled(&self->ring_bend, -12, 12);
        self->ring_frequency_bent = synthio_pitch_bend(self->ring_frequency_scaled, ring_bend);
    } else {
        self->ring_frequency_bent = 0;
    }
    return frequency;
}
