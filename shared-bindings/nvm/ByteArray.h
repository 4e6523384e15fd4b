// nvm.ByteArray: the type of microcontroller.nvm, bytes in flash that outlive resets and power
// cycles.
#pragma once

#include "common-hal/nvm/ByteArray.h"

extern const qk_obj_type_t nvm_bytearray_type;
