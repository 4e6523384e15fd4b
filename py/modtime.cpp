// The `time` module: monotonic time from the supervisor's ticks, sleeping, and calendar time from the
// time source as struct_time records.
#include "py/modtime.h"

#include "py/argcheck.h"
#include "py/modbuiltins.h"
#include "py/objint.h"
#include "py/objnamedtuple.h"
#include "py/qkhal.h"
#include "py/qkport.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "shared/timeutils/timeutils.h"

namespace {

// The earliest time the clock can show: 1 January 2000.
constexpr uint64_t seconds_1970_to_2000 = 946684800;
constexpr size_t n_fields = 9;

// ---- struct_time ----

QK_DEFINE_CONST_TUPLE(struct_time_fields, n_fields, QK_ROM_QSTR(QK_QSTR_tm_year), QK_ROM_QSTR(QK_QSTR_tm_mon),
    QK_ROM_QSTR(QK_QSTR_tm_mday), QK_ROM_QSTR(QK_QSTR_tm_hour), QK_ROM_QSTR(QK_QSTR_tm_min),
    QK_ROM_QSTR(QK_QSTR_tm_sec), QK_ROM_QSTR(QK_QSTR_tm_wday), QK_ROM_QSTR(QK_QSTR_tm_yday),
    QK_ROM_QSTR(QK_QSTR_tm_isdst));

qk_obj_t struct_time_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args);

} // namespace

QK_DEFINE_NAMEDTUPLE_TYPE(qk_type_struct_time, QK_QSTR_struct_time, struct_time_fields, struct_time_make_new);

namespace {

// struct_time(value): value a tuple or list of 9 items.
qk_obj_t struct_time_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(1, 1, false));
    size_t len;
    qk_obj_t *items;
    qk_obj_get_array(args[0], &len, &items);
    qk_arg_validate_length(len, n_fields, QK_QSTR_value);
    return qk_namedtuple_new(type, len, items);
}

qk_obj_t struct_time_from_record(const timeutils_struct_time_t *tm) {
    qk_obj_t items[n_fields] = {
        QK_OBJ_NEW_SMALL_INT(tm->tm_year), QK_OBJ_NEW_SMALL_INT(tm->tm_mon),  QK_OBJ_NEW_SMALL_INT(tm->tm_mday),
        QK_OBJ_NEW_SMALL_INT(tm->tm_hour), QK_OBJ_NEW_SMALL_INT(tm->tm_min),  QK_OBJ_NEW_SMALL_INT(tm->tm_sec),
        QK_OBJ_NEW_SMALL_INT(tm->tm_wday), QK_OBJ_NEW_SMALL_INT(tm->tm_yday), QK_OBJ_NEW_SMALL_INT(-1),
    };
    return qk_namedtuple_new(&qk_type_struct_time, n_fields, items);
}

qk_obj_t struct_time_from_seconds(uint64_t t) {
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(t, &tm);
    return struct_time_from_record(&tm);
}

// The nine items of a tuple or struct_time; TypeError naming the count otherwise.
qk_obj_t *time_tuple_items(qk_obj_t t) {
    size_t len;
    qk_obj_t *items;
    qk_obj_get_array(t, &len, &items);
    if (len != n_fields) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                (int)n_fields, (int)len);
    }
    return items;
}

// Seconds since 1970 of a time tuple; a year before 2000 is out of the clock's range.
int64_t time_tuple_seconds(qk_obj_t t) {
    qk_obj_t *items = time_tuple_items(t);
    qk_int_t year = qk_obj_get_int(items[0]);
    if (year < 2000) {
        qk_raise_msg_varg(&qk_type_OverflowError, QK_ERROR_TEXT("%q out of range"), (qstr)QK_QSTR_tm_year);
    }
    return timeutils_seconds_since_1970(year, qk_obj_get_int(items[1]), qk_obj_get_int(items[2]),
                                        qk_obj_get_int(items[3]), qk_obj_get_int(items[4]), qk_obj_get_int(items[5]));
}

} // namespace

qk_obj_t qk_time_struct_time_from_record(const timeutils_struct_time_t *tm) {
    return struct_time_from_record(tm);
}

void qk_time_struct_time_to_record(qk_obj_t t, timeutils_struct_time_t *tm) {
    timeutils_seconds_since_1970_to_struct_time((uint64_t)time_tuple_seconds(t), tm);
}

__attribute__((weak)) uint64_t qk_hal_rtc_seconds_since_1970(void) {
    return seconds_1970_to_2000 + supervisor_ticks_ms64() / 1000;
}

qk_obj_t qk_time_source_get_time(void) {
    qk_obj_t source = QK_STATE_VM(rtc_time_source);
    if (source == QK_OBJ_NULL) {
        return struct_time_from_seconds(qk_hal_rtc_seconds_since_1970());
    }
    // the source's datetime, normalised through seconds (weekday and day of year recomputed)
    int64_t t = time_tuple_seconds(qk_load_attr(source, QK_QSTR_datetime));
    return struct_time_from_seconds((uint64_t)t);
}

// ---- Functions ----

namespace {

// monotonic(): seconds since start, from the millisecond count, in single precision.
qk_obj_t time_monotonic(void) {
    return qk_obj_new_float((qk_float_t)supervisor_ticks_ms64() / 1000.0f);
}
QK_DEFINE_CONST_FUN_OBJ_0(time_monotonic_obj, time_monotonic);

// monotonic_ns(): nanoseconds since start, from raw ticks (1/1024 s, 976562.5 ns) and subticks
// (1/32768 s, about 30518 ns), in 64-bit integers.
qk_obj_t time_monotonic_ns(void) {
    uint8_t subticks = 0;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    uint64_t ns = ticks * 1953125 / 2 + (uint64_t)subticks * 30518;
    return qk_obj_new_int_from_ull(ns);
}
QK_DEFINE_CONST_FUN_OBJ_0(time_monotonic_ns_obj, time_monotonic_ns);

// sleep(seconds): background work goes on meanwhile, and a keyboard interrupt ends it.
qk_obj_t time_sleep(qk_obj_t seconds) {
    qk_float_t ms_f = qk_obj_get_float(seconds) * 1000.0f + 0.5f;
    qk_int_t ms = (qk_int_t)ms_f;
    if (ms < 0) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("%q must be >= %d"), (qstr)QK_QSTR_seconds, 0);
    }
    qk_hal_delay_ms((uint32_t)ms);
    qk_handle_pending(QK_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(time_sleep_obj, time_sleep);

// localtime([secs]): the current time from the time source, or secs (from 2000 on) as a date.
qk_obj_t time_localtime(size_t n_args, const qk_obj_t *args) {
    if (n_args == 0 || args[0] == qk_const_none) {
        return qk_time_source_get_time();
    }
    qk_obj_t secs = args[0];
    if (qk_obj_is_float(secs)) {
        secs = qk_obj_new_int_from_float(qk_obj_float_get(secs));
    }
    if (qk_obj_is_bool(secs)) {
        secs = QK_OBJ_NEW_SMALL_INT(secs == qk_const_true);
    }
    if (!qk_obj_is_int(secs)) {
        qk_raise_TypeError_int_conversion(secs);
    }
    if (!qk_obj_is_true(qk_binary_op(QK_BINARY_OP_MORE, secs, qk_obj_new_int_from_ll(seconds_1970_to_2000 - 1)))) {
        qk_raise_msg(&qk_type_OverflowError, QK_ERROR_TEXT("timestamp out of range for platform time_t"));
    }
    // within the calendar's range (the year 65535 ends near 2^41 seconds)
    qk_obj_t limit = qk_obj_new_int_from_ll(1ll << 41);
    if (!qk_obj_is_true(qk_binary_op(QK_BINARY_OP_LESS, secs, limit))) {
        qk_raise_msg(&qk_type_OverflowError, QK_ERROR_TEXT("timestamp out of range for platform time_t"));
    }
    byte le[8];
    qk_obj_int_to_bytes(secs, sizeof(le), le, false, false, true);
    uint64_t t = 0;
    for (size_t i = sizeof(le); i-- > 0;) {
        t = (t << 8) | le[i];
    }
    return struct_time_from_seconds(t);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(time_localtime_obj, 0, 1, time_localtime);

// mktime(t): seconds since 1970 of a 9-item time tuple (weekday, day of year and flag ignored).
qk_obj_t time_mktime(qk_obj_t t) {
    return qk_obj_new_int_from_ll(time_tuple_seconds(t));
}
QK_DEFINE_CONST_FUN_OBJ_1(time_mktime_obj, time_mktime);

// time(): the time source's current time as seconds since 1970.
qk_obj_t time_time(void) {
    return qk_obj_new_int_from_ll(time_tuple_seconds(qk_time_source_get_time()));
}
QK_DEFINE_CONST_FUN_OBJ_0(time_time_obj, time_time);

const qk_rom_map_elem_t time_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_time)},
    {QK_ROM_QSTR(QK_QSTR_monotonic), QK_ROM_PTR(&time_monotonic_obj)},
    {QK_ROM_QSTR(QK_QSTR_sleep), QK_ROM_PTR(&time_sleep_obj)},
    {QK_ROM_QSTR(QK_QSTR_struct_time), QK_ROM_PTR(&qk_type_struct_time)},
    {QK_ROM_QSTR(QK_QSTR_localtime), QK_ROM_PTR(&time_localtime_obj)},
    {QK_ROM_QSTR(QK_QSTR_mktime), QK_ROM_PTR(&time_mktime_obj)},
    {QK_ROM_QSTR(QK_QSTR_time), QK_ROM_PTR(&time_time_obj)},
    {QK_ROM_QSTR(QK_QSTR_monotonic_ns), QK_ROM_PTR(&time_monotonic_ns_obj)},
};
QK_DEFINE_CONST_DICT(time_module_globals, time_module_globals_table);

} // namespace

QK_DEFINE_CONST_MODULE(qk_module_time, time_module_globals);
