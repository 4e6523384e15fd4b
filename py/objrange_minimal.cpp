// A minimal range type: range(stop), range(start, stop[, step]) with length, iteration and printing.
// The built-in types issue brings the full type (indexing, slicing, comparison).
#include "py/objrange.h"
#include "py/builtin.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

// Has the same fields in the same order as qk_obj_range_t.
typedef struct _range_t {
    qk_obj_base_t base;
    qk_int_t start;
    qk_int_t stop;
    qk_int_t step;
} range_t;

// Counts by ceiling division in qk_int_t arithmetic. range(1, 8, 2) gives (8 - 1 + 2 - 1) / 2 = 4,
// which are 1, 3, 5 and 7. A range running against its step gives 0.
qk_int_t range_len(const range_t *r) {
    qk_int_t len;
    if (r->step > 0) {
        len = r->stop > r->start ? (r->stop - r->start + r->step - 1) / r->step : 0;
    } else {
        len = r->stop < r->start ? (r->start - r->stop - r->step - 1) / -r->step : 0;
    }
    return len;
}

} // namespace



namespace {

qk_obj_t range_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(1, 3, false));
    // The object is always made of qk_type_range, whatever type was passed. Start and step get
    // their defaults before the arguments are read, and a zero step raises before the object is
    // returned.
    range_t *o = qk_obj_malloc(range_t, &qk_type_range);
    o->start = 0;
    o->step = 1;
    if (n_args == 1) {
        o->stop = qk_obj_get_int(args[0]);
    } else {
        o->start = qk_obj_get_int(args[0]);
        o->stop = qk_obj_get_int(args[1]);
        if (n_args == 3) {
            o->step = qk_obj_get_int(args[2]);
            if (o->step == 0) {
                qk_raise_ValueError_varg(QK_ERROR_TEXT("%q step cannot be zero"), (qstr)QK_QSTR_range);
            }
        }
    }
    return QK_OBJ_FROM_PTR(o);
}

void range_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    range_t *self = (range_t *)QK_OBJ_TO_PTR(self_in);
    // Start and stop always print; the step prints only when it is not 1.
    qk_printf(print, "range(%d, %d", (int)self->start, (int)self->stop);
    if (self->step != 1) {
        qk_printf(print, ", %d", (int)self->step);
    }
    qk_print_str(print, ")");
}

qk_obj_t range_unary_op(qk_unary_op_t op, qk_obj_t self_in) {
    range_t *self = (range_t *)QK_OBJ_TO_PTR(self_in);
    switch (op) {
        case QK_UNARY_OP_BOOL:
            return qk_obj_new_bool(range_len(self) > 0);
        case QK_UNARY_OP_LEN:
            return QK_OBJ_NEW_SMALL_INT(range_len(self));
        default:
            return QK_OBJ_NULL;
    }
}

// The iterator keeps the current value and the range; it fits an iterator buffer.
typedef struct _range_iter_t {
    qk_obj_base_t base;
    // The polymorph iterator type calls through this field, in the same arrangement the set
    // iterator uses.
    qk_iternext_fun_t iternext;
    // Points at the range itself, so each step reads the range's current stop and step.
    range_t *range;
    qk_int_t cur;
} range_iter_t;
static_assert(sizeof(range_iter_t) <= sizeof(qk_obj_iter_buf_t), "fits an iterator buffer");

qk_obj_t range_it_iternext(qk_obj_t self_in) {
    range_iter_t *self = (range_iter_t *)QK_OBJ_TO_PTR(self_in);
    const range_t *r = self->range;
    // Ends by comparing cur with stop in the step's direction. For range(0, 5, 2) it yields 0, 2
    // and 4; at cur 6 the test fails and NULL ends the loop.
    if ((r->step > 0 && self->cur < r->stop) || (r->step < 0 && self->cur > r->stop)) {
        qk_obj_t value = QK_OBJ_NEW_SMALL_INT(self->cur);
        self->cur += r->step;
        return value;
    }
    return QK_OBJ_NULL;
}

qk_obj_t range_getiter(qk_obj_t self_in, qk_obj_iter_buf_t *iter_buf) {
    range_iter_t *it = (range_iter_t *)iter_buf;
    // Written into the caller's buffer, so no allocation is made; cur starts at the range's start.
    it->base.type = &qk_type_polymorph_iter;
    it->iternext = range_it_iternext;
    it->range = (range_t *)QK_OBJ_TO_PTR(self_in);
    it->cur = it->range->start;
    return QK_OBJ_FROM_PTR(it);
}

} // namespace

// Defines only the make_new, print, unary_op and iter slots.
QK_DEFINE_CONST_OBJ_TYPE(qk_type_range, QK_QSTR_range, 0,
    make_new, range_make_new,
    print, range_print,
    unary_op, range_unary_op,
    iter, range_getiter);
