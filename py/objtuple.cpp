// Tuples: construction, printing, hashing, operators, indexing and slicing, iteration and the
// methods, and the lexicographic comparison that lists share.
#include "py/objtuple.h"

#include <string.h>

#include "py/hashmix.h"
#include "py/malloc.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

// The shared empty tuple: length 0 and no item storage, so it never needs a heap allocation.
const qk_obj_tuple_t qk_const_empty_tuple_obj = {{&qk_type_tuple}, 0};

qk_obj_t qk_obj_new_tuple(size_t n, const qk_obj_t *items) {
    // Zero length never allocates; every empty result from this constructor is the same constant
    // object.
    if (n == 0) {
        return qk_const_empty_tuple;
    }
    qk_obj_tuple_t *o = qk_obj_malloc_var(qk_obj_tuple_t, items, qk_obj_t, n, &qk_type_tuple);
    o->len = n;
    for (size_t i = 0; i < n; i++) {
        // With a null items pointer each slot is filled with None, so the tuple is valid at once
        // and a caller such as tuple_binary_op can then overwrite the slots with memcpy.
        o->items[i] = items != nullptr ? items[i] : qk_const_none;
    }
    return QK_OBJ_FROM_PTR(o);
}

void qk_obj_tuple_get(qk_obj_t self_in, size_t *len, qk_obj_t **items) {
    // The pointer handed back is the tuple's own item storage, not a copy, so it stays valid only
    // as long as the tuple does.
    qk_obj_tuple_t *self = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(self_in);
    *len = self->len;
    *items = self->items;
}

// tuple(), tuple(iterable): an exact tuple is returned itself; other iterables are collected in a
// temporary array that starts at 4 items and doubles.
static qk_obj_t tuple_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    (void)type;
    // Accepts zero or one positional argument and no keywords.
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(0, 1, false));
    if (n_args == 0) {
        return qk_const_empty_tuple;
    }
    if (qk_obj_is_tuple_exact(args[0])) {
        // Tuples are immutable, so an exact tuple can be shared; an instance of a tuple subclass
        // falls through and gets a fresh exact tuple.
        return args[0];
    }
    if (qk_obj_is_tuple_compatible(args[0]) || qk_obj_is_list_exact(args[0])) {
        size_t n;
        qk_obj_t *items;
        // Tuple-compatible objects and exact lists expose a contiguous array, which
        // qk_obj_new_tuple copies in one pass.
        qk_obj_get_array(args[0], &n, &items);
        return qk_obj_new_tuple(n, items);
    }
    size_t alloc = 4, len = 0;
    qk_obj_t *items = m_new(qk_obj_t, alloc);
    qk_obj_iter_buf_t iter_buf;
    qk_obj_t it = qk_getiter(args[0], &iter_buf);
    qk_obj_t item;
    while ((item = qk_iternext(it)) != QK_OBJ_NULL) {
        // Doubling on a full array: the 5th item grows it from 4 to 8 slots, the 9th from 8 to 16.
        if (len == alloc) {
            items = m_renew(qk_obj_t, items, alloc, alloc * 2);
            alloc *= 2;
        }
        items[len++] = item;
    }
    qk_obj_t res = qk_obj_new_tuple(len, items);
    // Safe to free here because qk_obj_new_tuple copied the items into its own storage.
    m_del(qk_obj_t, items, alloc);
    return res;
}

static void tuple_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    qk_obj_tuple_t *self = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(self_in);
    const char *item_separator = ", ";
    // The exception-subclass bit is cleared so that the comparisons with PRINT_JSON below test
    // only the print kind.
    kind &= ~PRINT_EXC_SUBCLASS;
    // JSON prints a tuple as an array with the printer's separator; every other kind prints items
    // as repr, so strings inside a tuple appear quoted.
    if (kind == PRINT_JSON) {
        item_separator = QK_PRINT_GET_EXT(print)->item_separator;
        qk_print_str(print, "[");
    } else {
        qk_print_str(print, "(");
        kind = PRINT_REPR;
    }
    for (size_t i = 0; i < self->len; i++) {
        if (i > 0) {
            qk_print_str(print, item_separator);
        }
        qk_obj_print_helper(print, self->items[i], kind);
    }
    if (kind == PRINT_JSON) {
        qk_print_str(print, "]");
    } else {
        // A one-item tuple gets a trailing comma, e.g. (5,), so it reads differently from a value
        // in parentheses.
        if (self->len == 1) {
            qk_print_str(print, ",");
        }
        qk_print_str(print, ")");
    }
}

static qk_obj_t tuple_unary_op(qk_unary_op_t op, qk_obj_t self_in) {
    qk_obj_tuple_t *self = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(self_in);
    switch (op) {
        case QK_UNARY_OP_BOOL:
            return qk_obj_new_bool(self->len != 0);
        case QK_UNARY_OP_LEN:
            return QK_OBJ_NEW_SMALL_INT(self->len);
        case QK_UNARY_OP_HASH:
            return QK_OBJ_NEW_SMALL_INT(qk_obj_tuple_hash(self_in));
        default:
            // QK_OBJ_NULL reports that this unary operation is not supported for tuples.
            return QK_OBJ_NULL;
    }
}

// The hash of an item, without a call for the commonest items of hashed tuples: small integers
// (coordinates) and heap strings, whose hash is stored.
static inline uint32_t item_hash(qk_obj_t item) {
    size_t h;
    // Returns true when the item's hash is available without a call; h then holds it.
    if (qk_obj_hash_quick(item, &h)) {
        return (uint32_t)h;
    }
    // Hashing nests as deep as the tuples do.
    qk_cstack_check();
    return (uint32_t)QK_OBJ_SMALL_INT_VALUE(qk_obj_hash(item));
}

size_t qk_obj_tuple_hash(qk_obj_t self_in) {
    const qk_obj_tuple_t *self = (const qk_obj_tuple_t *)QK_OBJ_TO_PTR(self_in);
    // Mixed in order, so that (a, b) and (b, a), and small coordinate pairs, spread out.
    uint32_t hash = QK_HASH_SEQ_SEED;
    // Each item hash is folded into the running state in order, and the length is mixed in at the
    // end.
    for (size_t i = 0; i < self->len; i++) {
        hash = qk_hash_seq_add(hash, item_hash(self->items[i]));
    }
    // Passing the value through a small int keeps only what fits the small-int range, so it equals
    // what QK_UNARY_OP_HASH returns for the same tuple.
    return (size_t)QK_OBJ_SMALL_INT_VALUE(QK_OBJ_NEW_SMALL_INT(qk_hash_seq_end(hash, self->len)));
}

// Lexicographic comparison of two item arrays for LESS, MORE, LESS_EQUAL, MORE_EQUAL, EQUAL.
// Comparing nests as deep as the sequences do, so it guards the machine stack.
bool qk_seq_cmp_objs(qk_binary_op_t op, const qk_obj_t *items1, size_t len1, const qk_obj_t *items2, size_t len2) {
    qk_cstack_check();
    // Equality fails on a length mismatch before any item is compared.
    if (op == QK_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    // Swap to turn MORE into LESS.
    if (op == QK_BINARY_OP_MORE || op == QK_BINARY_OP_MORE_EQUAL) {
        const qk_obj_t *ti = items1;
        items1 = items2;
        items2 = ti;
        size_t tl = len1;
        len1 = len2;
        len2 = tl;
        // a > b is evaluated as b < a, and a >= b as b <= a.
        op = op == QK_BINARY_OP_MORE ? QK_BINARY_OP_LESS : QK_BINARY_OP_LESS_EQUAL;
    }
    size_t len = len1 < len2 ? len1 : len2;
    for (size_t i = 0; i < len; i++) {
        // The first unequal pair decides. For example, (1, 2) < (1, 3): index 0 is equal, index 1
        // has 2 != 3, and 2 < 3 gives true. Strict LESS on that pair also serves LESS_EQUAL,
        // because the items are unequal.
        if (!qk_obj_equal(items1[i], items2[i])) {
            if (op == QK_BINARY_OP_EQUAL) {
                return false;
            }
            qk_obj_t lt = qk_binary_op(QK_BINARY_OP_LESS, items1[i], items2[i]);
            return qk_obj_is_true(lt);
        }
    }
    if (op == QK_BINARY_OP_EQUAL) {
        return true;
    }
    // When the common prefix is equal the lengths decide: (1, 2) < (1, 2, 0) is true because 2 <
    // 3.
    return op == QK_BINARY_OP_LESS ? len1 < len2 : len1 <= len2;
}

static qk_obj_t tuple_binary_op(qk_binary_op_t op, qk_obj_t lhs_in, qk_obj_t rhs_in) {
    qk_obj_tuple_t *lhs = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(lhs_in);
    switch (op) {
        case QK_BINARY_OP_ADD:
        case QK_BINARY_OP_INPLACE_ADD: {
            // A right operand that is not tuple-compatible gets QK_OBJ_NULL, meaning the operation
            // is unsupported.
            if (!qk_obj_is_tuple_compatible(rhs_in)) {
                return QK_OBJ_NULL;
            }
            qk_obj_tuple_t *rhs = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(rhs_in);
            // t + () returns t itself, but only for an exact tuple, so a subclass instance still
            // produces a plain tuple.
            if (rhs->len == 0 && qk_obj_is_tuple_exact(lhs_in)) {
                return lhs_in;
            }
            qk_obj_tuple_t *res = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(qk_obj_new_tuple(lhs->len + rhs->len, nullptr));
            memcpy(res->items, lhs->items, lhs->len * sizeof(qk_obj_t));
            memcpy(res->items + lhs->len, rhs->items, rhs->len * sizeof(qk_obj_t));
            return QK_OBJ_FROM_PTR(res);
        }
        case QK_BINARY_OP_MULTIPLY:
        case QK_BINARY_OP_INPLACE_MULTIPLY:
        case QK_BINARY_OP_REVERSE_MULTIPLY: {
            qk_int_t n;
            if (!qk_obj_get_int_maybe(rhs_in, &n)) {
                return QK_OBJ_NULL;
            }
            // A zero or negative count, or an empty tuple, gives the empty tuple.
            if (n <= 0 || lhs->len == 0) {
                return qk_const_empty_tuple;
            }
            if (n == 1 && qk_obj_is_tuple_exact(lhs_in)) {
                return lhs_in;
            }
            // Checks that n * len * sizeof(qk_obj_t) fits in size_t by dividing instead, so the
            // check cannot itself overflow.
            if ((size_t)n > (SIZE_MAX / sizeof(qk_obj_t)) / lhs->len) {
                qk_raise_MemoryError();
            }
            qk_obj_tuple_t *res = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(qk_obj_new_tuple(lhs->len * n, nullptr));
            // Copies the whole item block n times: (1, 2) * 3 makes 6 slots holding 1, 2, 1, 2, 1,
            // 2.
            for (qk_int_t i = 0; i < n; i++) {
                memcpy(res->items + i * lhs->len, lhs->items, lhs->len * sizeof(qk_obj_t));
            }
            return QK_OBJ_FROM_PTR(res);
        }
        case QK_BINARY_OP_CONTAINS:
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
            if (!qk_obj_is_tuple_compatible(rhs_in)) {
                // an instance of a class derived from tuple compares as its built-in part
                qk_obj_t native = qk_obj_is_instance_of_user_class(rhs_in)
                    ? qk_obj_cast_to_native_base(rhs_in, &qk_type_tuple)
                    : QK_OBJ_NULL;
                if (native == QK_OBJ_NULL) {
                    // Against a non-tuple, == answers False, while the ordering operators report
                    // unsupported.
                    return op == QK_BINARY_OP_EQUAL ? qk_const_false : QK_OBJ_NULL;
                }
                rhs_in = native;
            }
            qk_obj_tuple_t *rhs = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(rhs_in);
            return qk_obj_new_bool(qk_seq_cmp_objs(op, lhs->items, lhs->len, rhs->items, rhs->len));
        }
        default:
            return QK_OBJ_NULL;
    }
}

static qk_obj_t tuple_subscr(qk_obj_t self_in, qk_obj_t index, qk_obj_t value) {
    // QK_OBJ_SENTINEL marks a load; a store or a delete is refused because tuples are immutable.
    if (value != QK_OBJ_SENTINEL) {
        return QK_OBJ_NULL; // immutable
    }
    qk_obj_tuple_t *self = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(self_in);
    if (qk_obj_is_slice(index)) {
        qk_bound_slice_t s;
        // Only step-1 slices are handled; s.start and s.stop come back as bounds within the
        // length.
        qk_seq_step1_slice(self->len, index, &s, false);
        // A slice covering the whole exact tuple returns the tuple itself rather than a copy.
        if (s.start == 0 && (size_t)s.stop == self->len && qk_obj_is_tuple_exact(self_in)) {
            return self_in;
        }
        return qk_obj_new_tuple(s.stop - s.start, self->items + s.start);
    }
    return self->items[qk_seq_index(self->base.type, self->len, index)];
}

// The tuple iterator, laid out over a qk_obj_iter_buf_t.
typedef struct _tuple_it_t {
    qk_obj_base_t base;
    // The function the polymorphic iterator type calls to advance this iterator.
    qk_iternext_fun_t iternext;
    qk_obj_tuple_t *tuple;
    // Index of the next item to return.
    size_t cur;
} tuple_it_t;
// The iterator is built inside the caller's buffer, so it must fit there.
static_assert(sizeof(tuple_it_t) <= sizeof(qk_obj_iter_buf_t), "fits an iter buffer");

static qk_obj_t tuple_it_iternext(qk_obj_t self_in) {
    tuple_it_t *self = (tuple_it_t *)QK_OBJ_TO_PTR(self_in);
    // Once past the end it keeps returning QK_OBJ_NULL on every later call.
    if (self->cur < self->tuple->len) {
        return self->tuple->items[self->cur++];
    }
    return QK_OBJ_NULL;
}

qk_obj_t qk_obj_tuple_getiter(qk_obj_t o_in, qk_obj_iter_buf_t *iter_buf) {
    // No heap allocation: the iterator lives in iter_buf and is valid only while that buffer is.
    tuple_it_t *it = (tuple_it_t *)iter_buf;
    it->base.type = &qk_type_polymorph_iter;
    it->iternext = tuple_it_iternext;
    it->tuple = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(o_in);
    it->cur = 0;
    return QK_OBJ_FROM_PTR(it);
}

static qk_obj_t tuple_count(qk_obj_t self_in, qk_obj_t value) {
    qk_obj_tuple_t *self = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(self_in);
    size_t n = 0;
    for (size_t i = 0; i < self->len; i++) {
        // Each equal item adds 1 through the bool-to-integer conversion.
        n += qk_obj_equal_fast(self->items[i], value);
    }
    return QK_OBJ_NEW_SMALL_INT(n);
}
static QK_DEFINE_CONST_FUN_OBJ_2(tuple_count_obj, tuple_count);

static qk_obj_t tuple_index(size_t n_args, const qk_obj_t *args) {
    qk_obj_tuple_t *self = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(args[0]);
    // args[0] is the tuple and args[1] the value; optional start and stop bounds follow.
    return qk_seq_index(self->base.type, self->items, self->len, n_args, args);
}
// Two to four arguments, counting the tuple itself.
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tuple_index_obj, 2, 4, tuple_index);

static const qk_rom_map_elem_t tuple_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_count), QK_ROM_PTR(&tuple_count_obj)},
    {QK_ROM_QSTR(QK_QSTR_index), QK_ROM_PTR(&tuple_index_obj)},
};
QK_DEFINE_CONST_DICT(qk_tuple_locals_dict, tuple_locals_dict_table);

// The JSON-printable flag pairs with tuple_print's PRINT_JSON branch, which writes tuples as
// arrays.
QK_DEFINE_CONST_OBJ_TYPE(qk_type_tuple, QK_QSTR_tuple, TYPE_FLAG_JSON_PRINTABLE,
    make_new, tuple_make_new,
    print, tuple_print,
    unary_op, tuple_unary_op,
    binary_op, tuple_binary_op,
    subscr, tuple_subscr,
    iter, qk_obj_tuple_getiter,
    locals_dict, (qk_obj_dict_t *)&qk_tuple_locals_dict);
