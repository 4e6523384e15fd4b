// A minimal slice object (start, stop, step), as made by BUILD_SLICE. The built-in types issue brings
// the full type (indices(), comparison); the layout is the final one.
#pragma once

#include "py/obj.h"

typedef struct _qk_obj_slice_t {
    qk_obj_base_t base;
    qk_obj_t start;
    qk_obj_t stop;
    qk_obj_t step;
} qk_obj_slice_t;

extern const qk_obj_type_t qk_type_slice;

// May allocate.
qk_obj_t qk_obj_new_slice(qk_obj_t start, qk_obj_t stop, qk_obj_t step);
