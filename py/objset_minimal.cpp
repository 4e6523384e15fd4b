// A minimal set object: construction, adding, membership, length, iteration, printing.
#include "py/objset.h"

#include "py/print.h"
#include "py/runtime.h"

// Builds the set by adding each of the n items in turn through qk_set_lookup with
// ADD_IF_NOT_FOUND, so duplicates collapse: items (1, 2, 1) give a set with used == 2. The table
// is first sized by qk_set_init for n entries, and hashing an item may raise partway through.
qk_obj_t qk_obj_new_set(size_t n, const qk_obj_t *items) {
    qk_obj_set_t *o = qk_obj_malloc(qk_obj_set_t, &qk_type_set);
    qk_set_init(&o->set, n);
    for (size_t i = 0; i < n; i++) {
        qk_set_lookup(&o->set, items[i], QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return QK_OBJ_FROM_PTR(o);
}

// Adding an item that is already present leaves the set unchanged, because the lookup inserts only
// when the key is not found.
void qk_obj_set_store(qk_obj_t self_in, qk_obj_t item) {
    qk_obj_set_t *self = (qk_obj_set_t *)QK_OBJ_TO_PTR(self_in);
    qk_set_lookup(&self->set, item, QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

namespace {

// A table slot holds a key only when it is neither QK_OBJ_NULL nor QK_OBJ_SENTINEL; printing and
// iteration both skip the other slots.
inline bool set_slot_filled(const qk_set_t *set, size_t i) {
    return set->table[i] != QK_OBJ_NULL && set->table[i] != QK_OBJ_SENTINEL;
}

void set_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    qk_obj_set_t *self = (qk_obj_set_t *)QK_OBJ_TO_PTR(self_in);
    // An empty set prints as set(), since {} would read as an empty dict.
    if (self->set.used == 0) {
        qk_print_str(print, "set()");
        return;
    }
    bool first = true;
    qk_print_str(print, "{");
    // Keys come out in table-slot order, not insertion order; `first` keeps the separator away
    // from the front.
    for (size_t i = 0; i < self->set.alloc; i++) {
        if (set_slot_filled(&self->set, i)) {
            if (!first) {
                qk_print_str(print, ", ");
            }
            first = false;
            qk_obj_print_helper(print, self->set.table[i], PRINT_REPR);
        }
    }
    qk_print_str(print, "}");
}

qk_obj_t set_unary_op(qk_unary_op_t op, qk_obj_t self_in) {
    qk_obj_set_t *self = (qk_obj_set_t *)QK_OBJ_TO_PTR(self_in);
    // Only truth and len are handled; QK_OBJ_NULL for any other op reports it as unsupported.
    switch (op) {
        case QK_UNARY_OP_BOOL:
            return qk_obj_new_bool(self->set.used != 0);
        case QK_UNARY_OP_LEN:
            return QK_OBJ_NEW_SMALL_INT(self->set.used);
        default:
            return QK_OBJ_NULL;
    }
}

qk_obj_t set_binary_op(qk_binary_op_t op, qk_obj_t lhs, qk_obj_t rhs) {
    // Membership is the only binary op handled: the set is the left operand and the probed item is
    // the right one.
    if (op != QK_BINARY_OP_CONTAINS) {
        return QK_OBJ_NULL;
    }
    qk_obj_set_t *self = (qk_obj_set_t *)QK_OBJ_TO_PTR(lhs);
    return qk_obj_new_bool(qk_set_lookup(&self->set, rhs, QK_MAP_LOOKUP) != QK_OBJ_NULL);
}

// Iterates over the table slots; the iterator lives in the caller's buffer.
typedef struct _set_it_t {
    qk_obj_base_t base;
    qk_iternext_fun_t iternext;
    qk_obj_set_t *set;
    // Next slot index to examine. It only grows, so each slot is visited once.
    size_t cur;
} set_it_t;
static_assert(sizeof(set_it_t) <= sizeof(qk_obj_iter_buf_t), "fits an iterator buffer");

// Scans forward from cur past empty and sentinel slots, and returns QK_OBJ_NULL to end the
// iteration once cur reaches alloc.
qk_obj_t set_it_iternext(qk_obj_t self_in) {
    set_it_t *self = (set_it_t *)QK_OBJ_TO_PTR(self_in);
    qk_set_t *set = &self->set->set;
    while (self->cur < set->alloc) {
        size_t i = self->cur++;
        if (set_slot_filled(set, i)) {
            return set->table[i];
        }
    }
    return QK_OBJ_NULL;
}

// Nothing is allocated: the iterator is written into the caller's iter_buf, which the
// static_assert above shows is large enough. Its type is the polymorphic iterator, which calls
// through the iternext field.
qk_obj_t set_getiter(qk_obj_t self_in, qk_obj_iter_buf_t *iter_buf) {
    set_it_t *it = (set_it_t *)iter_buf;
    it->base.type = &qk_type_polymorph_iter;
    it->iternext = set_it_iternext;
    it->set = (qk_obj_set_t *)QK_OBJ_TO_PTR(self_in);
    it->cur = 0;
    return QK_OBJ_FROM_PTR(it);
}

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(qk_type_set, QK_QSTR_set, 0,
    print, set_print,
    unary_op, set_unary_op,
    binary_op, set_binary_op,
    iter, set_getiter);
