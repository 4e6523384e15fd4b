// `synthio.Math`: a block that combines three inputs with one arithmetic operation.
#pragma once

#include "shared-module/synthio/block.h"

typedef enum {
    OP_SUM,
    OP_ADD_SUB,
    OP_PRODUCT,
    OP_MUL_DIV,
    OP_SCALE_OFFSET,
    OP_OFFSET_SCALE,
    OP_LERP,
    OP_CONSTRAINED_LERP,
    OP_DIV_ADD,
    OP_ADD_DIV,
    OP_MID,
    OP_MIN,
    OP_MAX,
    OP_ABS,
    OP_COUNT,
} synthio_math_operation_t;

typedef struct {
    synthio_block_base_t base;
    synthio_block_slot_t inputs[3];
    synthio_math_operation_t operation;
} synthio_math_obj_t;

// The operation applied to a, b and c; a division by zero gives 0.
qk_float_t synthio_math_apply(synthio_math_operation_t op, qk_float_t a, qk_float_t b, qk_float_t c);
qk_float_t common_hal_synthio_math_tick(qk_obj_t self_in);
