// `digitalio.DriveMode`: PUSH_PULL or OPEN_DRAIN.
#pragma once

#include "py/obj.h"

typedef enum {
    DRIVE_MODE_PUSH_PULL = 0,
    DRIVE_MODE_OPEN_DRAIN = 1,
} digitalio_drive_mode_t;

extern const qk_obj_type_t digitalio_drive_mode_type;
qk_obj_t digitalio_drive_mode_to_obj(digitalio_drive_mode_t value);
// One of the two members; ValueError "Invalid <arg_name>" for anything else.
digitalio_drive_mode_t validate_drive_mode(qk_obj_t obj, qstr arg_name);
