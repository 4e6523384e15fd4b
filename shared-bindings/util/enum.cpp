// Enumeration values for native modules.
#include "shared-bindings/util/enum.h"

#include "py/argcheck.h"
#include "py/map.h"

// Scans the type's locals table in order, keeping only entries whose exact type is `type`, so
// methods or other constants listed there are skipped; the first member whose value matches wins.
qk_obj_t lk_enum_find(const qk_obj_type_t *type, int value) {
    if (!QK_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return qk_const_none;
    }
    const qk_map_t *map = &QK_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
    for (size_t i = 0; i < map->used; i++) {
        qk_obj_t member = map->table[i].value;
        if (qk_obj_is_exact_type(member, type) && ((const lk_enum_obj_t *)QK_OBJ_TO_PTR(member))->value == value) {
            return member;
        }
    }
    return qk_const_none;
}

// Validation comes first, so the cast below only ever sees a member of `type`.
int lk_enum_value(const qk_obj_type_t *type, qk_obj_t obj, qstr arg_name) {
    qk_arg_validate_type(obj, type, arg_name);
    return ((const lk_enum_obj_t *)QK_OBJ_TO_PTR(obj))->value;
}

void lk_enum_obj_print_helper(qstr module, const qk_print_t *print, qk_obj_t self) {
    const lk_enum_obj_t *e = (const lk_enum_obj_t *)QK_OBJ_TO_PTR(self);
    // The middle name comes from the member's own type, not from the caller.
    qk_printf(print, "%q.%q.%q", module, (qstr)e->base.type->name, e->name);
}
