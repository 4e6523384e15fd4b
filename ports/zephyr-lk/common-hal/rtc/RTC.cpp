// The calendar clock over the emulated real-time-clock device, and the clock that `time` and the
// drive's time stamps read while no program has set a time source.
#include "common-hal/rtc/RTC.h"

#include <errno.h>

#include "ports/zephyr-lk/os/printk.h"
#include "ports/zephyr-lk/os/rtc.h"
#include "py/modtime.h"

namespace {

// The time a clock that was never set shows: 1 January 2000.
constexpr uint64_t unset_clock_seconds = 946684800;

} // namespace

int common_hal_rtc_get_time(timeutils_struct_time_t *tm) {
    struct rtc_time rtm;
    int result = rtc_get_time(&rtm);
    if (result == -ENODATA) {
        timeutils_seconds_since_1970_to_struct_time(unset_clock_seconds, tm);
        return 0;
    }
    if (result < 0) {
        printk("rtc: reading the clock failed: %d\n", result);
        return result;
    }
    uint64_t t = (uint64_t)timeutils_seconds_since_1970(rtm.tm_year + 1900, rtm.tm_mon + 1, rtm.tm_mday, rtm.tm_hour,
                                                        rtm.tm_min, rtm.tm_sec);
    // The weekday and day of the year come from the date, not from the device.
    timeutils_seconds_since_1970_to_struct_time(t, tm);
    return 0;
}

int common_hal_rtc_set_time(const timeutils_struct_time_t *tm) {
    struct rtc_time rtm = {};
    rtm.tm_year = tm->tm_year - 1900;
    rtm.tm_mon = tm->tm_mon - 1;
    rtm.tm_mday = tm->tm_mday;
    rtm.tm_hour = tm->tm_hour;
    rtm.tm_min = tm->tm_min;
    rtm.tm_sec = tm->tm_sec;
    int result = rtc_set_time(&rtm);
    if (result < 0) {
        printk("rtc: setting the clock failed: %d\n", result);
    }
    return result;
}

uint64_t qk_hal_rtc_seconds_since_1970(void) {
    timeutils_struct_time_t tm;
    if (common_hal_rtc_get_time(&tm) != 0) {
        return unset_clock_seconds;
    }
    return (uint64_t)timeutils_seconds_since_1970(tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}
