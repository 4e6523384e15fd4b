// The `time` module, and the clock it reads when no program has set a time source.
#pragma once

#include <stdint.h>

#include "py/obj.h"
#include "shared/timeutils/timeutils.h"

// Seconds since 1970 from the calendar clock, used while no time source is set (the real-time-clock
// module sets one). The core's default is a board clock that was never set: 1 January 2000 at
// start-up, counting the time since; the host interpreter reads the host's clock.
uint64_t qk_hal_rtc_seconds_since_1970(void);

// time.struct_time of the current time from the time source, or from the clock above.
qk_obj_t qk_time_source_get_time(void);

// A time.struct_time of a calendar record (weekday and day of year as the record holds them).
// May allocate.
qk_obj_t qk_time_struct_time_from_record(const timeutils_struct_time_t *tm);
// The calendar record of a struct_time or 9-tuple, normalised through its seconds since 1970
// (weekday and day of year recomputed). TypeError for another length; OverflowError before 2000.
void qk_time_struct_time_to_record(qk_obj_t t, timeutils_struct_time_t *tm);
