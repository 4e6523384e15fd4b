// The set and frozenset objects: hash tables of keys (qk_set_t, py/map.h).
#pragma once

#include "py/map.h"
#include "py/obj.h"

typedef struct _qk_obj_set_t {
    qk_obj_base_t base;
    qk_set_t set;
} qk_obj_set_t;
static_assert(sizeof(qk_obj_set_t) == 16, "set object");

extern const qk_obj_type_t qk_type_set;
extern const qk_obj_type_t qk_type_frozenset;

// True for set and frozenset objects.
bool qk_obj_is_set_or_frozenset(qk_const_obj_t o);

// A set of the n items. May allocate (and hash: may raise for unhashable items).
qk_obj_t qk_obj_new_set(size_t n, const qk_obj_t *items);
// Adds item. May allocate, may raise.
void qk_obj_set_store(qk_obj_t self_in, qk_obj_t item);
