// Control blocks: slot reads with per-tick caching, and slot assignment with its type check.
#include "shared-module/synthio/block.h"

#include <cmath>

#include "py/runtime.h"
#include "shared-module/synthio/synth.h"

namespace {

// Yields the object's block protocol, or null when obj is not a heap object, its type has no
// protocol slot, or the protocol's name is not QK_QSTR_synthio. The name check keeps another
// type's protocol slot from being read as a block protocol.
const synthio_block_proto_t *block_proto(qk_obj_t obj) {
    if (!qk_obj_is_obj(obj) || obj == QK_OBJ_NULL) {
        return nullptr;
    }
    const qk_obj_type_t *type = qk_obj_get_type(obj);
    if (!QK_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return nullptr;
    }
    const synthio_block_proto_t *p = (const synthio_block_proto_t *)QK_OBJ_TYPE_GET_SLOT(type, protocol);
    return p->name == QK_QSTR_synthio ? p : nullptr;
}

} // namespace

bool synthio_obj_is_block(qk_obj_t obj) {
    return block_proto(obj) != nullptr;
}

// A float is returned as it stands. A block's tick runs only when its last_tick differs from
// synthio_global_tick, so every slot that reads the same block during one buffer gets the single
// cached value. Any other object reads as 0.
qk_float_t synthio_block_slot_get(synthio_block_slot_t *slot) {
    qk_obj_t obj = slot->obj;
    if (qk_obj_is_float(obj)) {
        return qk_obj_float_get(obj);
    }
    const synthio_block_proto_t *p = block_proto(obj);
    if (p == nullptr) {
        return 0;
    }
    synthio_block_base_t *block = (synthio_block_base_t *)QK_OBJ_TO_PTR(obj);
    if (block->last_tick != synthio_global_tick) {
        block->last_tick = synthio_global_tick;
        block->value = p->tick(obj);
    }
    return block->value;
}

// NaN fails every comparison, so it returns lo along with values below lo. For example, lo 0 and
// hi 1 turn 1.5 into 1 and -0.2 into 0.
qk_float_t synthio_block_slot_get_limited(synthio_block_slot_t *slot, qk_float_t lo, qk_float_t hi) {
    qk_float_t v = synthio_block_slot_get(slot);
    if (!(v >= lo)) { // also catches NaN
        return lo;
    }
    return v > hi ? hi : v;
}

// The result is Q15. For example, with lo -1 and hi 1, a value of 0.5 becomes lroundf(16384.0) =
// 16384.
int32_t synthio_block_slot_get_scaled(synthio_block_slot_t *slot, qk_float_t lo, qk_float_t hi) {
    qk_float_t v = synthio_block_slot_get_limited(slot, lo, hi);
    return (int32_t)lroundf(v * 32768);
}

// A block is stored as it is. Anything convertible to a float (an int, for example) is stored as a
// new float object, so synthio_block_slot_get takes its float path for it.
void synthio_block_assign_slot(qk_obj_t obj, synthio_block_slot_t *slot, qstr arg_name) {
    if (synthio_obj_is_block(obj)) {
        slot->obj = obj;
        return;
    }
    qk_float_t f;
    if (qk_obj_get_float_maybe(obj, &f)) {
        slot->obj = qk_obj_new_float(f);
        return;
    }
    qk_raise_TypeError_varg(QK_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, (qstr)QK_QSTR_BlockInput,
                            (qstr)qk_obj_get_type(obj)->name);
}

qk_obj_t synthio_block_slot_get_obj(const synthio_block_slot_t *slot) {
    return slot->obj;
}
