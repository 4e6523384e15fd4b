// `keypad.Event`: one key's press or release, with its time stamp in milliseconds.
#include "shared-bindings/keypad/Event.h"

#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/print.h"
#include "py/runtime.h"
#include "shared-bindings/util/property.h"
#include "shared-module/keypad/keypad.h"

// Stores the fields without checks; callers validate key_number and timestamp first. get_into also
// uses it to overwrite an existing Event in place.
void common_hal_keypad_event_construct(keypad_event_obj_t *self, uint16_t key_number, bool pressed,
                                       qk_obj_t timestamp) {
    self->key_number = key_number;
    self->pressed = pressed;
    self->timestamp = timestamp;
}

namespace {

keypad_event_obj_t *native(qk_obj_t self_in) {
    return (keypad_event_obj_t *)QK_OBJ_TO_PTR(self_in);
}

// Event(key_number=0, pressed=True, timestamp=None)
qk_obj_t event_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    // The enum indexes vals, so its order must match the order of allowed[].
    enum { ARG_key_number, ARG_pressed, ARG_timestamp };
    static const qk_arg_t allowed[] = {
        {QK_QSTR_key_number, QK_ARG_INT, {.u_int = 0}},
        {QK_QSTR_pressed, QK_ARG_BOOL, {.u_bool = true}},
        {QK_QSTR_timestamp, QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
    };
    qk_arg_val_t vals[3];
    qk_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    // Capped at 0x7FFF so the value fits uint16_t and bit 15 stays free for the pressed flag in
    // the hash.
    qk_int_t key_number = qk_arg_validate_int_range(vals[ARG_key_number].u_int, 0, 0x7FFF, QK_QSTR_key_number);
    qk_obj_t timestamp = vals[ARG_timestamp].u_obj;
    // A None timestamp is replaced by the current time; any other value must be an int.
    if (timestamp == qk_const_none) {
        timestamp = keypad_timestamp_now();
    } else {
        qk_arg_validate_type_int(timestamp, QK_QSTR_timestamp);
    }
    // Allocated with the type that was called, so a subclass gets instances of its own type.
    keypad_event_obj_t *self = qk_obj_malloc(keypad_event_obj_t, type);
    common_hal_keypad_event_construct(self, uint16_t(key_number), vals[ARG_pressed].u_bool, timestamp);
    return QK_OBJ_FROM_PTR(self);
}

qk_obj_t event_get_key_number(qk_obj_t self_in) {
    return QK_OBJ_NEW_SMALL_INT(native(self_in)->key_number);
}
QK_DEFINE_CONST_FUN_OBJ_1(event_get_key_number_obj, event_get_key_number);
LK_PROPERTY_GETTER(event_key_number_obj, event_get_key_number_obj);

qk_obj_t event_get_pressed(qk_obj_t self_in) {
    return qk_obj_new_bool(native(self_in)->pressed);
}
QK_DEFINE_CONST_FUN_OBJ_1(event_get_pressed_obj, event_get_pressed);
LK_PROPERTY_GETTER(event_pressed_obj, event_get_pressed_obj);

qk_obj_t event_get_released(qk_obj_t self_in) {
    // released is not stored; it is always the opposite of pressed.
    return qk_obj_new_bool(!native(self_in)->pressed);
}
QK_DEFINE_CONST_FUN_OBJ_1(event_get_released_obj, event_get_released);
LK_PROPERTY_GETTER(event_released_obj, event_get_released_obj);

qk_obj_t event_get_timestamp(qk_obj_t self_in) {
    return native(self_in)->timestamp;
}
QK_DEFINE_CONST_FUN_OBJ_1(event_get_timestamp_obj, event_get_timestamp);
LK_PROPERTY_GETTER(event_timestamp_obj, event_get_timestamp_obj);

void event_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    keypad_event_obj_t *self = native(self_in);
    // For key 5 pressed this prints "<Event: key_number 5 pressed>".
    qk_printf(print, "<Event: key_number %d %q>", int(self->key_number),
              self->pressed ? (qstr)QK_QSTR_pressed : (qstr)QK_QSTR_released);
}

// Equal when both are events of the same key and kind, whatever their time stamps.
qk_obj_t event_binary_op(qk_binary_op_t op, qk_obj_t lhs, qk_obj_t rhs) {
    // Returning QK_OBJ_NULL for other operators leaves them to the runtime's default handling.
    if (op != QK_BINARY_OP_EQUAL) {
        return QK_OBJ_NULL;
    }
    // Only an exact Event compares; any other right-hand object, subclass instances included, is
    // unequal.
    if (!qk_obj_is_exact_type(rhs, &keypad_event_type)) {
        return qk_const_false;
    }
    // Time stamps are left out, so two presses of the same key at different times are equal.
    return qk_obj_new_bool(native(lhs)->key_number == native(rhs)->key_number &&
                           native(lhs)->pressed == native(rhs)->pressed);
}

qk_obj_t event_unary_op(qk_unary_op_t op, qk_obj_t self_in) {
    if (op != QK_UNARY_OP_HASH) {
        return QK_OBJ_NULL;
    }
    // Bit 15 holds pressed: key 5 pressed hashes to 5 + 32768 = 32773, released to 5. Since
    // key_number is at most 0x7FFF, equal events always hash alike and different key and kind
    // pairs never collide.
    return QK_OBJ_NEW_SMALL_INT(native(self_in)->key_number + (native(self_in)->pressed ? 32768 : 0));
}

const qk_rom_map_elem_t event_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_key_number), QK_ROM_PTR(&event_key_number_obj)},
    {QK_ROM_QSTR(QK_QSTR_pressed), QK_ROM_PTR(&event_pressed_obj)},
    {QK_ROM_QSTR(QK_QSTR_released), QK_ROM_PTR(&event_released_obj)},
    {QK_ROM_QSTR(QK_QSTR_timestamp), QK_ROM_PTR(&event_timestamp_obj)},
};
QK_DEFINE_CONST_DICT(event_locals_dict, event_locals_dict_table);

} // namespace

// TYPE_FLAG_SPECIAL_ACCESSORS lets the property entries in the locals dict act as attributes.
QK_DEFINE_CONST_OBJ_TYPE(keypad_event_type, QK_QSTR_Event, TYPE_FLAG_SPECIAL_ACCESSORS,
    make_new, event_make_new,
    print, event_print,
    unary_op, event_unary_op,
    binary_op, event_binary_op,
    locals_dict, (qk_obj_dict_t *)&event_locals_dict);
