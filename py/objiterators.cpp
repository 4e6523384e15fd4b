// The iterator types of the built-ins: enumerate, filter, map, zip and reversed. Each is its own
// iterator and pulls from the iterators it wraps one item at a time.
#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/modbuiltins.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// ---- enumerate ----

namespace {

typedef struct _enumerate_t {
    qk_obj_base_t base;
    qk_obj_t iter;
    qk_obj_t count; // an int
} enumerate_t;

// enumerate(iterable, start=0)
qk_obj_t enumerate_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    static const qk_arg_t allowed[] = {
        {QK_QSTR_iterable, QK_ARG_OBJ | QK_ARG_REQUIRED, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_start, QK_ARG_OBJ, {.u_rom_obj = QK_ROM_INT(0)}},
    };
    qk_arg_val_t vals[QK_ARRAY_SIZE(allowed)];
    qk_arg_parse_all_kw_array(n_args, n_kw, args, QK_ARRAY_SIZE(allowed), allowed, vals);
    if (!qk_obj_is_int(vals[1].u_obj)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("can't convert %s to int"), qk_obj_get_type_str(vals[1].u_obj));
    }
    enumerate_t *o = qk_obj_malloc(enumerate_t, type);
    o->iter = qk_getiter(vals[0].u_obj, nullptr);
    o->count = vals[1].u_obj;
    return QK_OBJ_FROM_PTR(o);
}

// One step: the count and the next item into items; false when the wrapped iterator is exhausted.
bool enumerate_step(enumerate_t *self, qk_obj_t *items) {
    // Wrapping iterators nest without limit: each step recurses once per level.
    qk_cstack_check();
    qk_obj_t next = qk_iternext(self->iter);
    if (next == QK_OBJ_NULL) {
        return false;
    }
    items[0] = self->count;
    items[1] = next;
    self->count = qk_binary_op(QK_BINARY_OP_ADD, self->count, QK_OBJ_NEW_SMALL_INT(1));
    return true;
}

qk_obj_t enumerate_iternext(qk_obj_t self_in) {
    qk_obj_t items[2];
    if (!enumerate_step((enumerate_t *)QK_OBJ_TO_PTR(self_in), items)) {
        return QK_OBJ_NULL;
    }
    return qk_obj_new_tuple(2, items);
}

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(qk_type_enumerate, QK_QSTR_enumerate, TYPE_FLAG_ITER_IS_ITERNEXT,
    make_new, enumerate_make_new,
    iternext, enumerate_iternext);

// ---- filter ----

namespace {

typedef struct _filter_t {
    qk_obj_base_t base;
    qk_obj_t fun; // None keeps the true items
    qk_obj_t iter;
} filter_t;

// filter(function, iterable)
qk_obj_t filter_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(2, 2, false));
    filter_t *o = qk_obj_malloc(filter_t, type);
    o->fun = args[0];
    o->iter = qk_getiter(args[1], nullptr);
    return QK_OBJ_FROM_PTR(o);
}

qk_obj_t filter_iternext(qk_obj_t self_in) {
    qk_cstack_check();
    filter_t *self = (filter_t *)QK_OBJ_TO_PTR(self_in);
    qk_obj_t next;
    while ((next = qk_iternext(self->iter)) != QK_OBJ_NULL) {
        qk_obj_t verdict = self->fun == qk_const_none ? next : qk_call_function_1(self->fun, next);
        if (qk_obj_is_true(verdict)) {
            return next;
        }
    }
    return QK_OBJ_NULL;
}

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(qk_type_filter, QK_QSTR_filter, TYPE_FLAG_ITER_IS_ITERNEXT,
    make_new, filter_make_new,
    iternext, filter_iternext);

// ---- map and zip ----

namespace {

// map keeps the function in front of the iterators; zip has none.
typedef struct _multi_iter_t {
    qk_obj_base_t base;
    size_t n_iters;
    qk_obj_t fun;
    qk_obj_t iters[];
} multi_iter_t;

multi_iter_t *new_multi_iter(const qk_obj_type_t *type, qk_obj_t fun, size_t n, const qk_obj_t *iterables) {
    multi_iter_t *o = (multi_iter_t *)qk_obj_malloc_helper(sizeof(multi_iter_t) + n * sizeof(qk_obj_t), type);
    o->n_iters = n;
    o->fun = fun;
    for (size_t i = 0; i < n; i++) {
        o->iters[i] = qk_getiter(iterables[i], nullptr);
    }
    return o;
}

// One item from each iterator into items, in order or (REVERSED, for a value stack whose first
// item goes on top) from the last slot down; false when any is exhausted, with the slots of the items
// taken so far written.
template <bool REVERSED>
bool next_of_each_into(multi_iter_t *self, qk_obj_t *items) {
    qk_cstack_check();
    const size_t n = self->n_iters;
    for (size_t i = 0; i < n; i++) {
        // Built-in iterators are stepped here directly: zip and map take a step of each per item.
        qk_obj_t it = self->iters[i];
        const qk_obj_type_t *type = qk_obj_get_type(it);
        qk_obj_t item;
        if (type == &qk_type_polymorph_iter) {
            // (a list's or tuple's iterator, among others): its own step function, without the
            // type's trampoline
            QK_STATE_THREAD(stop_iteration_arg) = QK_OBJ_NULL;
            item = ((qk_obj_polymorph_iter_t *)QK_OBJ_TO_PTR(it))->iternext(it);
        } else if ((type->flags & TYPE_FLAG_ITER_MASK) == TYPE_FLAG_ITER_IS_ITERNEXT) {
            QK_STATE_THREAD(stop_iteration_arg) = QK_OBJ_NULL;
            item = QK_OBJ_TYPE_GET_SLOT(type, iternext)(it);
        } else {
            item = qk_iternext(it);
        }
        if (item == QK_OBJ_NULL) {
            return false;
        }
        items[REVERSED ? n - 1 - i : i] = item;
    }
    return true;
}

bool next_of_each(multi_iter_t *self, qk_obj_t *items) {
    return next_of_each_into<false>(self, items);
}

// map(function, iterable, ...)
qk_obj_t map_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(2, QK_OBJ_FUN_ARGS_MAX, false));
    return QK_OBJ_FROM_PTR(new_multi_iter(type, args[0], n_args - 1, args + 1));
}

qk_obj_t map_iternext(qk_obj_t self_in) {
    multi_iter_t *self = (multi_iter_t *)QK_OBJ_TO_PTR(self_in);
    qk_obj_t small[4];
    qk_obj_t *items = self->n_iters <= 4 ? small : (qk_obj_t *)m_malloc(self->n_iters * sizeof(qk_obj_t));
    qk_obj_t ret = QK_OBJ_NULL;
    if (next_of_each(self, items)) {
        ret = qk_call_function_n_kw(self->fun, self->n_iters, 0, items);
    }
    if (items != small) {
        m_free(items);
    }
    return ret;
}

// zip(iterable, ...)
qk_obj_t zip_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(0, QK_OBJ_FUN_ARGS_MAX, false));
    return QK_OBJ_FROM_PTR(new_multi_iter(type, QK_OBJ_NULL, n_args, args));
}

qk_obj_t zip_iternext(qk_obj_t self_in) {
    multi_iter_t *self = (multi_iter_t *)QK_OBJ_TO_PTR(self_in);
    if (self->n_iters == 0) {
        return QK_OBJ_NULL;
    }
    qk_obj_t tuple = qk_obj_new_tuple(self->n_iters, nullptr);
    size_t len;
    qk_obj_t *items;
    qk_obj_tuple_get(tuple, &len, &items);
    return next_of_each(self, items) ? tuple : QK_OBJ_NULL;
}

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(qk_type_map, QK_QSTR_map, TYPE_FLAG_ITER_IS_ITERNEXT,
    make_new, map_make_new,
    iternext, map_iternext);

QK_DEFINE_CONST_OBJ_TYPE(qk_type_zip, QK_QSTR_zip, TYPE_FLAG_ITER_IS_ITERNEXT,
    make_new, zip_make_new,
    iternext, zip_iternext);

// ---- reversed ----

namespace {

typedef struct _reversed_t {
    qk_obj_base_t base;
    qk_obj_t seq;
    size_t remaining; // items not yet given; the next is at remaining - 1
} reversed_t;

// reversed(seq): seq's own __reversed__, or its items by index from the end.
qk_obj_t reversed_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(1, 1, false));
    qk_obj_t dest[2];
    qk_load_method_maybe(args[0], QK_QSTR___reversed__, dest);
    if (dest[0] != QK_OBJ_NULL) {
        return qk_call_method_n_kw(0, 0, dest);
    }
    reversed_t *o = qk_obj_malloc(reversed_t, type);
    o->seq = args[0];
    o->remaining = (size_t)qk_obj_get_int(qk_obj_len(args[0]));
    return QK_OBJ_FROM_PTR(o);
}

qk_obj_t reversed_iternext(qk_obj_t self_in) {
    reversed_t *self = (reversed_t *)QK_OBJ_TO_PTR(self_in);
    if (self->remaining == 0) {
        return QK_OBJ_NULL;
    }
    self->remaining -= 1;
    return qk_obj_subscr(self->seq, QK_OBJ_NEW_SMALL_INT(self->remaining), QK_OBJ_SENTINEL);
}

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(qk_type_reversed, QK_QSTR_reversed, TYPE_FLAG_ITER_IS_ITERNEXT,
    make_new, reversed_make_new,
    iternext, reversed_iternext);

// ---- iter(callable, sentinel) ----

namespace {

typedef struct _callable_iter_t {
    qk_obj_base_t base;
    qk_obj_t fun; // null once the sentinel came
    qk_obj_t sentinel;
} callable_iter_t;

qk_obj_t callable_iter_iternext(qk_obj_t self_in) {
    callable_iter_t *self = (callable_iter_t *)QK_OBJ_TO_PTR(self_in);
    if (self->fun == QK_OBJ_NULL) {
        return QK_OBJ_NULL;
    }
    qk_obj_t value = qk_call_function_0(self->fun);
    if (qk_obj_equal(value, self->sentinel)) {
        self->fun = QK_OBJ_NULL;
        return QK_OBJ_NULL;
    }
    return value;
}

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(qk_type_callable_iter, QK_QSTR_callable_iterator, TYPE_FLAG_ITER_IS_ITERNEXT,
    iternext, callable_iter_iternext);

qk_obj_t qk_obj_new_callable_iter(qk_obj_t fun, qk_obj_t sentinel) {
    callable_iter_t *o = qk_obj_malloc(callable_iter_t, &qk_type_callable_iter);
    o->fun = fun;
    o->sentinel = sentinel;
    return QK_OBJ_FROM_PTR(o);
}

// ---- Steps unpacked in place ----

qk_iter_unpack_t qk_iternext_unpacked(qk_obj_t iter, size_t num, qk_obj_t *items) {
    const qk_obj_type_t *type = qk_obj_get_type(iter);
    qk_obj_t step[4];
    bool more;
    if (type == &qk_type_zip) {
        multi_iter_t *self = (multi_iter_t *)QK_OBJ_TO_PTR(iter);
        if (self->n_iters != num || num > 4 || num == 0) {
            return QK_ITER_UNPACK_UNSUPPORTED;
        }
        // straight into items, the first on top
        return next_of_each_into<true>(self, items) ? QK_ITER_UNPACK_ITEMS : QK_ITER_UNPACK_DONE;
    }
    if (type == &qk_type_enumerate) {
        if (num != 2) {
            return QK_ITER_UNPACK_UNSUPPORTED;
        }
        more = enumerate_step((enumerate_t *)QK_OBJ_TO_PTR(iter), step);
    } else if (type == &qk_type_polymorph_iter) {
        return qk_dict_items_iternext_unpacked(iter, num, items);
    } else {
        return QK_ITER_UNPACK_UNSUPPORTED;
    }
    if (!more) {
        return QK_ITER_UNPACK_DONE;
    }
    for (size_t i = 0; i < num; i++) {
        items[num - 1 - i] = step[i];
    }
    return QK_ITER_UNPACK_ITEMS;
}
