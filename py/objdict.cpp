// dict and OrderedDict: construction, printing, operators, subscription, methods and iteration.
#include <string.h>

#include "py/iterate.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

// This forward declaration is needed because the constructor and the | operators call update
// before its definition.
static qk_obj_t dict_update(size_t n_args, const qk_obj_t *args, qk_map_t *kwargs);

#define DICT_SELF(o) ((qk_obj_dict_t *)QK_OBJ_TO_PTR(o))

// Mutating a read-only dictionary (a method table, module globals) raises TypeError.
static void dict_check_mutable(qk_obj_dict_t *self) {
    if (self->map.is_fixed) {
        qk_raise_type(&qk_type_TypeError);
    }
}

// Resumable scan of the table. It returns the next filled slot at or after *cur and leaves *cur
// just past it; when no filled slot remains, it returns null with *cur at alloc. Keeping the
// cursor in the caller lets printing, equality, views and iterators share this scan. Entries come
// in table order; for an ordered map, that is the dense order that popitem and move_to_end keep.
qk_map_elem_t *dict_iter_next(qk_obj_dict_t *dict, size_t *cur) {
    size_t max = dict->map.alloc;
    qk_map_t *map = &dict->map;
    for (size_t i = *cur; i < max; i++) {
        if (qk_map_slot_is_filled(map, i)) {
            *cur = i + 1;
            return &map->table[i];
        }
    }
    *cur = max;
    return nullptr;
}

// ---- Construction ----

void qk_obj_dict_init(qk_obj_dict_t *dict, size_t n_args) {
    // The type is always set to plain dict here; constructors for other dictionary types overwrite
    // it afterwards.
    dict->base.type = &qk_type_dict;
    qk_map_init(&dict->map, n_args);
}

qk_obj_t qk_obj_new_dict(size_t n_args) {
    qk_obj_dict_t *o = qk_obj_malloc(qk_obj_dict_t, &qk_type_dict);
    qk_obj_dict_init(o, n_args);
    return QK_OBJ_FROM_PTR(o);
}

static qk_obj_t dict_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    // Every dictionary type starts as an empty plain dict and is then retyped, so OrderedDict and
    // native subclasses share this path.
    qk_obj_t dict_out = qk_obj_new_dict(0);
    qk_obj_dict_t *dict = DICT_SELF(dict_out);
    dict->base.type = type;
    if (type == &qk_type_ordereddict) {
        // The ordered flag selects the dense, in-order table that popitem, move_to_end, fromkeys
        // and copy check for.
        dict->map.is_ordered = 1;
    }
    if (n_args > 0 || n_kw > 0) {
        // update(self, *args, **kw): the call's key/value pairs follow the positionals.
        if (n_args > 1) {
            qk_raise_TypeError_varg(QK_ERROR_TEXT("function expected at most %d arguments, got %d"), 1, (int)n_args);
        }
        // The array has room for self and at most one positional. With no positional, only
        // upd_args[0] is passed on and the second element is never read.
        qk_obj_t upd_args[1 + 1];
        upd_args[0] = dict_out;
        if (n_args == 1) {
            upd_args[1] = args[0];
        }
        qk_map_t kwargs;
        // Keyword arguments arrive as key/value pairs after the positionals, so they are wrapped
        // as a map over that part of args.
        qk_map_init_fixed_table(&kwargs, n_kw, args + n_args);
        // Example: dict([(1, 2)], a=3) calls update with n_args 2, which adds 1: 2 and then a: 3.
        dict_update(1 + n_args, upd_args, &kwargs);
    }
    return dict_out;
}

bool qk_obj_is_dict_or_ordereddict(qk_obj_t o) {
    // Non-object values and null are rejected before their type is read.
    if (!qk_obj_is_obj(o) || o == QK_OBJ_NULL) {
        return false;
    }
    const qk_obj_type_t *type = qk_obj_get_type(o);
    // Any type whose constructor is dict_make_new counts, which covers both dict and OrderedDict.
    return QK_OBJ_TYPE_HAS_SLOT(type, make_new) && QK_OBJ_TYPE_GET_SLOT(type, make_new) == dict_make_new;
}

// ---- Access ----

size_t qk_obj_dict_len(qk_obj_t self_in) {
    // used counts live entries only.
    return DICT_SELF(self_in)->map.used;
}

qk_obj_t qk_obj_dict_get(qk_obj_t self_in, qk_obj_t index) {
    qk_map_elem_t *elem = qk_map_lookup(&DICT_SELF(self_in)->map, index, QK_MAP_LOOKUP);
    return elem == nullptr ? QK_OBJ_NULL : elem->value;
}

// This is the load for an instance of a dict subclass. On a miss, the instance's __missing__ is
// called with the key, and KeyError is raised only when there is no such method.
qk_obj_t qk_obj_dict_subclass_load(qk_obj_t instance, qk_obj_t dict, qk_obj_t key) {
    qk_map_elem_t *elem = qk_map_lookup(&DICT_SELF(dict)->map, key, QK_MAP_LOOKUP);
    if (elem != nullptr) {
        return elem->value;
    }
    qk_obj_t dest[3];
    qk_load_method_maybe(instance, QK_QSTR___missing__, dest);
    if (dest[0] == QK_OBJ_NULL) {
        qk_raise_KeyError(key);
    }
    // dest already holds the method and its self from qk_load_method_maybe; the key is added as
    // the single argument.
    dest[2] = key;
    return qk_call_method_n_kw(1, 0, dest);
}

qk_obj_t qk_obj_dict_store(qk_obj_t self_in, qk_obj_t key, qk_obj_t value) {
    qk_obj_dict_t *self = DICT_SELF(self_in);
    dict_check_mutable(self);
    // The lookup adds the key if it is absent and returns its element either way, so a store
    // replaces any existing value.
    qk_map_lookup(&self->map, key, QK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self_in;
}

qk_obj_t qk_obj_dict_delete(qk_obj_t self_in, qk_obj_t key) {
    qk_obj_dict_t *self = DICT_SELF(self_in);
    dict_check_mutable(self);
    // A null result means nothing was removed, which raises KeyError.
    if (qk_map_lookup(&self->map, key, QK_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        qk_raise_KeyError(key);
    }
    return self_in;
}

qk_obj_t qk_obj_dict_copy(qk_obj_t self_in) {
    qk_obj_dict_t *self = DICT_SELF(self_in);
    // The new map is sized to the source's alloc so the raw table can be copied element for
    // element, keeping positions and order.
    qk_obj_t other_out = qk_obj_new_dict(self->map.alloc);
    qk_obj_dict_t *other = DICT_SELF(other_out);
    other->base.type = self->base.type;
    other->map.used = self->map.used;
    other->map.all_keys_are_qstrs = self->map.all_keys_are_qstrs;
    // The copy is always writable, even when the source is fixed.
    other->map.is_fixed = 0;
    other->map.is_ordered = self->map.is_ordered;
    if (self->map.alloc > 0) {
        // A large hashed table carries its count of deleted slots in one element past the last.
        size_t n = self->map.is_ordered ? self->map.alloc : qk_map_table_len(self->map.alloc);
        memcpy(other->map.table, self->map.table, n * sizeof(qk_map_elem_t));
    }
    return other_out;
}

// ---- Printing ----

// JSON object keys are strings; numbers, booleans and None are written as the text of their value.
static bool dict_json_key_ok(qk_obj_t key) {
    // String keys are handled separately in dict_print; any other key type raises TypeError there.
    return key == qk_const_none || qk_obj_is_bool(key) || qk_obj_is_int(key) || qk_obj_is_float(key);
}

static void dict_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    qk_obj_dict_t *self = DICT_SELF(self_in);
    // Clearing the exception-subclass flag leaves only the print style for the comparisons below.
    kind &= ~PRINT_EXC_SUBCLASS;
    bool first = true;
    const char *item_separator = ", ";
    const char *key_separator = ": ";
    bool is_json = kind == PRINT_JSON;
    if (is_json) {
        // In JSON mode, the separators come from the printer's extension, so the caller chooses
        // the spacing.
        item_separator = QK_PRINT_GET_EXT(print)->item_separator;
        key_separator = QK_PRINT_GET_EXT(print)->key_separator;
    } else {
        // Outside JSON, keys and values always print as repr, even when str was requested:
        // str({'a': 1}) shows the quotes.
        kind = PRINT_REPR;
    }
    // Any type other than plain dict is shown wrapped in its type name, e.g. OrderedDict({1: 2}).
    // JSON output is never wrapped.
    bool wrapped = !is_json && self->base.type != &qk_type_dict;
    if (wrapped) {
        qk_printf(print, "%q(", (qstr)self->base.type->name);
    }
    qk_print_str(print, "{");
    size_t cur = 0;
    qk_map_elem_t *next;
    while ((next = dict_iter_next(self, &cur)) != nullptr) {
        if (!first) {
            qk_print_str(print, item_separator);
        }
        first = false;
        // In JSON, a non-string key is printed as its value's text inside quotes, so a key of 1
        // comes out as "1".
        bool quote_key = is_json && !qk_obj_is_str(next->key);
        if (quote_key && !dict_json_key_ok(next->key)) {
            qk_raise_TypeError_varg(QK_ERROR_TEXT("can't convert %q to %q"), (qstr)qk_obj_get_type(next->key)->name,
                                    (qstr)QK_QSTR_json);
        }
        if (quote_key) {
            qk_print_str(print, "\"");
        }
        qk_obj_print_helper(print, next->key, kind);
        if (quote_key) {
            qk_print_str(print, "\"");
        }
        qk_print_str(print, key_separator);
        qk_obj_print_helper(print, next->value, kind);
    }
    qk_print_str(print, "}");
    if (wrapped) {
        qk_print_str(print, ")");
    }
}

// ---- Operators ----

static qk_obj_t dict_unary_op(qk_unary_op_t op, qk_obj_t self_in) {
    qk_obj_dict_t *self = DICT_SELF(self_in);
    switch (op) {
        case QK_UNARY_OP_BOOL:
            return qk_obj_new_bool(self->map.used != 0);
        case QK_UNARY_OP_LEN:
            return QK_OBJ_NEW_SMALL_INT(self->map.used);
        default:
            return QK_OBJ_NULL;
    }
}

static bool dict_equal(qk_obj_dict_t *o, qk_obj_t rhs_in) {
    // Only two exact OrderedDicts compare in order; every other pairing falls through to the
    // unordered comparison below.
    if (qk_obj_is_exact_type(QK_OBJ_FROM_PTR(o), &qk_type_ordereddict) &&
        qk_obj_is_exact_type(rhs_in, &qk_type_ordereddict)) {
        // Ordered dictionaries are equal when their entries are pairwise equal in order.
        qk_obj_dict_t *rhs = DICT_SELF(rhs_in);
        // Because the counts are equal, the second cursor cannot run out before the first, so e2
        // is never null in the loop.
        if (o->map.used != rhs->map.used) {
            return false;
        }
        size_t c1 = 0, c2 = 0;
        qk_map_elem_t *e1, *e2;
        while ((e1 = dict_iter_next(o, &c1)) != nullptr) {
            e2 = dict_iter_next(rhs, &c2);
            if (!qk_obj_equal(e1->key, e2->key) || !qk_obj_equal(e1->value, e2->value)) {
                return false;
            }
        }
        return true;
    }
    // Otherwise rhs must be exactly a dict. Each lhs key is then looked up in rhs and the values
    // are compared.
    if (!qk_obj_is_dict_exact(rhs_in)) {
        return false;
    }
    qk_obj_dict_t *rhs = DICT_SELF(rhs_in);
    // Equal counts plus every lhs entry being present and equal in rhs means both hold the same
    // keys.
    if (o->map.used != rhs->map.used) {
        return false;
    }
    size_t cur = 0;
    qk_map_elem_t *next;
    while ((next = dict_iter_next(o, &cur)) != nullptr) {
        qk_map_elem_t *elem = qk_map_lookup(&rhs->map, next->key, QK_MAP_LOOKUP);
        if (elem == nullptr || !qk_obj_equal(next->value, elem->value)) {
            return false;
        }
    }
    return true;
}

static qk_obj_t dict_binary_op(qk_binary_op_t op, qk_obj_t lhs_in, qk_obj_t rhs_in) {
    qk_obj_dict_t *o = DICT_SELF(lhs_in);
    switch (op) {
        case QK_BINARY_OP_CONTAINS:
            return qk_obj_new_bool(qk_map_lookup(&o->map, rhs_in, QK_MAP_LOOKUP) != nullptr);
        case QK_BINARY_OP_EQUAL:
            // Values are compared in turn, as deep as dictionaries nest.
            qk_cstack_check();
            return qk_obj_new_bool(dict_equal(o, rhs_in));
        case QK_BINARY_OP_OR:
        case QK_BINARY_OP_INPLACE_OR: {
            // | updates a copy and leaves both operands unchanged; |= updates lhs in place and
            // returns it.
            qk_obj_t target = op == QK_BINARY_OP_OR ? qk_obj_dict_copy(lhs_in) : lhs_in;
            qk_obj_t args[2] = {target, rhs_in};
            // rhs goes through update, so it may be a dictionary or an iterable of key/value
            // pairs.
            dict_update(2, args, nullptr);
            return target;
        }
        default:
            return QK_OBJ_NULL;
    }
}

static qk_obj_t dict_subscr(qk_obj_t self_in, qk_obj_t index, qk_obj_t value) {
    // A null value means deletion and the sentinel means a load; any other value is a store, which
    // returns None.
    if (value == QK_OBJ_NULL) {
        qk_obj_dict_delete(self_in, index);
        return qk_const_none;
    }
    if (value == QK_OBJ_SENTINEL) {
        qk_map_elem_t *elem = qk_map_lookup(&DICT_SELF(self_in)->map, index, QK_MAP_LOOKUP);
        if (elem == nullptr) {
            qk_raise_KeyError(index);
        }
        return elem->value;
    }
    qk_obj_dict_store(self_in, index, value);
    return qk_const_none;
}

// ---- Iteration and views ----

typedef struct _dict_it_t {
    qk_obj_base_t base;
    qk_iternext_fun_t iternext;
    qk_obj_t dict;
    size_t cur;
} dict_it_t;
static_assert(sizeof(dict_it_t) <= sizeof(qk_obj_iter_buf_t), "fits an iter buffer");

static qk_obj_t dict_it_iternext(qk_obj_t self_in) {
    dict_it_t *self = (dict_it_t *)QK_OBJ_TO_PTR(self_in);
    qk_map_elem_t *next = dict_iter_next(DICT_SELF(self->dict), &self->cur);
    // Iterating a dictionary directly yields its keys, in the order of dict_iter_next.
    return next == nullptr ? QK_OBJ_NULL : next->key;
}

static qk_obj_t dict_getiter(qk_obj_t self_in, qk_obj_iter_buf_t *iter_buf) {
    dict_it_t *it = (dict_it_t *)iter_buf;
    it->base.type = &qk_type_polymorph_iter;
    it->iternext = dict_it_iternext;
    it->dict = self_in;
    it->cur = 0;
    return QK_OBJ_FROM_PTR(it);
}

// This array is indexed by the view kind, so its order must match the kind values: items, keys,
// values.
static const qstr dict_view_names[] = {QK_QSTR_dict_items, QK_QSTR_dict_keys, QK_QSTR_dict_values};

typedef struct _dict_view_it_t {
    qk_obj_base_t base;
    qk_iternext_fun_t iternext;
    qk_obj_dict_view_t *view;
    size_t cur;
} dict_view_it_t;
static_assert(sizeof(dict_view_it_t) <= sizeof(qk_obj_iter_buf_t), "fits an iter buffer");

qk_obj_t qk_dict_view_it_iternext(qk_obj_t self_in) {
    dict_view_it_t *self = (dict_view_it_t *)QK_OBJ_TO_PTR(self_in);
    // Each step makes a new 2-tuple for an items view, yields the key for a keys view, and yields
    // the value for a values view.
    qk_map_elem_t *next = dict_iter_next(DICT_SELF(self->view->dict), &self->cur);
    if (next == nullptr) {
        return QK_OBJ_NULL;
    }
    switch (self->view->kind) {
        case QK_DICT_VIEW_ITEMS: {
            qk_obj_t items[2] = {next->key, next->value};
            return qk_obj_new_tuple(2, items);
        }
        case QK_DICT_VIEW_KEYS:
            return next->key;
        default:
            return next->value;
    }
}

// Fast path for unpacking an items view into exactly two targets without building a tuple. Any
// other iterator, view kind or count is reported as unsupported, so the caller takes the general
// path.
qk_iter_unpack_t qk_dict_items_iternext_unpacked(qk_obj_t iter, size_t num, qk_obj_t *items) {
    dict_view_it_t *self = (dict_view_it_t *)QK_OBJ_TO_PTR(iter);
    if (self->iternext != qk_dict_view_it_iternext || self->view->kind != QK_DICT_VIEW_ITEMS || num != 2) {
        return QK_ITER_UNPACK_UNSUPPORTED;
    }
    qk_map_elem_t *next = dict_iter_next(DICT_SELF(self->view->dict), &self->cur);
    if (next == nullptr) {
        return QK_ITER_UNPACK_DONE;
    }
    // The pair is filled in reverse order: the value goes at index 0 and the key at index 1.
    items[1] = next->key;
    items[0] = next->value;
    return QK_ITER_UNPACK_ITEMS;
}

static qk_obj_t dict_view_getiter(qk_obj_t self_in, qk_obj_iter_buf_t *iter_buf) {
    dict_view_it_t *it = (dict_view_it_t *)iter_buf;
    it->base.type = &qk_type_polymorph_iter;
    it->iternext = qk_dict_view_it_iternext;
    it->view = (qk_obj_dict_view_t *)QK_OBJ_TO_PTR(self_in);
    it->cur = 0;
    return QK_OBJ_FROM_PTR(it);
}

static void dict_view_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    qk_obj_dict_view_t *self = (qk_obj_dict_view_t *)QK_OBJ_TO_PTR(self_in);
    // Example: the keys view of {1: 3, 2: 4} prints as dict_keys([1, 2]).
    qk_printf(print, "%q([", dict_view_names[self->kind]);
    qk_obj_iter_buf_t iter_buf;
    // The view is iterated through a local buffer, the same way a for loop would iterate it.
    qk_obj_t it = dict_view_getiter(self_in, &iter_buf);
    bool first = true;
    qk_obj_t next;
    while ((next = qk_dict_view_it_iternext(it)) != QK_OBJ_NULL) {
        if (!first) {
            qk_print_str(print, ", ");
        }
        first = false;
        qk_obj_print_helper(print, next, PRINT_REPR);
    }
    qk_print_str(print, "])");
}

static qk_obj_t dict_view_unary_op(qk_unary_op_t op, qk_obj_t self_in) {
    qk_obj_dict_view_t *self = (qk_obj_dict_view_t *)QK_OBJ_TO_PTR(self_in);
    switch (op) {
        case QK_UNARY_OP_BOOL:
            // A view's truth value and length are those of its dictionary.
            return qk_obj_new_bool(DICT_SELF(self->dict)->map.used != 0);
        case QK_UNARY_OP_LEN:
            return QK_OBJ_NEW_SMALL_INT(DICT_SELF(self->dict)->map.used);
        case QK_UNARY_OP_HASH:
            // Only a values view is hashable, and its hash is its own identity word; keys and
            // items views return null for hash.
            if (self->kind == QK_DICT_VIEW_VALUES) {
                return QK_OBJ_NEW_SMALL_INT(QK_OBJ_WORD(self_in));
            }
            return QK_OBJ_NULL;
        default:
            return QK_OBJ_NULL;
    }
}

static qk_obj_t dict_view_binary_op(qk_binary_op_t op, qk_obj_t lhs_in, qk_obj_t rhs_in) {
    qk_obj_dict_view_t *self = (qk_obj_dict_view_t *)QK_OBJ_TO_PTR(lhs_in);
    // Only a keys view supports in, delegating to the dictionary's key lookup; values and items
    // views return null.
    if (op == QK_BINARY_OP_CONTAINS && self->kind == QK_DICT_VIEW_KEYS) {
        return dict_binary_op(op, self->dict, rhs_in);
    }
    return QK_OBJ_NULL;
}

QK_DEFINE_CONST_OBJ_TYPE(qk_type_dict_view, QK_QSTR_dict_view, 0,
    print, dict_view_print,
    unary_op, dict_view_unary_op,
    binary_op, dict_view_binary_op,
    iter, dict_view_getiter);

// The view holds a reference to its dictionary, not a snapshot, so it reflects later changes.
static qk_obj_t dict_view(qk_obj_t dict, qk_dict_view_kind_t kind) {
    qk_obj_dict_view_t *o = qk_obj_malloc(qk_obj_dict_view_t, &qk_type_dict_view);
    o->dict = dict;
    o->kind = kind;
    return QK_OBJ_FROM_PTR(o);
}

// ---- Methods ----

static qk_obj_t dict_clear(qk_obj_t self_in) {
    qk_obj_dict_t *self = DICT_SELF(self_in);
    dict_check_mutable(self);
    qk_map_clear(&self->map);
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_1(dict_clear_obj, dict_clear);

static QK_DEFINE_CONST_FUN_OBJ_1(dict_copy_obj, qk_obj_dict_copy);

// fromkeys(iterable, value=None), called on a class: a dictionary of that class.
static qk_obj_t dict_fromkeys(size_t n_args, const qk_obj_t *args) {
    // Because this is called as a class method, args[0] is the class, so a subclass gets an
    // instance of itself.
    const qk_obj_type_t *type = (const qk_obj_type_t *)QK_OBJ_TO_PTR(args[0]);
    qk_obj_t iterable = args[1];
    qk_obj_t value = n_args > 2 ? args[2] : qk_const_none;
    qk_obj_t dict_out = dict_make_new(type, 0, 0, nullptr);
    qk_obj_dict_t *dict = DICT_SELF(dict_out);
    // When the length is known and the result is unordered, the map is re-created with a size for
    // that many keys. Ordered maps keep their default table.
    qk_obj_t len = qk_obj_len_maybe(iterable);
    if (len != QK_OBJ_NULL && dict->map.is_ordered == 0) {
        qk_map_init(&dict->map, qk_map_size_for((size_t)QK_OBJ_SMALL_INT_VALUE(len)));
    }
    qk_obj_iter_buf_t iter_buf;
    qk_obj_t it = qk_obj_getiter_native(iterable, &iter_buf);
    qk_obj_t next;
    while ((next = qk_obj_iternext_native(it)) != QK_OBJ_NULL) {
        // Duplicate keys collapse into one entry, and every entry shares the same value object.
        qk_map_lookup(&dict->map, next, QK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    }
    return dict_out;
}
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_fromkeys_fun_obj, 2, 3, dict_fromkeys);
// The function is wrapped as a classmethod, so both d.fromkeys and dict.fromkeys receive the class
// as args[0].
static const qk_rom_obj_static_class_method_t dict_fromkeys_obj = {{&qk_type_classmethod},
                                                                   QK_OBJ_FROM_PTR((void *)&dict_fromkeys_fun_obj)};

// get, pop and setdefault share one lookup: kind selects the map operation.
static qk_obj_t dict_get_helper(size_t n_args, const qk_obj_t *args, qk_map_lookup_kind_t lookup_kind) {
    qk_obj_dict_t *self = DICT_SELF(args[0]);
    // Only get may run on a fixed map; pop and setdefault need a writable one.
    if (lookup_kind != QK_MAP_LOOKUP) {
        dict_check_mutable(self);
    }
    qk_map_elem_t *elem = qk_map_lookup(&self->map, args[1], lookup_kind);
    qk_obj_t value;
    // A null value also counts as absent. For setdefault, a newly added element arrives here with
    // a null value and receives the default below.
    if (elem == nullptr || elem->value == QK_OBJ_NULL) {
        if (n_args == 2) {
            // pop without a default raises KeyError for a missing key; get and setdefault fall
            // back to None.
            if (lookup_kind == QK_MAP_LOOKUP_REMOVE_IF_FOUND) {
                qk_raise_KeyError(args[1]);
            }
            value = qk_const_none;
        } else {
            value = args[2];
        }
        // setdefault stores the default: d.setdefault('k', 5) on {} leaves {'k': 5} and returns 5.
        if (lookup_kind == QK_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            elem->value = value;
        }
    } else {
        value = elem->value;
        if (lookup_kind == QK_MAP_LOOKUP_REMOVE_IF_FOUND) {
            // For pop, the removed element's value is cleared after it has been read.
            elem->value = QK_OBJ_NULL;
        }
    }
    return value;
}

static qk_obj_t dict_get(size_t n_args, const qk_obj_t *args) {
    return dict_get_helper(n_args, args, QK_MAP_LOOKUP);
}
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_get_obj, 2, 3, dict_get);

static qk_obj_t dict_pop(size_t n_args, const qk_obj_t *args) {
    return dict_get_helper(n_args, args, QK_MAP_LOOKUP_REMOVE_IF_FOUND);
}
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_pop_obj, 2, 3, dict_pop);

static qk_obj_t dict_setdefault(size_t n_args, const qk_obj_t *args) {
    return dict_get_helper(n_args, args, QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_setdefault_obj, 2, 3, dict_setdefault);

static qk_obj_t dict_popitem(qk_obj_t self_in) {
    qk_obj_dict_t *self = DICT_SELF(self_in);
    dict_check_mutable(self);
    if (self->map.used == 0) {
        qk_raise_msg_varg(&qk_type_KeyError, QK_ERROR_TEXT("pop from empty %q"), (qstr)QK_QSTR_dict);
    }
    qk_map_elem_t *elem;
    if (self->map.is_ordered) {
        // The ordered table is dense, so its newest entry is the last used element.
        elem = &self->map.table[self->map.used - 1];
    } else {
        size_t cur = 0;
        // A hashed table gives up whichever entry comes first in slot order.
        elem = dict_iter_next(self, &cur);
    }
    qk_obj_t items[2] = {elem->key, elem->value};
    // The tuple is built before the element is cleared, because the key and value are read from
    // that element.
    qk_obj_t tuple = qk_obj_new_tuple(2, items);
    self->map.used -= 1;
    if (self->map.is_ordered) {
        elem->key = QK_OBJ_NULL;
    } else {
        // A hashed slot receives the sentinel key rather than null, while an ordered table frees
        // its last element with a null key.
        elem->key = QK_OBJ_SENTINEL;
    }
    elem->value = QK_OBJ_NULL;
    return tuple;
}
static QK_DEFINE_CONST_FUN_OBJ_1(dict_popitem_obj, dict_popitem);

// update(other=None, **kw): a dictionary's entries, or pairs from an iterable, then keywords.
static qk_obj_t dict_update(size_t n_args, const qk_obj_t *args, qk_map_t *kwargs) {
    qk_obj_dict_t *self = DICT_SELF(args[0]);
    dict_check_mutable(self);
    // n_args counts self, so at most one positional argument may follow it.
    if (n_args > 2) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("function expected at most %d arguments, got %d"), 1, (int)n_args - 1);
    }
    if (n_args == 2) {
        qk_obj_t other = args[1];
        // An instance of a user class is replaced by its native dict base when it has one.
        if (qk_obj_is_instance_of_user_class(other)) {
            // an instance of a class derived from dict contributes its entries
            qk_obj_t native = qk_obj_cast_to_native_base(other, &qk_type_dict);
            other = native != QK_OBJ_NULL ? native : other;
        }
        if (qk_obj_is_dict_or_ordereddict(other)) {
            // Updating a dictionary from itself would change nothing, so the copy loop is skipped.
            if (other != args[0]) {
                size_t cur = 0;
                qk_map_elem_t *elem;
                while ((elem = dict_iter_next(DICT_SELF(other), &cur)) != nullptr) {
                    // Incoming values replace existing ones for keys already present.
                    qk_map_lookup(&self->map, elem->key, QK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = elem->value;
                }
            }
        } else {
            qk_obj_iter_buf_t iter_buf;
            qk_obj_t it = qk_obj_getiter_native(other, &iter_buf);
            qk_obj_t next;
            while ((next = qk_obj_iternext_native(it)) != QK_OBJ_NULL) {
                qk_obj_iter_buf_t inner_buf;
                // Each item must iterate to exactly two values; a missing key, a missing value or
                // a third value raises ValueError. Example: [(1, 2), (3,)] stores 1: 2 and then
                // fails on (3,).
                qk_obj_t inner = qk_obj_getiter_native(next, &inner_buf);
                qk_obj_t key = qk_obj_iternext_native(inner);
                qk_obj_t value = key == QK_OBJ_NULL ? QK_OBJ_NULL : qk_obj_iternext_native(inner);
                if (value == QK_OBJ_NULL || qk_obj_iternext_native(inner) != QK_OBJ_NULL) {
                    qk_raise_ValueError(QK_ERROR_TEXT("dict update sequence has wrong length"));
                }
                qk_map_lookup(&self->map, key, QK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
            }
        }
    }
    if (kwargs != nullptr) {
        // Keywords are applied last, so update({'a': 1}, a=2) leaves a at 2.
        for (size_t i = 0; i < kwargs->alloc; i++) {
            if (qk_map_slot_is_filled(kwargs, i)) {
                qk_map_lookup(&self->map, kwargs->table[i].key, QK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
                    kwargs->table[i].value;
            }
        }
    }
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_KW(dict_update_obj, 1, dict_update);

static qk_obj_t dict_keys(qk_obj_t self_in) {
    return dict_view(self_in, QK_DICT_VIEW_KEYS);
}
static QK_DEFINE_CONST_FUN_OBJ_1(dict_keys_obj, dict_keys);

static qk_obj_t dict_values(qk_obj_t self_in) {
    return dict_view(self_in, QK_DICT_VIEW_VALUES);
}
static QK_DEFINE_CONST_FUN_OBJ_1(dict_values_obj, dict_values);

static qk_obj_t dict_items(qk_obj_t self_in) {
    return dict_view(self_in, QK_DICT_VIEW_ITEMS);
}
static QK_DEFINE_CONST_FUN_OBJ_1(dict_items_obj, dict_items);

// These named methods use the same subscr and binary_op paths as d[k], d[k] = v, del d[k] and k in
// d.
static qk_obj_t dict_getitem(qk_obj_t self_in, qk_obj_t key) {
    return dict_subscr(self_in, key, QK_OBJ_SENTINEL);
}
static QK_DEFINE_CONST_FUN_OBJ_2(dict_getitem_obj, dict_getitem);

static qk_obj_t dict_setitem(qk_obj_t self_in, qk_obj_t key, qk_obj_t value) {
    return dict_subscr(self_in, key, value);
}
static QK_DEFINE_CONST_FUN_OBJ_3(dict_setitem_obj, dict_setitem);

static qk_obj_t dict_delitem(qk_obj_t self_in, qk_obj_t key) {
    return dict_subscr(self_in, key, QK_OBJ_NULL);
}
static QK_DEFINE_CONST_FUN_OBJ_2(dict_delitem_obj, dict_delitem);

static qk_obj_t dict_contains(qk_obj_t self_in, qk_obj_t key) {
    return dict_binary_op(QK_BINARY_OP_CONTAINS, self_in, key);
}
static QK_DEFINE_CONST_FUN_OBJ_2(dict_contains_obj, dict_contains);

// move_to_end(key, last=True), OrderedDict only.
static qk_obj_t dict_move_to_end(size_t n_args, const qk_obj_t *args, qk_map_t *kwargs) {
    // Only the exact OrderedDict type passes; a plain dict raises TypeError.
    if (!qk_obj_is_exact_type(args[0], &qk_type_ordereddict)) {
        qk_raise_type(&qk_type_TypeError);
    }
    qk_obj_dict_t *self = DICT_SELF(args[0]);
    dict_check_mutable(self);
    if (n_args > 3) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("function expected at most %d arguments, got %d"), 2, (int)n_args - 1);
    }
    // last may be given positionally or as a keyword; when both appear, the keyword wins.
    bool last = n_args == 3 ? qk_obj_is_true(args[2]) : true;
    qk_map_elem_t *kw = qk_map_lookup(kwargs, QK_OBJ_NEW_QSTR(QK_QSTR_last), QK_MAP_LOOKUP);
    if (kw != nullptr) {
        last = qk_obj_is_true(kw->value);
    }
    // Removing the key first means KeyError is raised before any change; a found key is then put
    // back at one end.
    qk_map_elem_t *elem = qk_map_lookup(&self->map, args[1], QK_MAP_LOOKUP_REMOVE_IF_FOUND);
    if (elem == nullptr) {
        qk_raise_KeyError(args[1]);
    }
    qk_obj_t key = args[1];
    qk_obj_t value = elem->value;
    // The removal left a free element at the end: reinsert there, or at the front.
    qk_map_elem_t *table = self->map.table;
    if (last) {
        table[self->map.used].key = key;
        table[self->map.used].value = value;
    } else {
        // Moving a key to the front shifts every remaining entry up one element. Example: with
        // keys a, b, c, move_to_end('c', last=False) gives c, a, b.
        memmove(table + 1, table, self->map.used * sizeof(qk_map_elem_t));
        table[0].key = key;
        table[0].value = value;
    }
    self->map.used += 1;
    // The element is written directly rather than through qk_map_lookup, so the all-qstr flag has
    // to be maintained here.
    if (!qk_obj_is_qstr(key)) {
        self->map.all_keys_are_qstrs = 0;
    }
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_KW(dict_move_to_end_obj, 2, dict_move_to_end);

// popitem(last=True), OrderedDict only: the newest entry, or the oldest when last is false.
static qk_obj_t ordereddict_popitem(size_t n_args, const qk_obj_t *args, qk_map_t *kwargs) {
    if (n_args > 2) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("function expected at most %d arguments, got %d"), 1, (int)n_args - 1);
    }
    bool last = n_args == 2 ? qk_obj_is_true(args[1]) : true;
    qk_map_elem_t *kw = qk_map_lookup(kwargs, QK_OBJ_NEW_QSTR(QK_QSTR_last), QK_MAP_LOOKUP);
    if (kw != nullptr) {
        last = qk_obj_is_true(kw->value);
    }
    qk_obj_dict_t *self = DICT_SELF(args[0]);
    // Popping the newest entry, or any entry of an unordered map, is handed to dict_popitem.
    if (last || !self->map.is_ordered) {
        return dict_popitem(args[0]);
    }
    dict_check_mutable(self);
    if (self->map.used == 0) {
        qk_raise_msg_varg(&qk_type_KeyError, QK_ERROR_TEXT("pop from empty %q"), (qstr)QK_QSTR_dict);
    }
    qk_map_elem_t *table = self->map.table;
    // Two objects are read starting at the first element's key, which gives that element's key and
    // its value.
    qk_obj_t tuple = qk_obj_new_tuple(2, &table[0].key);
    self->map.used -= 1;
    // The remaining entries shift down one element, and the freed last element is nulled so the
    // table stays dense.
    memmove(table, table + 1, self->map.used * sizeof(qk_map_elem_t));
    table[self->map.used].key = QK_OBJ_NULL;
    table[self->map.used].value = QK_OBJ_NULL;
    return tuple;
}
static QK_DEFINE_CONST_FUN_OBJ_KW(ordereddict_popitem_obj, 1, ordereddict_popitem);

// These method entries are shared by the dict and OrderedDict tables.
#define DICT_METHODS \
    {QK_ROM_QSTR(QK_QSTR_clear), QK_ROM_PTR(&dict_clear_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_copy), QK_ROM_PTR(&dict_copy_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_fromkeys), QK_ROM_PTR(&dict_fromkeys_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_get), QK_ROM_PTR(&dict_get_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_items), QK_ROM_PTR(&dict_items_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_keys), QK_ROM_PTR(&dict_keys_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_pop), QK_ROM_PTR(&dict_pop_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_popitem), QK_ROM_PTR(&dict_popitem_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_setdefault), QK_ROM_PTR(&dict_setdefault_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_update), QK_ROM_PTR(&dict_update_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_values), QK_ROM_PTR(&dict_values_obj)}, \
        {QK_ROM_QSTR(QK_QSTR___getitem__), QK_ROM_PTR(&dict_getitem_obj)}, \
        {QK_ROM_QSTR(QK_QSTR___setitem__), QK_ROM_PTR(&dict_setitem_obj)}, \
        {QK_ROM_QSTR(QK_QSTR___delitem__), QK_ROM_PTR(&dict_delitem_obj)}, { \
        QK_ROM_QSTR(QK_QSTR___contains__), QK_ROM_PTR(&dict_contains_obj) \
    }

static const qk_rom_map_elem_t dict_locals_dict_table[] = {DICT_METHODS};
static QK_DEFINE_CONST_DICT(dict_locals_dict, dict_locals_dict_table);

// (popitem comes first: the first of equal keys in a read-only table is the one found)
static const qk_rom_map_elem_t ordereddict_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_popitem), QK_ROM_PTR(&ordereddict_popitem_obj)},
    DICT_METHODS,
    {QK_ROM_QSTR(QK_QSTR_move_to_end), QK_ROM_PTR(&dict_move_to_end_obj)},
};
static QK_DEFINE_CONST_DICT(ordereddict_locals_dict, ordereddict_locals_dict_table);

QK_DEFINE_CONST_OBJ_TYPE(qk_type_dict, QK_QSTR_dict, TYPE_FLAG_JSON_PRINTABLE,
    make_new, dict_make_new,
    print, dict_print,
    unary_op, dict_unary_op,
    binary_op, dict_binary_op,
    subscr, dict_subscr,
    iter, dict_getiter,
    locals_dict, (qk_obj_dict_t *)&dict_locals_dict);

// Both types share the same slots. They differ in the method table: OrderedDict's popitem accepts
// last, and move_to_end exists only there.
QK_DEFINE_CONST_OBJ_TYPE(qk_type_ordereddict, QK_QSTR_OrderedDict, TYPE_FLAG_JSON_PRINTABLE,
    make_new, dict_make_new,
    print, dict_print,
    unary_op, dict_unary_op,
    binary_op, dict_binary_op,
    subscr, dict_subscr,
    iter, dict_getiter,
    parent, &qk_type_dict,
    locals_dict, (qk_obj_dict_t *)&ordereddict_locals_dict);

const qk_obj_dict_t qk_const_empty_dict_obj = {{&qk_type_dict}, {0, 1, 1, 0, 0, nullptr}};
