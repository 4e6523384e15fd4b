// Calendar arithmetic for time stamps: seconds since 1 January 1970 to a date and back, with the
// Gregorian leap-year rule. Weekday 0 is Monday; the day of the year starts at 1.
#pragma once

#include <stdint.h>

typedef struct _timeutils_struct_time_t {
    uint16_t tm_year; // the full year
    uint8_t tm_mon;   // 1..12
    uint8_t tm_mday;  // 1..31
    uint8_t tm_hour;  // 0..23
    uint8_t tm_min;   // 0..59
    uint8_t tm_sec;   // 0..59
    uint8_t tm_wday;  // 0..6, Monday first
    uint16_t tm_yday; // 1..366
} timeutils_struct_time_t;

bool timeutils_is_leap_year(int64_t year);
// Days in month 1..12 of year.
int timeutils_days_in_month(int64_t year, int month);
// Day of the year (1..366) of a valid date.
int timeutils_year_day(int64_t year, int month, int mday);

// The date and time of t seconds after 1970 (t >= 0, before the year 65536).
void timeutils_seconds_since_1970_to_struct_time(uint64_t t, timeutils_struct_time_t *tm);
// Seconds since 1970 of a date and time. Fields out of their range carry into the next larger one
// (month 13 is January of the next year, second 60 the next minute, day 0 the last of the month
// before), so any combination gives a time; it is negative before 1970.
int64_t timeutils_seconds_since_1970(int64_t year, int64_t month, int64_t mday, int64_t hour, int64_t minute,
                                     int64_t second);
