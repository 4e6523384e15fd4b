// The emulated real-time-clock device: a calendar clock that keeps time while the process runs and
// starts with no time set.
#pragma once

// The device's calendar record: years since 1900, months from 0, as the C library's struct tm.
struct rtc_time {
    int tm_sec;
    int tm_min;
    int tm_hour;
    int tm_mday;
    int tm_mon;
    int tm_year;
    int tm_wday;
    int tm_yday;
    int tm_isdst;
    int tm_nsec;
};

// 0 and the current time, or -ENODATA while no time has been set.
int rtc_get_time(struct rtc_time *timeptr);
// Sets the clock, which counts on from this time; -EINVAL for a date the clock cannot hold.
int rtc_set_time(const struct rtc_time *timeptr);
