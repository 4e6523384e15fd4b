// `digitalio.Direction`: INPUT or OUTPUT.
#pragma once

#include "py/obj.h"

typedef enum {
    DIRECTION_INPUT = 0,
    DIRECTION_OUTPUT = 1,
} digitalio_direction_t;

extern const qk_obj_type_t digitalio_direction_type;
qk_obj_t digitalio_direction_to_obj(digitalio_direction_t value);
// One of the two members; ValueError "Invalid <arg_name>" for anything else.
digitalio_direction_t validate_direction(qk_obj_t obj, qstr arg_name);
