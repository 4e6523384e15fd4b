// Read-only property records for the display types' method tables (their types set
// TYPE_FLAG_SPECIAL_ACCESSORS so that attribute access calls the getter and setter).
#pragma once

#include "py/objfun.h"
#include "py/objtype.h"

#define DISPLAYIO_PROPERTY_GETSET(name, getter, setter) \
    const qk_obj_property_t name = {{&qk_type_property}, {(qk_obj_t)(getter), (qk_obj_t)(setter), qk_const_none}}
#define DISPLAYIO_PROPERTY_GET(name, getter) \
    const qk_obj_property_t name = {{&qk_type_property}, {(qk_obj_t)(getter), qk_const_none, qk_const_none}}
