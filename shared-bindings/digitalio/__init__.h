// The `digitalio` module: DigitalInOut and its three enumerations.
#pragma once

#include "py/objmodule.h"

extern const qk_obj_module_t digitalio_module;
