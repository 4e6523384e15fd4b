// Provisional runtime operations until the execution engine's own replace them: method lookup
// through a type's attr slot and dictionaries, calling through the call slot, and the protected call
// that finalisers use.
#include "py/runtime.h"

#include "py/map.h"
#include "py/objtuple.h"
#include "py/print.h"

namespace {

// Looks attr up in type's dictionary and then its bases'; null when absent.
qk_obj_t lookup_in_type(const qk_obj_type_t *type, qstr attr) {
    // The loop climbs single-parent chains, while a tuple of bases is searched by recursion,
    // depth-first and left to right, so the first base that has attr wins over later ones.
    while (type != nullptr) {
        if (QK_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            qk_obj_dict_t *dict = QK_OBJ_TYPE_GET_SLOT(type, locals_dict);
            // Dictionary keys are interned-string words, so attr is wrapped the same way before
            // the lookup.
            qk_map_elem_t *elem = qk_map_lookup(&dict->map, QK_OBJ_NEW_QSTR(attr), QK_MAP_LOOKUP);
            if (elem != nullptr) {
                return elem->value;
            }
        }
        if (!QK_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return QK_OBJ_NULL;
        }
        const qk_obj_base_t *parent = (const qk_obj_base_t *)QK_OBJ_TYPE_GET_SLOT(type, parent);
        if (parent == nullptr) {
            return QK_OBJ_NULL;
        }
        if (parent->type == &qk_type_tuple) {
            size_t len;
            qk_obj_t *items;
            qk_obj_tuple_get(QK_OBJ_FROM_PTR((void *)parent), &len, &items);
            for (size_t i = 0; i < len; i++) {
                qk_obj_t found = lookup_in_type((const qk_obj_type_t *)QK_OBJ_TO_PTR(items[i]), attr);
                if (found != QK_OBJ_NULL) {
                    return found;
                }
            }
            // After a tuple of bases the search ends here, because each base's own chain was
            // already climbed by the recursive call.
            return QK_OBJ_NULL;
        }
        type = (const qk_obj_type_t *)parent;
    }
    return QK_OBJ_NULL;
}

} // namespace

void qk_load_method_maybe(qk_obj_t base, qstr attr, qk_obj_t *dest) {
    // Both words start null so that a caller sees dest[0] == null for "not found" on every early
    // return.
    dest[0] = QK_OBJ_NULL;
    dest[1] = QK_OBJ_NULL;
    const qk_obj_type_t *type = qk_obj_get_type(base);
    if (QK_OBJ_TYPE_HAS_SLOT(type, attr)) {
        QK_OBJ_TYPE_GET_SLOT(type, attr)(base, attr, dest);
        // The attr slot asks for the dictionary search by leaving dest[0] null and dest[1] set to
        // the sentinel; any other outcome, including dest[0] and dest[1] both null, is final.
        if (dest[0] != QK_OBJ_NULL || dest[1] != QK_OBJ_SENTINEL) {
            return;
        }
        // The sentinel is cleared so it cannot reach the caller if the dictionary search also
        // finds nothing.
        dest[1] = QK_OBJ_NULL;
    }
    qk_obj_t member = lookup_in_type(type, attr);
    if (member == QK_OBJ_NULL) {
        return;
    }
    const qk_obj_type_t *member_type = qk_obj_get_type(member);
    // A self-binding member comes back as (member, base) for a method call; any other member comes
    // back with dest[1] null, which qk_call_method_n_kw treats as having no self.
    if (member_type->flags & TYPE_FLAG_BINDS_SELF) {
        dest[0] = member;
        dest[1] = base;
    } else {
        dest[0] = member;
    }
}

qk_obj_t qk_call_function_n_kw(qk_obj_t fun, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    const qk_obj_type_t *type = qk_obj_get_type(fun);
    if (!QK_OBJ_TYPE_HAS_SLOT(type, call)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("'%q' object isn't callable"), (qstr)type->name);
    }
    // The call slot can run code that calls back in here, so the C stack depth is checked before
    // each call.
    qk_cstack_check();
    return QK_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
}

void qk_call_function_1_protected(qk_obj_t fun, qk_obj_t arg) {
    nlr_buf_t nlr;
    // Any exception from the call is printed to the platform output instead of propagating, and
    // the call's result is dropped.
    if (nlr_push(&nlr) == 0) {
        qk_call_function_n_kw(fun, 1, 0, &arg);
        nlr_pop();
    } else {
        qk_obj_print_exception(&qk_plat_print, (qk_obj_t)nlr.ret_val);
    }
}
