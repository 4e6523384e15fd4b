// supervisor.runtime: the board's run-time state as properties of one object.
#pragma once

#include "py/obj.h"

extern const qk_obj_type_t supervisor_runtime_type;
extern const qk_obj_base_t supervisor_runtime_obj;
