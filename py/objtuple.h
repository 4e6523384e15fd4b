// The tuple object: a fixed array of object words stored inline.
#pragma once

#include "py/obj.h"

typedef struct _qk_obj_tuple_t {
    qk_obj_base_t base;
    size_t len;
    qk_obj_t items[];
} qk_obj_tuple_t;
static_assert(sizeof(qk_obj_tuple_t) == 8 && offsetof(qk_obj_tuple_t, items) == 8, "tuple object");

// A tuple of n items copied from items (or None items when items is null); n 0 gives the shared
// empty tuple. May allocate.
qk_obj_t qk_obj_new_tuple(size_t n, const qk_obj_t *items);
void qk_obj_tuple_get(qk_obj_t self_in, size_t *len, qk_obj_t **items);
// hash() of a tuple (or tuple-like object): its items' hashes mixed in order. May call __hash__.
size_t qk_obj_tuple_hash(qk_obj_t self_in);

// The tuple's getiter: tuple-like types use it as their iter slot and are accepted as tuples.
qk_obj_t qk_obj_tuple_getiter(qk_obj_t o_in, qk_obj_iter_buf_t *iter_buf);
// True for tuples and tuple-like types.
static inline bool qk_obj_is_tuple_compatible(qk_const_obj_t o) {
    if (!qk_obj_is_obj(o) || o == QK_OBJ_NULL) {
        return false;
    }
    const qk_obj_type_t *t = ((const qk_obj_base_t *)o)->type;
    return QK_OBJ_TYPE_HAS_SLOT(t, iter) && (t->flags & TYPE_FLAG_ITER_MASK) == TYPE_FLAG_ITER_IS_GETITER &&
        QK_OBJ_TYPE_GET_SLOT(t, iter) == qk_obj_tuple_getiter;
}

// The tuple's methods, for tuple-like types (named tuples) to share.
struct _qk_obj_dict_t;
extern const struct _qk_obj_dict_t qk_tuple_locals_dict;

// index(value[, start[, stop]]) over an item array: args[0] is self, args[1] the value. ValueError
// "object not in sequence" when absent. May raise (comparisons).
qk_obj_t qk_seq_index(const qk_obj_type_t *type, const qk_obj_t *items, size_t len, size_t n_args,
                      const qk_obj_t *args);

// Lexicographic comparison of item arrays for the comparison operators and EQUAL. May raise.
bool qk_seq_cmp_objs(qk_binary_op_t op, const qk_obj_t *items1, size_t len1, const qk_obj_t *items2, size_t len2);
