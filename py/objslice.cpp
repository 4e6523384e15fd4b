// The slice type and the resolution of slices against a sequence length.
#include "py/objslice.h"

#include <string.h>

#include "py/objfun.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

// Bounds beyond this magnitude are clamped before any arithmetic, so nothing below overflows.
#define SLICE_BOUND_MAX ((qk_int_t)0x3FFFFFFF)

// The value of a slice bound that is not None; big integers clamp by their sign.
static qk_int_t slice_bound_value(qk_obj_t o) {
    // Small integers are returned as they are, without clamping.
    if (qk_obj_is_small_int(o)) {
        return QK_OBJ_SMALL_INT_VALUE(o);
    }
    // A heap integer of exact int type is clamped by its sign alone, without converting its value.
    if (qk_obj_is_exact_type(o, &qk_type_int)) {
        return qk_obj_int_sign(o) < 0 ? -SLICE_BOUND_MAX : SLICE_BOUND_MAX;
    }
    // Any other object goes through qk_obj_get_int, which may raise, and the result is clamped
    // into ±SLICE_BOUND_MAX.
    qk_int_t v = qk_obj_get_int(o);
    if (v > SLICE_BOUND_MAX) {
        v = SLICE_BOUND_MAX;
    } else if (v < -SLICE_BOUND_MAX) {
        v = -SLICE_BOUND_MAX;
    }
    return v;
}

// Resolves each None bound to the end that the step walks from or to, and folds negative bounds by
// adding len. For example, with len 5, slice(-2, None) gives start 3, stop 5, step 1, and
// slice(None, None, -1) gives start 4, stop -1, step -1, where -1 means before index 0.
void qk_obj_slice_indices(qk_obj_t self_in, size_t len_in, qk_bound_slice_t *result) {
    qk_obj_slice_t *self = (qk_obj_slice_t *)QK_OBJ_TO_PTR(self_in);
    qk_int_t len = (qk_int_t)len_in;
    qk_int_t step = 1;
    if (self->step != qk_const_none) {
        step = slice_bound_value(self->step);
        // This is checked before the bounds, so a zero step raises even for an empty sequence.
        if (step == 0) {
            qk_raise_ValueError_varg(QK_ERROR_TEXT("%q step cannot be zero"), (qstr)QK_QSTR_slice);
        }
    }
    qk_int_t start, stop;
    if (self->start == qk_const_none) {
        start = step < 0 ? len - 1 : 0;
    } else {
        start = slice_bound_value(self->start);
        if (start < 0) {
            start += len;
            // If a bound is still negative after adding len, it clamps to 0 for a positive step or
            // to -1 for a negative one. With len 5, start -10 and step -1 give -1.
            if (start < 0) {
                start = step < 0 ? -1 : 0;
            }
        } else if (start >= len) {
            // Past the end, a negative step starts from the last item, while a positive step
            // yields an empty range starting at len.
            start = step < 0 ? len - 1 : len;
        }
    }
    if (self->stop == qk_const_none) {
        stop = step < 0 ? -1 : len;
    } else {
        stop = slice_bound_value(self->stop);
        if (stop < 0) {
            stop += len;
            if (stop < 0) {
                stop = step < 0 ? -1 : 0;
            }
        } else if (stop >= len) {
            stop = step < 0 ? len - 1 : len;
        }
    }
    result->start = start;
    result->stop = stop;
    result->step = step;
}

// Counts the indices start, start+step, ... that stop short of stop. Start 1, stop 8, step 3 gives
// (8-1-1)/3+1 = 3 items (1, 4, 7); start 4, stop -1, step -2 gives (4+1-1)/2+1 = 3 items (4, 2,
// 0). A stop already on the wrong side of start gives 0.
size_t qk_bound_slice_len(const qk_bound_slice_t *s) {
    if (s->step > 0) {
        return s->start < s->stop ? (size_t)((s->stop - s->start - 1) / s->step + 1) : 0;
    }
    return s->stop < s->start ? (size_t)((s->start - s->stop - 1) / -s->step + 1) : 0;
}

bool qk_seq_get_fast_slice_indexes(size_t len, qk_obj_t slice_in, qk_bound_slice_t *indexes) {
    qk_obj_slice_t *slice = (qk_obj_slice_t *)QK_OBJ_TO_PTR(slice_in);
    // The step is compared by identity with the small int 1, so only None or the small int 1 take
    // this path.
    if (slice->step != qk_const_none && slice->step != QK_OBJ_NEW_SMALL_INT(1)) {
        return false;
    }
    qk_obj_slice_indices(slice_in, len, indexes);
    // Raising stop to start makes stop - start the item count: with len 5, slice(4, 2) gives start
    // 4, stop 4.
    if (indexes->stop < indexes->start) {
        indexes->stop = indexes->start;
    }
    return true;
}

void qk_seq_step1_slice(size_t len, qk_obj_t slice_in, qk_bound_slice_t *indexes, bool bare) {
    if (!qk_seq_get_fast_slice_indexes(len, slice_in, indexes)) {
        if (bare) {
            qk_raise_type(&qk_type_NotImplementedError);
        }
        qk_raise_NotImplementedError(QK_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
    }
}

// Works on raw bytes, so it suits any item type; s must come from qk_obj_slice_indices for the
// same sequence length.
void qk_seq_copy_slice(void *dest, const void *src, size_t item_size, const qk_bound_slice_t *s) {
    size_t n = qk_bound_slice_len(s);
    if (n == 0) {
        return; // an empty list has no item array: dest may be null
    }
    // start and step are signed: with item_size 4, start 4 and step -2, the copies come from byte
    // offsets 16, 8 and 0.
    const byte *from = (const byte *)src + s->start * (qk_int_t)item_size;
    // A contiguous run needs only one memcpy.
    if (s->step == 1) {
        memcpy(dest, from, n * item_size);
        return;
    }
    byte *to = (byte *)dest;
    for (size_t k = 0; k < n; k++) {
        memcpy(to + k * item_size, from + (qk_int_t)k * s->step * (qk_int_t)item_size, item_size);
    }
}

qk_obj_t qk_obj_new_slice(qk_obj_t start, qk_obj_t stop, qk_obj_t step) {
    qk_obj_slice_t *o = qk_obj_malloc(qk_obj_slice_t, &qk_type_slice);
    o->start = start;
    o->stop = stop;
    o->step = step;
    return QK_OBJ_FROM_PTR(o);
}

// slice(stop), slice(start, stop[, step])
static qk_obj_t slice_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    (void)type;
    // Takes one to three positional arguments and no keywords; a single argument is the stop, as
    // in slice(5).
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(1, 3, false));
    if (n_args == 1) {
        return qk_obj_new_slice(qk_const_none, args[0], qk_const_none);
    }
    return qk_obj_new_slice(args[0], args[1], n_args == 3 ? args[2] : qk_const_none);
}

static void slice_print(const qk_print_t *print, qk_obj_t o, qk_print_kind_t kind) {
    (void)kind;
    qk_obj_slice_t *self = (qk_obj_slice_t *)QK_OBJ_TO_PTR(o);
    // All three fields are always printed, None included, as in slice(None, 5, None).
    qk_print_str(print, "slice(");
    qk_obj_print_helper(print, self->start, PRINT_REPR);
    qk_print_str(print, ", ");
    qk_obj_print_helper(print, self->stop, PRINT_REPR);
    qk_print_str(print, ", ");
    qk_obj_print_helper(print, self->step, PRINT_REPR);
    qk_print_str(print, ")");
}

// Slices compare as the tuples (start, stop, step). They are unhashable.
static qk_obj_t slice_binary_op(qk_binary_op_t op, qk_obj_t lhs_in, qk_obj_t rhs_in) {
    // A right operand that is not a slice is handed back to the runtime by returning QK_OBJ_NULL.
    if (!qk_obj_is_slice(rhs_in)) {
        return QK_OBJ_NULL;
    }
    switch (op) {
        case QK_BINARY_OP_EQUAL:
        case QK_BINARY_OP_LESS:
        case QK_BINARY_OP_LESS_EQUAL:
        case QK_BINARY_OP_MORE:
        case QK_BINARY_OP_MORE_EQUAL: {
            qk_obj_slice_t *l = (qk_obj_slice_t *)QK_OBJ_TO_PTR(lhs_in);
            qk_obj_slice_t *r = (qk_obj_slice_t *)QK_OBJ_TO_PTR(rhs_in);
            // Compares start, stop and step as a sequence of three objects, which relies on these
            // fields being adjacent and in this order in qk_obj_slice_t.
            return qk_obj_new_bool(qk_seq_cmp_objs(op, &l->start, 3, &r->start, 3));
        }
        default:
            return QK_OBJ_NULL;
    }
}

static qk_obj_t slice_unary_op(qk_unary_op_t op, qk_obj_t self_in) {
    (void)op;
    (void)self_in;
    // No unary op is supported, hash included.
    return QK_OBJ_NULL;
}

static void slice_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    // A non-null dest[0] marks a store or delete request; returning without touching dest leaves
    // that request unhandled.
    if (dest[0] != QK_OBJ_NULL) {
        return; // read-only
    }
    qk_obj_slice_t *self = (qk_obj_slice_t *)QK_OBJ_TO_PTR(self_in);
    if (attr == QK_QSTR_start) {
        dest[0] = self->start;
    } else if (attr == QK_QSTR_stop) {
        dest[0] = self->stop;
    } else if (attr == QK_QSTR_step) {
        dest[0] = self->step;
    } else {
        dest[1] = QK_OBJ_SENTINEL; // methods: go on with the type's dictionary
    }
}

// slice.indices(length) -> (start, stop, step)
static qk_obj_t slice_indices(qk_obj_t self_in, qk_obj_t length_in) {
    // The length must be an int and not negative. For example, slice(None, None, -1).indices(3)
    // gives (2, -1, -1).
    qk_int_t length = qk_obj_get_int(length_in);
    if (length < 0) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("%q must be >= %d"), (qstr)QK_QSTR_length, 0);
    }
    qk_bound_slice_t s;
    qk_obj_slice_indices(self_in, (size_t)length, &s);
    qk_obj_t items[3] = {QK_OBJ_NEW_SMALL_INT(s.start), QK_OBJ_NEW_SMALL_INT(s.stop), QK_OBJ_NEW_SMALL_INT(s.step)};
    return qk_obj_new_tuple(3, items);
}
static QK_DEFINE_CONST_FUN_OBJ_2(slice_indices_obj, slice_indices);

static const qk_rom_map_elem_t slice_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_indices), QK_ROM_PTR(&slice_indices_obj)},
};
static QK_DEFINE_CONST_DICT(slice_locals_dict, slice_locals_dict_table);

QK_DEFINE_CONST_OBJ_TYPE(qk_type_slice, QK_QSTR_slice, 0,
    make_new, slice_make_new,
    print, slice_print,
    unary_op, slice_unary_op,
    binary_op, slice_binary_op,
    attr, slice_attr,
    locals_dict, (qk_obj_dict_t *)&slice_locals_dict);
