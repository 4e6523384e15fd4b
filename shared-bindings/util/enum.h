// Enumeration values for native modules: constant objects of a small type, each with a value and a
// name, compared by identity and printed as module.Type.MEMBER.
#pragma once

#include "py/obj.h"
#include "py/print.h"

typedef struct {
    qk_obj_base_t base;
    int16_t value;
    qstr name;
} lk_enum_obj_t;

// A member of an enumeration type whose locals table lists its members.
#define LK_ENUM_VALUE(type_obj, member_name, member_value) \
    const lk_enum_obj_t type_obj##_##member_name##_obj = {{&type_obj}, (member_value), QK_QSTR_##member_name}

// The first member of `type` (in its locals table's order) with this value, or None.
qk_obj_t lk_enum_find(const qk_obj_type_t *type, int value);
// The value of `obj`, which must be a member of `type` (TypeError naming arg_name otherwise).
int lk_enum_value(const qk_obj_type_t *type, qk_obj_t obj, qstr arg_name);
// Prints "module.Type.MEMBER".
void lk_enum_obj_print_helper(qstr module, const qk_print_t *print, qk_obj_t self);
