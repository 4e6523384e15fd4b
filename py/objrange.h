// The range type (minimal for now: construction, length, iteration, printing).
#pragma once

#include "py/obj.h"

extern const qk_obj_type_t qk_type_range;
