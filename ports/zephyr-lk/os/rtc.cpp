// The emulated real-time clock: the set calendar time plus the host's monotonic time since it was
// set, so changes of the host's wall clock do not move it.
#include "ports/zephyr-lk/os/rtc.h"

#include <cerrno>
#include <cstdint>
#include <time.h>
#include <mutex>

namespace {

std::mutex rtc_lock;
bool rtc_is_set = false;
int64_t rtc_set_seconds = 0;   // seconds since 1970 at the moment of setting
int64_t rtc_set_monotonic = 0; // the host's monotonic nanoseconds at that moment

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12), and back; 64-bit throughout,
// so the clock holds dates past 2038 even where the C library's time_t is 32 bits.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t *y, int *m, int *d) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    *d = (int)(doy - (153 * mp + 2) / 5 + 1);
    *m = (int)(mp < 10 ? mp + 3 : mp - 9);
    *y = yoe + era * 400 + (*m <= 2);
}

int64_t monotonic_ns() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

} // namespace

int rtc_get_time(struct rtc_time *timeptr) {
    std::lock_guard<std::mutex> guard(rtc_lock);
    if (!rtc_is_set) {
        return -ENODATA;
    }
    int64_t elapsed = monotonic_ns() - rtc_set_monotonic;
    int64_t t = rtc_set_seconds + elapsed / 1000000000;
    int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    int64_t secs = t - days * 86400;
    int64_t year;
    int month, mday;
    civil_from_days(days, &year, &month, &mday);
    timeptr->tm_sec = (int)(secs % 60);
    timeptr->tm_min = (int)(secs / 60 % 60);
    timeptr->tm_hour = (int)(secs / 3600);
    timeptr->tm_mday = mday;
    timeptr->tm_mon = month - 1;
    timeptr->tm_year = (int)(year - 1900);
    timeptr->tm_wday = (int)((days % 7 + 11) % 7); // 1970-01-01 was a Thursday (4)
    timeptr->tm_yday = (int)(days - days_from_civil(year, 1, 1));
    timeptr->tm_isdst = 0;
    timeptr->tm_nsec = (int)(elapsed % 1000000000);
    return 0;
}

int rtc_set_time(const struct rtc_time *timeptr) {
    if (timeptr->tm_mon < 0 || timeptr->tm_mon > 11 || timeptr->tm_mday < 1 || timeptr->tm_mday > 31 ||
        timeptr->tm_hour < 0 || timeptr->tm_hour > 23 || timeptr->tm_min < 0 || timeptr->tm_min > 59 ||
        timeptr->tm_sec < 0 || timeptr->tm_sec > 60) {
        return -EINVAL;
    }
    int64_t t = days_from_civil((int64_t)timeptr->tm_year + 1900, timeptr->tm_mon + 1, timeptr->tm_mday) * 86400 +
        timeptr->tm_hour * 3600 + timeptr->tm_min * 60 + timeptr->tm_sec;
    std::lock_guard<std::mutex> guard(rtc_lock);
    rtc_is_set = true;
    rtc_set_seconds = t;
    rtc_set_monotonic = monotonic_ns();
    return 0;
}
