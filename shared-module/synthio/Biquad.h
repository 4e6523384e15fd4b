// Biquad filters: coefficients from a mode, frequency, Q and gain, recomputed only when a parameter
// changed, and the fixed-point filtering of a block of samples.
#pragma once

#include "shared-module/synthio/block.h"

typedef enum {
    SYNTHIO_LOW_PASS = 0,
    SYNTHIO_HIGH_PASS = 1,
    SYNTHIO_BAND_PASS = 2,
    SYNTHIO_NOTCH = 3,
    SYNTHIO_PEAKING_EQ = 4,
    SYNTHIO_LOW_SHELF = 5,
    SYNTHIO_HIGH_SHELF = 6,
} synthio_filter_mode_e;

typedef struct {
    qk_obj_base_t base;
    synthio_filter_mode_e mode;
    synthio_block_slot_t f0, Q, A;
    qk_float_t prev_w0, prev_Q, prev_A;
    int32_t a1, a2, b0, b1, b2;
    uint8_t shift;
} synthio_biquad_obj_t;

// Input samples and outputs in Q12 of the last two steps.
typedef struct {
    int32_t x[2], y[2];
} biquad_filter_state_t;

void synthio_biquad_init(synthio_biquad_obj_t *self, synthio_filter_mode_e mode);
// Recomputes the coefficients for W0 = frequency * synthio_global_W_scale when any input changed.
void synthio_biquad_filter_recalculate(synthio_biquad_obj_t *self);
// Computes the coefficients for an angular frequency w0 (radians per sample).
void synthio_biquad_filter_set_coefficients(synthio_biquad_obj_t *self, qk_float_t w0, qk_float_t Q, qk_float_t A);
void synthio_biquad_filter_reset(biquad_filter_state_t *st);
void synthio_biquad_filter_samples(const synthio_biquad_obj_t *self, biquad_filter_state_t *st, int16_t *buffer, int n);
