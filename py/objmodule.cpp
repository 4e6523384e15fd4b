// Module objects: attribute access through the globals dictionary, printing and creation.
#include "py/objmodule.h"

#include "py/builtin.h"
#include "py/modsys.h"
#include "py/print.h"
#include "py/qkstate.h"
#include "py/runtime.h"

static void module_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    qk_obj_module_t *self = (qk_obj_module_t *)QK_OBJ_TO_PTR(self_in);
    qk_obj_t globals = QK_OBJ_FROM_PTR(self->globals);
    qk_obj_t name = qk_obj_dict_get(globals, QK_OBJ_NEW_QSTR(QK_QSTR___name__));
    qk_obj_t file = qk_obj_dict_get(globals, QK_OBJ_NEW_QSTR(QK_QSTR___file__));
    qk_print_str(print, "<module '");
    if (name != QK_OBJ_NULL) {
        qk_obj_print_helper(print, name, PRINT_STR);
    }
    if (file != QK_OBJ_NULL) {
        qk_print_str(print, "' from '");
        qk_obj_print_helper(print, file, PRINT_STR);
    }
    qk_print_str(print, "'>");
}

// Load: the globals (or the dict itself for __dict__), then the module's own __getattr__, then the
// attributes `sys` keeps in the interpreter state. Store and delete go into the globals; of the
// read-only modules, `builtins` takes them into the override dictionary and `sys` into its state,
// the others refuse. A miss leaves dest untouched.
static void module_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    qk_obj_module_t *self = (qk_obj_module_t *)QK_OBJ_TO_PTR(self_in);
    qk_obj_t globals = QK_OBJ_FROM_PTR(self->globals);
    if (dest[0] == QK_OBJ_NULL) {
        if (attr == QK_QSTR___dict__) {
            dest[0] = globals;
            return;
        }
        qk_obj_t value = qk_obj_dict_get(globals, QK_OBJ_NEW_QSTR(attr));
        if (value != QK_OBJ_NULL) {
            dest[0] = value;
            return;
        }
        if (attr != QK_QSTR___getattr__) {
            qk_obj_t getattr = qk_obj_dict_get(globals, QK_OBJ_NEW_QSTR(QK_QSTR___getattr__));
            if (getattr != QK_OBJ_NULL) {
                dest[0] = qk_call_function_1(getattr, QK_OBJ_NEW_QSTR(attr));
                return;
            }
        }
        if (self == &qk_module_sys) {
            qk_module_sys_attr(attr, dest);
        }
        return;
    }
    qk_obj_dict_t *target = self->globals;
    if (target->map.is_fixed) {
        if (self == &qk_module_sys) {
            qk_module_sys_attr(attr, dest);
            return;
        }
        if (self != &qk_module_builtins) {
            return; // read-only module: the store fails
        }
        target = QK_STATE_VM(qk_module_builtins_override_dict);
        if (target == nullptr) {
            if (dest[1] == QK_OBJ_NULL) {
                return;
            }
            target = (qk_obj_dict_t *)QK_OBJ_TO_PTR(qk_obj_new_dict(1));
            QK_STATE_VM(qk_module_builtins_override_dict) = target;
        }
    }
    if (dest[1] == QK_OBJ_NULL) {
        if (qk_map_lookup(&target->map, QK_OBJ_NEW_QSTR(attr), QK_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
            return;
        }
    } else {
        qk_obj_dict_store(QK_OBJ_FROM_PTR(target), QK_OBJ_NEW_QSTR(attr), dest[1]);
    }
    dest[0] = QK_OBJ_NULL;
}

QK_DEFINE_CONST_OBJ_TYPE(qk_type_module, QK_QSTR_module, 0,
    print, module_print,
    attr, module_attr);

qk_obj_t qk_obj_new_module(qstr module_name) {
    qk_map_t *modules = &QK_STATE_VM(qk_loaded_modules_dict).map;
    qk_map_elem_t *elem = qk_map_lookup(modules, QK_OBJ_NEW_QSTR(module_name), QK_MAP_LOOKUP);
    if (elem != nullptr) {
        return elem->value;
    }
    // Everything is allocated before the module is registered, so a MemoryError leaves no entry.
    qk_obj_module_t *o = qk_obj_malloc(qk_obj_module_t, &qk_type_module);
    qk_obj_t globals = qk_obj_new_dict(1);
    o->globals = (qk_obj_dict_t *)QK_OBJ_TO_PTR(globals);
    qk_obj_dict_store(globals, QK_OBJ_NEW_QSTR(QK_QSTR___name__), QK_OBJ_NEW_QSTR(module_name));
    qk_map_lookup(modules, QK_OBJ_NEW_QSTR(module_name), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = QK_OBJ_FROM_PTR(o);
    return QK_OBJ_FROM_PTR(o);
}
