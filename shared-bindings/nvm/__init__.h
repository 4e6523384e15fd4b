// The `nvm` module: non-volatile bytes kept in flash beside the drive.
#pragma once

#include "py/obj.h"

extern const struct _qk_obj_module_t nvm_module;
