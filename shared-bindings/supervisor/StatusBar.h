// The `StatusBar` type and its one instance, `supervisor.status_bar`: whether the status bar is
// shown on the serial console and on the display terminal.
#pragma once

#include "py/obj.h"

extern const qk_obj_type_t supervisor_status_bar_type;
// The object to publish as `status_bar` in the supervisor module.
extern const struct _supervisor_status_bar_obj_t supervisor_status_bar_obj;
