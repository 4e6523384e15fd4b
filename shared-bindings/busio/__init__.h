// The `busio` module: the hardware serial buses.
#pragma once

#include "py/obj.h"

extern const struct _qk_obj_module_t busio_module;
