// `digitalio.Pull`: UP or DOWN; no pull is None.
#pragma once

#include "py/obj.h"

typedef enum {
    PULL_NONE = 0,
    PULL_UP = 1,
    PULL_DOWN = 2,
} digitalio_pull_t;

extern const qk_obj_type_t digitalio_pull_type;
// Pull.UP, Pull.DOWN or None.
qk_obj_t digitalio_pull_to_obj(digitalio_pull_t pull);
// Pull.UP, Pull.DOWN or None; TypeError "pull must be of type Pull or None, not ..." otherwise.
digitalio_pull_t validate_pull(qk_obj_t obj, qstr arg_name);
