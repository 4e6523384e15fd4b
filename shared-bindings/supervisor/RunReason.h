// supervisor.RunReason: why the current program run began.
#pragma once

#include "py/obj.h"
#include "supervisor/shared/reload.h"

extern const qk_obj_type_t supervisor_run_reason_type;

// The member for `reason`.
qk_obj_t supervisor_run_reason_to_obj(supervisor_run_reason_t reason);
