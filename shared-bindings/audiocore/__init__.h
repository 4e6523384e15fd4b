// The `audiocore` module: samples to play on an audio output.
#pragma once

#include "py/objmodule.h"

extern const qk_obj_module_t audiocore_module;
extern const qk_obj_type_t audioio_rawsample_type;
