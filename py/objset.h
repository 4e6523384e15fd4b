// A minimal set object over qk_set_t, as made by set displays and comprehensions: membership, length,
// iteration and printing. The built-in types issue brings the full set and frozenset types.
#pragma once

#include "py/map.h"
#include "py/obj.h"

typedef struct _qk_obj_set_t {
    qk_obj_base_t base;
    qk_set_t set;
} qk_obj_set_t;

extern const qk_obj_type_t qk_type_set;

// A set of the n items. May allocate.
qk_obj_t qk_obj_new_set(size_t n, const qk_obj_t *items);
// Adds item. May allocate.
void qk_obj_set_store(qk_obj_t self_in, qk_obj_t item);
