// Tuples: construction, printing, length, hashing, equality and ordering, indexing, iteration.
// Slicing and the remaining operators of the full type build on these.
#include "py/objtuple.h"

#include <string.h>

#include "py/print.h"
#include "py/runtime.h"

const qk_obj_tuple_t qk_const_empty_tuple_obj = {{&qk_type_tuple}, 0};

qk_obj_t qk_obj_new_tuple(size_t n, const qk_obj_t *items) {
    if (n == 0) {
        return qk_const_empty_tuple;
    }
    qk_obj_tuple_t *o = qk_obj_malloc_var(qk_obj_tuple_t, items, qk_obj_t, n, &qk_type_tuple);
    o->len = n;
    for (size_t i = 0; i < n; i++) {
        o->items[i] = items != nullptr ? items[i] : qk_const_none;
    }
    return QK_OBJ_FROM_PTR(o);
}

void qk_obj_tuple_get(qk_obj_t self_in, size_t *len, qk_obj_t **items) {
    qk_obj_tuple_t *self = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(self_in);
    *len = self->len;
    *items = self->items;
}

static void tuple_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    qk_obj_tuple_t *self = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(self_in);
    const char *item_separator = ", ";
    kind &= ~PRINT_EXC_SUBCLASS;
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
        case QK_UNARY_OP_HASH: {
            // The seed is the empty tuple's address, fixed for a run.
            qk_int_t hash = (qk_int_t)(uintptr_t)&qk_const_empty_tuple_obj;
            for (size_t i = 0; i < self->len; i++) {
                hash += QK_OBJ_SMALL_INT_VALUE(qk_obj_hash(self->items[i]));
            }
            return QK_OBJ_NEW_SMALL_INT(hash);
        }
        default:
            return QK_OBJ_NULL;
    }
}

// Lexicographic comparison of two item arrays for LESS, MORE, LESS_EQUAL, MORE_EQUAL, EQUAL.
bool qk_seq_cmp_objs(qk_binary_op_t op, const qk_obj_t *items1, size_t len1, const qk_obj_t *items2, size_t len2) {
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
        op = op == QK_BINARY_OP_MORE ? QK_BINARY_OP_LESS : QK_BINARY_OP_LESS_EQUAL;
    }
    size_t len = len1 < len2 ? len1 : len2;
    for (size_t i = 0; i < len; i++) {
        if (!qk_obj_equal(items1[i], items2[i])) {
            if (op == QK_BINARY_OP_EQUAL) {
                return false;
            }
            qk_obj_t lt = QK_OBJ_NULL;
            const qk_obj_type_t *type = qk_obj_get_type(items1[i]);
            if (QK_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
                lt = QK_OBJ_TYPE_GET_SLOT(type, binary_op)(QK_BINARY_OP_LESS, items1[i], items2[i]);
            }
            if (lt == QK_OBJ_NULL) {
                qk_raise_TypeError_varg(QK_ERROR_TEXT("unsupported types for %q: '%q', '%q'"), (qstr)QK_QSTR___lt__,
                    (qstr)qk_obj_get_type(items1[i])->name, (qstr)qk_obj_get_type(items2[i])->name);
            }
            return qk_obj_is_true(lt);
        }
    }
    if (op == QK_BINARY_OP_EQUAL) {
        return true;
    }
    return op == QK_BINARY_OP_LESS ? len1 < len2 : len1 <= len2;
}

static qk_obj_t tuple_binary_op(qk_binary_op_t op, qk_obj_t lhs_in, qk_obj_t rhs_in) {
    switch (op) {
        case QK_BINARY_OP_EQUAL:
        case QK_BINARY_OP_LESS:
        case QK_BINARY_OP_LESS_EQUAL:
        case QK_BINARY_OP_MORE:
        case QK_BINARY_OP_MORE_EQUAL: {
            if (!qk_obj_is_tuple_compatible(rhs_in)) {
                return op == QK_BINARY_OP_EQUAL ? qk_const_false : QK_OBJ_NULL;
            }
            qk_obj_tuple_t *l = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(lhs_in);
            qk_obj_tuple_t *r = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(rhs_in);
            return qk_obj_new_bool(qk_seq_cmp_objs(op, l->items, l->len, r->items, r->len));
        }
        default:
            return QK_OBJ_NULL;
    }
}

static qk_obj_t tuple_subscr(qk_obj_t self_in, qk_obj_t index, qk_obj_t value) {
    if (value != QK_OBJ_SENTINEL) {
        return QK_OBJ_NULL;
    }
    qk_obj_tuple_t *self = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(self_in);
    size_t i = qk_get_index(self->base.type, self->len, index, false);
    return self->items[i];
}

// The tuple iterator, laid out over a qk_obj_iter_buf_t.
typedef struct _tuple_it_t {
    qk_obj_base_t base;
    qk_iternext_fun_t iternext;
    qk_obj_tuple_t *tuple;
    size_t cur;
} tuple_it_t;
static_assert(sizeof(tuple_it_t) <= sizeof(qk_obj_iter_buf_t), "fits an iter buffer");

static qk_obj_t tuple_it_iternext(qk_obj_t self_in) {
    tuple_it_t *self = (tuple_it_t *)QK_OBJ_TO_PTR(self_in);
    if (self->cur < self->tuple->len) {
        return self->tuple->items[self->cur++];
    }
    return QK_OBJ_NULL;
}

qk_obj_t qk_obj_tuple_getiter(qk_obj_t o_in, qk_obj_iter_buf_t *iter_buf) {
    tuple_it_t *it = (tuple_it_t *)iter_buf;
    it->base.type = &qk_type_polymorph_iter;
    it->iternext = tuple_it_iternext;
    it->tuple = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(o_in);
    it->cur = 0;
    return QK_OBJ_FROM_PTR(it);
}

QK_DEFINE_CONST_OBJ_TYPE(qk_type_tuple, QK_QSTR_tuple, TYPE_FLAG_JSON_PRINTABLE,
    print, tuple_print,
    unary_op, tuple_unary_op,
    binary_op, tuple_binary_op,
    subscr, tuple_subscr,
    iter, qk_obj_tuple_getiter);
