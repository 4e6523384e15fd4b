// rtc.RTC: the board's calendar clock as a Python object; there is only one.
#pragma once

#include "py/obj.h"

typedef struct _rtc_rtc_obj_t {
    qk_obj_base_t base;
} rtc_rtc_obj_t;

extern const qk_obj_type_t rtc_rtc_type;
extern const rtc_rtc_obj_t rtc_rtc_obj;
