// `keypad.EventQueue`: the debounced key events of one scanner, oldest first.
#include "shared-bindings/keypad/EventQueue.h"

#include <cerrno>

#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/malloc.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/keypad/Event.h"
#include "shared-bindings/util/property.h"

namespace {

// The readable flag of a stream poll, as in poll(2).
constexpr qk_uint_t POLL_READABLE = 0x0001;

keypad_eventqueue_obj_t *native(qk_obj_t self_in) {
    return (keypad_eventqueue_obj_t *)QK_OBJ_TO_PTR(self_in);
}

// get(): the oldest event, or None.
qk_obj_t eventqueue_get(qk_obj_t self_in) {
    // The Event is allocated before the queue is checked; when the queue is empty it is freed
    // right away with m_free and None is returned.
    keypad_event_obj_t *event = qk_obj_malloc(keypad_event_obj_t, &keypad_event_type);
    uint16_t key_number;
    bool pressed;
    qk_obj_t timestamp;
    // On success take removes the oldest event and fills the three outputs; it returns false when
    // the queue is empty.
    if (!keypad_eventqueue_take(native(self_in), &key_number, &pressed, &timestamp)) {
        m_free(event);
        return qk_const_none;
    }
    common_hal_keypad_event_construct(event, key_number, pressed, timestamp);
    return QK_OBJ_FROM_PTR(event);
}
QK_DEFINE_CONST_FUN_OBJ_1(eventqueue_get_obj, eventqueue_get);

// get_into(event): fills an Event with the oldest event; False when there was none.
qk_obj_t eventqueue_get_into(qk_obj_t self_in, qk_obj_t event_in) {
    // A non-Event argument raises before the queue is touched; reusing the caller's Event avoids
    // an allocation for each event.
    keypad_event_obj_t *event =
        (keypad_event_obj_t *)QK_OBJ_TO_PTR(qk_arg_validate_type(event_in, &keypad_event_type, QK_QSTR_event));
    uint16_t key_number;
    bool pressed;
    qk_obj_t timestamp;
    if (!keypad_eventqueue_take(native(self_in), &key_number, &pressed, &timestamp)) {
        // On an empty queue the given Event keeps its old contents.
        return qk_const_false;
    }
    common_hal_keypad_event_construct(event, key_number, pressed, timestamp);
    return qk_const_true;
}
QK_DEFINE_CONST_FUN_OBJ_2(eventqueue_get_into_obj, eventqueue_get_into);

qk_obj_t eventqueue_clear(qk_obj_t self_in) {
    keypad_eventqueue_clear(native(self_in));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(eventqueue_clear_obj, eventqueue_clear);

qk_obj_t eventqueue_get_overflowed(qk_obj_t self_in) {
    return qk_obj_new_bool(native(self_in)->overflowed);
}
QK_DEFINE_CONST_FUN_OBJ_1(eventqueue_get_overflowed_obj, eventqueue_get_overflowed);
LK_PROPERTY_GETTER(eventqueue_overflowed_obj, eventqueue_get_overflowed_obj);

// Truth value and len() both come from the queue length, so an empty queue is falsy; other unary
// operators get QK_OBJ_NULL.
qk_obj_t eventqueue_unary_op(qk_unary_op_t op, qk_obj_t self_in) {
    size_t len = keypad_eventqueue_length(native(self_in));
    switch (op) {
        case QK_UNARY_OP_BOOL:
            return qk_obj_new_bool(len != 0);
        case QK_UNARY_OP_LEN:
            return QK_OBJ_NEW_SMALL_INT(len);
        default:
            return QK_OBJ_NULL;
    }
}

// Readable while events wait.
qk_uint_t eventqueue_ioctl(qk_obj_t self_in, qk_uint_t request, uintptr_t arg, int *errcode) {
    if (request == QK_STREAM_POLL) {
        // Only the readable bit the caller asked for is reported: with events waiting, arg 0x0005
        // gives 0x0001; with none it gives 0.
        return keypad_eventqueue_length(native(self_in)) != 0 ? (arg & POLL_READABLE) : 0;
    }
    *errcode = EINVAL;
    return QK_STREAM_ERROR;
}

// The stream protocol has no read or write functions, only ioctl, so the queue can be polled but
// not read as a stream.
const qk_stream_p_t eventqueue_stream_p = {nullptr, nullptr, eventqueue_ioctl, false};

const qk_rom_map_elem_t eventqueue_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_get), QK_ROM_PTR(&eventqueue_get_obj)},
    {QK_ROM_QSTR(QK_QSTR_get_into), QK_ROM_PTR(&eventqueue_get_into_obj)},
    {QK_ROM_QSTR(QK_QSTR_clear), QK_ROM_PTR(&eventqueue_clear_obj)},
    {QK_ROM_QSTR(QK_QSTR_overflowed), QK_ROM_PTR(&eventqueue_overflowed_obj)},
};
QK_DEFINE_CONST_DICT(eventqueue_locals_dict, eventqueue_locals_dict_table);

} // namespace

// There is no make_new; queues are reached through a scanner's events property.
QK_DEFINE_CONST_OBJ_TYPE(keypad_eventqueue_type, QK_QSTR_EventQueue, TYPE_FLAG_SPECIAL_ACCESSORS,
    unary_op, eventqueue_unary_op,
    protocol, &eventqueue_stream_p,
    locals_dict, (qk_obj_dict_t *)&eventqueue_locals_dict);
