// `microcontroller.ResetReason`: why the board last reset.
#pragma once

#include "py/obj.h"
#include "shared-bindings/microcontroller/processor.h"

extern const qk_obj_type_t mcu_reset_reason_type;
qk_obj_t mcu_reset_reason_to_obj(mcu_reset_reason_t value);
