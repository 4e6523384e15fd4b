// busio.I2C: argument checks, the lock requirement, buffer bounds and the errors of the controller.
#include "shared-bindings/busio/I2C.h"

#include "py/argcheck.h"
#include "py/binary.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/deinit.h"

namespace {

// Default end for every slice bound: QK_SMALL_INT_MAX is larger than any buffer's item count, so
// buffer_range clamps it to the end and an omitted end means the whole rest of the buffer.
constexpr qk_int_t buffer_end_default = QK_SMALL_INT_MAX;

// Plain cast with no deinitialised check; deinit and __exit__ use it directly so they skip that
// check.
busio_i2c_obj_t *native(qk_obj_t self_in) {
    return (busio_i2c_obj_t *)QK_OBJ_TO_PTR(self_in);
}

// Every operation except deinit and __exit__ goes through here, so using the bus after deinit
// raises before any hardware call.
busio_i2c_obj_t *checked(qk_obj_t self_in) {
    busio_i2c_obj_t *self = native(self_in);
    if (common_hal_busio_i2c_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Probe, scan and the transfers need the lock from try_lock; the deinitialised check runs first,
// so a deinitialised bus reports that rather than the missing lock.
busio_i2c_obj_t *locked(qk_obj_t self_in) {
    busio_i2c_obj_t *self = checked(self_in);
    if (!common_hal_busio_i2c_has_lock(self)) {
        qk_raise_RuntimeError(QK_ERROR_TEXT("Function requires lock"));
    }
    return self;
}

// Maps the constructor's result to an exception: 0 returns, the three listed negative codes raise
// ValueError with their own messages, any other negative code raises OSError with the sign flipped
// (-5 gives OSError 5), and a positive result raises NotImplementedError. Each raise leaves the
// function, so the cases do not fall through.
void check_construct_result(int result) {
    switch (result) {
        case 0:
            return;
        case -22:
            qk_raise_ValueError_varg(QK_ERROR_TEXT("Invalid %q"), (qstr)QK_QSTR_pins);
        case -19:
            qk_raise_ValueError(QK_ERROR_TEXT("All I2C peripherals are in use"));
        case -16:
            qk_raise_ValueError(QK_ERROR_TEXT("Internal resource(s) in use"));
        default:
            if (result < 0) {
                qk_raise_OSError(-result);
            }
            qk_raise_NotImplementedError_varg(QK_ERROR_TEXT("Use device tree to define %q devices"), (qstr)QK_QSTR_I2C);
    }
}

// Any nonzero transfer result becomes OSError with its sign flipped, e.g. -5 raises OSError(5).
void check_transfer_result(int result) {
    if (result != 0) {
        qk_raise_OSError(-result);
    }
}

// The byte range of buffer[start:end], with start and end counted in the buffer's items and
// normalised like slice bounds.
void buffer_range(qk_buffer_info_t *buf, qk_int_t start, qk_int_t end, uint8_t **data, size_t *length) {
    // Bytes per item come from the buffer's typecode; a size of 0 is treated as 1 so the division
    // below never divides by zero.
    size_t item = qk_binary_get_size((char)buf->typecode);
    if (item == 0) {
        item = 1;
    }
    // Counts whole items only, so a trailing partial item is outside every range.
    qk_int_t count = (qk_int_t)(buf->len / item);
    // A negative start counts from the end like a slice: with 10 items start=-3 becomes 7, and
    // start=-20 becomes -10 and is clamped to 0.
    if (start < 0) {
        start += count;
        if (start < 0) {
            start = 0;
        }
    }
    if (start > count) {
        start = count;
    }
    // A negative end counts from the end too but is not clamped to 0 here; if it stays below
    // start, the check below makes the range empty.
    if (end < 0) {
        end += count;
    }
    // The default end lands here. For an 'h' buffer of 8 bytes (4 items), start=1 and end=3 give a
    // pointer 2 bytes in and a length of 4 bytes.
    if (end > count) {
        end = count;
    }
    // An end before start gives an empty range at start instead of a negative length.
    if (end < start) {
        end = start;
    }
    *data = (uint8_t *)buf->buf + start * item;
    *length = (size_t)(end - start) * item;
}

// Addresses must be in 0..127, otherwise ValueError naming address, so the uint8_t and uint16_t
// casts by the callers cannot truncate.
qk_int_t address_arg(qk_obj_t address) {
    return qk_arg_validate_int_range(qk_obj_get_int(address), 0, 127, QK_QSTR_address);
}

// I2C(scl, sda, *, frequency=100000, timeout=255)
qk_obj_t busio_i2c_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *all_args) {
    // Indices into args, in the same order as allowed_args.
    enum { ARG_scl, ARG_sda, ARG_frequency, ARG_timeout };
    static const qk_arg_t allowed_args[] = {
        {QK_QSTR_scl, QK_ARG_REQUIRED | QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_sda, QK_ARG_REQUIRED | QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_frequency, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = 100000}},
        {QK_QSTR_timeout, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = 255}},
    };
    qk_arg_val_t args[QK_ARRAY_SIZE(allowed_args)];
    qk_arg_parse_all_kw_array(n_args, n_kw, all_args, QK_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Both pins must be free before anything is allocated, so a bad or claimed pin raises without
    // leaving an object behind.
    const mcu_pin_obj_t *scl = validate_obj_is_free_pin(args[ARG_scl].u_obj, QK_QSTR_scl);
    const mcu_pin_obj_t *sda = validate_obj_is_free_pin(args[ARG_sda].u_obj, QK_QSTR_sda);
    // frequency must be at least 1 and timeout at least 0, so the uint32_t casts below never see a
    // negative value.
    qk_int_t frequency = qk_arg_validate_int_min(args[ARG_frequency].u_int, 1, QK_QSTR_frequency);
    qk_int_t timeout = qk_arg_validate_int_min(args[ARG_timeout].u_int, 0, QK_QSTR_timeout);
    // Allocated with a finaliser so the collector calls __del__, which is deinit, on an I2C the
    // program drops without deinitialising.
    busio_i2c_obj_t *self = qk_obj_malloc_with_finaliser(busio_i2c_obj_t, type);
    // A failed construction raises from check_construct_result, so the object is never returned.
    check_construct_result(common_hal_busio_i2c_construct(self, scl, sda, (uint32_t)frequency, (uint32_t)timeout));
    return QK_OBJ_FROM_PTR(self);
}

// No deinitialised check, so the binding does not raise on a second deinit; that call reaches
// common_hal_busio_i2c_deinit again.
qk_obj_t busio_i2c_deinit(qk_obj_t self_in) {
    common_hal_busio_i2c_deinit(native(self_in));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(busio_i2c_deinit_obj, busio_i2c_deinit);

// Raises on a deinitialised bus, otherwise hands the same object to the with statement.
qk_obj_t busio_i2c_enter(qk_obj_t self_in) {
    checked(self_in);
    return self_in;
}
QK_DEFINE_CONST_FUN_OBJ_1(busio_i2c_enter_obj, busio_i2c_enter);

// Exactly four arguments: self plus the exception type, value and traceback, which are ignored;
// leaving the with block deinitialises the bus.
qk_obj_t busio_i2c_exit(size_t n_args, const qk_obj_t *args) {
    (void)n_args;
    common_hal_busio_i2c_deinit(native(args[0]));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(busio_i2c_exit_obj, 4, 4, busio_i2c_exit);

// True only if this call obtained the lock; the lock must be held for probe, scan and the
// transfers.
qk_obj_t busio_i2c_try_lock(qk_obj_t self_in) {
    return qk_obj_new_bool(common_hal_busio_i2c_try_lock(checked(self_in)));
}
QK_DEFINE_CONST_FUN_OBJ_1(busio_i2c_try_lock_obj, busio_i2c_try_lock);

qk_obj_t busio_i2c_unlock(qk_obj_t self_in) {
    common_hal_busio_i2c_unlock(checked(self_in));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(busio_i2c_unlock_obj, busio_i2c_unlock);

// The address is validated to 0..127 only after the lock check passes.
qk_obj_t busio_i2c_probe(qk_obj_t self_in, qk_obj_t address) {
    busio_i2c_obj_t *self = locked(self_in);
    return qk_obj_new_bool(common_hal_busio_i2c_probe(self, (uint8_t)address_arg(address)));
}
QK_DEFINE_CONST_FUN_OBJ_2(busio_i2c_probe_obj, busio_i2c_probe);

qk_obj_t busio_i2c_scan(qk_obj_t self_in) {
    busio_i2c_obj_t *self = locked(self_in);
    qk_obj_t found = qk_obj_new_list(0, nullptr);
    // Probes 0x08 through 0x77 in ascending order, so addresses outside that span are never
    // listed; the loop stops when address reaches 0x78, long before uint8_t would wrap.
    for (uint8_t address = 0x08; address <= 0x77; address++) {
        if (common_hal_busio_i2c_probe(self, address)) {
            qk_obj_list_append(found, QK_OBJ_NEW_SMALL_INT(address));
        }
    }
    return found;
}
QK_DEFINE_CONST_FUN_OBJ_1(busio_i2c_scan_obj, busio_i2c_scan);

// The arguments shared by writeto and readfrom_into: (address, buffer, *, start=0, end=maxsize).
// Checks the lock and returns the bus, with the address and the byte range of the buffer.
busio_i2c_obj_t *one_way_transfer_args(size_t n_args, const qk_obj_t *pos_args, qk_map_t *kw_args,
                                       qk_uint_t buffer_flags, qk_int_t *address, uint8_t **data, size_t *length) {
    // Indices start with address at 0 because self is removed before parsing.
    enum { ARG_address, ARG_buffer, ARG_start, ARG_end };
    static const qk_arg_t allowed_args[] = {
        {QK_QSTR_address, QK_ARG_REQUIRED | QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_buffer, QK_ARG_REQUIRED | QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_start, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = 0}},
        {QK_QSTR_end, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = buffer_end_default}},
    };
    qk_arg_val_t args[QK_ARRAY_SIZE(allowed_args)];
    // pos_args[0] is self, so parsing starts one argument later; argument errors therefore come
    // before the deinitialised and lock checks.
    qk_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QK_ARRAY_SIZE(allowed_args), allowed_args, args);
    // The lock is checked before the address and buffer, so a caller without the lock gets
    // RuntimeError even when those are also wrong.
    busio_i2c_obj_t *self = locked(pos_args[0]);
    *address = address_arg(args[ARG_address].u_obj);
    qk_buffer_info_t buf;
    // buffer_flags says which way bytes move: QK_BUFFER_READ when the bus only reads the buffer
    // (writeto), QK_BUFFER_WRITE when it fills it (readfrom_into).
    qk_get_buffer_raise(args[ARG_buffer].u_obj, &buf, buffer_flags);
    // start and end count items of the buffer's typecode, not bytes.
    buffer_range(&buf, args[ARG_start].u_int, args[ARG_end].u_int, data, length);
    return self;
}

qk_obj_t busio_i2c_writeto(size_t n_args, const qk_obj_t *pos_args, qk_map_t *kw_args) {
    qk_int_t address;
    uint8_t *data;
    size_t length;
    busio_i2c_obj_t *self = one_way_transfer_args(n_args, pos_args, kw_args, QK_BUFFER_READ, &address, &data, &length);
    // Sends only the bytes in the chosen range; an empty range still reaches the controller with
    // length 0.
    check_transfer_result(common_hal_busio_i2c_write(self, (uint16_t)address, data, length));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_KW(busio_i2c_writeto_obj, 1, busio_i2c_writeto);

qk_obj_t busio_i2c_readfrom_into(size_t n_args, const qk_obj_t *pos_args, qk_map_t *kw_args) {
    qk_int_t address;
    uint8_t *data;
    size_t length;
    busio_i2c_obj_t *self = one_way_transfer_args(n_args, pos_args, kw_args, QK_BUFFER_WRITE, &address, &data, &length);
    // Fills the chosen range of the buffer in place; the method itself returns None.
    check_transfer_result(common_hal_busio_i2c_read(self, (uint16_t)address, data, length));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_KW(busio_i2c_readfrom_into_obj, 1, busio_i2c_readfrom_into);

// writeto_then_readfrom(address, out_buffer, in_buffer, *, out_start=0, out_end=maxsize,
//                       in_start=0, in_end=maxsize)
qk_obj_t busio_i2c_writeto_then_readfrom(size_t n_args, const qk_obj_t *pos_args, qk_map_t *kw_args) {
    enum { ARG_address, ARG_out_buffer, ARG_in_buffer, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const qk_arg_t allowed_args[] = {
        {QK_QSTR_address, QK_ARG_REQUIRED | QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_out_buffer, QK_ARG_REQUIRED | QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_in_buffer, QK_ARG_REQUIRED | QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_out_start, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = 0}},
        {QK_QSTR_out_end, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = buffer_end_default}},
        {QK_QSTR_in_start, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = 0}},
        {QK_QSTR_in_end, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = buffer_end_default}},
    };
    qk_arg_val_t args[QK_ARRAY_SIZE(allowed_args)];
    // Skips self as one_way_transfer_args does, with the same ordering of argument, lock and
    // address errors.
    qk_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QK_ARRAY_SIZE(allowed_args), allowed_args, args);
    busio_i2c_obj_t *self = locked(pos_args[0]);
    qk_int_t address = address_arg(args[ARG_address].u_obj);
    qk_buffer_info_t out_buf, in_buf;
    // out_buffer is only read while in_buffer must be writable; each gets its own slice bounds in
    // items of its own typecode.
    qk_get_buffer_raise(args[ARG_out_buffer].u_obj, &out_buf, QK_BUFFER_READ);
    qk_get_buffer_raise(args[ARG_in_buffer].u_obj, &in_buf, QK_BUFFER_WRITE);
    uint8_t *out_data, *in_data;
    size_t out_length, in_length;
    buffer_range(&out_buf, args[ARG_out_start].u_int, args[ARG_out_end].u_int, &out_data, &out_length);
    buffer_range(&in_buf, args[ARG_in_start].u_int, args[ARG_in_end].u_int, &in_data, &in_length);
    // One controller call carries both halves, and its single result is checked like the one-way
    // transfers.
    check_transfer_result(
        common_hal_busio_i2c_write_read(self, (uint16_t)address, out_data, out_length, in_data, in_length));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_KW(busio_i2c_writeto_then_readfrom_obj, 1, busio_i2c_writeto_then_readfrom);

// __del__ shares deinit's function object, so finalisation and explicit deinit take the same path.
const qk_rom_map_elem_t busio_i2c_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_deinit), QK_ROM_PTR(&busio_i2c_deinit_obj)},
    {QK_ROM_QSTR(QK_QSTR___del__), QK_ROM_PTR(&busio_i2c_deinit_obj)},
    {QK_ROM_QSTR(QK_QSTR___enter__), QK_ROM_PTR(&busio_i2c_enter_obj)},
    {QK_ROM_QSTR(QK_QSTR___exit__), QK_ROM_PTR(&busio_i2c_exit_obj)},
    {QK_ROM_QSTR(QK_QSTR_try_lock), QK_ROM_PTR(&busio_i2c_try_lock_obj)},
    {QK_ROM_QSTR(QK_QSTR_unlock), QK_ROM_PTR(&busio_i2c_unlock_obj)},
    {QK_ROM_QSTR(QK_QSTR_probe), QK_ROM_PTR(&busio_i2c_probe_obj)},
    {QK_ROM_QSTR(QK_QSTR_scan), QK_ROM_PTR(&busio_i2c_scan_obj)},
    {QK_ROM_QSTR(QK_QSTR_writeto), QK_ROM_PTR(&busio_i2c_writeto_obj)},
    {QK_ROM_QSTR(QK_QSTR_readfrom_into), QK_ROM_PTR(&busio_i2c_readfrom_into_obj)},
    {QK_ROM_QSTR(QK_QSTR_writeto_then_readfrom), QK_ROM_PTR(&busio_i2c_writeto_then_readfrom_obj)},
};
QK_DEFINE_CONST_DICT(busio_i2c_locals_dict, busio_i2c_locals_dict_table);

} // namespace

// Uses the same result mapping as the constructor, so board.I2C() raises the same errors as
// busio.I2C(); self is allocated by the caller.
void busio_i2c_construct_board_bus(busio_i2c_obj_t *self, const struct device *i2c_device) {
    check_construct_result(common_hal_busio_i2c_construct_from_device(self, i2c_device));
}

// Only make_new and a locals dictionary: there is no print or attr handler, so every method comes
// from busio_i2c_locals_dict.
QK_DEFINE_CONST_OBJ_TYPE(busio_i2c_type, QK_QSTR_I2C, 0,
    make_new, busio_i2c_make_new,
    locals_dict, (qk_obj_dict_t *)&busio_i2c_locals_dict);
