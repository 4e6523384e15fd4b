// microcontroller.RunMode and microcontroller.on_next_reset: how the board starts after its next
// reset.
#pragma once

#include "py/obj.h"
#include "py/objfun.h"
#include "shared-bindings/microcontroller/microcontroller.h"

extern const qk_obj_type_t mcu_runmode_type;
// on_next_reset(run_mode): a RunMode member, else TypeError.
extern const qk_obj_fun_builtin_fixed_t mcu_on_next_reset_obj;
