// Iteration over native objects by their iteration kind.
#include "py/iterate.h"

#include "py/malloc.h"
#include "py/qkstate.h"
#include "py/runtime.h"

// Turns an object into an iterator, or takes the next item from one, by the iteration kind in its
// type's flags. A type that is its own iterator (iternext or stream kind) is returned as it is.
// Otherwise the type's iter slot, or its custom getiter, builds the iterator in a buffer. Each
// next call clears stop_iteration_arg before the slot runs.
qk_obj_t qk_obj_getiter_native(qk_obj_t o, qk_obj_iter_buf_t *iter_buf) {
    const qk_obj_type_t *type = qk_obj_get_type(o);
    uint16_t kind = type->flags & TYPE_FLAG_ITER_MASK;
    if (kind == TYPE_FLAG_ITER_IS_ITERNEXT || kind == TYPE_FLAG_ITER_IS_STREAM) {
        return o;
    }
    if (QK_OBJ_TYPE_HAS_SLOT(type, iter)) {
        // With no buffer from the caller, one is allocated on the heap.
        if (iter_buf == nullptr) {
            iter_buf = m_new_obj(qk_obj_iter_buf_t);
        }
        qk_getiter_fun_t getiter = kind == TYPE_FLAG_ITER_IS_CUSTOM ? QK_OBJ_TYPE_GET_SLOT(type, iter_custom)->getiter
                                                                    : QK_OBJ_TYPE_GET_SLOT(type, iter);
        qk_obj_t it = getiter(o, iter_buf);
        // A slot that returns QK_OBJ_NULL gets the same TypeError as a type with no slot.
        if (it != QK_OBJ_NULL) {
            return it;
        }
    }
    qk_raise_TypeError_varg(QK_ERROR_TEXT("'%q' object isn't iterable"), (qstr)type->name);
}

qk_obj_t qk_obj_iternext_native(qk_obj_t it) {
    const qk_obj_type_t *type = qk_obj_get_type(it);
    uint16_t kind = type->flags & TYPE_FLAG_ITER_MASK;
    if (kind == TYPE_FLAG_ITER_IS_ITERNEXT) {
        QK_STATE_THREAD(stop_iteration_arg) = QK_OBJ_NULL;
        return QK_OBJ_TYPE_GET_SLOT(type, iternext)(it);
    }
    if (kind == TYPE_FLAG_ITER_IS_CUSTOM) {
        QK_STATE_THREAD(stop_iteration_arg) = QK_OBJ_NULL;
        return QK_OBJ_TYPE_GET_SLOT(type, iter_custom)->iternext(it);
    }
    qk_raise_TypeError_varg(QK_ERROR_TEXT("'%q' object isn't an iterator"), (qstr)type->name);
}
