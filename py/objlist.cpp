// Lists: construction, append, printing, length, equality and ordering, item access, iteration.
// The methods, slicing and the remaining operators of the full type build on these.
#include "py/objlist.h"

#include <string.h>

#include "py/malloc.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

void qk_obj_list_init(qk_obj_list_t *o, size_t n) {
    o->base.type = &qk_type_list;
    o->alloc = n < 4 ? 4 : n;
    o->len = n;
    o->items = m_new0(qk_obj_t, o->alloc);
}

qk_obj_t qk_obj_new_list(size_t n, const qk_obj_t *items) {
    qk_obj_list_t *o = qk_obj_malloc(qk_obj_list_t, &qk_type_list);
    qk_obj_list_init(o, n);
    for (size_t i = 0; i < n; i++) {
        o->items[i] = items != nullptr ? items[i] : qk_const_none;
    }
    return QK_OBJ_FROM_PTR(o);
}

qk_obj_t qk_obj_list_append(qk_obj_t self_in, qk_obj_t arg) {
    qk_obj_list_t *self = (qk_obj_list_t *)QK_OBJ_TO_PTR(self_in);
    if (self->len >= self->alloc) {
        self->items = m_renew(qk_obj_t, self->items, self->alloc, self->alloc * 2);
        memset(self->items + self->alloc, 0, self->alloc * sizeof(qk_obj_t));
        self->alloc *= 2;
    }
    self->items[self->len++] = arg;
    return self_in;
}

void qk_obj_list_get(qk_obj_t self_in, size_t *len, qk_obj_t **items) {
    qk_obj_list_t *self = (qk_obj_list_t *)QK_OBJ_TO_PTR(self_in);
    *len = self->len;
    *items = self->items;
}

void qk_obj_list_set_len(qk_obj_t self_in, size_t len) {
    qk_obj_list_t *self = (qk_obj_list_t *)QK_OBJ_TO_PTR(self_in);
    self->len = len;
}

void qk_obj_list_store(qk_obj_t self_in, qk_obj_t index, qk_obj_t value) {
    qk_obj_list_t *self = (qk_obj_list_t *)QK_OBJ_TO_PTR(self_in);
    size_t i = qk_get_index(self->base.type, self->len, index, false);
    self->items[i] = value;
}

static void list_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    qk_obj_list_t *self = (qk_obj_list_t *)QK_OBJ_TO_PTR(self_in);
    const char *item_separator = ", ";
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

static qk_obj_t list_unary_op(qk_unary_op_t op, qk_obj_t self_in) {
    qk_obj_list_t *self = (qk_obj_list_t *)QK_OBJ_TO_PTR(self_in);
    switch (op) {
        case QK_UNARY_OP_BOOL:
            return qk_obj_new_bool(self->len != 0);
        case QK_UNARY_OP_LEN:
            return QK_OBJ_NEW_SMALL_INT(self->len);
        default:
            return QK_OBJ_NULL;
    }
}

static qk_obj_t list_binary_op(qk_binary_op_t op, qk_obj_t lhs_in, qk_obj_t rhs_in) {
    switch (op) {
        case QK_BINARY_OP_EQUAL:
        case QK_BINARY_OP_LESS:
        case QK_BINARY_OP_LESS_EQUAL:
        case QK_BINARY_OP_MORE:
        case QK_BINARY_OP_MORE_EQUAL: {
            if (!qk_obj_is_list_exact(rhs_in)) {
                return op == QK_BINARY_OP_EQUAL ? qk_const_false : QK_OBJ_NULL;
            }
            qk_obj_list_t *l = (qk_obj_list_t *)QK_OBJ_TO_PTR(lhs_in);
            qk_obj_list_t *r = (qk_obj_list_t *)QK_OBJ_TO_PTR(rhs_in);
            return qk_obj_new_bool(qk_seq_cmp_objs(op, l->items, l->len, r->items, r->len));
        }
        default:
            return QK_OBJ_NULL;
    }
}

// Integer indices: load, store, and delete (which removes the item).
static qk_obj_t list_subscr(qk_obj_t self_in, qk_obj_t index, qk_obj_t value) {
    qk_obj_list_t *self = (qk_obj_list_t *)QK_OBJ_TO_PTR(self_in);
    size_t i = qk_get_index(self->base.type, self->len, index, false);
    if (value == QK_OBJ_SENTINEL) {
        return self->items[i];
    }
    if (value == QK_OBJ_NULL) {
        memmove(self->items + i, self->items + i + 1, (self->len - i - 1) * sizeof(qk_obj_t));
        self->len -= 1;
        self->items[self->len] = QK_OBJ_NULL;
    } else {
        self->items[i] = value;
    }
    return qk_const_none;
}

QK_DEFINE_CONST_OBJ_TYPE(qk_type_list, QK_QSTR_list, TYPE_FLAG_JSON_PRINTABLE,
    print, list_print,
    unary_op, list_unary_op,
    binary_op, list_binary_op,
    subscr, list_subscr,
    iter, qk_obj_generic_subscript_getiter);
