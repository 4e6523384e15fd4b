// set and frozenset: construction, operators, printing, iteration and the methods.
//
// Both types share one layout and one implementation; a frozenset is never changed after it is
// built, and only it is hashable. The table grows (or sweeps out deleted markers) within the load
// limit of the set lookup, so unsuccessful lookups stay short. Operations that build a result make
// it of the left operand's type (set | frozenset is a set, frozenset | set a frozenset). Arguments
// that are not sets are turned into temporary sets where an operation needs lookups in them.
#include "py/objset.h"

#include <string.h>

#include "py/hashmix.h"
#include "py/malloc.h"
#include "py/objfun.h"
#include "py/print.h"
#include "py/runtime.h"

static inline qk_obj_set_t *set_ptr(qk_obj_t o) {
    return (qk_obj_set_t *)QK_OBJ_TO_PTR(o);
}

static inline bool set_slot_filled(const qk_set_t *set, size_t i) {
    return set->table[i] != QK_OBJ_NULL && set->table[i] != QK_OBJ_SENTINEL;
}

bool qk_obj_is_set_or_frozenset(qk_const_obj_t o) {
    return qk_obj_is_exact_type(o, &qk_type_set) || qk_obj_is_exact_type(o, &qk_type_frozenset);
}

// An empty set of the given type with room for n keys before it grows.
static qk_obj_set_t *set_new_of_type(const qk_obj_type_t *type, size_t n) {
    qk_obj_set_t *o = qk_obj_malloc(qk_obj_set_t, type);
    qk_set_init(&o->set, n);
    return o;
}

// A lookup that may add a key (kind has the add bit); the table grows within its load limit.
static inline qk_obj_t set_lookup_add(qk_set_t *set, qk_obj_t key, qk_map_lookup_kind_t kind) {
    return qk_set_lookup(set, key, kind);
}

void qk_obj_set_store(qk_obj_t self_in, qk_obj_t item) {
    set_lookup_add(&set_ptr(self_in)->set, item, QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

qk_obj_t qk_obj_new_set(size_t n, const qk_obj_t *items) {
    qk_obj_set_t *o = set_new_of_type(&qk_type_set, n);
    for (size_t i = 0; i < n; i++) {
        set_lookup_add(&o->set, items[i], QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return QK_OBJ_FROM_PTR(o);
}

// Applies a lookup of `kind` to self for every item of an iterable (a set's keys directly).
static void set_apply_all(qk_set_t *self, qk_obj_t iterable, qk_map_lookup_kind_t kind) {
    if (qk_obj_is_set_or_frozenset(iterable)) {
        qk_set_t *other = &set_ptr(iterable)->set;
        if (other == self) {
            if (kind == QK_MAP_LOOKUP_REMOVE_IF_FOUND) {
                qk_set_clear(self);
            }
            return; // adding a set to itself changes nothing
        }
        for (size_t i = 0; i < other->alloc; i++) {
            if (set_slot_filled(other, i)) {
                if (kind & QK_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                    set_lookup_add(self, other->table[i], kind);
                } else {
                    qk_set_lookup(self, other->table[i], kind);
                }
            }
        }
        return;
    }
    qk_obj_iter_buf_t iter_buf;
    qk_obj_t it = qk_getiter(iterable, &iter_buf);
    qk_obj_t item;
    while ((item = qk_iternext(it)) != QK_OBJ_NULL) {
        if (kind & QK_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            set_lookup_add(self, item, kind);
        } else {
            qk_set_lookup(self, item, kind);
        }
    }
}

// A copy of a set's table, as a new object of `type`.
static qk_obj_set_t *set_copy_as(const qk_obj_type_t *type, qk_obj_t src_in) {
    qk_set_t *src = &set_ptr(src_in)->set;
    qk_obj_set_t *o = set_new_of_type(type, src->alloc);
    if (src->alloc != 0) {
        // with the count of deleted slots kept past the last one
        memcpy(o->set.table, src->table, qk_map_table_len(src->alloc) * sizeof(qk_obj_t));
    }
    o->set.used = src->used;
    return o;
}

// other itself when it is a set or frozenset, else a temporary set of its items.
static qk_obj_t set_of(qk_obj_t other) {
    if (qk_obj_is_set_or_frozenset(other)) {
        return other;
    }
    qk_obj_set_t *tmp = set_new_of_type(&qk_type_set, 0);
    set_apply_all(&tmp->set, other, QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    return QK_OBJ_FROM_PTR(tmp);
}

// Every key of a is in b.
static bool set_is_subset(qk_obj_t a_in, qk_obj_t b_in) {
    // Each lookup hashes and compares elements, as deep as frozensets nest.
    qk_cstack_check();
    qk_set_t *a = &set_ptr(a_in)->set;
    qk_set_t *b = &set_ptr(b_in)->set;
    if (a->used > b->used) {
        return false;
    }
    for (size_t i = 0; i < a->alloc; i++) {
        if (set_slot_filled(a, i) && qk_set_lookup(b, a->table[i], QK_MAP_LOOKUP) == QK_OBJ_NULL) {
            return false;
        }
    }
    return true;
}

// ---- Building results ----

static qk_obj_t set_union_into(qk_obj_set_t *res, size_t n_others, const qk_obj_t *others) {
    for (size_t i = 0; i < n_others; i++) {
        set_apply_all(&res->set, others[i], QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return QK_OBJ_FROM_PTR(res);
}

static qk_obj_t set_difference_into(qk_obj_set_t *res, size_t n_others, const qk_obj_t *others) {
    for (size_t i = 0; i < n_others; i++) {
        set_apply_all(&res->set, others[i], QK_MAP_LOOKUP_REMOVE_IF_FOUND);
    }
    return QK_OBJ_FROM_PTR(res);
}

// The keys of self (a set object) that are in every other; a new object of `type`. The copy of self
// is pruned in place rather than rebuilt once per other: an intermediate set would be reachable only
// through a pointer into its middle while the next one is built, which a collection does not see.
static qk_obj_set_t *set_intersection_new(const qk_obj_type_t *type, qk_obj_t self_in, size_t n_others,
                                          const qk_obj_t *others) {
    qk_obj_set_t *res = set_copy_as(type, self_in);
    for (size_t k = 0; k < n_others; k++) {
        qk_obj_t other = set_of(others[k]);
        for (size_t i = 0; i < res->set.alloc; i++) {
            if (set_slot_filled(&res->set, i) &&
                qk_set_lookup(&set_ptr(other)->set, res->set.table[i], QK_MAP_LOOKUP) == QK_OBJ_NULL) {
                qk_set_lookup(&res->set, res->set.table[i], QK_MAP_LOOKUP_REMOVE_IF_FOUND);
            }
        }
    }
    return res;
}

// Keys in exactly one of self and other; a new object of `type`.
static qk_obj_set_t *set_symmetric_difference_new(const qk_obj_type_t *type, qk_obj_t self_in, qk_obj_t other) {
    qk_obj_set_t *res = set_copy_as(type, self_in);
    if (other == self_in) {
        qk_set_clear(&res->set);
        return res;
    }
    // (a non-set may repeat items: each key must toggle once)
    set_apply_all(&res->set, set_of(other), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    return res;
}

// Replaces self's table with res's (for the in-place forms).
static void set_take(qk_obj_t self_in, qk_obj_set_t *res) {
    set_ptr(self_in)->set = res->set;
    res->set.table = nullptr;
    res->set.alloc = 0;
    res->set.used = 0;
}

// ---- Type slots ----

// set(), set(iterable), frozenset(), frozenset(iterable)
static qk_obj_t set_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(0, 1, false));
    if (n_args == 1 && type == &qk_type_frozenset && qk_obj_is_exact_type(args[0], &qk_type_frozenset)) {
        return args[0];
    }
    if (n_args == 1 && (qk_obj_is_list_exact(args[0]) || qk_obj_is_tuple_exact(args[0]))) {
        // The table is made at once for as many keys as there are items, instead of being rebuilt
        // at each size of the growth table on the way (most often at the small ones, where the
        // sizes are close together); when duplicates left it mostly empty, it is made to fit.
        size_t n;
        qk_obj_t *items;
        qk_obj_get_array(args[0], &n, &items);
        qk_obj_set_t *o = set_new_of_type(type, 0);
        qk_set_reserve(&o->set, n);
        for (size_t i = 0; i < n; i++) {
            set_lookup_add(&o->set, items[i], QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            // (an item's __hash__ or __eq__ may have changed the list)
            qk_obj_get_array(args[0], &n, &items);
        }
        qk_set_shrink_to_fit(&o->set);
        return QK_OBJ_FROM_PTR(o);
    }
    qk_obj_set_t *o = set_new_of_type(type, 0);
    if (n_args == 1) {
        set_apply_all(&o->set, args[0], QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return QK_OBJ_FROM_PTR(o);
}

static void set_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    qk_obj_set_t *self = set_ptr(self_in);
    bool frozen = self->base.type == &qk_type_frozenset;
    if (self->set.used == 0) {
        qk_print_str(print, frozen ? "frozenset()" : "set()");
        return;
    }
    if (frozen) {
        qk_print_str(print, "frozenset(");
    }
    qk_print_str(print, "{");
    bool first = true;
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
    if (frozen) {
        qk_print_str(print, ")");
    }
}

static qk_obj_t set_unary_op(qk_unary_op_t op, qk_obj_t self_in) {
    qk_obj_set_t *self = set_ptr(self_in);
    switch (op) {
        case QK_UNARY_OP_BOOL:
            return qk_obj_new_bool(self->set.used != 0);
        case QK_UNARY_OP_LEN:
            return QK_OBJ_NEW_SMALL_INT(self->set.used);
        case QK_UNARY_OP_HASH: {
            if (self->base.type != &qk_type_frozenset) {
                return QK_OBJ_NULL; // a set is unhashable
            }
            // Hashing nests as deep as frozensets do.
            qk_cstack_check();
            // Mixed independently of slot order: equal sets hash alike whatever their history.
            uint32_t hash = 0;
            for (size_t i = 0; i < self->set.alloc; i++) {
                if (set_slot_filled(&self->set, i)) {
                    hash ^= qk_hash_unordered_item((uint32_t)QK_OBJ_SMALL_INT_VALUE(qk_obj_hash(self->set.table[i])));
                }
            }
            return QK_OBJ_NEW_SMALL_INT(qk_hash_unordered_end(hash, self->set.used));
        }
        default:
            return QK_OBJ_NULL;
    }
}

static qk_obj_t set_binary_op(qk_binary_op_t op, qk_obj_t lhs, qk_obj_t rhs) {
    if (op == QK_BINARY_OP_CONTAINS) {
        return qk_obj_new_bool(qk_set_lookup(&set_ptr(lhs)->set, rhs, QK_MAP_LOOKUP) != QK_OBJ_NULL);
    }
    if (!qk_obj_is_set_or_frozenset(rhs)) {
        return op == QK_BINARY_OP_EQUAL ? qk_const_false : QK_OBJ_NULL;
    }
    const qk_obj_type_t *type = set_ptr(lhs)->base.type;
    bool in_place = type == &qk_type_set && op >= QK_BINARY_OP_INPLACE_OR && op <= QK_BINARY_OP_INPLACE_POWER;
    size_t lhs_used = set_ptr(lhs)->set.used, rhs_used = set_ptr(rhs)->set.used;
    switch (op) {
        case QK_BINARY_OP_OR:
        case QK_BINARY_OP_INPLACE_OR:
            if (in_place) {
                set_apply_all(&set_ptr(lhs)->set, rhs, QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
                return lhs;
            }
            return set_union_into(set_copy_as(type, lhs), 1, &rhs);
        case QK_BINARY_OP_SUBTRACT:
        case QK_BINARY_OP_INPLACE_SUBTRACT:
            if (in_place) {
                set_apply_all(&set_ptr(lhs)->set, rhs, QK_MAP_LOOKUP_REMOVE_IF_FOUND);
                return lhs;
            }
            return set_difference_into(set_copy_as(type, lhs), 1, &rhs);
        case QK_BINARY_OP_AND:
        case QK_BINARY_OP_INPLACE_AND: {
            qk_obj_set_t *res = set_intersection_new(type, lhs, 1, &rhs);
            if (in_place) {
                set_take(lhs, res);
                return lhs;
            }
            return QK_OBJ_FROM_PTR(res);
        }
        case QK_BINARY_OP_XOR:
        case QK_BINARY_OP_INPLACE_XOR: {
            qk_obj_set_t *res = set_symmetric_difference_new(type, lhs, rhs);
            if (in_place) {
                set_take(lhs, res);
                return lhs;
            }
            return QK_OBJ_FROM_PTR(res);
        }
        case QK_BINARY_OP_LESS_EQUAL:
            return qk_obj_new_bool(set_is_subset(lhs, rhs));
        case QK_BINARY_OP_MORE_EQUAL:
            return qk_obj_new_bool(set_is_subset(rhs, lhs));
        case QK_BINARY_OP_LESS:
            return qk_obj_new_bool(lhs_used != rhs_used && set_is_subset(lhs, rhs));
        case QK_BINARY_OP_MORE:
            return qk_obj_new_bool(lhs_used != rhs_used && set_is_subset(rhs, lhs));
        case QK_BINARY_OP_EQUAL:
            return qk_obj_new_bool(lhs_used == rhs_used && set_is_subset(lhs, rhs));
        default:
            return QK_OBJ_NULL;
    }
}

// The set iterator, laid out over a qk_obj_iter_buf_t: slot order, re-reading the table each step.
typedef struct _set_it_t {
    qk_obj_base_t base;
    qk_iternext_fun_t iternext;
    qk_obj_set_t *set;
    size_t cur;
} set_it_t;
static_assert(sizeof(set_it_t) <= sizeof(qk_obj_iter_buf_t), "fits an iter buffer");

static qk_obj_t set_it_iternext(qk_obj_t self_in) {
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

static qk_obj_t set_getiter(qk_obj_t self_in, qk_obj_iter_buf_t *iter_buf) {
    set_it_t *it = (set_it_t *)iter_buf;
    it->base.type = &qk_type_polymorph_iter;
    it->iternext = set_it_iternext;
    it->set = set_ptr(self_in);
    it->cur = 0;
    return QK_OBJ_FROM_PTR(it);
}

// ---- Methods ----

static qk_obj_t set_add(qk_obj_t self_in, qk_obj_t item) {
    qk_obj_set_store(self_in, item);
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_2(set_add_obj, set_add);

static qk_obj_t set_clear(qk_obj_t self_in) {
    qk_set_clear(&set_ptr(self_in)->set);
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_1(set_clear_obj, set_clear);

static qk_obj_t set_copy(qk_obj_t self_in) {
    if (qk_obj_is_exact_type(self_in, &qk_type_frozenset)) {
        return self_in; // immutable: the copy is itself
    }
    return QK_OBJ_FROM_PTR(set_copy_as(set_ptr(self_in)->base.type, self_in));
}
static QK_DEFINE_CONST_FUN_OBJ_1(set_copy_obj, set_copy);

static qk_obj_t set_discard(qk_obj_t self_in, qk_obj_t item) {
    qk_set_lookup(&set_ptr(self_in)->set, item, QK_MAP_LOOKUP_REMOVE_IF_FOUND);
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_2(set_discard_obj, set_discard);

static qk_obj_t set_remove(qk_obj_t self_in, qk_obj_t item) {
    if (qk_set_lookup(&set_ptr(self_in)->set, item, QK_MAP_LOOKUP_REMOVE_IF_FOUND) == QK_OBJ_NULL) {
        qk_raise_KeyError(item);
    }
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_2(set_remove_obj, set_remove);

static qk_obj_t set_pop(qk_obj_t self_in) {
    qk_obj_t item = qk_set_remove_first(&set_ptr(self_in)->set);
    if (item == QK_OBJ_NULL) {
        qk_raise_msg_varg(&qk_type_KeyError, QK_ERROR_TEXT("pop from empty %q"), (qstr)QK_QSTR_set);
    }
    return item;
}
static QK_DEFINE_CONST_FUN_OBJ_1(set_pop_obj, set_pop);

static qk_obj_t set_union(size_t n_args, const qk_obj_t *args) {
    return set_union_into(set_copy_as(set_ptr(args[0])->base.type, args[0]), n_args - 1, args + 1);
}
static QK_DEFINE_CONST_FUN_OBJ_VAR(set_union_obj, 1, set_union);

static qk_obj_t set_update(size_t n_args, const qk_obj_t *args) {
    set_union_into(set_ptr(args[0]), n_args - 1, args + 1);
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_VAR(set_update_obj, 1, set_update);

static qk_obj_t set_difference(size_t n_args, const qk_obj_t *args) {
    return set_difference_into(set_copy_as(set_ptr(args[0])->base.type, args[0]), n_args - 1, args + 1);
}
static QK_DEFINE_CONST_FUN_OBJ_VAR(set_difference_obj, 1, set_difference);

static qk_obj_t set_difference_update(size_t n_args, const qk_obj_t *args) {
    set_difference_into(set_ptr(args[0]), n_args - 1, args + 1);
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_VAR(set_difference_update_obj, 1, set_difference_update);

static qk_obj_t set_intersection(size_t n_args, const qk_obj_t *args) {
    return QK_OBJ_FROM_PTR(set_intersection_new(set_ptr(args[0])->base.type, args[0], n_args - 1, args + 1));
}
static QK_DEFINE_CONST_FUN_OBJ_VAR(set_intersection_obj, 1, set_intersection);

static qk_obj_t set_intersection_update(size_t n_args, const qk_obj_t *args) {
    set_take(args[0], set_intersection_new(&qk_type_set, args[0], n_args - 1, args + 1));
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_VAR(set_intersection_update_obj, 1, set_intersection_update);

static qk_obj_t set_symmetric_difference(qk_obj_t self_in, qk_obj_t other) {
    return QK_OBJ_FROM_PTR(set_symmetric_difference_new(set_ptr(self_in)->base.type, self_in, other));
}
static QK_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_obj, set_symmetric_difference);

static qk_obj_t set_symmetric_difference_update(qk_obj_t self_in, qk_obj_t other) {
    set_take(self_in, set_symmetric_difference_new(&qk_type_set, self_in, other));
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_update_obj, set_symmetric_difference_update);

// Frees a temporary made by set_of (the table at once; the object goes with the next collection).
static void set_release(qk_obj_t tmp, qk_obj_t other) {
    if (tmp != other) {
        qk_set_clear(&set_ptr(tmp)->set);
    }
}

static qk_obj_t set_issubset(qk_obj_t self_in, qk_obj_t other) {
    qk_obj_t tmp = set_of(other);
    bool r = set_is_subset(self_in, tmp);
    set_release(tmp, other);
    return qk_obj_new_bool(r);
}
static QK_DEFINE_CONST_FUN_OBJ_2(set_issubset_obj, set_issubset);

static qk_obj_t set_issuperset(qk_obj_t self_in, qk_obj_t other) {
    qk_obj_t tmp = set_of(other);
    bool r = set_is_subset(tmp, self_in);
    set_release(tmp, other);
    return qk_obj_new_bool(r);
}
static QK_DEFINE_CONST_FUN_OBJ_2(set_issuperset_obj, set_issuperset);

static qk_obj_t set_isdisjoint(qk_obj_t self_in, qk_obj_t other) {
    qk_set_t *self = &set_ptr(self_in)->set;
    qk_obj_iter_buf_t iter_buf;
    qk_obj_t it = qk_getiter(other, &iter_buf);
    qk_obj_t item;
    while ((item = qk_iternext(it)) != QK_OBJ_NULL) {
        if (qk_set_lookup(self, item, QK_MAP_LOOKUP) != QK_OBJ_NULL) {
            return qk_const_false;
        }
    }
    return qk_const_true;
}
static QK_DEFINE_CONST_FUN_OBJ_2(set_isdisjoint_obj, set_isdisjoint);

#define SET_QUERY_METHODS \
    {QK_ROM_QSTR(QK_QSTR_copy), QK_ROM_PTR(&set_copy_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_difference), QK_ROM_PTR(&set_difference_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_intersection), QK_ROM_PTR(&set_intersection_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_isdisjoint), QK_ROM_PTR(&set_isdisjoint_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_issubset), QK_ROM_PTR(&set_issubset_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_issuperset), QK_ROM_PTR(&set_issuperset_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_symmetric_difference), QK_ROM_PTR(&set_symmetric_difference_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_union), QK_ROM_PTR(&set_union_obj)},

static const qk_rom_map_elem_t set_locals_dict_table[] = {
    SET_QUERY_METHODS{QK_ROM_QSTR(QK_QSTR_add), QK_ROM_PTR(&set_add_obj)},
    {QK_ROM_QSTR(QK_QSTR_clear), QK_ROM_PTR(&set_clear_obj)},
    {QK_ROM_QSTR(QK_QSTR_difference_update), QK_ROM_PTR(&set_difference_update_obj)},
    {QK_ROM_QSTR(QK_QSTR_discard), QK_ROM_PTR(&set_discard_obj)},
    {QK_ROM_QSTR(QK_QSTR_intersection_update), QK_ROM_PTR(&set_intersection_update_obj)},
    {QK_ROM_QSTR(QK_QSTR_pop), QK_ROM_PTR(&set_pop_obj)},
    {QK_ROM_QSTR(QK_QSTR_remove), QK_ROM_PTR(&set_remove_obj)},
    {QK_ROM_QSTR(QK_QSTR_symmetric_difference_update), QK_ROM_PTR(&set_symmetric_difference_update_obj)},
    {QK_ROM_QSTR(QK_QSTR_update), QK_ROM_PTR(&set_update_obj)},
};
static QK_DEFINE_CONST_DICT(set_locals_dict, set_locals_dict_table);

static const qk_rom_map_elem_t frozenset_locals_dict_table[] = {SET_QUERY_METHODS};
static QK_DEFINE_CONST_DICT(frozenset_locals_dict, frozenset_locals_dict_table);

QK_DEFINE_CONST_OBJ_TYPE(qk_type_set, QK_QSTR_set, 0,
    make_new, set_make_new,
    print, set_print,
    unary_op, set_unary_op,
    binary_op, set_binary_op,
    iter, set_getiter,
    locals_dict, (qk_obj_dict_t *)&set_locals_dict);

QK_DEFINE_CONST_OBJ_TYPE(qk_type_frozenset, QK_QSTR_frozenset, TYPE_FLAG_EQ_ANY_TYPE,
    make_new, set_make_new,
    print, set_print,
    unary_op, set_unary_op,
    binary_op, set_binary_op,
    iter, set_getiter,
    locals_dict, (qk_obj_dict_t *)&frozenset_locals_dict);
