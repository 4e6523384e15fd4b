// The zephyr_display module: the type of the board's display.
#pragma once

#include "py/objmodule.h"

extern const qk_obj_module_t zephyr_display_module;
