// The `socketpool` module.
#pragma once

#include "py/objmodule.h"

extern const qk_obj_module_t socketpool_module;
