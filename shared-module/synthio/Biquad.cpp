// Biquad filters: coefficients by mode (the audio-cookbook forms), normalised into fixed point with a
// shift chosen so that the largest coefficient still fits, and the filter itself in 64-bit
// arithmetic with its output state in Q12.
#include "shared-module/synthio/Biquad.h"

#include <cmath>
#include <cstring>

#include "shared-module/synthio/synth.h"

namespace {

constexpr qk_float_t PI = 3.14159265358979f;

// sin and cos of w (0 <= w <= pi) by short polynomials after reduction to 0..pi/4; good to about
// 1e-7 and much cheaper than the library calls on the audio path.
void fast_sincos(qk_float_t w, qk_float_t *s, qk_float_t *c) {
    // The two flags record the reductions: past pi/2, cos(pi - w) = -cos w while sin keeps its
    // sign; past pi/4, sin and cos of pi/2 - w trade places. For example, w = 2.5 becomes 0.6416
    // with cos negated, giving sin ≈ 0.598 and cos ≈ -0.801.
    bool negate_cos = false;
    bool swap = false;
    if (w > PI / 2) {
        w = PI - w;
        negate_cos = true;
    }
    if (w > PI / 4) {
        w = PI / 2 - w;
        swap = true;
    }
    qk_float_t d = w * w;
    qk_float_t cw = (((2.4438452e-5f * d - 0.0013887368f) * d + 0.041666647f) * d - 0.5f) * d + 1;
    qk_float_t sw = (((-0.00019495635f * d + 0.0083319786f) * d - 0.16666651f) * d + 1) * w;
    if (swap) {
        qk_float_t t = cw;
        cw = sw;
        sw = t;
    }
    *s = sw;
    *c = negate_cos ? -cw : cw;
}

// sqrt(a) as a * (1 / sqrt(a)) from the bit-level estimate and one Newton step.
qk_float_t fast_sqrt(qk_float_t a) {
    // Zero, negative and NaN inputs all give 0, so a shelf gain A of 0 or less makes the sqrt term
    // 0.
    if (!(a > 0)) {
        return 0;
    }
    uint32_t i;
    memcpy(&i, &a, sizeof(i));
    i = 0x5f3759df - (i >> 1);
    qk_float_t y;
    memcpy(&y, &i, sizeof(y));
    y = y * (1.5f - 0.5f * a * y * y);
    return a * y;
}

// Rounds c times 2^shift to the nearest integer and saturates at the int32 limits, so an infinite
// coefficient becomes INT32_MAX or INT32_MIN rather than wrapping.
int32_t to_fixed(qk_float_t c, int shift) {
    double v = std::round(double(c) * double(1u << shift));
    if (v > 2147483647.0) {
        return INT32_MAX;
    }
    if (v < -2147483648.0) {
        return INT32_MIN;
    }
    return int32_t(v);
}

} // namespace

void synthio_biquad_init(synthio_biquad_obj_t *self, synthio_filter_mode_e mode) {
    self->mode = mode;
    // NaN compares unequal to everything, so the first recalculate never matches these and always
    // computes coefficients.
    self->prev_w0 = self->prev_Q = self->prev_A = NAN;
    self->a1 = self->a2 = self->b1 = self->b2 = 0;
    // Until coefficients are computed, the filter passes its input through: b0 is 1.0 at shift 15
    // and the other coefficients are 0.
    self->b0 = 1 << 15;
    self->shift = 15;
}

void synthio_biquad_filter_set_coefficients(synthio_biquad_obj_t *self, qk_float_t w0, qk_float_t Q, qk_float_t A) {
    // The negated test also catches NaN, so w0 ends up in 0..pi, the range that fast_sincos
    // reduces correctly.
    if (!(w0 >= 0)) {
        w0 = 0;
    }
    if (w0 > PI) {
        w0 = PI;
    }
    qk_float_t s, c;
    fast_sincos(w0, &s, &c);
    // A Q of 0 would divide by zero, so alpha is made very large instead.
    qk_float_t alpha = Q != 0 ? s / (2 * Q) : s * 1e6f;
    qk_float_t a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
    qk_float_t b0, b1, b2;
    switch (self->mode) {
        case SYNTHIO_LOW_PASS:
            b1 = 1 - c;
            b0 = b2 = b1 / 2;
            break;
        case SYNTHIO_HIGH_PASS:
            b0 = b2 = (1 + c) / 2;
            b1 = -(1 + c);
            break;
        case SYNTHIO_BAND_PASS:
            b0 = alpha;
            b1 = 0;
            b2 = -alpha;
            break;
        case SYNTHIO_NOTCH:
            b0 = b2 = 1;
            b1 = -2 * c;
            break;
        case SYNTHIO_PEAKING_EQ: {
            // A gain of 0 is replaced by 1 because alpha / a divides by it; with a = 1 the b and a
            // coefficients are equal and the filter is flat.
            qk_float_t a = A != 0 ? A : 1;
            b0 = 1 + alpha * a;
            b1 = -2 * c;
            b2 = 1 - alpha * a;
            a0 = 1 + alpha / a;
            a2 = 1 - alpha / a;
            break;
        }
        case SYNTHIO_LOW_SHELF:
        case SYNTHIO_HIGH_SHELF:
        // Any mode value not handled above also lands here and gets the high-shelf coefficients,
        // since only LOW_SHELF takes the first branch.
        default: {
            qk_float_t sq = fast_sqrt(A);
            qk_float_t k = 2 * sq * alpha;
            qk_float_t ap = A + 1, am = A - 1;
            if (self->mode == SYNTHIO_LOW_SHELF) {
                b0 = A * (ap - am * c + k);
                b1 = 2 * A * (am - ap * c);
                b2 = A * (ap - am * c - k);
                a0 = ap + am * c + k;
                a1 = -2 * (am + ap * c);
                a2 = ap + am * c - k;
            } else {
                b0 = A * (ap + am * c + k);
                b1 = -2 * A * (am + ap * c);
                b2 = A * (ap + am * c - k);
                a0 = ap - am * c + k;
                a1 = 2 * (am - ap * c);
                a2 = ap - am * c - k;
            }
            break;
        }
    }
    if (a0 == 0) {
        a0 = 1;
    }
    // Dividing every coefficient by a0 means the recurrence in filter_samples needs no a0 term.
    qk_float_t coef[5] = {a1 / a0, a2 / a0, b0 / a0, b1 / a0, b2 / a0};
    // Starting at 1 keeps the shift at most 30, and non-finite values are skipped so they cannot
    // drive the shift down.
    qk_float_t largest = 1;
    for (qk_float_t v : coef) {
        if (std::isfinite(v) && fabsf(v) > largest) {
            largest = fabsf(v);
        }
    }
    int exponent;
    frexpf(largest, &exponent);
    // frexpf gives largest = m * 2^exponent with 0.5 <= m < 1, so largest * 2^(31 - exponent)
    // stays below 2^31. For example, 1.9 has exponent 1 and shift 30 (about 2.04e9), while 3.5 has
    // exponent 2 and shift 29.
    int shift = 31 - exponent;
    // A shift of at least 1 keeps the rounding term 1 << (shift - 1) in filter_samples defined.
    if (shift < 1) {
        shift = 1;
    }
    if (shift > 30) {
        shift = 30;
    }
    self->shift = uint8_t(shift);
    self->a1 = to_fixed(coef[0], shift);
    self->a2 = to_fixed(coef[1], shift);
    self->b0 = to_fixed(coef[2], shift);
    self->b1 = to_fixed(coef[3], shift);
    self->b2 = to_fixed(coef[4], shift);
}

void synthio_biquad_filter_recalculate(synthio_biquad_obj_t *self) {
    qk_float_t w0 = synthio_block_slot_get(&self->f0) * synthio_global_W_scale;
    qk_float_t Q = synthio_block_slot_get(&self->Q);
    qk_float_t A = self->mode >= SYNTHIO_PEAKING_EQ ? synthio_block_slot_get(&self->A) : 0;
    if (w0 == self->prev_w0 && Q == self->prev_Q && A == self->prev_A) {
        return;
    }
    self->prev_w0 = w0;
    self->prev_Q = Q;
    self->prev_A = A;
    synthio_biquad_filter_set_coefficients(self, w0, Q, A);
}

void synthio_biquad_filter_reset(biquad_filter_state_t *st) {
    memset(st, 0, sizeof(*st));
}

void synthio_biquad_filter_samples(const synthio_biquad_obj_t *self, biquad_filter_state_t *st, int16_t *buffer,
                                   int n) {
    int shift = self->shift;
    // Coefficients are widened to 64 bits so each product with a 16-bit sample or a Q12 state
    // fits.
    int64_t a1 = self->a1, a2 = self->a2, b0 = self->b0, b1 = self->b1, b2 = self->b2;
    int32_t x0 = st->x[0], x1 = st->x[1], y0 = st->y[0], y1 = st->y[1];
    constexpr int64_t y_max = int64_t(32767) << 12, y_min = -(int64_t(32768) << 12);
    for (int i = 0; i < n; i++) {
        int32_t x = buffer[i];
        // The input terms are shifted left by 12 to share the Q12 scale of the y terms, so the sum
        // is in Q(12 + shift). Adding half of 2^shift makes the shift below round to nearest.
        int64_t acc = ((b0 * x + b1 * x0 + b2 * x1) << 12) - a1 * y0 - a2 * y1 + (int64_t(1) << (shift - 1));
        int64_t y = acc >> shift;
        // Clamping y to the int16 range in Q12 keeps the rounded output within -32768..32767 and
        // keeps the stored state bounded.
        if (y > y_max) {
            y = y_max;
        } else if (y < y_min) {
            y = y_min;
        }
        // Adding 2048, half of 2^12, rounds the Q12 result to the nearest sample.
        buffer[i] = int16_t((y + 2048) >> 12);
        // The history moves one step: inputs are kept as raw int16 values and outputs in Q12.
        x1 = x0;
        x0 = x;
        y1 = y0;
        y0 = int32_t(y);
    }
    // Writing the history back lets the next block continue the same filter without a jump.
    st->x[0] = x0;
    st->x[1] = x1;
    st->y[0] = y0;
    st->y[1] = y1;
}
