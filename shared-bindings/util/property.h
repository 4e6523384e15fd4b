// Read-only property objects for the method tables of native types. A type that lists one must
// carry TYPE_FLAG_SPECIAL_ACCESSORS, so that attribute loads call the getter.
#pragma once

#include "py/objtype.h"

#define LK_PROPERTY_GETSET(name, getter_obj, setter_obj) \
    const qk_obj_property_t name = {{&qk_type_property}, \
                                    {(qk_obj_t) & (getter_obj), (qk_obj_t) & (setter_obj), qk_const_none}}
#define LK_PROPERTY_GETTER(name, getter_obj) \
    const qk_obj_property_t name = {{&qk_type_property}, {(qk_obj_t) & (getter_obj), qk_const_none, qk_const_none}}
