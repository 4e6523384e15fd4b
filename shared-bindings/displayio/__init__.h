// The displayio module: its types, the Colorspace values and the module object.
#pragma once

#include "py/obj.h"
#include "py/objmodule.h"
#include "shared-module/displayio/ColorConverter.h"

typedef struct {
    qk_obj_base_t base;
    displayio_colorspace_t value;
    uint16_t name;
} displayio_colorspace_obj_t;

extern const qk_obj_type_t displayio_colorspace_type;
extern const displayio_colorspace_obj_t displayio_colorspace_values[DISPLAYIO_COLORSPACE_COUNT];
// The Colorspace value of obj; TypeError naming arg_name for anything else.
displayio_colorspace_t displayio_colorspace_from_obj(qk_obj_t obj, qstr arg_name);

extern const qk_obj_module_t displayio_module;
