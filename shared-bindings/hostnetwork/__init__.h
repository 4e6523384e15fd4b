// The `hostnetwork` module.
#pragma once

#include "py/objmodule.h"

extern const qk_obj_module_t hostnetwork_module;
