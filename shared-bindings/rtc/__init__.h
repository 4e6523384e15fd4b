// The `rtc` module: the board's calendar clock, and the choice of clock that `time` reads.
#pragma once

#include "py/obj.h"

extern const struct _qk_obj_module_t rtc_module;
