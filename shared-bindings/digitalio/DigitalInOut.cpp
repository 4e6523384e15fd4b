// `digitalio.DigitalInOut`: one pin as a digital input or output.
#include "shared-bindings/digitalio/DigitalInOut.h"

#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/deinit.h"
#include "shared-bindings/util/property.h"
#include "supervisor/port_heap.h"

namespace {

// Plain cast with no deinitialised check, used by deinit, __exit__ and the wrappers for other
// modules.
digitalio_digitalinout_obj_t *native(qk_obj_t self_in) {
    return (digitalio_digitalinout_obj_t *)QK_OBJ_TO_PTR(self_in);
}

// Raises if the pin was deinitialised; every Python-facing method except deinit and __exit__
// starts here.
digitalio_digitalinout_obj_t *checked(qk_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = native(self_in);
    if (common_hal_digitalio_digitalinout_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Turns a hardware result into an exception: a busy pin raises ValueError, an unsupported pull
// raises the invalid-argument error for pull, and OK returns.
void check_result(digitalinout_result_t result) {
    switch (result) {
        case DIGITALINOUT_OK:
            return;
        case DIGITALINOUT_PIN_BUSY:
            qk_raise_ValueError_varg(QK_ERROR_TEXT("%q in use"), (qstr)QK_QSTR_Pin);
        case DIGITALINOUT_INVALID_PULL:
            qk_arg_error_invalid(QK_QSTR_pull);
    }
}

// DigitalInOut(pin)
qk_obj_t digitalinout_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    // Exactly one positional argument and no keywords.
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(1, 1, false));
    // The pin must be free before allocation, so a claimed pin raises without creating an object.
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(args[0], QK_QSTR_pin);
    // Allocated with a finaliser so the collector's __del__ call deinitialises a dropped object.
    digitalio_digitalinout_obj_t *self = qk_obj_malloc_with_finaliser(digitalio_digitalinout_obj_t, type);
    check_result(common_hal_digitalio_digitalinout_construct(self, pin));
    return QK_OBJ_FROM_PTR(self);
}

// No deinitialised check, so deinit on a deinitialised object reaches the hardware layer again
// instead of raising.
qk_obj_t digitalinout_deinit_method(qk_obj_t self_in) {
    common_hal_digitalio_digitalinout_deinit(native(self_in));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(digitalinout_deinit_obj, digitalinout_deinit_method);

qk_obj_t digitalinout_enter(qk_obj_t self_in) {
    checked(self_in);
    return self_in;
}
QK_DEFINE_CONST_FUN_OBJ_1(digitalinout_enter_obj, digitalinout_enter);

// Exactly four arguments: self plus the ignored exception details; leaving the with block
// deinitialises the pin.
qk_obj_t digitalinout_exit(size_t n_args, const qk_obj_t *args) {
    (void)n_args;
    common_hal_digitalio_digitalinout_deinit(native(args[0]));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(digitalinout_exit_obj, 4, 4, digitalinout_exit);

// switch_to_output(value=False, drive_mode=DriveMode.PUSH_PULL)
qk_obj_t digitalinout_switch_to_output_method(size_t n_args, const qk_obj_t *args, qk_map_t *kw_args) {
    enum { ARG_value, ARG_drive_mode };
    // drive_mode has a null default so its absence can be told apart from any value the caller
    // passes.
    static const qk_arg_t allowed[] = {
        {QK_QSTR_value, QK_ARG_BOOL, {.u_bool = false}},
        {QK_QSTR_drive_mode, QK_ARG_OBJ, {.u_rom_obj = nullptr}},
    };
    // The deinitialised check comes before argument parsing, so a deinitialised pin raises that
    // error even when the arguments are also wrong.
    digitalio_digitalinout_obj_t *self = checked(args[0]);
    qk_arg_val_t vals[2];
    qk_arg_parse_all(n_args - 1, args + 1, kw_args, 2, allowed, vals);
    digitalio_drive_mode_t drive_mode = DRIVE_MODE_PUSH_PULL;
    // No drive_mode means push-pull; a given one must pass validate_drive_mode.
    if (vals[ARG_drive_mode].u_obj != QK_OBJ_NULL) {
        drive_mode = validate_drive_mode(vals[ARG_drive_mode].u_obj, QK_QSTR_drive_mode);
    }
    check_result(common_hal_digitalio_digitalinout_switch_to_output(self, vals[ARG_value].u_bool, drive_mode));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_KW(digitalinout_switch_to_output_obj, 1, digitalinout_switch_to_output_method);

// switch_to_input(pull=None)
qk_obj_t digitalinout_switch_to_input_method(size_t n_args, const qk_obj_t *args, qk_map_t *kw_args) {
    static const qk_arg_t allowed[] = {
        {QK_QSTR_pull, QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
    };
    digitalio_digitalinout_obj_t *self = checked(args[0]);
    qk_arg_val_t vals[1];
    qk_arg_parse_all(n_args - 1, args + 1, kw_args, 1, allowed, vals);
    // pull defaults to None; validate_pull decides what None and any other value become.
    digitalio_pull_t pull = validate_pull(vals[0].u_obj, QK_QSTR_pull);
    check_result(common_hal_digitalio_digitalinout_switch_to_input(self, pull));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_KW(digitalinout_switch_to_input_obj, 1, digitalinout_switch_to_input_method);

qk_obj_t digitalinout_get_direction(qk_obj_t self_in) {
    return digitalio_direction_to_obj(common_hal_digitalio_digitalinout_get_direction(checked(self_in)));
}
QK_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_direction_obj, digitalinout_get_direction);

qk_obj_t digitalinout_set_direction(qk_obj_t self_in, qk_obj_t value) {
    digitalio_digitalinout_obj_t *self = checked(self_in);
    // Compared by identity with the Direction objects, so only those exact objects are accepted.
    // INPUT drops any pull to PULL_NONE and OUTPUT drives the pin low in push-pull, so assigning
    // direction resets the other settings.
    if (value == digitalio_direction_to_obj(DIRECTION_INPUT)) {
        check_result(common_hal_digitalio_digitalinout_switch_to_input(self, PULL_NONE));
    } else if (value == digitalio_direction_to_obj(DIRECTION_OUTPUT)) {
        check_result(common_hal_digitalio_digitalinout_switch_to_output(self, false, DRIVE_MODE_PUSH_PULL));
    } else {
        qk_arg_error_invalid(QK_QSTR_direction);
    }
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_direction_obj, digitalinout_set_direction);
// Exposes get and set as the direction property; value, drive_mode and pull follow the same
// pattern.
LK_PROPERTY_GETSET(digitalinout_direction_obj, digitalinout_get_direction_obj, digitalinout_set_direction_obj);

qk_obj_t digitalinout_get_value(qk_obj_t self_in) {
    // Reads the level in either direction and always answers a bool.
    return qk_obj_new_bool(common_hal_digitalio_digitalinout_get_value(checked(self_in)));
}
QK_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_value_obj, digitalinout_get_value);

qk_obj_t digitalinout_set_value(qk_obj_t self_in, qk_obj_t value) {
    digitalio_digitalinout_obj_t *self = checked(self_in);
    // Writing value is refused on an input, so switch_to_output or direction must come first.
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        qk_raise_AttributeError(QK_ERROR_TEXT("Cannot set value when direction is input."));
    }
    // Any truthy value sets the pin high, e.g. 1 or True; 0, None and False set it low.
    common_hal_digitalio_digitalinout_set_value(self, qk_obj_is_true(value));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_value_obj, digitalinout_set_value);
LK_PROPERTY_GETSET(digitalinout_value_obj, digitalinout_get_value_obj, digitalinout_set_value_obj);

qk_obj_t digitalinout_get_drive_mode(qk_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = checked(self_in);
    // Drive mode only applies to outputs, so reading or writing it on an input raises
    // AttributeError.
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        qk_raise_AttributeError(QK_ERROR_TEXT("Drive mode not used when direction is input."));
    }
    return digitalio_drive_mode_to_obj(common_hal_digitalio_digitalinout_get_drive_mode(self));
}
QK_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_drive_mode_obj, digitalinout_get_drive_mode);

qk_obj_t digitalinout_set_drive_mode(qk_obj_t self_in, qk_obj_t value) {
    digitalio_digitalinout_obj_t *self = checked(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        qk_raise_AttributeError(QK_ERROR_TEXT("Drive mode not used when direction is input."));
    }
    // The mode is validated first, then the hardware result goes through check_result like the
    // constructor's.
    check_result(
        common_hal_digitalio_digitalinout_set_drive_mode(self, validate_drive_mode(value, QK_QSTR_drive_mode)));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_drive_mode_obj, digitalinout_set_drive_mode);
LK_PROPERTY_GETSET(digitalinout_drive_mode_obj, digitalinout_get_drive_mode_obj, digitalinout_set_drive_mode_obj);

qk_obj_t digitalinout_get_pull(qk_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = checked(self_in);
    // Pull is the input-side counterpart: reading or writing it on an output raises
    // AttributeError.
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT) {
        qk_raise_AttributeError(QK_ERROR_TEXT("Pull not used when direction is output."));
    }
    return digitalio_pull_to_obj(common_hal_digitalio_digitalinout_get_pull(self));
}
QK_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_pull_obj, digitalinout_get_pull);

qk_obj_t digitalinout_set_pull(qk_obj_t self_in, qk_obj_t value) {
    digitalio_digitalinout_obj_t *self = checked(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT) {
        qk_raise_AttributeError(QK_ERROR_TEXT("Pull not used when direction is output."));
    }
    // A pull the hardware refuses surfaces as the invalid pull error from check_result.
    check_result(common_hal_digitalio_digitalinout_set_pull(self, validate_pull(value, QK_QSTR_pull)));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_pull_obj, digitalinout_set_pull);
LK_PROPERTY_GETSET(digitalinout_pull_obj, digitalinout_get_pull_obj, digitalinout_set_pull_obj);

// __del__ shares deinit; direction, value, drive_mode and pull are property objects rather than
// methods.
const qk_rom_map_elem_t digitalinout_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_deinit), QK_ROM_PTR(&digitalinout_deinit_obj)},
    {QK_ROM_QSTR(QK_QSTR___del__), QK_ROM_PTR(&digitalinout_deinit_obj)},
    {QK_ROM_QSTR(QK_QSTR___enter__), QK_ROM_PTR(&digitalinout_enter_obj)},
    {QK_ROM_QSTR(QK_QSTR___exit__), QK_ROM_PTR(&digitalinout_exit_obj)},
    {QK_ROM_QSTR(QK_QSTR_switch_to_output), QK_ROM_PTR(&digitalinout_switch_to_output_obj)},
    {QK_ROM_QSTR(QK_QSTR_switch_to_input), QK_ROM_PTR(&digitalinout_switch_to_input_obj)},
    {QK_ROM_QSTR(QK_QSTR_direction), QK_ROM_PTR(&digitalinout_direction_obj)},
    {QK_ROM_QSTR(QK_QSTR_value), QK_ROM_PTR(&digitalinout_value_obj)},
    {QK_ROM_QSTR(QK_QSTR_drive_mode), QK_ROM_PTR(&digitalinout_drive_mode_obj)},
    {QK_ROM_QSTR(QK_QSTR_pull), QK_ROM_PTR(&digitalinout_pull_obj)},
};
QK_DEFINE_CONST_DICT(digitalinout_locals_dict, digitalinout_locals_dict_table);

} // namespace

// No print or attr handler, so every member comes from digitalinout_locals_dict.
QK_DEFINE_CONST_OBJ_TYPE(digitalio_digitalinout_type, QK_QSTR_DigitalInOut, TYPE_FLAG_SPECIAL_ACCESSORS,
    make_new, digitalinout_make_new,
    locals_dict, (qk_obj_dict_t *)&digitalinout_locals_dict);

// ---- For other modules ----

qk_obj_t digitalinout_protocol_from_pin(qk_obj_t obj, qstr arg_name, bool allow_none, bool use_port_allocation,
                                        bool *owns_pin) {
    *owns_pin = false;
    // owns_pin is cleared first; None passes through only when allow_none is set, with owns_pin
    // left false.
    if (allow_none && obj == qk_const_none) {
        return qk_const_none;
    }
    // Only an exact Pin is accepted; any other object, a DigitalInOut included, raises TypeError
    // naming both types.
    if (!qk_obj_is_exact_type(obj, &mcu_pin_type)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("'%q' object does not support '%q'"), (qstr)qk_obj_get_type(obj)->name,
                                (qstr)QK_QSTR_DigitalInOut);
    }
    // The pin must also be free, checked before any memory is taken.
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(obj, arg_name);
    digitalio_digitalinout_obj_t *self;
    // With use_port_allocation the object comes from port_malloc_zero instead of
    // qk_obj_malloc_with_finaliser, so its type is filled in by hand; a null block raises the
    // init-failed ValueError.
    if (use_port_allocation) {
        self = (digitalio_digitalinout_obj_t *)port_malloc_zero(sizeof(digitalio_digitalinout_obj_t), false);
        if (self == nullptr) {
            qk_raise_ValueError_varg(QK_ERROR_TEXT("%q init failed"), arg_name);
        }
        self->base.type = &digitalio_digitalinout_type;
    } else {
        self = qk_obj_malloc_with_finaliser(digitalio_digitalinout_obj_t, &digitalio_digitalinout_type);
    }
    *owns_pin = true;
    if (common_hal_digitalio_digitalinout_construct(self, pin) != DIGITALINOUT_OK) {
        *owns_pin = false;
        if (use_port_allocation) {
            port_free(self);
        }
        qk_raise_ValueError_varg(QK_ERROR_TEXT("%q init failed"), arg_name);
    }
    return QK_OBJ_FROM_PTR(self);
}

// These wrappers skip the deinitialised check and check_result, so other modules receive the
// hardware results unmapped.
void digitalinout_deinit(qk_obj_t obj) {
    common_hal_digitalio_digitalinout_deinit(native(obj));
}

digitalinout_result_t digitalinout_switch_to_input(qk_obj_t obj, digitalio_pull_t pull) {
    return common_hal_digitalio_digitalinout_switch_to_input(native(obj), pull);
}

digitalinout_result_t digitalinout_switch_to_output(qk_obj_t obj, bool value, digitalio_drive_mode_t drive_mode) {
    return common_hal_digitalio_digitalinout_switch_to_output(native(obj), value, drive_mode);
}

void digitalinout_set_value(qk_obj_t obj, bool value) {
    common_hal_digitalio_digitalinout_set_value(native(obj), value);
}

// The level is written through value rather than returned.
void digitalinout_get_value(qk_obj_t obj, bool *value) {
    *value = common_hal_digitalio_digitalinout_get_value(native(obj));
}
