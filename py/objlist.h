// The list object: a growable array of object words.
#pragma once

#include "py/obj.h"

typedef struct _qk_obj_list_t {
    qk_obj_base_t base;
    size_t alloc; // capacity in items; items from len to alloc stay zero
    size_t len;
    qk_obj_t *items;
} qk_obj_list_t;
static_assert(sizeof(qk_obj_list_t) == 16, "list object");

// A list of n items (copied from items when given, else None). Capacity max(4, n). May allocate.
qk_obj_t qk_obj_new_list(size_t n, const qk_obj_t *items);
// Sets up a list in caller storage (for example the VM state's sys.argv). May allocate.
void qk_obj_list_init(qk_obj_list_t *o, size_t n);
// Appends arg; doubles the capacity when full. Returns the list. May allocate.
qk_obj_t qk_obj_list_append(qk_obj_t self_in, qk_obj_t arg);
void qk_obj_list_get(qk_obj_t self_in, size_t *len, qk_obj_t **items);
void qk_obj_list_set_len(qk_obj_t self_in, size_t len);
void qk_obj_list_store(qk_obj_t self_in, qk_obj_t index, qk_obj_t value);
