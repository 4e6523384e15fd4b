// The `supervisor` module: reloads, the next program, settings and the run-time state.
#pragma once

#include "py/objmodule.h"

extern const qk_obj_module_t supervisor_module;
