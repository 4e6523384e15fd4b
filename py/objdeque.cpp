// collections.deque: a double-ended queue in a ring buffer that doubles when full. With a maxlen,
// adding to a full deque drops an item from the other end.
#include <string.h>

#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/modcollections.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

// Items sit in alloc slots used as a ring: logical item i lives at slot (head + i) mod alloc, so
// both ends can be pushed or popped without moving other items. len never exceeds alloc, and every
// slot not holding an item is null (pops, clear, grow and copy all keep it so).
typedef struct _deque_t {
    qk_obj_base_t base;
    size_t alloc; // slots in items
    size_t head;  // slot of the first item
    size_t len;
    // A bound of 0 makes push_right and push_left return without storing anything, and makes
    // insert raise.
    qk_int_t maxlen; // -1: unbounded
    qk_obj_t *items;
} deque_t;

inline deque_t *as_deque(qk_obj_t o) {
    return (deque_t *)QK_OBJ_TO_PTR(o);
}

// The slot of item i (0 <= i < alloc).
inline size_t slot(const deque_t *d, size_t i) {
    // One subtraction of alloc is enough because head and i are each below alloc, so s is below 2
    // * alloc. Example: alloc 4, head 3, i 2 gives s 5, which maps to slot 1.
    size_t s = d->head + i;
    return s >= d->alloc ? s - d->alloc : s;
}

// Called only when len == alloc. It doubles the array and unrolls the ring so the first item lands
// in slot 0. Example: alloc 4, head 2, items in slots 2, 3, 0, 1 become slots 0 to 3 of an 8-slot
// array, and head becomes 0.
void grow(deque_t *d) {
    size_t new_alloc = d->alloc * 2;
    qk_obj_t *items = m_new0(qk_obj_t, new_alloc);
    for (size_t i = 0; i < d->len; i++) {
        items[i] = d->items[slot(d, i)];
    }
    m_del(qk_obj_t, d->items, d->alloc);
    d->items = items;
    d->alloc = new_alloc;
    d->head = 0;
}

// Precondition: len > 0. The vacated slot is set back to null to keep unused slots null; head does
// not move.
qk_obj_t pop_right(deque_t *d) {
    size_t s = slot(d, d->len - 1);
    qk_obj_t o = d->items[s];
    d->items[s] = QK_OBJ_NULL;
    d->len -= 1;
    return o;
}

// Precondition: len > 0. head advances one slot with wrap-around, so a head at alloc - 1 moves to
// 0.
qk_obj_t pop_left(deque_t *d) {
    qk_obj_t o = d->items[d->head];
    d->items[d->head] = QK_OBJ_NULL;
    d->head = slot(d, 1);
    d->len -= 1;
    return o;
}

// When a bounded deque is full, its leftmost item is dropped first, so len stays at maxlen.
// Example: maxlen 2 holding [a, b] becomes [b, c] after push_right(c).
void push_right(deque_t *d, qk_obj_t o) {
    if (d->maxlen == 0) {
        return;
    }
    if (d->maxlen > 0 && d->len == (size_t)d->maxlen) {
        pop_left(d);
    }
    // This check comes after any drop, so growing happens only when the deque is unbounded or
    // alloc is still below the bound.
    if (d->len == d->alloc) {
        grow(d);
    }
    d->items[slot(d, d->len)] = o;
    d->len += 1;
}

// Mirrors push_right: a full bounded deque drops its rightmost item, and the new item goes into
// the slot just before head.
void push_left(deque_t *d, qk_obj_t o) {
    if (d->maxlen == 0) {
        return;
    }
    if (d->maxlen > 0 && d->len == (size_t)d->maxlen) {
        pop_right(d);
    }
    if (d->len == d->alloc) {
        grow(d);
    }
    // head steps back with wrap-around. After the grow check, len < alloc, so the slot there is
    // free.
    d->head = d->head == 0 ? d->alloc - 1 : d->head - 1;
    d->items[d->head] = o;
    d->len += 1;
}

// ---- Construction and printing ----

// deque(iterable=(), maxlen=None)
qk_obj_t deque_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    // The iterable defaults to the empty tuple, so deque() iterates over nothing; maxlen defaults
    // to None, which keeps the deque unbounded (-1).
    static const qk_arg_t allowed[] = {
        {QK_QSTR_iterable, QK_ARG_OBJ, {.u_rom_obj = QK_ROM_PTR(&qk_const_empty_tuple_obj)}},
        {QK_QSTR_maxlen, QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
    };
    qk_arg_val_t vals[QK_ARRAY_SIZE(allowed)];
    qk_arg_parse_all_kw_array(n_args, n_kw, args, QK_ARRAY_SIZE(allowed), allowed, vals);
    qk_int_t maxlen = -1;
    if (vals[1].u_obj != qk_const_none) {
        // The validator refuses a negative maxlen. A maxlen of 0 is accepted and gives a deque
        // that always stays empty.
        maxlen = qk_arg_validate_int_min(qk_obj_get_int(vals[1].u_obj), 0, QK_QSTR_maxlen);
    }
    deque_t *d = qk_obj_malloc(deque_t, type);
    // Construction starts with four slots; push_right doubles the array when it fills.
    d->alloc = 4;
    d->head = 0;
    d->len = 0;
    d->maxlen = maxlen;
    d->items = m_new0(qk_obj_t, d->alloc);
    qk_obj_iter_buf_t iter_buf;
    qk_obj_t iter = qk_getiter(vals[0].u_obj, &iter_buf);
    qk_obj_t item;
    // Items go through push_right, so the bound applies during construction: deque([1, 2, 3],
    // maxlen=2) keeps [2, 3].
    while ((item = qk_iternext(iter)) != QK_OBJ_NULL) {
        push_right(d, item);
    }
    return QK_OBJ_FROM_PTR(d);
}

// deque([1, 2]) or deque([1, 2], maxlen=3)
void deque_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    deque_t *d = as_deque(self_in);
    qk_print_str(print, "deque([");
    for (size_t i = 0; i < d->len; i++) {
        if (i > 0) {
            qk_print_str(print, ", ");
        }
        // Items are read through slot, so they print in logical order rather than array order.
        qk_obj_print_helper(print, d->items[slot(d, i)], PRINT_REPR);
    }
    qk_print_str(print, "]");
    // The bound is printed for any bounded deque, including maxlen=0.
    if (d->maxlen >= 0) {
        qk_printf(print, ", maxlen=%d", (int)d->maxlen);
    }
    qk_print_str(print, ")");
}

// ---- Operators ----

qk_obj_t deque_unary_op(qk_unary_op_t op, qk_obj_t self_in) {
    deque_t *d = as_deque(self_in);
    switch (op) {
        case QK_UNARY_OP_BOOL:
            return qk_obj_new_bool(d->len != 0);
        case QK_UNARY_OP_LEN:
            return QK_OBJ_NEW_SMALL_INT(d->len);
        default:
            // Returning null leaves every other unary operator unsupported for this type.
            return QK_OBJ_NULL;
    }
}

qk_obj_t deque_binary_op(qk_binary_op_t op, qk_obj_t lhs, qk_obj_t rhs) {
    deque_t *d = as_deque(lhs);
    switch (op) {
        // Membership compares items in logical order and re-reads len on each step.
        case QK_BINARY_OP_CONTAINS:
            for (size_t i = 0; i < d->len; i++) {
                if (qk_obj_equal(d->items[slot(d, i)], rhs)) {
                    return qk_const_true;
                }
            }
            return qk_const_false;
        case QK_BINARY_OP_EQUAL: {
            // Equality requires exactly the same type on both sides, then equal lengths and
            // pairwise equal items in order; maxlen is not compared.
            if (!qk_obj_is_exact_type(rhs, d->base.type)) {
                return qk_const_false;
            }
            deque_t *e = as_deque(rhs);
            if (d->len != e->len) {
                return qk_const_false;
            }
            for (size_t i = 0; i < d->len; i++) {
                if (!qk_obj_equal(d->items[slot(d, i)], e->items[slot(e, i)])) {
                    return qk_const_false;
                }
            }
            return qk_const_true;
        }
        default:
            return QK_OBJ_NULL;
    }
}

// d[i] and d[i] = x; no slices.
qk_obj_t deque_subscr(qk_obj_t self_in, qk_obj_t index, qk_obj_t value) {
    deque_t *d = as_deque(self_in);
    if (value == QK_OBJ_NULL) {
        return QK_OBJ_NULL; // deletion is not supported
    }
    // The position is a logical index, which slot then maps onto the ring.
    size_t i = qk_get_index(d->base.type, d->len, index, false);
    // The sentinel marks a load. Any other value is a store, which returns None.
    if (value == QK_OBJ_SENTINEL) {
        return d->items[slot(d, i)];
    }
    d->items[slot(d, i)] = value;
    return qk_const_none;
}

// The iterator, laid out over an iterator buffer; it stops at the deque's current length.
typedef struct _deque_it_t {
    qk_obj_base_t base;
    qk_iternext_fun_t iternext;
    deque_t *deque;
    size_t cur;
} deque_it_t;
// The iterator is built inside the caller's buffer rather than on the heap, so it must fit there.
static_assert(sizeof(deque_it_t) <= sizeof(qk_obj_iter_buf_t), "fits an iterator buffer");

qk_obj_t deque_it_iternext(qk_obj_t self_in) {
    deque_it_t *it = (deque_it_t *)QK_OBJ_TO_PTR(self_in);
    // The bound is checked against the live length on every step: items appended during iteration
    // are yielded, and a shrinking deque ends iteration early.
    if (it->cur >= it->deque->len) {
        return QK_OBJ_NULL;
    }
    return it->deque->items[slot(it->deque, it->cur++)];
}

qk_obj_t deque_getiter(qk_obj_t self_in, qk_obj_iter_buf_t *iter_buf) {
    // The iterator lives only as long as the buffer the caller supplied.
    deque_it_t *it = (deque_it_t *)iter_buf;
    it->base.type = &qk_type_polymorph_iter;
    it->iternext = deque_it_iternext;
    it->deque = as_deque(self_in);
    it->cur = 0;
    return QK_OBJ_FROM_PTR(it);
}

// ---- Methods and attributes ----

qk_obj_t deque_append(qk_obj_t self_in, qk_obj_t o) {
    push_right(as_deque(self_in), o);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(deque_append_obj, deque_append);

qk_obj_t deque_appendleft(qk_obj_t self_in, qk_obj_t o) {
    push_left(as_deque(self_in), o);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(deque_appendleft_obj, deque_appendleft);

qk_obj_t deque_pop(qk_obj_t self_in) {
    deque_t *d = as_deque(self_in);
    if (d->len == 0) {
        // An empty deque raises IndexError here, before pop_right, whose precondition is len > 0.
        qk_raise_IndexError_varg(QK_ERROR_TEXT("pop from empty %q"), (qstr)QK_QSTR_deque);
    }
    return pop_right(d);
}
QK_DEFINE_CONST_FUN_OBJ_1(deque_pop_obj, deque_pop);

qk_obj_t deque_popleft(qk_obj_t self_in) {
    deque_t *d = as_deque(self_in);
    if (d->len == 0) {
        qk_raise_IndexError_varg(QK_ERROR_TEXT("pop from empty %q"), (qstr)QK_QSTR_deque);
    }
    return pop_left(d);
}
QK_DEFINE_CONST_FUN_OBJ_1(deque_popleft_obj, deque_popleft);

// Every item of an iterable, through push (the items are gathered first: it may be the deque itself).
void extend_with(deque_t *d, qk_obj_t iterable, void (*push)(deque_t *, qk_obj_t)) {
    qk_obj_t items = qk_obj_list_from_iterable(iterable);
    size_t n;
    qk_obj_t *arr;
    qk_obj_list_get(items, &n, &arr);
    for (size_t i = 0; i < n; i++) {
        // Each push applies maxlen. With push_left the items end up reversed: extendleft([1, 2])
        // on an empty deque gives [2, 1].
        push(d, arr[i]);
    }
}

qk_obj_t deque_extend(qk_obj_t self_in, qk_obj_t iterable) {
    extend_with(as_deque(self_in), iterable, push_right);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(deque_extend_obj, deque_extend);

qk_obj_t deque_extendleft(qk_obj_t self_in, qk_obj_t iterable) {
    extend_with(as_deque(self_in), iterable, push_left);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(deque_extendleft_obj, deque_extendleft);

qk_obj_t deque_clear(qk_obj_t self_in) {
    deque_t *d = as_deque(self_in);
    // Every slot is nulled, not only the used ones, so the invariant that unused slots are null
    // holds; the array keeps its size.
    memset(d->items, 0, d->alloc * sizeof(qk_obj_t));
    d->head = 0;
    d->len = 0;
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(deque_clear_obj, deque_clear);

// rotate(n=1): n steps to the right (negative: to the left).
qk_obj_t deque_rotate(size_t n_args, const qk_obj_t *args) {
    deque_t *d = as_deque(args[0]);
    qk_int_t n = n_args > 1 ? qk_obj_get_int(args[1]) : 1;
    // With fewer than two items, rotation changes nothing, and this check also keeps the modulo
    // below from dividing by zero.
    if (d->len < 2) {
        return qk_const_none;
    }
    qk_int_t len = (qk_int_t)d->len;
    // n is reduced into [0, len). Example: len 5, n = -2 gives -2 % 5 = -2 in C, then 3, since
    // three steps right equal two steps left.
    n %= len;
    if (n < 0) {
        n += len;
    }
    for (qk_int_t i = 0; i < n; i++) {
        // Each step moves the last item to just before head by hand instead of calling push_left,
        // so a full bounded deque does not drop an item. The pop_right always frees a slot first.
        qk_obj_t o = pop_right(d);
        d->head = d->head == 0 ? d->alloc - 1 : d->head - 1;
        d->items[d->head] = o;
        d->len += 1;
    }
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(deque_rotate_obj, 1, 2, deque_rotate);

// The position of the first item equal to x in [start, stop), or -1. Comparisons may run code
// that changes the deque, so its length is read afresh on every step.
qk_int_t find_item(deque_t *d, qk_obj_t x, size_t start, size_t stop) {
    for (size_t i = start; i < stop && i < d->len; i++) {
        if (qk_obj_equal(d->items[slot(d, i)], x)) {
            return (qk_int_t)i;
        }
    }
    return -1;
}

qk_obj_t deque_count(qk_obj_t self_in, qk_obj_t x) {
    deque_t *d = as_deque(self_in);
    qk_int_t n = 0;
    // The loop re-reads len on every step, because a comparison may change the deque.
    for (size_t i = 0; i < d->len; i++) {
        if (qk_obj_equal(d->items[slot(d, i)], x)) {
            n += 1;
        }
    }
    return QK_OBJ_NEW_SMALL_INT(n);
}
QK_DEFINE_CONST_FUN_OBJ_2(deque_count_obj, deque_count);

// A start or stop bound of index(): negative counts from the end; clamped to [0, len].
size_t index_bound(qk_obj_t o, size_t len) {
    // Examples with len 5: -2 becomes 3, -9 becomes 0, and 9 is clamped to 5.
    qk_int_t i = qk_obj_get_int(o);
    if (i < 0) {
        i += (qk_int_t)len;
        if (i < 0) {
            i = 0;
        }
    }
    return (size_t)i > len ? len : (size_t)i;
}

// index(x[, start[, stop]])
qk_obj_t deque_index(size_t n_args, const qk_obj_t *args) {
    deque_t *d = as_deque(args[0]);
    // Both bounds are clamped before the search, so an out-of-range start or stop never raises;
    // only a missing item does.
    size_t start = n_args > 2 ? index_bound(args[2], d->len) : 0;
    size_t stop = n_args > 3 ? index_bound(args[3], d->len) : d->len;
    qk_int_t i = find_item(d, args[1], start, stop);
    if (i < 0) {
        qk_raise_ValueError(QK_ERROR_TEXT("object not in sequence"));
    }
    return QK_OBJ_NEW_SMALL_INT(i);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(deque_index_obj, 2, 4, deque_index);

// Removes item i, closing the gap from the right.
void delete_at(deque_t *d, size_t i) {
    // Items i+1 to len-1 shift one step left, then pop_right drops the now duplicated last item
    // and nulls its slot. Example: deleting 0 from [a, b, c] gives [b, c, c], then [b, c].
    for (; i + 1 < d->len; i++) {
        d->items[slot(d, i)] = d->items[slot(d, i + 1)];
    }
    pop_right(d);
}

qk_obj_t deque_remove(qk_obj_t self_in, qk_obj_t x) {
    deque_t *d = as_deque(self_in);
    // Only the first equal item is removed.
    qk_int_t i = find_item(d, x, 0, d->len);
    if (i < 0) {
        qk_raise_ValueError(QK_ERROR_TEXT("object not in sequence"));
    }
    delete_at(d, (size_t)i);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(deque_remove_obj, deque_remove);

// insert(i, x) as for a list; a bounded deque that is full refuses.
qk_obj_t deque_insert(qk_obj_t self_in, qk_obj_t index, qk_obj_t x) {
    deque_t *d = as_deque(self_in);
    // The check happens before the deque is touched, so a maxlen of 0 makes every insert raise.
    if (d->maxlen >= 0 && d->len >= (size_t)d->maxlen) {
        qk_raise_msg(&qk_type_IndexError, QK_ERROR_TEXT("full"));
    }
    qk_int_t i = qk_obj_get_int(index);
    if (i < 0) {
        i += (qk_int_t)d->len;
        if (i < 0) {
            i = 0;
        }
    }
    // The index is clamped as for a list. With len 3, index -5 gives 0 and index 10 gives 3.
    size_t pos = (size_t)i > d->len ? d->len : (size_t)i;
    // push_right adds one item and may grow the ring. It cannot drop an item, because the check
    // above left room. Items from pos onward then shift right one step, and x is written at pos.
    push_right(d, x);
    for (size_t j = d->len - 1; j > pos; j--) {
        d->items[slot(d, j)] = d->items[slot(d, j - 1)];
    }
    d->items[slot(d, pos)] = x;
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_3(deque_insert_obj, deque_insert);

qk_obj_t deque_reverse(qk_obj_t self_in) {
    deque_t *d = as_deque(self_in);
    // Swaps items from both ends moving inward; with an odd length, the middle item stays in
    // place.
    for (size_t i = 0, j = d->len; i + 1 < j; i++, j--) {
        qk_obj_t t = d->items[slot(d, i)];
        d->items[slot(d, i)] = d->items[slot(d, j - 1)];
        d->items[slot(d, j - 1)] = t;
    }
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(deque_reverse_obj, deque_reverse);

// A new deque of the same type and bound with the same items.
qk_obj_t deque_copy(qk_obj_t self_in) {
    deque_t *d = as_deque(self_in);
    deque_t *c = qk_obj_malloc(deque_t, d->base.type);
    // The copy keeps the source's capacity but is unrolled, so its head is 0 and item i sits in
    // slot i.
    c->alloc = d->alloc;
    c->head = 0;
    c->len = 0;
    c->maxlen = d->maxlen;
    c->items = m_new0(qk_obj_t, c->alloc);
    for (size_t i = 0; i < d->len; i++) {
        c->items[i] = d->items[slot(d, i)];
    }
    c->len = d->len;
    return QK_OBJ_FROM_PTR(c);
}
QK_DEFINE_CONST_FUN_OBJ_1(deque_copy_obj, deque_copy);

// maxlen: None or the bound.
void deque_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    // Only loading maxlen is handled here; a store or delete leaves dest untouched.
    if (dest[0] == QK_OBJ_NULL && attr == QK_QSTR_maxlen) {
        deque_t *d = as_deque(self_in);
        dest[0] = d->maxlen < 0 ? qk_const_none : QK_OBJ_NEW_SMALL_INT(d->maxlen);
    } else if (dest[0] == QK_OBJ_NULL) {
        dest[1] = QK_OBJ_SENTINEL; // the methods
    }
}

const qk_rom_map_elem_t deque_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_append), QK_ROM_PTR(&deque_append_obj)},
    {QK_ROM_QSTR(QK_QSTR_appendleft), QK_ROM_PTR(&deque_appendleft_obj)},
    {QK_ROM_QSTR(QK_QSTR_pop), QK_ROM_PTR(&deque_pop_obj)},
    {QK_ROM_QSTR(QK_QSTR_popleft), QK_ROM_PTR(&deque_popleft_obj)},
    {QK_ROM_QSTR(QK_QSTR_extend), QK_ROM_PTR(&deque_extend_obj)},
    {QK_ROM_QSTR(QK_QSTR_extendleft), QK_ROM_PTR(&deque_extendleft_obj)},
    {QK_ROM_QSTR(QK_QSTR_clear), QK_ROM_PTR(&deque_clear_obj)},
    {QK_ROM_QSTR(QK_QSTR_rotate), QK_ROM_PTR(&deque_rotate_obj)},
    {QK_ROM_QSTR(QK_QSTR_count), QK_ROM_PTR(&deque_count_obj)},
    {QK_ROM_QSTR(QK_QSTR_index), QK_ROM_PTR(&deque_index_obj)},
    {QK_ROM_QSTR(QK_QSTR_remove), QK_ROM_PTR(&deque_remove_obj)},
    {QK_ROM_QSTR(QK_QSTR_insert), QK_ROM_PTR(&deque_insert_obj)},
    {QK_ROM_QSTR(QK_QSTR_reverse), QK_ROM_PTR(&deque_reverse_obj)},
    {QK_ROM_QSTR(QK_QSTR_copy), QK_ROM_PTR(&deque_copy_obj)},
};
QK_DEFINE_CONST_DICT(deque_locals_dict, deque_locals_dict_table);

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(qk_type_deque, QK_QSTR_deque, 0,
    make_new, deque_make_new,
    print, deque_print,
    unary_op, deque_unary_op,
    binary_op, deque_binary_op,
    subscr, deque_subscr,
    iter, deque_getiter,
    attr, deque_attr,
    locals_dict, (qk_obj_dict_t *)&deque_locals_dict);
