// The `audiobusio` module: audio outputs on serial audio buses.
#pragma once

#include "py/objmodule.h"

extern const qk_obj_module_t audiobusio_module;
extern const qk_obj_type_t audiobusio_i2sout_type;
