// Provisional runtime operations for the built-in types (see py/runtime_types_early.h): operators
// through the type slots without the small-integer fast paths, and iteration over native objects.
// Removed when the execution engine lands.
#include "py/runtime_types_early.h"

#include "py/iterate.h"

qk_obj_t qk_unary_op(qk_unary_op_t op, qk_obj_t arg) {
    // Hash and not are handled here for every type, before any unary_op slot is consulted.
    if (op == QK_UNARY_OP_HASH) {
        return qk_obj_hash(arg);
    }
    if (op == QK_UNARY_OP_NOT) {
        return qk_obj_new_bool(!qk_obj_is_true(arg));
    }
    const qk_obj_type_t *type = qk_obj_get_type(arg);
    if (QK_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        // A null result means the slot does not support this operator, which ends in the TypeError
        // below.
        qk_obj_t r = QK_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
        if (r != QK_OBJ_NULL) {
            return r;
        }
    }
    qk_raise_TypeError_varg(QK_ERROR_TEXT("unsupported type for %q: '%s'"), (qstr)QK_QSTR_, qk_obj_get_type_str(arg));
}

qk_obj_t qk_binary_op(qk_binary_op_t op, qk_obj_t lhs, qk_obj_t rhs) {
    // Equality and inequality go through the object equality routine and never reach a binary_op
    // slot here.
    if (op == QK_BINARY_OP_EQUAL || op == QK_BINARY_OP_NOT_EQUAL) {
        return qk_obj_equal_not_equal(op, lhs, rhs);
    }
    // Only the four comparisons and addition take this shortcut; qk_obj_new_int is used because a
    // sum of two small ints may not fit a small int.
    if (qk_obj_is_small_int(lhs) && qk_obj_is_small_int(rhs)) {
        qk_int_t a = QK_OBJ_SMALL_INT_VALUE(lhs), b = QK_OBJ_SMALL_INT_VALUE(rhs);
        switch (op) {
            case QK_BINARY_OP_LESS: return qk_obj_new_bool(a < b);
            case QK_BINARY_OP_MORE: return qk_obj_new_bool(a > b);
            case QK_BINARY_OP_LESS_EQUAL: return qk_obj_new_bool(a <= b);
            case QK_BINARY_OP_MORE_EQUAL: return qk_obj_new_bool(a >= b);
            case QK_BINARY_OP_ADD: return qk_obj_new_int(a + b);
            default: break;
        }
    }
    // `x in y` becomes a contains operation on y with x as its operand, so the container's slot
    // decides.
    if (op == QK_BINARY_OP_IN) {
        qk_obj_t t = lhs;
        lhs = rhs;
        rhs = t;
        op = QK_BINARY_OP_CONTAINS;
    }
    // An unhandled in-place operator is retried as its plain form, and an unhandled plain operator
    // as the reversed form with the operands swapped; for example a += b tries a += b, then a + b,
    // then b's reversed add with a.
    for (;;) {
        const qk_obj_type_t *type = qk_obj_get_type(lhs);
        if (QK_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
            qk_obj_t r = QK_OBJ_TYPE_GET_SLOT(type, binary_op)(op, lhs, rhs);
            if (r != QK_OBJ_NULL) {
                return r;
            }
        }
        if (op >= QK_BINARY_OP_INPLACE_OR && op <= QK_BINARY_OP_INPLACE_POWER) {
            op = (qk_binary_op_t)(op + QK_BINARY_OP_INPLACE_TO_PLAIN);
        } else if (op >= QK_BINARY_OP_OR && op <= QK_BINARY_OP_POWER) {
            op = (qk_binary_op_t)(op + QK_BINARY_OP_PLAIN_TO_REVERSE);
            qk_obj_t t = lhs;
            lhs = rhs;
            rhs = t;
        } else {
            break;
        }
    }
    // The operands are swapped back so the error message names them in their original order.
    if (op >= QK_BINARY_OP_REVERSE_OR && op <= QK_BINARY_OP_REVERSE_POWER) {
        op = (qk_binary_op_t)(op - QK_BINARY_OP_PLAIN_TO_REVERSE);
        qk_obj_t t = lhs;
        lhs = rhs;
        rhs = t;
    }
    // Without a slot that handles containment, the container is iterated and each item compared by
    // equality, so `in` still works on any natively iterable object.
    if (op == QK_BINARY_OP_CONTAINS) {
        qk_obj_iter_buf_t buf;
        qk_obj_t it = qk_obj_getiter_native(lhs, &buf);
        qk_obj_t item;
        while ((item = qk_obj_iternext_native(it)) != QK_OBJ_NULL) {
            if (qk_obj_equal(item, rhs)) {
                return qk_const_true;
            }
        }
        return qk_const_false;
    }
    qk_raise_TypeError_varg(QK_ERROR_TEXT("unsupported types for %q: '%q', '%q'"), (qstr)QK_QSTR_,
        (qstr)qk_obj_get_type(lhs)->name, (qstr)qk_obj_get_type(rhs)->name);
}

// Only native iteration is consulted, with no fallback to __getitem__.
qk_obj_t qk_getiter(qk_obj_t o, qk_obj_iter_buf_t *iter_buf) {
    return qk_obj_getiter_native(o, iter_buf);
}

qk_obj_t qk_iternext(qk_obj_t o) {
    return qk_obj_iternext_native(o);
}

qk_obj_t qk_call_function_1(qk_obj_t fun, qk_obj_t arg) {
    return qk_call_function_n_kw(fun, 1, 0, &arg);
}

// Absent attributes raise AttributeError through qk_load_method.
qk_obj_t qk_load_attr(qk_obj_t base, qstr attr) {
    qk_obj_t dest[2];
    qk_load_method(base, attr, dest);
    return dest[0];
}

void qk_load_method(qk_obj_t base, qstr attr, qk_obj_t *dest) {
    qk_load_method_maybe(base, attr, dest);
    if (dest[0] == QK_OBJ_NULL) {
        qk_raise_msg_varg(&qk_type_AttributeError, QK_ERROR_TEXT("'%s' object has no attribute '%q'"),
            qk_obj_get_type_str(base), attr);
    }
}
