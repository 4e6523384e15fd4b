// `synthio.Math`: the operations, with divisions by zero giving 0 rather than infinities that would
// poison every parameter downstream.
#include "shared-module/synthio/Math.h"

#include <cmath>

namespace {

// Any numerator over a zero divisor gives 0, including 0 / 0.
qk_float_t divide(qk_float_t n, qk_float_t d) {
    return d == 0 ? 0 : n / d;
}

// Orders a and b, then places c. For example, (5, 1, 3) swaps to a = 1 and b = 5; c = 3 lies
// between them, so 3 is returned.
qk_float_t median(qk_float_t a, qk_float_t b, qk_float_t c) {
    if (a > b) {
        qk_float_t t = a;
        a = b;
        b = t;
    }
    // a <= b now
    if (c <= a) {
        return a;
    }
    return c >= b ? b : c;
}

} // namespace

qk_float_t synthio_math_apply(synthio_math_operation_t op, qk_float_t a, qk_float_t b, qk_float_t c) {
    switch (op) {
        case OP_SUM:
            return a + b + c;
        case OP_ADD_SUB:
            return a + b - c;
        case OP_PRODUCT:
            return a * b * c;
        case OP_MUL_DIV:
            return divide(a * b, c);
        case OP_SCALE_OFFSET:
            return a * b + c;
        case OP_OFFSET_SCALE:
            return (a + b) * c;
        case OP_LERP:
            return a * (1 - c) + b * c;
        case OP_CONSTRAINED_LERP: {
            // c is clamped to 0..1, so c = 1.5 yields exactly b and c = -2 yields exactly a.
            qk_float_t t = c < 0 ? 0 : (c > 1 ? 1 : c);
            return a * (1 - t) + b * t;
        }
        case OP_DIV_ADD:
            return divide(a, b) + c;
        case OP_ADD_DIV:
            return divide(a + b, c);
        case OP_MID:
            return median(a, b, c);
        case OP_MIN:
            // fminf and fmaxf return the other argument when one is NaN, so a single NaN input
            // does not become the result.
            return fminf(a, fminf(b, c));
        case OP_MAX:
            return fmaxf(a, fmaxf(b, c));
        case OP_ABS:
            return fabsf(a);
        // OP_COUNT and any value outside the enum give 0.
        case OP_COUNT:
            break;
    }
    return 0;
}

qk_float_t common_hal_synthio_math_tick(qk_obj_t self_in) {
    synthio_math_obj_t *self = (synthio_math_obj_t *)QK_OBJ_TO_PTR(self_in);
    qk_float_t a = synthio_block_slot_get(&self->inputs[0]);
    qk_float_t b = synthio_block_slot_get(&self->inputs[1]);
    qk_float_t c = synthio_block_slot_get(&self->inputs[2]);
    return synthio_math_apply(self->operation, a, b, c);
}
