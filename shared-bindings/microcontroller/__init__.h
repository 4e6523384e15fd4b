// The `microcontroller` module: the processor, its pins, interrupts, delays and resets.
#pragma once

#include "py/objmodule.h"

extern const qk_obj_module_t microcontroller_module;
