// rtc.RTC(): the clock's `datetime` (read and set as a time.struct_time) and `calibration`, which
// this board's clock does not support.
#include "shared-bindings/rtc/RTC.h"

#include "common-hal/rtc/RTC.h"
#include "py/argcheck.h"
#include "py/modtime.h"
#include "py/objfun.h"
#include "py/runtime.h"

namespace {

// The hardware layer returns negative errno values; negating them gives the positive code that
// OSError expects.
[[noreturn]] void raise_device_error(int result) {
    qk_raise_OSError(-result);
}

// RTC() takes no arguments and always returns the single static object, so every call gives the
// same instance.
qk_obj_t rtc_rtc_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(0, 0, false));
    return QK_OBJ_FROM_PTR(&rtc_rtc_obj);
}

qk_obj_t rtc_rtc_get_datetime(void) {
    timeutils_struct_time_t tm;
    // The clock fills the record and reports failure as a negative result.
    int result = common_hal_rtc_get_time(&tm);
    if (result < 0) {
        raise_device_error(result);
    }
    return qk_time_struct_time_from_record(&tm);
}

void rtc_rtc_set_datetime(qk_obj_t datetime) {
    timeutils_struct_time_t tm;
    // The struct_time is converted to a record before the clock is touched, so a conversion error
    // leaves the clock unchanged.
    qk_time_struct_time_to_record(datetime, &tm);
    int result = common_hal_rtc_set_time(&tm);
    if (result < 0) {
        raise_device_error(result);
    }
}

[[noreturn]] void calibration_not_supported(void) {
    qk_raise_NotImplementedError_varg(QK_ERROR_TEXT("%q"), QK_QSTR_calibration);
}

// datetime and calibration are properties; everything else is looked up in the locals.
void rtc_rtc_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    if (attr != QK_QSTR_datetime && attr != QK_QSTR_calibration) {
        // A load of any other attribute tells the runtime to keep searching; a store or delete of
        // it leaves dest unchanged.
        if (dest[0] == QK_OBJ_NULL) {
            dest[1] = QK_OBJ_SENTINEL;
        }
        return;
    }
    if (dest[0] == QK_OBJ_NULL) {
        // Reading calibration always raises NotImplementedError.
        if (attr == QK_QSTR_calibration) {
            calibration_not_supported();
        }
        dest[0] = rtc_rtc_get_datetime();
    } else if (dest[0] == QK_OBJ_SENTINEL && dest[1] != QK_OBJ_NULL) {
        if (attr == QK_QSTR_calibration) {
            // The value is checked as an integer first, so a wrong type raises TypeError before
            // NotImplementedError.
            qk_obj_get_int(dest[1]);
            calibration_not_supported();
        }
        rtc_rtc_set_datetime(dest[1]);
        // Clearing dest[0] tells the runtime the store succeeded.
        dest[0] = QK_OBJ_NULL;
    }
}

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(rtc_rtc_type, QK_QSTR_RTC, 0,
    make_new, rtc_rtc_make_new,
    attr, rtc_rtc_attr);

const rtc_rtc_obj_t rtc_rtc_obj = {{&rtc_rtc_type}};
