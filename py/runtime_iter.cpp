// Iteration, sequence unpacking and the resumption of delegated iterators (`yield from`).
#include <assert.h>

#include "py/objgenerator.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/objtype_minimal.h"
#include "py/runtime.h"

// ---- Iterators over __getitem__ ----

namespace {

// Calls __getitem__ with 0, 1, 2, ... until IndexError or StopIteration (of exactly those types).
typedef struct _getitem_iter_t {
    qk_obj_base_t base;
    // Filled from qk_load_method_maybe, so method[1] is null when __getitem__ is not bound to a
    // self, and then the index is passed as the only argument.
    qk_obj_t method[2]; // the __getitem__ method and its self
    qk_obj_t index;     // small int
} getitem_iter_t;
// The iterator is built inside the caller's iterator buffer, so it must fit there.
static_assert(sizeof(getitem_iter_t) <= sizeof(qk_obj_iter_buf_t), "fits an iterator buffer");

qk_obj_t getitem_iter_iternext(qk_obj_t self_in) {
    getitem_iter_t *self = (getitem_iter_t *)QK_OBJ_TO_PTR(self_in);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_obj_t args[3] = {self->method[0], self->method[1], self->index};
        qk_obj_t value = qk_call_method_n_kw(1, 0, args);
        // The index advances only after a successful call, so a raised IndexError leaves it at the
        // index that failed.
        self->index = QK_OBJ_NEW_SMALL_INT(QK_OBJ_SMALL_INT_VALUE(self->index) + 1);
        nlr_pop();
        return value;
    }
    const qk_obj_type_t *t = qk_obj_get_type((qk_obj_t)nlr.ret_val);
    // Types are compared exactly: a subclass of IndexError or StopIteration propagates instead of
    // ending the iteration, and the end is signalled by returning null.
    if (t == &qk_type_IndexError || t == &qk_type_StopIteration) {
        return QK_OBJ_NULL;
    }
    nlr_jump(nlr.ret_val);
}

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(qk_type_getitem_iter, QK_QSTR_iterator, TYPE_FLAG_ITER_IS_ITERNEXT,
    iternext, getitem_iter_iternext);

// ---- getiter / iternext ----

qk_obj_t qk_getiter(qk_obj_t o, qk_obj_iter_buf_t *iter_buf) {
    const qk_obj_type_t *type = qk_obj_get_type(o);
    qk_uint_t kind = type->flags & TYPE_FLAG_ITER_MASK;
    // Objects that are their own iterators are returned unchanged and the buffer is left unused.
    if (kind == TYPE_FLAG_ITER_IS_ITERNEXT || kind == TYPE_FLAG_ITER_IS_STREAM) {
        return o;
    }
    if (QK_OBJ_TYPE_HAS_SLOT(type, iter)) {
        qk_getiter_fun_t getiter = kind == TYPE_FLAG_ITER_IS_CUSTOM ? QK_OBJ_TYPE_GET_SLOT(type, iter_custom)->getiter
                                                                    : QK_OBJ_TYPE_GET_SLOT(type, iter);
        // A heap buffer stands in when the caller gave none, except for the instance getiter,
        // which is called with the null buffer as given.
        if (iter_buf == nullptr && getiter != qk_obj_instance_getiter) {
            iter_buf = m_new_obj(qk_obj_iter_buf_t);
        }
        qk_obj_t iter = getiter(o, iter_buf);
        // A null from the iter slot falls through to the __getitem__ protocol below.
        if (iter != QK_OBJ_NULL) {
            return iter;
        }
    }
    qk_obj_t dest[2];
    qk_load_method_maybe(o, QK_QSTR___getitem__, dest);
    if (dest[0] != QK_OBJ_NULL) {
        if (iter_buf == nullptr) {
            iter_buf = m_new_obj(qk_obj_iter_buf_t);
        }
        getitem_iter_t *it = (getitem_iter_t *)iter_buf;
        it->base.type = &qk_type_getitem_iter;
        it->method[0] = dest[0];
        it->method[1] = dest[1];
        it->index = QK_OBJ_NEW_SMALL_INT(0);
        return QK_OBJ_FROM_PTR(it);
    }
    // Neither an iter slot that produced an iterator nor a __getitem__ was found.
    qk_raise_TypeError_varg(QK_ERROR_TEXT("'%q' object isn't iterable"), (qstr)type->name);
}

namespace {

// The native iternext of an object whose type has an iteration kind other than getiter, or null.
qk_iternext_fun_t native_iternext(const qk_obj_type_t *type) {
    // Types of any other iteration kind yield null here, which sends the callers to a lookup of
    // __next__.
    switch (type->flags & TYPE_FLAG_ITER_MASK) {
        case TYPE_FLAG_ITER_IS_ITERNEXT:
            return QK_OBJ_TYPE_GET_SLOT(type, iternext);
        case TYPE_FLAG_ITER_IS_CUSTOM:
            return QK_OBJ_TYPE_GET_SLOT(type, iter_custom)->iternext;
        default:
            return nullptr;
    }
}

[[noreturn]] void raise_not_an_iterator(qk_obj_t o) {
    qk_raise_TypeError_varg(QK_ERROR_TEXT("'%q' object isn't an iterator"), (qstr)qk_obj_get_type(o)->name);
}

} // namespace

qk_obj_t qk_iternext(qk_obj_t o) {
    const qk_obj_type_t *type = qk_obj_get_type(o);
    qk_iternext_fun_t iternext = native_iternext(type);
    if (iternext != nullptr) {
        // Cleared first so that a value left by an earlier iteration is not read as this
        // iterator's return value.
        QK_STATE_THREAD(stop_iteration_arg) = QK_OBJ_NULL;
        return iternext(o);
    }
    qk_obj_t dest[2];
    qk_load_method_maybe(o, QK_QSTR___next__, dest);
    if (dest[0] == QK_OBJ_NULL) {
        raise_not_an_iterator(o);
    }
    // Calling __next__ runs arbitrary code, so the C stack depth is checked.
    qk_cstack_check();
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_obj_t ret = qk_call_method_n_kw(0, 0, dest);
        nlr_pop();
        return ret;
    }
    qk_obj_t exc = (qk_obj_t)nlr.ret_val;
    // A StopIteration, or an exception matching it, ends the iteration with null; its value is
    // kept unless it is None, so a value of 5 is stored as 5 while None is stored as null.
    if (qk_obj_exception_match(exc, &qk_type_StopIteration)) {
        qk_obj_t value = qk_obj_exception_get_value(exc);
        QK_STATE_THREAD(stop_iteration_arg) = value == qk_const_none ? QK_OBJ_NULL : value;
        return QK_OBJ_NULL;
    }
    nlr_jump(exc);
}

// Unlike qk_iternext, a StopIteration raised by __next__ reaches the caller here; native iterators
// still signal their end by null.
qk_obj_t qk_iternext_allow_raise(qk_obj_t o) {
    const qk_obj_type_t *type = qk_obj_get_type(o);
    qk_iternext_fun_t iternext = native_iternext(type);
    if (iternext != nullptr) {
        QK_STATE_THREAD(stop_iteration_arg) = QK_OBJ_NULL;
        return iternext(o);
    }
    qk_obj_t dest[2];
    qk_load_method_maybe(o, QK_QSTR___next__, dest);
    if (dest[0] == QK_OBJ_NULL) {
        raise_not_an_iterator(o);
    }
    qk_cstack_check();
    return qk_call_method_n_kw(0, 0, dest);
}

// ---- Unpacking ----

namespace {

[[noreturn]] void raise_too_few(size_t have) {
    qk_raise_ValueError_varg(QK_ERROR_TEXT("need more than %d values to unpack"), (int)have);
}

[[noreturn]] void raise_too_many(size_t expected) {
    qk_raise_ValueError_varg(QK_ERROR_TEXT("too many values to unpack (expected %d)"), (int)expected);
}

} // namespace

// Items are written in reverse order, so a sequence [1, 2, 3] with num 3 gives items [3, 2, 1].
void qk_unpack_sequence(qk_obj_t seq, size_t num, qk_obj_t *items) {
    if (qk_obj_is_tuple_exact(seq) || qk_obj_is_list_exact(seq)) {
        size_t len;
        qk_obj_t *seq_items;
        qk_obj_get_array(seq, &len, &seq_items);
        // A length mismatch in either direction raises before any item is written.
        if (len < num) {
            raise_too_few(len);
        }
        if (len > num) {
            raise_too_many(num);
        }
        for (size_t i = 0; i < num; i++) {
            items[i] = seq_items[num - 1 - i];
        }
        return;
    }
    qk_obj_iter_buf_t iter_buf;
    qk_obj_t iterable = qk_getiter(seq, &iter_buf);
    for (size_t i = 0; i < num; i++) {
        qk_obj_t item = qk_iternext(iterable);
        if (item == QK_OBJ_NULL) {
            // The message reports how many items were obtained before the iterator ran out.
            raise_too_few(i);
        }
        items[num - 1 - i] = item;
    }
    // One more item is fetched only to detect a surplus, so that item is consumed from the
    // iterator.
    if (qk_iternext(iterable) != QK_OBJ_NULL) {
        raise_too_many(num);
    }
}

void qk_unpack_ex(qk_obj_t seq, size_t num_in, qk_obj_t *items) {
    // num_in holds the count of targets before the star in its low byte and the count after it in
    // the next byte.
    size_t num_left = num_in & 0xff;
    size_t num_right = (num_in >> 8) & 0xff;
    if (qk_obj_is_tuple_exact(seq) || qk_obj_is_list_exact(seq)) {
        size_t len;
        qk_obj_t *seq_items;
        qk_obj_get_array(seq, &len, &seq_items);
        // Only a shortage is an error; any surplus goes to the star list, which may be empty. For
        // example, [1, 2, 3, 4] with one target on each side gives items [4, [2, 3], 1].
        if (len < num_left + num_right) {
            raise_too_few(len);
        }
        for (size_t i = 0; i < num_right; i++) {
            items[i] = seq_items[len - 1 - i];
        }
        items[num_right] = qk_obj_new_list(len - num_left - num_right, seq_items + num_left);
        for (size_t i = 0; i < num_left; i++) {
            items[num_right + 1 + i] = seq_items[num_left - 1 - i];
        }
        return;
    }
    qk_obj_iter_buf_t iter_buf;
    qk_obj_t iterable = qk_getiter(seq, &iter_buf);
    for (size_t i = 0; i < num_left; i++) {
        qk_obj_t item = qk_iternext(iterable);
        if (item == QK_OBJ_NULL) {
            raise_too_few(i);
        }
        // The first item lands in the highest slot: with one left and one right target, item 0
        // goes to items[2].
        items[num_right + num_left - i] = item;
    }
    qk_obj_t rest = qk_obj_new_list(0, nullptr);
    items[num_right] = rest; // keeps the list reachable while it fills
    qk_obj_t item;
    while ((item = qk_iternext(iterable)) != QK_OBJ_NULL) {
        qk_obj_list_append(rest, item);
    }
    size_t rest_len;
    qk_obj_t *rest_items;
    qk_obj_list_get(rest, &rest_len, &rest_items);
    // The message counts the left items plus everything that came after them.
    if (rest_len < num_right) {
        raise_too_few(num_left + rest_len);
    }
    for (size_t i = 0; i < num_right; i++) {
        // The last num_right elements are moved out in reverse: for rest [2, 3, 4] and one right
        // target, items[0] becomes 4 and the list is cut to [2, 3].
        items[num_right - 1 - i] = rest_items[rest_len - num_right + i];
    }
    qk_obj_list_set_len(rest, rest_len - num_right);
}

// ---- Delegation for `yield from` ----

qk_vm_return_kind_t qk_resume(qk_obj_t self_in, qk_obj_t send_value, qk_obj_t throw_value, qk_obj_t *ret_val) {
    // Exactly one of send_value and throw_value is given.
    assert((send_value != QK_OBJ_NULL) != (throw_value != QK_OBJ_NULL));
    const qk_obj_type_t *type = qk_obj_get_type(self_in);
    if (type == &qk_type_gen_instance || type == &qk_type_coro_instance) {
        return qk_obj_gen_resume(self_in, send_value, throw_value, ret_val);
    }

    qk_iternext_fun_t iternext = native_iternext(type);
    // A native iterator can take only a send of None; its return value comes through
    // stop_iteration_arg, with None when it left none.
    if (iternext != nullptr && send_value == qk_const_none) {
        QK_STATE_THREAD(stop_iteration_arg) = QK_OBJ_NULL;
        qk_obj_t ret = iternext(self_in);
        if (ret != QK_OBJ_NULL) {
            *ret_val = ret;
            return QK_VM_RETURN_YIELD;
        }
        qk_obj_t arg = QK_STATE_THREAD(stop_iteration_arg);
        *ret_val = arg == QK_OBJ_NULL ? qk_const_none : arg;
        return QK_VM_RETURN_NORMAL;
    }

    qk_obj_t dest[3];
    // A send of None prefers __next__; without it, the send method below is used.
    if (send_value == qk_const_none) {
        qk_load_method_maybe(self_in, QK_QSTR___next__, dest);
        if (dest[0] != QK_OBJ_NULL) {
            *ret_val = qk_call_method_n_kw(0, 0, dest);
            return QK_VM_RETURN_YIELD;
        }
    }
    if (send_value != QK_OBJ_NULL) {
        // qk_load_method raises AttributeError when the object has no send method.
        qk_load_method(self_in, QK_QSTR_send, dest);
        dest[2] = send_value;
        *ret_val = qk_call_method_n_kw(1, 0, dest);
        return QK_VM_RETURN_YIELD;
    }

    // GeneratorExit calls close and reports a normal return with close's result; without close,
    // control falls to the exception result below.
    if (qk_obj_exception_match(throw_value, &qk_type_GeneratorExit)) {
        qk_load_method_maybe(self_in, QK_QSTR_close, dest);
        if (dest[0] != QK_OBJ_NULL) {
            *ret_val = qk_call_method_n_kw(0, 0, dest);
            return QK_VM_RETURN_NORMAL;
        }
    } else {
        qk_load_method_maybe(self_in, QK_QSTR_throw, dest);
        if (dest[0] != QK_OBJ_NULL) {
            dest[2] = throw_value;
            *ret_val = qk_call_method_n_kw(1, 0, dest);
            return QK_VM_RETURN_YIELD;
        }
    }
    // No suitable method: the thrown exception comes back as the result.
    if (qk_obj_exception_match(throw_value, &qk_type_StopIteration)) {
        *ret_val = qk_obj_new_exception_msg(&qk_type_RuntimeError, QK_ERROR_TEXT("generator raised StopIteration"));
    } else {
        *ret_val = qk_make_raise_obj(throw_value);
    }
    // The caller receives the exception object in ret_val; a StopIteration thrown into an object
    // without throw comes back as a RuntimeError instead.
    return QK_VM_RETURN_EXCEPTION;
}
