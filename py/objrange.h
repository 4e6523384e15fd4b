// The range object: an arithmetic progression of machine integers.
#pragma once

#include "py/obj.h"

typedef struct _qk_obj_range_t {
    qk_obj_base_t base;
    qk_int_t start;
    qk_int_t stop;
    qk_int_t step; // never 0
} qk_obj_range_t;
static_assert(sizeof(qk_obj_range_t) == 16, "range object");

// The iterator: the next value and how many remain; built in the caller's iterator buffer (the
// bytecode loop steps it in place).
typedef struct _qk_obj_range_it_t {
    qk_obj_base_t base;
    qk_int_t cur;
    qk_int_t step;
    size_t remaining;
} qk_obj_range_it_t;
static_assert(sizeof(qk_obj_range_it_t) <= sizeof(qk_obj_iter_buf_t), "fits an iter buffer");

extern const qk_obj_type_t qk_type_range;
extern const qk_obj_type_t qk_type_range_iterator;

// May allocate.
qk_obj_t qk_obj_new_range(qk_int_t start, qk_int_t stop, qk_int_t step);
// Number of values.
size_t qk_obj_range_len(const qk_obj_range_t *r);
