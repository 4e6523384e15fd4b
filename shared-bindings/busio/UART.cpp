// `busio.UART`: argument checks, errors and the stream methods over the UART hardware layer.
//
// Reading goes through the generic stream functions: a read that gets nothing before the time-out
// answers None, one that gets some bytes answers those, and readline stops at "\n" or at the first
// time-out.
#include "shared-bindings/busio/UART.h"

#include <cerrno>

#include "py/argcheck.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/deinit.h"

namespace {

// A Parity constant: value is what the constructor hands to the hardware layer, name is what
// parity_print shows.
struct parity_obj_t {
    qk_obj_base_t base;
    busio_uart_parity_t value;
    qstr name;
};

// Prints the full dotted path, e.g. busio.UART.Parity.ODD, the same for every print kind since
// kind is ignored.
void parity_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    const parity_obj_t *self = (const parity_obj_t *)QK_OBJ_TO_PTR(self_in);
    qk_printf(print, "%q.%q.%q.%q", (qstr)QK_QSTR_busio, (qstr)QK_QSTR_UART, (qstr)QK_QSTR_Parity, self->name);
}

} // namespace

// Declared ahead so the two constants below can point at the type, which is defined further down.
extern const qk_obj_type_t busio_uart_parity_type;
// These two are the only Parity objects; the parity dictionary hands them out and uart_make_new
// reads value from whichever one it is given.
const parity_obj_t busio_uart_parity_odd_obj = {{&busio_uart_parity_type}, BUSIO_UART_PARITY_ODD, QK_QSTR_ODD};
const parity_obj_t busio_uart_parity_even_obj = {{&busio_uart_parity_type}, BUSIO_UART_PARITY_EVEN, QK_QSTR_EVEN};

namespace {

// Makes ODD and EVEN attributes of busio.UART.Parity.
const qk_rom_map_elem_t parity_locals_table[] = {
    {QK_ROM_QSTR(QK_QSTR_ODD), QK_ROM_PTR(&busio_uart_parity_odd_obj)},
    {QK_ROM_QSTR(QK_QSTR_EVEN), QK_ROM_PTR(&busio_uart_parity_even_obj)},
};
QK_DEFINE_CONST_DICT(parity_locals_dict, parity_locals_table);

// Size in bytes of the board UART's receive queue, and so of board_uart_buffer.
constexpr uint16_t BOARD_UART_QUEUE = 128;

// The board-wide UART: static, so it is not on the GC heap and survives until reset.
busio_uart_obj_t board_uart_obj;
// Receive queue storage for board_uart_obj; static like the object, so it is never freed.
uint8_t board_uart_buffer[BOARD_UART_QUEUE];

busio_uart_obj_t *native(qk_obj_t self_in) {
    return (busio_uart_obj_t *)QK_OBJ_TO_PTR(self_in);
}

// The deinitialised check every operation starts with.
busio_uart_obj_t *check_for_deinit(qk_obj_t self_in) {
    busio_uart_obj_t *self = native(self_in);
    if (common_hal_busio_uart_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// A pin argument as the broker numbers it, after checking that it is a free pin; NO_PIN for None.
uint16_t uart_pin(qk_obj_t obj, qstr name) {
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin_or_none(obj, name);
    return pin == nullptr ? BUSIO_UART_NO_PIN : pin->package_pin;
}

// Positions in allowed[] below; only ARG_tx and ARG_rx also match positions in pins[], whose order
// is tx, rx, rts, cts, rs485_dir.
enum {
    ARG_tx,
    ARG_rx,
    ARG_baudrate,
    ARG_bits,
    ARG_parity,
    ARG_stop,
    ARG_timeout,
    ARG_receiver_buffer_size,
    ARG_rts,
    ARG_cts,
    ARG_rs485_dir,
    ARG_rs485_invert
};

qk_obj_t uart_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *all_args) {
    // tx and rx may be given by position and default to None; the rest are keyword-only. timeout
    // defaults to the integer 1 and becomes a float through its range check.
    static const qk_arg_t allowed[] = {
        {QK_QSTR_tx, QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_rx, QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_baudrate, QK_ARG_INT | QK_ARG_KW_ONLY, {.u_int = 9600}},
        {QK_QSTR_bits, QK_ARG_INT | QK_ARG_KW_ONLY, {.u_int = 8}},
        {QK_QSTR_parity, QK_ARG_OBJ | QK_ARG_KW_ONLY, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_stop, QK_ARG_INT | QK_ARG_KW_ONLY, {.u_int = 1}},
        {QK_QSTR_timeout, QK_ARG_OBJ | QK_ARG_KW_ONLY, {.u_rom_obj = QK_ROM_PTR(QK_OBJ_NEW_SMALL_INT(1))}},
        {QK_QSTR_receiver_buffer_size, QK_ARG_INT | QK_ARG_KW_ONLY, {.u_int = 64}},
        {QK_QSTR_rts, QK_ARG_OBJ | QK_ARG_KW_ONLY, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_cts, QK_ARG_OBJ | QK_ARG_KW_ONLY, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_rs485_dir, QK_ARG_OBJ | QK_ARG_KW_ONLY, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_rs485_invert, QK_ARG_BOOL | QK_ARG_KW_ONLY, {.u_bool = false}},
    };
    qk_arg_val_t args[QK_ARRAY_SIZE(allowed)];
    qk_arg_parse_all_kw_array(n_args, n_kw, all_args, QK_ARRAY_SIZE(allowed), allowed, args);

    // All checks run before any allocation, so invalid arguments leave nothing behind; bits must
    // be 5 to 9, stop 1 or 2, and the buffer size 1 to 65535, which fits the uint16_t cast.
    uint8_t bits = (uint8_t)qk_arg_validate_int_range(args[ARG_bits].u_int, 5, 9, QK_QSTR_bits);
    uint16_t buffer_size = (uint16_t)qk_arg_validate_int_range(args[ARG_receiver_buffer_size].u_int, 1, 65535,
                                                               QK_QSTR_receiver_buffer_size);
    uint8_t stop = (uint8_t)qk_arg_validate_int_range(args[ARG_stop].u_int, 1, 2, QK_QSTR_stop);
    // timeout may be an int or a float, between 0 and 100.
    qk_float_t timeout = qk_arg_validate_obj_float_range(args[ARG_timeout].u_obj, 0, 100, QK_QSTR_timeout);
    busio_uart_parity_t parity = BUSIO_UART_PARITY_NONE;
    // None means no parity; anything else must be a Parity instance, checked before its value is
    // read through the cast.
    if (args[ARG_parity].u_obj != qk_const_none) {
        qk_arg_validate_type(args[ARG_parity].u_obj, &busio_uart_parity_type, QK_QSTR_parity);
        parity = ((const parity_obj_t *)QK_OBJ_TO_PTR(args[ARG_parity].u_obj))->value;
    }
    // The <= 0 test comes first, so the uint64_t cast only ever sees positive values; -1 is
    // rejected as out of range rather than becoming a huge unsigned number.
    if (args[ARG_baudrate].u_int <= 0 || (uint64_t)args[ARG_baudrate].u_int > BUSIO_UART_BAUDRATE_MAX) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("%q out of range"), (qstr)QK_QSTR_baudrate);
    }
    const qk_obj_t pin_objs[] = {args[ARG_tx].u_obj, args[ARG_rx].u_obj, args[ARG_rts].u_obj, args[ARG_cts].u_obj,
                                 args[ARG_rs485_dir].u_obj};
    const qstr pin_names[] = {QK_QSTR_tx, QK_QSTR_rx, QK_QSTR_rts, QK_QSTR_cts, QK_QSTR_rs485_dir};
    // Each pin is checked to be free, or None which becomes BUSIO_UART_NO_PIN, in the order tx,
    // rx, rts, cts, rs485_dir.
    uint16_t pins[5];
    for (size_t i = 0; i < 5; i++) {
        pins[i] = uart_pin(pin_objs[i], pin_names[i]);
    }
    // At least one data direction is needed; rts, cts or rs485_dir alone is not enough.
    if (pins[ARG_tx] == BUSIO_UART_NO_PIN && pins[1] == BUSIO_UART_NO_PIN) {
        qk_raise_ValueError(QK_ERROR_TEXT("tx and rx cannot both be None"));
    }
    // Every pair of given pins must differ, e.g. tx and rts on one pin raise Invalid pins; a
    // NO_PIN entry on the left is never compared, so several None pins do not clash.
    for (size_t i = 0; i < 5; i++) {
        for (size_t j = i + 1; j < 5; j++) {
            if (pins[i] != BUSIO_UART_NO_PIN && pins[i] == pins[j]) {
                qk_raise_ValueError_varg(QK_ERROR_TEXT("Invalid %q"), (qstr)QK_QSTR_pins);
            }
        }
    }
    // rs485_dir takes part in the duplicate check above but is then refused, so any non-None value
    // raises NotImplementedError.
    if (pins[4] != BUSIO_UART_NO_PIN) {
        qk_raise_NotImplementedError(QK_ERROR_TEXT("RS485"));
    }

    busio_uart_obj_t *self = qk_obj_malloc_with_finaliser(busio_uart_obj_t, type);
    // The queue's storage holds bytes only: the collector need not scan it.
    uint8_t *buffer = (uint8_t *)m_malloc_without_collect(buffer_size);
    // pins[2] and pins[3] are rts and cts; buffer_size and buffer describe the receive queue
    // allocated just above.
    int rc = common_hal_busio_uart_construct(self, pins[ARG_tx], pins[ARG_rx], pins[2], pins[3],
                                             (uint32_t)args[ARG_baudrate].u_int, bits, parity, stop, timeout,
                                             buffer_size, buffer, false);
    // 0 returns the object; three error codes get their own ValueError, and any other result
    // raises NotImplementedError pointing at the device tree.
    switch (rc) {
        case 0:
            return QK_OBJ_FROM_PTR(self);
        case -ENODEV:
            qk_raise_ValueError(QK_ERROR_TEXT("All UART peripherals are in use"));
        case -EBUSY:
            qk_raise_ValueError(QK_ERROR_TEXT("Internal resource(s) in use"));
        case -EINVAL:
            qk_raise_ValueError_varg(QK_ERROR_TEXT("Invalid %q"), (qstr)QK_QSTR_pins);
        default:
            qk_raise_NotImplementedError_varg(QK_ERROR_TEXT("Use device tree to define %q devices"),
                                              (qstr)QK_QSTR_UART);
    }
}

// No deinitialised check, as with __exit__ below; both go straight to the hardware layer's deinit.
qk_obj_t uart_deinit(qk_obj_t self_in) {
    common_hal_busio_uart_deinit(native(self_in));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(uart_deinit_obj, uart_deinit);

// Exactly self plus the three exception arguments, which are ignored.
qk_obj_t uart_exit(size_t n_args, const qk_obj_t *args) {
    (void)n_args;
    common_hal_busio_uart_deinit(native(args[0]));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(uart_exit_obj, 4, 4, uart_exit);

// Discards received bytes still waiting in the queue, the same bytes in_waiting counts.
qk_obj_t uart_reset_input_buffer(qk_obj_t self_in) {
    common_hal_busio_uart_clear_rx_buffer(check_for_deinit(self_in));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(uart_reset_input_buffer_obj, uart_reset_input_buffer);

// Handles the three properties by hand: dest[0] NULL is a load, dest[0] SENTINEL with a value in
// dest[1] is a store, and SENTINEL with dest[1] NULL is a delete.
void uart_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    if (attr != QK_QSTR_baudrate && attr != QK_QSTR_in_waiting && attr != QK_QSTR_timeout) {
        dest[1] = QK_OBJ_SENTINEL; // methods and Parity: look in the type's dictionary
        return;
    }
    // Load: each property checks for deinit first; baudrate and in_waiting come back as unsigned
    // ints, timeout as a float.
    if (dest[0] == QK_OBJ_NULL) {
        busio_uart_obj_t *self = check_for_deinit(self_in);
        if (attr == QK_QSTR_baudrate) {
            dest[0] = qk_obj_new_int_from_uint(common_hal_busio_uart_get_baudrate(self));
        } else if (attr == QK_QSTR_in_waiting) {
            dest[0] = qk_obj_new_int_from_uint(common_hal_busio_uart_rx_characters_available(self));
        } else {
            dest[0] = qk_obj_new_float(common_hal_busio_uart_get_timeout(self));
        }
        return;
    }
    if (dest[0] != QK_OBJ_SENTINEL || dest[1] == QK_OBJ_NULL || attr == QK_QSTR_in_waiting) {
        return; // in_waiting is read-only; nothing can be deleted
    }
    // Store: the value is validated exactly as in the constructor before the hardware is touched.
    busio_uart_obj_t *self = check_for_deinit(self_in);
    if (attr == QK_QSTR_baudrate) {
        qk_int_t baudrate = qk_obj_get_int(dest[1]);
        if (baudrate <= 0 || (uint64_t)baudrate > BUSIO_UART_BAUDRATE_MAX) {
            qk_raise_ValueError_varg(QK_ERROR_TEXT("%q out of range"), (qstr)QK_QSTR_baudrate);
        }
        // A failed baudrate change raises OSError with the code's sign flipped, e.g. -5 gives
        // OSError(5).
        int rc = common_hal_busio_uart_set_baudrate(self, (uint32_t)baudrate);
        if (rc != 0) {
            qk_raise_OSError(-rc);
        }
    } else {
        common_hal_busio_uart_set_timeout(self, qk_arg_validate_obj_float_range(dest[1], 0, 100, QK_QSTR_timeout));
    }
    // Clearing dest[0] reports the store as done.
    dest[0] = QK_OBJ_NULL;
}

// Stream read behind read, readinto and readline; a zero-size request returns 0 without a hardware
// call.
qk_uint_t uart_stream_read(qk_obj_t self_in, void *buf, qk_uint_t size, int *errcode) {
    busio_uart_obj_t *self = check_for_deinit(self_in);
    if (size == 0) {
        return 0;
    }
    size_t got = common_hal_busio_uart_read(self, (uint8_t *)buf, size, errcode);
    // Zero bytes is reported as QK_STREAM_ERROR with errcode as common_hal_busio_uart_read set it,
    // which the generic stream functions turn into the None answer for a timed-out read.
    return got == 0 ? QK_STREAM_ERROR : (qk_uint_t)got;
}

// Passes the hardware layer's count and errcode through unchanged; a short write is not retried
// here.
qk_uint_t uart_stream_write(qk_obj_t self_in, const void *buf, qk_uint_t size, int *errcode) {
    busio_uart_obj_t *self = check_for_deinit(self_in);
    return (qk_uint_t)common_hal_busio_uart_write(self, (const uint8_t *)buf, size, errcode);
}

// Only polling is handled: any other request fails with EINVAL, and even polling needs the object
// not to be deinitialised.
qk_uint_t uart_stream_ioctl(qk_obj_t self_in, qk_uint_t request, uintptr_t arg, int *errcode) {
    busio_uart_obj_t *self = check_for_deinit(self_in);
    if (request == QK_STREAM_POLL) {
        constexpr uintptr_t POLL_READABLE = 0x0001;
        constexpr uintptr_t POLL_WRITABLE = 0x0004;
        uintptr_t ready = 0;
        // Readable when at least one byte is queued, writable when the hardware can take more;
        // flags not asked for are never set, e.g. arg 0x0005 with an empty queue and a ready
        // transmitter answers 0x0004.
        if ((arg & POLL_READABLE) && common_hal_busio_uart_rx_characters_available(self) > 0) {
            ready |= POLL_READABLE;
        }
        if ((arg & POLL_WRITABLE) && common_hal_busio_uart_ready_to_tx(self)) {
            ready |= POLL_WRITABLE;
        }
        return ready;
    }
    *errcode = EINVAL;
    return QK_STREAM_ERROR;
}

// The table the generic read, readinto, readline and write methods call into.
const qk_stream_p_t uart_stream_p = {uart_stream_read, uart_stream_write, uart_stream_ioctl, false};

// __enter__ is the generic stream version while __exit__ deinitialises; the read and write entries
// all run through uart_stream_p.
const qk_rom_map_elem_t uart_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR___del__), QK_ROM_PTR(&uart_deinit_obj)},
    {QK_ROM_QSTR(QK_QSTR_deinit), QK_ROM_PTR(&uart_deinit_obj)},
    {QK_ROM_QSTR(QK_QSTR___enter__), QK_ROM_PTR(&qk_stream_enter_obj)},
    {QK_ROM_QSTR(QK_QSTR___exit__), QK_ROM_PTR(&uart_exit_obj)},
    {QK_ROM_QSTR(QK_QSTR_read), QK_ROM_PTR(&qk_stream_read_obj)},
    {QK_ROM_QSTR(QK_QSTR_readinto), QK_ROM_PTR(&qk_stream_readinto_obj)},
    {QK_ROM_QSTR(QK_QSTR_readline), QK_ROM_PTR(&qk_stream_readline_obj)},
    {QK_ROM_QSTR(QK_QSTR_write), QK_ROM_PTR(&qk_stream_write_obj)},
    {QK_ROM_QSTR(QK_QSTR_reset_input_buffer), QK_ROM_PTR(&uart_reset_input_buffer_obj)},
    {QK_ROM_QSTR(QK_QSTR_Parity), QK_ROM_PTR(&busio_uart_parity_type)},
};
QK_DEFINE_CONST_DICT(uart_locals_dict, uart_locals_dict_table);

} // namespace

// Parity has no make_new, only printing and the ODD and EVEN attributes.
QK_DEFINE_CONST_OBJ_TYPE(busio_uart_parity_type, QK_QSTR_Parity, 0,
    print, parity_print,
    locals_dict, (qk_obj_dict_t *)&parity_locals_dict);

// baudrate, in_waiting and timeout live in uart_attr rather than the dictionary; every other name
// falls through to uart_locals_dict.
QK_DEFINE_CONST_OBJ_TYPE(busio_uart_type, QK_QSTR_UART, 0,
    make_new, uart_make_new,
    attr, uart_attr,
    protocol, &uart_stream_p,
    locals_dict, (qk_obj_dict_t *)&uart_locals_dict);

// Returns the same static object on every call and rebuilds it only when it is deinitialised, so a
// second call does not reopen the port.
qk_obj_t busio_uart_board_uart(void) {
    if (common_hal_busio_uart_deinited(&board_uart_obj)) {
        // Set by hand because the static object never goes through qk_obj_malloc_with_finaliser.
        board_uart_obj.base.type = &busio_uart_type;
        // Opens the device named uart_1 with the 128-byte static queue; a false return raises the
        // same ValueError as an exhausted busio.UART.
        if (!common_hal_busio_uart_construct_from_name(&board_uart_obj, "uart_1", BOARD_UART_QUEUE, board_uart_buffer,
                                                       false)) {
            qk_raise_ValueError(QK_ERROR_TEXT("All UART peripherals are in use"));
        }
        // Taken for the program like any UART it opens, so that its deinit() gives it back.
        board_uart_obj.dynamic = true;
    }
    return QK_OBJ_FROM_PTR(&board_uart_obj);
}

// The static board UART is released first, then the hardware layer's reset runs.
void busio_uart_reset(void) {
    common_hal_busio_uart_release(&board_uart_obj);
    common_hal_busio_uart_reset();
}
