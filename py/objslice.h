// Slice objects (start, stop, step) and the index arithmetic that sequences apply to them.
//
// The interpreter may build a slice on the machine stack for a subscript whose type sets
// TYPE_FLAG_STACK_SLICE_OK, so a subscr slot must never keep a reference to the slice it is given.
#pragma once

#include "py/obj.h"

typedef struct _qk_obj_slice_t {
    qk_obj_base_t base;
    qk_obj_t start;
    qk_obj_t stop;
    qk_obj_t step;
} qk_obj_slice_t;
static_assert(sizeof(qk_obj_slice_t) == 16, "slice object");

extern const qk_obj_type_t qk_type_slice;

static inline bool qk_obj_is_slice(qk_const_obj_t o) {
    return qk_obj_is_exact_type(o, &qk_type_slice);
}

// May allocate.
qk_obj_t qk_obj_new_slice(qk_obj_t start, qk_obj_t stop, qk_obj_t step);

// A slice resolved against a sequence length, as slice.indices() gives it: for a positive step
// 0 <= start <= stop-or-start... <= len; for a negative step -1 <= stop, start <= len - 1.
typedef struct _qk_bound_slice_t {
    qk_int_t start;
    qk_int_t stop;
    qk_int_t step;
} qk_bound_slice_t;

// Resolves the slice against len. A zero step raises ValueError "slice step cannot be zero";
// bounds that are not None must be integers (TypeError); bounds beyond the machine range clamp.
void qk_obj_slice_indices(qk_obj_t self_in, size_t len, qk_bound_slice_t *result);
// Number of items a resolved slice selects.
size_t qk_bound_slice_len(const qk_bound_slice_t *s);

// For the step-1 case: when the slice's step is None or 1, stores the bounds clamped to 0..len
// with stop >= start and returns true; otherwise returns false (bounds then unset).
bool qk_seq_get_fast_slice_indexes(size_t len, qk_obj_t slice_in, qk_bound_slice_t *indexes);

// The helpers that list, tuple, bytes, array and memoryview share for their subscripts.

// As qk_seq_get_fast_slice_indexes, raising NotImplementedError for another step: with the text
// "only slices with step=1 (aka None) are supported", or without a message when `bare` is set.
void qk_seq_step1_slice(size_t len, qk_obj_t slice_in, qk_bound_slice_t *indexes, bool bare);

// An index into a sequence of len items (qk_get_index, not for a slice), with a quick path for a
// small non-negative integer in range.
static inline size_t qk_seq_index(const qk_obj_type_t *type, size_t len, qk_obj_t index) {
    if (qk_obj_is_small_int(index)) {
        qk_int_t i = QK_OBJ_SMALL_INT_VALUE(index);
        if ((qk_uint_t)i < len) {
            return (size_t)i;
        }
    }
    return qk_get_index(type, len, index, false);
}

// Copies the qk_bound_slice_len(s) items that a resolved slice selects from src to dest, items of
// item_size bytes; one copy when the step is 1.
void qk_seq_copy_slice(void *dest, const void *src, size_t item_size, const qk_bound_slice_t *s);
