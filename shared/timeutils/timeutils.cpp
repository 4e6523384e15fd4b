// Calendar arithmetic (see timeutils.h). Dates are counted in days from 1 March of year 0 of a
// 400-year cycle, where the leap day falls at the end of the counting year, so that month lengths
// follow one fixed pattern (the days-from-civil method).
#include "shared/timeutils/timeutils.h"

namespace {

constexpr int64_t days_per_era = 146097; // 400 Gregorian years
constexpr int64_t days_1970_from_0000_03_01 = 719468;

// floor(a / b) for b > 0
constexpr int64_t floor_div(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Days since 1970-01-01 of a valid date.
int64_t days_from_civil(int64_t y, int m, int d) {
    y -= m <= 2;
    int64_t era = floor_div(y, 400);
    int64_t yoe = y - era * 400;                                   // 0..399
    int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1; // 0..365
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;           // 0..146096
    return era * days_per_era + doe - days_1970_from_0000_03_01;
}

// The date of a day count since 1970-01-01.
void civil_from_days(int64_t z, int64_t *y, int *m, int *d) {
    z += days_1970_from_0000_03_01;
    int64_t era = floor_div(z, days_per_era);
    int64_t doe = z - era * days_per_era;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    *d = (int)(doy - (153 * mp + 2) / 5 + 1);
    *m = (int)(mp < 10 ? mp + 3 : mp - 9);
    *y = yoe + era * 400 + (*m <= 2);
}

} // namespace

bool timeutils_is_leap_year(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int timeutils_days_in_month(int64_t year, int month) {
    static const uint8_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return days[month - 1] + (month == 2 && timeutils_is_leap_year(year));
}

int timeutils_year_day(int64_t year, int month, int mday) {
    return (int)(days_from_civil(year, month, mday) - days_from_civil(year, 1, 1)) + 1;
}

void timeutils_seconds_since_1970_to_struct_time(uint64_t t, timeutils_struct_time_t *tm) {
    int64_t days = (int64_t)(t / 86400);
    uint32_t secs = (uint32_t)(t % 86400);
    tm->tm_hour = (uint8_t)(secs / 3600);
    tm->tm_min = (uint8_t)(secs / 60 % 60);
    tm->tm_sec = (uint8_t)(secs % 60);
    // 1 January 1970 was a Thursday (weekday 3)
    tm->tm_wday = (uint8_t)((days + 3) % 7);
    int64_t y;
    int m, d;
    civil_from_days(days, &y, &m, &d);
    tm->tm_year = (uint16_t)y;
    tm->tm_mon = (uint8_t)m;
    tm->tm_mday = (uint8_t)d;
    tm->tm_yday = (uint16_t)timeutils_year_day(y, m, d);
}

int64_t timeutils_seconds_since_1970(int64_t year, int64_t month, int64_t mday, int64_t hour, int64_t minute,
                                     int64_t second) {
    // months beyond 1..12 carry into the year; days, hours, minutes and seconds add up linearly
    year += floor_div(month - 1, 12);
    month = month - 1 - floor_div(month - 1, 12) * 12 + 1;
    int64_t days = days_from_civil(year, (int)month, 1) + (mday - 1);
    return ((days * 24 + hour) * 60 + minute) * 60 + second;
}
