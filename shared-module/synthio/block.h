// Control blocks: parameters that are either a float constant or a block object (LFO, Math) whose
// value is computed once per synthesised buffer and cached for every reader in that buffer.
#pragma once

#include "py/obj.h"

typedef struct {
    qk_obj_base_t base;
    uint8_t last_tick;
    qk_float_t value;
} synthio_block_base_t;

// The protocol slot of a block type; `name` is QK_QSTR_synthio.
typedef struct {
    uint16_t name;
    qk_float_t (*tick)(qk_obj_t self);
} synthio_block_proto_t;

// One parameter: a float object or a block object.
typedef struct {
    qk_obj_t obj;
} synthio_block_slot_t;

bool synthio_obj_is_block(qk_obj_t obj);
// The slot's value in the current tick; blocks are computed at most once per tick.
qk_float_t synthio_block_slot_get(synthio_block_slot_t *slot);
qk_float_t synthio_block_slot_get_limited(synthio_block_slot_t *slot, qk_float_t lo, qk_float_t hi);
// Clamped to lo..hi, then round(value * 32768).
int32_t synthio_block_slot_get_scaled(synthio_block_slot_t *slot, qk_float_t lo, qk_float_t hi);
// Stores a float, an int (as a float) or a block; anything else raises TypeError
// "%q must be of type %q, not %q" naming arg_name and BlockInput.
void synthio_block_assign_slot(qk_obj_t obj, synthio_block_slot_t *slot, qstr arg_name);
// The object to hand back to Python for a slot.
qk_obj_t synthio_block_slot_get_obj(const synthio_block_slot_t *slot);
