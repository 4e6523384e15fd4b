// The `keypad_demux` module: a key matrix whose rows are chosen through a decoder.
#pragma once

#include "py/objmodule.h"

extern const qk_obj_module_t keypad_demux_module;
extern const qk_obj_type_t keypad_demux_demuxkeymatrix_type;
