// Lists: construction, growth and shrinking, printing, operators, indexing and slicing,
// iteration and the methods.
#include "py/objlist.h"

#include <string.h>

#include "py/malloc.h"
#include "py/objfun.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

// Least capacity of any list made by qk_obj_list_init or emptied by clear, and the slack added
// when extend grows a list, so that the first few appends never reallocate.
#define LIST_MIN_ALLOC (4)

// Unchecked cast: every caller must already know that o is a list, or an object whose leading part
// is a qk_obj_list_t.
static inline qk_obj_list_t *list_ptr(qk_obj_t o) {
    return (qk_obj_list_t *)QK_OBJ_TO_PTR(o);
}

// ---- Construction and capacity ----

void qk_obj_list_init(qk_obj_list_t *o, size_t n) {
    // Sets the type itself and gives a capacity of at least LIST_MIN_ALLOC: n = 2 gives alloc 4
    // and len 2. The slots start zeroed, and the first n are left for the caller to fill.
    o->base.type = &qk_type_list;
    o->alloc = n < LIST_MIN_ALLOC ? LIST_MIN_ALLOC : n;
    o->len = n;
    o->items = m_new0(qk_obj_t, o->alloc);
}

// With items, their n object words are copied; without, each slot holds None. Either way the list
// never holds the zeroed slots that init leaves.
qk_obj_t qk_obj_new_list(size_t n, const qk_obj_t *items) {
    qk_obj_list_t *o = qk_obj_malloc(qk_obj_list_t, &qk_type_list);
    qk_obj_list_init(o, n);
    if (items != nullptr) {
        memcpy(o->items, items, n * sizeof(qk_obj_t));
    } else {
        for (size_t i = 0; i < n; i++) {
            o->items[i] = qk_const_none;
        }
    }
    return QK_OBJ_FROM_PTR(o);
}

// Sets the capacity to new_alloc (at least len), zeroing any new slots. MemoryError leaves the
// list unchanged.
static void list_set_alloc(qk_obj_list_t *self, size_t new_alloc) {
    // m_renew may move the buffer, so any items pointer taken before this call is stale
    // afterwards.
    self->items = m_renew(qk_obj_t, self->items, self->alloc, new_alloc);
    // Zeroing the new tail keeps every slot past len cleared, as the other growth and shrink paths
    // in this file also do.
    if (new_alloc > self->alloc) {
        memset(self->items + self->alloc, 0, (new_alloc - self->alloc) * sizeof(qk_obj_t));
    }
    self->alloc = new_alloc;
}

qk_obj_t qk_obj_list_append(qk_obj_t self_in, qk_obj_t arg) {
    qk_obj_list_t *self = list_ptr(self_in);
    // Doubling keeps appends cheap on average: with alloc 4, the fifth append grows the list to 8
    // slots, and the ninth grows it to 16.
    if (unlikely(self->len >= self->alloc)) {
        list_set_alloc(self, self->alloc * 2);
    }
    self->items[self->len++] = arg;
    return self_in;
}

void qk_obj_list_extend_from_iterable(qk_obj_t self_in, qk_obj_t iterable) {
    qk_obj_list_t *self = list_ptr(self_in);
    // Array-backed sources are copied in one block. Any other iterable is appended item by item
    // through a stack iterator buffer.
    if (qk_obj_is_list_exact(iterable) || qk_obj_is_tuple_compatible(iterable)) {
        size_t n;
        qk_obj_t *items;
        qk_obj_get_array(iterable, &n, &items);
        // Growth goes to exactly len + n plus LIST_MIN_ALLOC of slack, not to a doubling.
        if (self->len + n > self->alloc) {
            // (for l.extend(l), items stays valid: it is re-read below)
            list_set_alloc(self, self->len + n + LIST_MIN_ALLOC);
            qk_obj_get_array(iterable, &n, &items);
        }
        // memmove rather than memcpy, because the source may lie in this list's own buffer.
        memmove(self->items + self->len, items, n * sizeof(qk_obj_t));
        self->len += n;
        return;
    }
    qk_obj_iter_buf_t iter_buf;
    qk_obj_t it = qk_getiter(iterable, &iter_buf);
    qk_obj_t item;
    while ((item = qk_iternext(it)) != QK_OBJ_NULL) {
        qk_obj_list_append(self_in, item);
    }
}

qk_obj_t qk_obj_list_from_iterable(qk_obj_t iterable) {
    size_t n = 0;
    // A list or tuple source is copied straight from its array, with no iterator.
    if (qk_obj_is_list_exact(iterable) || qk_obj_is_tuple_compatible(iterable)) {
        qk_obj_t *items;
        qk_obj_get_array(iterable, &n, &items);
        return qk_obj_new_list(n, items);
    }
    if (qk_obj_is_str(iterable)) {
        // The characters of a text (sorted(word), list(s)): one interned string each, without
        // the iterator's call per character.
        size_t len;
        const byte *p = qk_str_data_len(iterable, &len);
        // n counts characters, not bytes. Each step advances p by the byte length of one UTF-8
        // character.
        n = utf8_charlen(p, len);
        // The list is filled with None first and then overwritten slot by slot, so it never holds
        // an unset slot.
        qk_obj_t list = qk_obj_new_list(n, nullptr);
        qk_obj_t *items = list_ptr(list)->items;
        for (size_t i = 0; i < n; i++) {
            size_t cl = utf8_lead_len(*p);
            items[i] = qk_str_one_char(p, cl);
            p += cl;
        }
        return list;
    }
    qk_obj_t list = qk_obj_new_list(0, nullptr);
    qk_obj_list_extend_from_iterable(list, iterable);
    return list;
}

// The pointer returned in *items is valid only until the list next grows or shrinks.
void qk_obj_list_get(qk_obj_t self_in, size_t *len, qk_obj_t **items) {
    qk_obj_list_t *self = list_ptr(self_in);
    *len = self->len;
    *items = self->items;
}

// Only len is changed. The caller is responsible for the slots up to the new len holding objects,
// and for staying within alloc.
void qk_obj_list_set_len(qk_obj_t self_in, size_t len) {
    qk_obj_list_t *self = list_ptr(self_in);
    self->len = len;
}

void qk_obj_list_store(qk_obj_t self_in, qk_obj_t index, qk_obj_t value) {
    qk_obj_list_t *self = list_ptr(self_in);
    // qk_get_index turns a negative index into one counted from the end, and checks the range
    // against len.
    size_t i = qk_get_index(self->base.type, self->len, index, false);
    self->items[i] = value;
}

void qk_obj_list_reverse(qk_obj_t self_in) {
    qk_obj_list_t *self = list_ptr(self_in);
    // Two cursors swap from both ends. With len 5 the swaps are 0↔4 and 1↔3, and the middle item
    // stays in place.
    for (size_t i = 0, j = self->len; i + 1 < j; i++, j--) {
        qk_obj_t t = self->items[i];
        self->items[i] = self->items[j - 1];
        self->items[j - 1] = t;
    }
}

// i must already be a valid index below len. The items after it shift down by one.
qk_obj_t qk_obj_list_pop_at(qk_obj_t self_in, size_t i) {
    qk_obj_list_t *self = list_ptr(self_in);
    qk_obj_t ret = self->items[i];
    self->len -= 1;
    size_t n_after = self->len - i;
    if (n_after <= 16) {
        // A short move (a queue's pop(0) from a small list) costs less as a loop than as a call.
        qk_obj_t *dst = self->items + i;
        for (size_t k = 0; k < n_after; k++) {
            dst[k] = dst[k + 1];
        }
    } else {
        memmove(self->items + i, self->items + i + 1, n_after * sizeof(qk_obj_t));
    }
    // Clears the slot vacated at the end.
    self->items[self->len] = QK_OBJ_NULL;
    // The list shrinks by half once less than half of it is used, and only above LIST_MIN_ALLOC.
    // Example: alloc 16 and len now 7 give 14 < 16, so alloc becomes 8. The new alloc is never
    // below len.
    if (self->alloc > LIST_MIN_ALLOC && 2 * self->len < self->alloc) {
        list_set_alloc(self, self->alloc / 2);
    }
    return ret;
}

// ---- Type slots ----

// list(), list(iterable)
static qk_obj_t list_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    (void)type;
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(0, 1, false));
    if (n_args == 0) {
        return qk_obj_new_list(0, nullptr);
    }
    return qk_obj_list_from_iterable(args[0]);
}

static void list_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    qk_obj_list_t *self = list_ptr(self_in);
    const char *item_separator = ", ";
    // The exception-subclass flag is masked off. JSON output keeps its kind and takes its
    // separator from the print extension. Every other kind is forced to repr, so str(['a']) prints
    // ['a'] with quotes.
    kind &= ~PRINT_EXC_SUBCLASS;
    if (kind == PRINT_JSON) {
        item_separator = QK_PRINT_GET_EXT(print)->item_separator;
    } else {
        kind = PRINT_REPR;
    }
    qk_print_str(print, "[");
    for (size_t i = 0; i < self->len; i++) {
        if (i > 0) {
            qk_print_str(print, item_separator);
        }
        qk_obj_print_helper(print, self->items[i], kind);
    }
    qk_print_str(print, "]");
}

// Only truth and len are answered here. Any other operator, hash included, returns null to the
// runtime.
static qk_obj_t list_unary_op(qk_unary_op_t op, qk_obj_t self_in) {
    qk_obj_list_t *self = list_ptr(self_in);
    switch (op) {
        case QK_UNARY_OP_BOOL:
            return qk_obj_new_bool(self->len != 0);
        case QK_UNARY_OP_LEN:
            return QK_OBJ_NEW_SMALL_INT(self->len);
        default:
            return QK_OBJ_NULL; // unhashable
    }
}

// A new list of the items repeated n times (none for n <= 0).
static qk_obj_t list_repeat(const qk_obj_t *items, size_t len, qk_int_t n) {
    // A zero or negative count, or an empty source, gives an empty list.
    if (n <= 0 || len == 0) {
        return qk_obj_new_list(0, nullptr);
    }
    // Refuses a count whose total byte size would overflow size_t, before anything is allocated.
    if ((size_t)n > (SIZE_MAX / sizeof(qk_obj_t)) / len) {
        qk_raise_MemoryError();
    }
    // Example: len 3 and n 2 allocate 6 slots. Each pass copies the 3 items into the next block of
    // 3.
    qk_obj_t res = qk_obj_new_list(len * n, nullptr);
    qk_obj_t *out = list_ptr(res)->items;
    for (qk_int_t i = 0; i < n; i++) {
        memcpy(out + i * len, items, len * sizeof(qk_obj_t));
    }
    return res;
}

static qk_obj_t list_binary_op(qk_binary_op_t op, qk_obj_t lhs_in, qk_obj_t rhs_in) {
    qk_obj_list_t *lhs = list_ptr(lhs_in);
    switch (op) {
        case QK_BINARY_OP_ADD: {
            // Only an exact list is concatenated. Any other right operand returns null, and the
            // runtime decides what happens next.
            if (!qk_obj_is_list_exact(rhs_in)) {
                return QK_OBJ_NULL;
            }
            qk_obj_list_t *rhs = list_ptr(rhs_in);
            qk_obj_t res = qk_obj_new_list(lhs->len + rhs->len, nullptr);
            memcpy(list_ptr(res)->items, lhs->items, lhs->len * sizeof(qk_obj_t));
            memcpy(list_ptr(res)->items + lhs->len, rhs->items, rhs->len * sizeof(qk_obj_t));
            return res;
        }
        case QK_BINARY_OP_INPLACE_ADD:
            // In-place add accepts any iterable and mutates the list itself, so every other
            // reference to it sees the change.
            qk_obj_list_extend_from_iterable(lhs_in, rhs_in);
            return lhs_in;
        case QK_BINARY_OP_MULTIPLY:
        case QK_BINARY_OP_REVERSE_MULTIPLY: {
            qk_int_t n;
            if (!qk_obj_get_int_maybe(rhs_in, &n)) {
                return QK_OBJ_NULL;
            }
            return list_repeat(lhs->items, lhs->len, n);
        }
        case QK_BINARY_OP_INPLACE_MULTIPLY: {
            qk_int_t n;
            if (!qk_obj_get_int_maybe(rhs_in, &n)) {
                return QK_OBJ_NULL;
            }
            // A count of zero or less empties the list in place, clearing the used slots but
            // keeping its capacity.
            if (n <= 0) {
                memset(lhs->items, 0, lhs->len * sizeof(qk_obj_t));
                lhs->len = 0;
                return lhs_in;
            }
            size_t len = lhs->len;
            // The same size_t overflow guard as list_repeat. An empty list is treated as length 1
            // so the division is defined.
            if ((size_t)n > (SIZE_MAX / sizeof(qk_obj_t)) / (len == 0 ? 1 : len)) {
                qk_raise_MemoryError();
            }
            if (len * n > lhs->alloc) {
                list_set_alloc(lhs, len * n);
            }
            // Block 0 is copied into blocks 1 to n-1. With len 2 and n 3, slots 2–3 and then 4–5
            // each receive slots 0–1, and no copy overlaps its source.
            for (qk_int_t i = 1; i < n; i++) {
                memcpy(lhs->items + i * len, lhs->items, len * sizeof(qk_obj_t));
            }
            lhs->len = len * n;
            return lhs_in;
        }
        case QK_BINARY_OP_CONTAINS:
            // Membership uses qk_obj_equal_fast on each item in turn, and stops at the first
            // match.
            for (size_t i = 0; i < lhs->len; i++) {
                if (qk_obj_equal_fast(lhs->items[i], rhs_in)) {
                    return qk_const_true;
                }
            }
            return qk_const_false;
        case QK_BINARY_OP_EQUAL:
        case QK_BINARY_OP_LESS:
        case QK_BINARY_OP_LESS_EQUAL:
        case QK_BINARY_OP_MORE:
        case QK_BINARY_OP_MORE_EQUAL: {
            if (!qk_obj_is_list_exact(rhs_in)) {
                // an instance of a class derived from list compares as its built-in part
                qk_obj_t native = qk_obj_is_instance_of_user_class(rhs_in)
                    ? qk_obj_cast_to_native_base(rhs_in, &qk_type_list)
                    : QK_OBJ_NULL;
                if (native == QK_OBJ_NULL) {
                    // Against a non-list, == is simply False, while an ordering returns null so
                    // that the runtime deals with it.
                    return op == QK_BINARY_OP_EQUAL ? qk_const_false : QK_OBJ_NULL;
                }
                rhs_in = native;
            }
            qk_obj_list_t *rhs = list_ptr(rhs_in);
            // The element-wise comparison of the two item arrays is done by qk_seq_cmp_objs.
            return qk_obj_new_bool(qk_seq_cmp_objs(op, lhs->items, lhs->len, rhs->items, rhs->len));
        }
        default:
            return QK_OBJ_NULL;
    }
}

// l[start:stop] = items (step 1): the stretch is replaced, the list grows or shrinks to fit.
static void list_assign_slice(qk_obj_list_t *self, const qk_bound_slice_t *s, qk_obj_t value) {
    // start and stop come from a step-1 bound slice, so start ≤ stop ≤ len holds.
    size_t n;
    qk_obj_t *items;
    if (QK_OBJ_FROM_PTR(self) == value) {
        // l[a:b] = l: work from a copy of the items
        value = qk_obj_new_list(self->len, self->items);
    } else if (!qk_obj_is_list_exact(value) && !qk_obj_is_tuple_compatible(value)) {
        // Any other iterable is first materialized as a list, so its length is known before the
        // move.
        value = qk_obj_list_from_iterable(value);
    }
    qk_obj_get_array(value, &n, &items);
    size_t start = (size_t)s->start, stop = (size_t)s->stop;
    size_t old_n = stop - start;
    size_t new_len = self->len - old_n + n;
    // Capacity grows before any move, and the source items were taken from a different object, so
    // a moved buffer cannot invalidate them.
    if (new_len > self->alloc) {
        list_set_alloc(self, new_len);
    }
    // The tail is shifted first, then the new items are written. Example: len 5, l[1:3] = [x]
    // moves slots 3–4 down to 2–3 and writes x at 1, giving len 4.
    memmove(self->items + start + n, self->items + stop, (self->len - stop) * sizeof(qk_obj_t));
    memcpy(self->items + start, items, n * sizeof(qk_obj_t));
    // When the list shrank, the slots freed at the end are cleared.
    if (new_len < self->len) {
        memset(self->items + new_len, 0, (self->len - new_len) * sizeof(qk_obj_t));
    }
    self->len = new_len;
}

static qk_obj_t list_subscr(qk_obj_t self_in, qk_obj_t index, qk_obj_t value) {
    qk_obj_list_t *self = list_ptr(self_in);
    if (qk_obj_is_slice(index)) {
        qk_bound_slice_t s;
        // value selects the action. The sentinel means load, null means delete and anything else
        // means store.
        if (value == QK_OBJ_SENTINEL) {
            qk_obj_slice_indices(index, self->len, &s);
            qk_obj_t res = qk_obj_new_list(qk_bound_slice_len(&s), nullptr);
            qk_seq_copy_slice(list_ptr(res)->items, self->items, sizeof(qk_obj_t), &s);
            return res;
        }
        qk_seq_step1_slice(self->len, index, &s, true);
        // Deleting a slice is done as an assignment of the empty tuple.
        list_assign_slice(self, &s, value == QK_OBJ_NULL ? qk_const_empty_tuple : value);
        return qk_const_none;
    }
    size_t i = qk_seq_index(self->base.type, self->len, index);
    if (value == QK_OBJ_SENTINEL) {
        return self->items[i];
    }
    if (value == QK_OBJ_NULL) {
        // Deleting a single item goes through pop_at, which also shrinks the capacity when it can.
        qk_obj_list_pop_at(self_in, i);
    } else {
        self->items[i] = value;
    }
    return qk_const_none;
}

// The list iterator, laid out over a qk_obj_iter_buf_t. It re-reads the length at every step, so a
// list that shrinks while iterated stops early and one that grows is followed.
typedef struct _list_it_t {
    // base is laid out so that the iterator can be handed out as an object of the polymorphic
    // iterator type.
    qk_obj_base_t base;
    // The step function that is called through the polymorphic iterator type.
    qk_iternext_fun_t iternext;
    qk_obj_list_t *list;
    // cur is the index of the next item to return.
    size_t cur;
} list_it_t;
static_assert(sizeof(list_it_t) <= sizeof(qk_obj_iter_buf_t), "fits an iter buffer");

static qk_obj_t list_it_iternext(qk_obj_t self_in) {
    list_it_t *self = (list_it_t *)QK_OBJ_TO_PTR(self_in);
    // len and items are read from the list at each step, so a buffer that moves while the list is
    // iterated is still read correctly.
    if (self->cur < self->list->len) {
        return self->list->items[self->cur++];
    }
    return QK_OBJ_NULL;
}

static qk_obj_t list_getiter(qk_obj_t o_in, qk_obj_iter_buf_t *iter_buf) {
    // The iterator is built inside iter_buf rather than allocated here. Its polymorphic type lets
    // zip and map call list_it_iternext directly.
    list_it_t *it = (list_it_t *)iter_buf;
    it->base.type = &qk_type_polymorph_iter;
    it->iternext = list_it_iternext;
    it->list = list_ptr(o_in);
    it->cur = 0;
    return QK_OBJ_FROM_PTR(it);
}

// ---- Methods ----

static qk_obj_t list_append(qk_obj_t self_in, qk_obj_t arg) {
    qk_obj_list_append(self_in, arg);
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_2(list_append_obj, list_append);

static qk_obj_t list_extend(qk_obj_t self_in, qk_obj_t arg) {
    qk_obj_list_extend_from_iterable(self_in, arg);
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_2(list_extend_obj, list_extend);

static qk_obj_t list_pop(size_t n_args, const qk_obj_t *args) {
    qk_obj_list_t *self = list_ptr(args[0]);
    if (self->len == 0) {
        // Popping from an empty list raises IndexError before any index is looked at.
        qk_raise_msg_varg(&qk_type_IndexError, QK_ERROR_TEXT("pop from empty %q"), (qstr)QK_QSTR_list);
    }
    size_t i = self->len - 1;
    if (n_args > 1) {
        qk_obj_t index = args[1];
        if (qk_obj_is_small_int(index) && QK_OBJ_SMALL_INT_VALUE(index) >= 0 &&
            (size_t)QK_OBJ_SMALL_INT_VALUE(index) < self->len) {
            i = (size_t)QK_OBJ_SMALL_INT_VALUE(index); // pop(0) and pop(k) in range: no general check
        } else {
            // Negative, non-small or out-of-range indexes go through qk_get_index, which maps
            // negatives from the end and checks the range.
            i = qk_get_index(self->base.type, self->len, index, false);
        }
    }
    return qk_obj_list_pop_at(args[0], i);
}
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_pop_obj, 1, 2, list_pop);

static qk_obj_t list_clear(qk_obj_t self_in) {
    qk_obj_list_t *self = list_ptr(self_in);
    // Clearing also gives back a large buffer, resetting the capacity to LIST_MIN_ALLOC with all
    // slots cleared.
    self->items = m_renew(qk_obj_t, self->items, self->alloc, LIST_MIN_ALLOC);
    memset(self->items, 0, LIST_MIN_ALLOC * sizeof(qk_obj_t));
    self->alloc = LIST_MIN_ALLOC;
    self->len = 0;
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_1(list_clear_obj, list_clear);

static qk_obj_t list_copy(qk_obj_t self_in) {
    qk_obj_list_t *self = list_ptr(self_in);
    return qk_obj_new_list(self->len, self->items);
}
static QK_DEFINE_CONST_FUN_OBJ_1(list_copy_obj, list_copy);

static qk_obj_t list_count(qk_obj_t self_in, qk_obj_t value) {
    qk_obj_list_t *self = list_ptr(self_in);
    size_t n = 0;
    for (size_t i = 0; i < self->len; i++) {
        // qk_obj_equal_fast returns a bool, which is summed as 0 or 1 per item.
        n += qk_obj_equal_fast(self->items[i], value);
    }
    return QK_OBJ_NEW_SMALL_INT(n);
}
static QK_DEFINE_CONST_FUN_OBJ_2(list_count_obj, list_count);

// index(value[, start[, stop]]), shared with tuple.
qk_obj_t qk_seq_index(const qk_obj_type_t *type, const qk_obj_t *items, size_t len, size_t n_args,
                      const qk_obj_t *args) {
    // args[0] is the sequence itself and args[1] the value to find. The optional start and stop
    // are in args[2] and args[3].
    size_t start = 0, stop = len;
    if (n_args > 2) {
        start = qk_get_index(type, len, args[2], true);
        if (n_args > 3) {
            stop = qk_get_index(type, len, args[3], true);
        }
    }
    // The i < len test also bounds the search when stop lies beyond the items. Example: [5, 6,
    // 5].index(5, 1) checks slots 1 and 2 and returns 2.
    for (size_t i = start; i < stop && i < len; i++) {
        if (qk_obj_equal_fast(items[i], args[1])) {
            return QK_OBJ_NEW_SMALL_INT(i);
        }
    }
    // Reached only when no slot in [start, stop) matched.
    qk_raise_ValueError(QK_ERROR_TEXT("object not in sequence"));
}

static qk_obj_t list_index(size_t n_args, const qk_obj_t *args) {
    qk_obj_list_t *self = list_ptr(args[0]);
    return qk_seq_index(self->base.type, self->items, self->len, n_args, args);
}
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_index_obj, 2, 4, list_index);

static qk_obj_t list_insert(qk_obj_t self_in, qk_obj_t index, qk_obj_t value) {
    qk_obj_list_t *self = list_ptr(self_in);
    // A negative index counts from the end and is clamped at 0. With len 3, insert(-5, x) gives
    // -2, which becomes 0.
    qk_int_t i = qk_obj_get_int(index);
    if (i < 0) {
        i += (qk_int_t)self->len;
        if (i < 0) {
            i = 0;
        }
    }
    // An index at or past the end becomes an append.
    if ((size_t)i >= self->len) {
        qk_obj_list_append(self_in, value);
        return qk_const_none;
    }
    // The placeholder append grows the list by one slot, reallocating if it is full. The shift
    // then moves len-1-i items up, reading self->items again after the possible move.
    qk_obj_list_append(self_in, QK_OBJ_NULL); // grows when full
    memmove(self->items + i + 1, self->items + i, (self->len - 1 - i) * sizeof(qk_obj_t));
    self->items[i] = value;
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_3(list_insert_obj, list_insert);

static qk_obj_t list_remove(qk_obj_t self_in, qk_obj_t value) {
    qk_obj_t args[2] = {self_in, value};
    // list_index raises ValueError when the value is absent. Otherwise it returns a small int, the
    // first matching position.
    qk_obj_t i = list_index(2, args);
    qk_obj_list_pop_at(self_in, QK_OBJ_SMALL_INT_VALUE(i));
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_2(list_remove_obj, list_remove);

static qk_obj_t list_reverse(qk_obj_t self_in) {
    qk_obj_list_reverse(self_in);
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_1(list_reverse_obj, list_reverse);

// sort(*, key=None, reverse=False)
static qk_obj_t list_sort(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    // The only positional argument accepted is the list itself.
    if (n_args > 1) {
        qk_raise_TypeError(QK_ERROR_TEXT("extra positional arguments given"));
    }
    qk_obj_t key = qk_const_none;
    bool reverse = false;
    if (kw != nullptr) {
        // Walks every slot of the keyword map and skips the empty ones. Any name other than key or
        // reverse raises TypeError.
        for (size_t i = 0; i < kw->alloc; i++) {
            if (!qk_map_slot_is_filled(kw, i)) {
                continue;
            }
            qstr name = qk_obj_str_get_qstr(kw->table[i].key);
            if (name == QK_QSTR_key) {
                key = kw->table[i].value;
            } else if (name == QK_QSTR_reverse) {
                reverse = qk_obj_is_true(kw->table[i].value);
            } else {
                qk_raise_TypeError_varg(QK_ERROR_TEXT("unexpected keyword argument '%q'"), name);
            }
        }
    }
    // key stays None and reverse stays false unless they were given.
    qk_obj_list_sort_impl(args[0], key, reverse);
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_KW(list_sort_obj, 1, list_sort);

static const qk_rom_map_elem_t list_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_append), QK_ROM_PTR(&list_append_obj)},
    {QK_ROM_QSTR(QK_QSTR_clear), QK_ROM_PTR(&list_clear_obj)},
    {QK_ROM_QSTR(QK_QSTR_copy), QK_ROM_PTR(&list_copy_obj)},
    {QK_ROM_QSTR(QK_QSTR_count), QK_ROM_PTR(&list_count_obj)},
    {QK_ROM_QSTR(QK_QSTR_extend), QK_ROM_PTR(&list_extend_obj)},
    {QK_ROM_QSTR(QK_QSTR_index), QK_ROM_PTR(&list_index_obj)},
    {QK_ROM_QSTR(QK_QSTR_insert), QK_ROM_PTR(&list_insert_obj)},
    {QK_ROM_QSTR(QK_QSTR_pop), QK_ROM_PTR(&list_pop_obj)},
    {QK_ROM_QSTR(QK_QSTR_remove), QK_ROM_PTR(&list_remove_obj)},
    {QK_ROM_QSTR(QK_QSTR_reverse), QK_ROM_PTR(&list_reverse_obj)},
    {QK_ROM_QSTR(QK_QSTR_sort), QK_ROM_PTR(&list_sort_obj)},
};
static QK_DEFINE_CONST_DICT(list_locals_dict, list_locals_dict_table);

// The JSON-printable flag pairs with list_print's JSON branch. Iteration uses list_getiter's
// buffered polymorphic iterator.
QK_DEFINE_CONST_OBJ_TYPE(qk_type_list, QK_QSTR_list, TYPE_FLAG_JSON_PRINTABLE,
    make_new, list_make_new,
    print, list_print,
    unary_op, list_unary_op,
    binary_op, list_binary_op,
    subscr, list_subscr,
    iter, list_getiter,
    locals_dict, (qk_obj_dict_t *)&list_locals_dict);
