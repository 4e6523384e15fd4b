// A minimal slice object: construction, printing and the start/stop/step attributes.
#include "py/objslice.h"

#include "py/print.h"
#include "py/runtime.h"

namespace {

// Gives the same output as the full slice type: all three fields, None included.
void slice_print(const qk_print_t *print, qk_obj_t o, qk_print_kind_t kind) {
    qk_obj_slice_t *self = (qk_obj_slice_t *)QK_OBJ_TO_PTR(o);
    qk_print_str(print, "slice(");
    qk_obj_print_helper(print, self->start, PRINT_REPR);
    qk_print_str(print, ", ");
    qk_obj_print_helper(print, self->stop, PRINT_REPR);
    qk_print_str(print, ", ");
    qk_obj_print_helper(print, self->step, PRINT_REPR);
    qk_print_str(print, ")");
}

// Store and delete requests (dest[0] set) are left unhandled. Reads of start, stop and step return
// the stored objects, and any other name leaves dest unchanged, since this type has no method
// table.
void slice_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    if (dest[0] != QK_OBJ_NULL) {
        return;
    }
    qk_obj_slice_t *self = (qk_obj_slice_t *)QK_OBJ_TO_PTR(self_in);
    if (attr == QK_QSTR_start) {
        dest[0] = self->start;
    } else if (attr == QK_QSTR_stop) {
        dest[0] = self->stop;
    } else if (attr == QK_QSTR_step) {
        dest[0] = self->step;
    }
}

} // namespace

// Only print and attr are given and there is no make_new slot, so objects of this type come from
// qk_obj_new_slice.
QK_DEFINE_CONST_OBJ_TYPE(qk_type_slice, QK_QSTR_slice, 0,
    print, slice_print,
    attr, slice_attr);

qk_obj_t qk_obj_new_slice(qk_obj_t start, qk_obj_t stop, qk_obj_t step) {
    qk_obj_slice_t *o = qk_obj_malloc(qk_obj_slice_t, &qk_type_slice);
    o->start = start;
    o->stop = stop;
    o->step = step;
    return QK_OBJ_FROM_PTR(o);
}
