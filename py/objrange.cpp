// range: construction, length, indexing and slicing, membership, comparison, printing and the
// iterator, which lives in the caller's iterator buffer.
#include "py/objrange.h"

#include "py/objfun.h"
#include "py/objslice.h"
#include "py/print.h"
#include "py/runtime.h"

static inline qk_obj_range_t *range_ptr(qk_obj_t o) {
    return (qk_obj_range_t *)QK_OBJ_TO_PTR(o);
}

// Counts the values by ceiling division, with the fields widened to int64_t before subtracting.
// For range(0, 10, 3) it gives (10 - 0 + 3 - 1) / 3 = 4, which are 0, 3, 6 and 9. For range(10, 0,
// -3) the second branch gives (10 - 0 + 3 - 1) / 3 = 4, which are 10, 7, 4 and 1. A range that
// runs against its step has length 0.
size_t qk_obj_range_len(const qk_obj_range_t *r) {
    int64_t start = r->start, stop = r->stop, step = r->step;
    if (step > 0) {
        return stop > start ? (size_t)((stop - start + step - 1) / step) : 0;
    }
    return stop < start ? (size_t)((start - stop - step - 1) / -step) : 0;
}

// Stores the fields as given, with no check. Callers must pass a non-zero step, because length,
// position and iteration all divide by it or step by it.
qk_obj_t qk_obj_new_range(qk_int_t start, qk_int_t stop, qk_int_t step) {
    qk_obj_range_t *o = qk_obj_malloc(qk_obj_range_t, &qk_type_range);
    o->start = start;
    o->stop = stop;
    o->step = step;
    return QK_OBJ_FROM_PTR(o);
}

// Value i of the range (i below its length), as an object.
static qk_obj_t range_value(const qk_obj_range_t *r, size_t i) {
    return qk_obj_new_int((qk_int_t)(r->start + (int64_t)i * r->step));
}

// range(stop), range(start, stop[, step])
static qk_obj_t range_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    (void)type;
    // Accepts one to three positional arguments and no keywords. With one argument, that argument
    // is the stop and start stays 0.
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(1, 3, false));
    qk_int_t start = 0, stop, step = 1;
    if (n_args == 1) {
        stop = qk_obj_get_int(args[0]);
    } else {
        start = qk_obj_get_int(args[0]);
        stop = qk_obj_get_int(args[1]);
        if (n_args == 3) {
            step = qk_obj_get_int(args[2]);
            if (step == 0) {
                qk_raise_ValueError_varg(QK_ERROR_TEXT("%q step cannot be zero"), (qstr)QK_QSTR_range);
            }
        }
    }
    return qk_obj_new_range(start, stop, step);
}

static void range_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    qk_obj_range_t *self = range_ptr(self_in);
    // Start and stop always print, so range(5) shows as range(0, 5). The step prints only when it
    // is not 1.
    qk_printf(print, "range(%d, %d", (int)self->start, (int)self->stop);
    if (self->step != 1) {
        qk_printf(print, ", %d", (int)self->step);
    }
    qk_print_str(print, ")");
}

static qk_obj_t range_unary_op(qk_unary_op_t op, qk_obj_t self_in) {
    qk_obj_range_t *self = range_ptr(self_in);
    size_t len = qk_obj_range_len(self);
    switch (op) {
        case QK_UNARY_OP_BOOL:
            return qk_obj_new_bool(len != 0);
        case QK_UNARY_OP_LEN:
            return qk_obj_new_int_from_uint((qk_uint_t)len);
        case QK_UNARY_OP_HASH: {
            // Equal ranges (below) hash alike: by length, and start and step where they matter.
            qk_uint_t h = (qk_uint_t)len * 1000003u;
            // Empty ranges are all equal, so only the length enters their hash. With one value,
            // range(4, 5) and range(4, 6, 9) share start 4 and so hash alike, whatever their
            // steps.
            if (len > 0) {
                h ^= (qk_uint_t)self->start * 31u;
                if (len > 1) {
                    h ^= (qk_uint_t)self->step;
                }
            }
            return QK_OBJ_NEW_SMALL_INT(h);
        }
        default:
            return QK_OBJ_NULL;
    }
}

// The position of integer v in the range, or -1.
static int64_t range_position(const qk_obj_range_t *r, qk_int_t v) {
    // Divides the distance from start by the step and refuses any remainder. For range(0, 10, 3):
    // v = 6 gives index 2. v = -3 gives index -1, which the sign test refuses. v = 12 divides
    // evenly into index 4, but fails the test against length 4.
    int64_t d = (int64_t)v - r->start;
    if (d % r->step != 0) {
        return -1;
    }
    int64_t i = d / r->step;
    return i >= 0 && (size_t)i < qk_obj_range_len(r) ? i : -1;
}

static qk_obj_t range_binary_op(qk_binary_op_t op, qk_obj_t lhs_in, qk_obj_t rhs_in) {
    qk_obj_range_t *lhs = range_ptr(lhs_in);
    if (op == QK_BINARY_OP_CONTAINS) {
        if (!qk_obj_is_small_int(rhs_in)) {
            return QK_OBJ_NULL; // the runtime compares value by value
        }
        return qk_obj_new_bool(range_position(lhs, QK_OBJ_SMALL_INT_VALUE(rhs_in)) >= 0);
    }
    if (op == QK_BINARY_OP_EQUAL) {
        // Ranges are equal when they hold the same values.
        if (!qk_obj_is_exact_type(rhs_in, &qk_type_range)) {
            return qk_const_false;
        }
        qk_obj_range_t *rhs = range_ptr(rhs_in);
        size_t len = qk_obj_range_len(lhs);
        if (len != qk_obj_range_len(rhs)) {
            return qk_const_false;
        }
        // The lengths are already equal here. Empty ranges are always equal, one-value ranges need
        // only the same start, and longer ones also need the same step. So range(0, 3, 2) and
        // range(0, 4, 2) both hold 0 and 2 and compare equal.
        return qk_obj_new_bool(len == 0 || (lhs->start == rhs->start && (len == 1 || lhs->step == rhs->step)));
    }
    return QK_OBJ_NULL;
}

static qk_obj_t range_subscr(qk_obj_t self_in, qk_obj_t index, qk_obj_t value) {
    if (value != QK_OBJ_SENTINEL) {
        return QK_OBJ_NULL; // immutable
    }
    qk_obj_range_t *self = range_ptr(self_in);
    size_t len = qk_obj_range_len(self);
    if (qk_obj_is_slice(index)) {
        qk_bound_slice_t s;
        qk_obj_slice_indices(index, len, &s);
        // Slice positions from qk_obj_slice_indices become values through start + position * step,
        // and the two steps multiply. For range(0, 20, 2)[1:5], positions 1 and 5 with step 1 give
        // range(2, 10, 2), which holds 2, 4, 6 and 8.
        int64_t start = self->start + (int64_t)s.start * self->step;
        int64_t stop = self->start + (int64_t)s.stop * self->step;
        int64_t step = (int64_t)self->step * s.step;
        // The 64-bit results are checked against these bounds before they are narrowed into the
        // qk_int_t fields of the new range.
        if (step > QK_SMALL_INT_MAX || step < QK_SMALL_INT_MIN || start > INT32_MAX || start < INT32_MIN ||
            stop > INT32_MAX || stop < INT32_MIN) {
            qk_raise_OverflowError(QK_ERROR_TEXT("small int overflow"));
        }
        return qk_obj_new_range((qk_int_t)start, (qk_int_t)stop, (qk_int_t)step);
    }
    // qk_get_index turns an integer index into a position for this length. range_value relies on
    // that position being below the length.
    size_t i = qk_get_index(self->base.type, len, index, false);
    return range_value(self, i);
}

static void range_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    if (dest[0] != QK_OBJ_NULL) {
        return; // read-only
    }
    qk_obj_range_t *self = range_ptr(self_in);
    if (attr == QK_QSTR_start) {
        dest[0] = qk_obj_new_int(self->start);
    } else if (attr == QK_QSTR_stop) {
        dest[0] = qk_obj_new_int(self->stop);
    } else if (attr == QK_QSTR_step) {
        dest[0] = qk_obj_new_int(self->step);
    } else {
        dest[1] = QK_OBJ_SENTINEL; // methods: go on with the type's dictionary
    }
}

// A range's values are distinct because its step is never 0, so the count is only ever 0 or 1. Any
// argument that is not a small int counts 0.
static qk_obj_t range_count(qk_obj_t self_in, qk_obj_t value) {
    if (!qk_obj_is_small_int(value)) {
        return QK_OBJ_NEW_SMALL_INT(0);
    }
    return QK_OBJ_NEW_SMALL_INT(range_position(range_ptr(self_in), QK_OBJ_SMALL_INT_VALUE(value)) >= 0);
}
static QK_DEFINE_CONST_FUN_OBJ_2(range_count_obj, range_count);

static qk_obj_t range_index(qk_obj_t self_in, qk_obj_t value) {
    // A value that is not a small int is treated as absent, as in count, and so raises here.
    int64_t i = qk_obj_is_small_int(value) ? range_position(range_ptr(self_in), QK_OBJ_SMALL_INT_VALUE(value)) : -1;
    if (i < 0) {
        qk_raise_ValueError(QK_ERROR_TEXT("object not in sequence"));
    }
    return qk_obj_new_int((qk_int_t)i);
}
static QK_DEFINE_CONST_FUN_OBJ_2(range_index_obj, range_index);

// ---- Iteration ----

static qk_obj_t range_it_iternext(qk_obj_t self_in) {
    qk_obj_range_it_t *self = (qk_obj_range_it_t *)QK_OBJ_TO_PTR(self_in);
    // remaining, taken from the length when the iterator was made, ends the iteration. No
    // comparison with stop is needed, and cur may step past the last value.
    if (self->remaining == 0) {
        return QK_OBJ_NULL;
    }
    self->remaining--;
    qk_int_t v = self->cur;
    // The addition is done unsigned, so the step taken after the last value wraps instead of
    // overflowing signed arithmetic.
    self->cur = (qk_int_t)((qk_uint_t)self->cur + (qk_uint_t)self->step);
    if (likely(qk_small_int_fits(v))) {
        return QK_OBJ_NEW_SMALL_INT(v);
    }
    return qk_obj_new_int(v);
}

QK_DEFINE_CONST_OBJ_TYPE(qk_type_range_iterator, QK_QSTR_iterator, TYPE_FLAG_ITER_IS_ITERNEXT,
    iternext, range_it_iternext);

static qk_obj_t range_getiter(qk_obj_t self_in, qk_obj_iter_buf_t *iter_buf) {
    qk_obj_range_t *self = range_ptr(self_in);
    // The iterator is written into the caller's buffer, so getting one allocates nothing. It
    // copies start, step and length and keeps no pointer to the range.
    qk_obj_range_it_t *it = (qk_obj_range_it_t *)iter_buf;
    it->base.type = &qk_type_range_iterator;
    it->cur = self->start;
    it->step = self->step;
    it->remaining = qk_obj_range_len(self);
    return QK_OBJ_FROM_PTR(it);
}

static const qk_rom_map_elem_t range_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_count), QK_ROM_PTR(&range_count_obj)},
    {QK_ROM_QSTR(QK_QSTR_index), QK_ROM_PTR(&range_index_obj)},
};
static QK_DEFINE_CONST_DICT(range_locals_dict, range_locals_dict_table);

QK_DEFINE_CONST_OBJ_TYPE(qk_type_range, QK_QSTR_range, 0,
    make_new, range_make_new,
    print, range_print,
    unary_op, range_unary_op,
    binary_op, range_binary_op,
    attr, range_attr,
    subscr, range_subscr,
    iter, range_getiter,
    locals_dict, (qk_obj_dict_t *)&range_locals_dict);
