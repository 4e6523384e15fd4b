// `microcontroller.Processor` and its one instance, `microcontroller.cpu`.
#pragma once

#include "py/obj.h"

extern const qk_obj_type_t mcu_processor_type;
extern const qk_obj_base_t mcu_cpu_obj;
