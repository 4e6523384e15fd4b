// `microcontroller.RunMode`: the run modes for on_next_reset.
#pragma once

#include "py/obj.h"
#include "shared-bindings/microcontroller/microcontroller.h"

extern const qk_obj_type_t mcu_runmode_type;
qk_obj_t mcu_runmode_to_obj(mcu_runmode_t value);
