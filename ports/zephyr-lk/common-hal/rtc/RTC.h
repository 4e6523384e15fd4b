// The hardware layer of `rtc`: the calendar clock on the emulated real-time-clock device.
#pragma once

#include <stdint.h>

#include "shared/timeutils/timeutils.h"

// 0 and the time; a clock never set reads as 1 January 2000, 00:00:00. Otherwise a negative errno.
int common_hal_rtc_get_time(timeutils_struct_time_t *tm);
// 0, or a negative errno when the device refuses the time.
int common_hal_rtc_set_time(const timeutils_struct_time_t *tm);
