// The list object: a growable array of object words.
//
// Capacity policy: a new list of n items holds max(4, n); an append to a full list doubles the
// capacity; a pop that leaves fewer than half the capacity in use (capacity above 4) halves it;
// clear() goes back to 4; a slice assignment that grows the list sets the capacity to exactly the
// new length. Slots from len to alloc are kept zero, so the collector never sees stale items.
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
// Appends every item of an iterable (a list or tuple in one step). May allocate, may raise.
void qk_obj_list_extend_from_iterable(qk_obj_t self_in, qk_obj_t iterable);
// A new list of the items of an iterable. May allocate, may raise.
qk_obj_t qk_obj_list_from_iterable(qk_obj_t iterable);
void qk_obj_list_get(qk_obj_t self_in, size_t *len, qk_obj_t **items);
void qk_obj_list_set_len(qk_obj_t self_in, size_t len);
void qk_obj_list_store(qk_obj_t self_in, qk_obj_t index, qk_obj_t value);
void qk_obj_list_reverse(qk_obj_t self_in);
// Removes and returns the item at index i (already normalised), shrinking the capacity as above.
qk_obj_t qk_obj_list_pop_at(qk_obj_t self_in, size_t i);

// Sorts the list in place, stably, by the items' keys (key null or None: the items themselves),
// in descending order when reverse is set (equal items keep their order either way). Items are
// compared with the LESS operator; the key function is called once per item. When a comparison
// or the key function raises, the list is left as it was. May allocate, may raise.
void qk_obj_list_sort_impl(qk_obj_t self_in, qk_obj_t key, bool reverse);
