// The registry of built-in modules (the `sys` module itself is py/modsys.cpp).
#include <string.h>

#include "py/builtin.h"
#include "py/gc.h"
#include "py/modbuiltins.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"

QK_DEFINE_CONST_MODULE(qk_module_builtins, qk_module_builtins_globals);
// __main__ names the interpreter's main namespace.
static const qk_obj_module_t module_main = {{&qk_type_module}, &qk_state_ctx.vm.dict_main};

// ---- Registry of built-in modules ----

// Modules that files can't shadow, and those that a file on sys.path may replace.
static const qk_rom_map_elem_t builtin_module_table[] = {
    {QK_ROM_QSTR(QK_QSTR___main__), QK_ROM_PTR(&module_main)},
    {QK_ROM_QSTR(QK_QSTR_builtins), QK_ROM_PTR(&qk_module_builtins)},
    {QK_ROM_QSTR(QK_QSTR_gc), QK_ROM_PTR(&qk_module_gc)},
    {QK_ROM_QSTR(QK_QSTR_math), QK_ROM_PTR(&qk_module_math)},
    {QK_ROM_QSTR(QK_QSTR_sys), QK_ROM_PTR(&qk_module_sys)},
    {QK_ROM_QSTR(QK_QSTR_time), QK_ROM_PTR(&qk_module_time)},
};
QK_DEFINE_CONST_MAP(qk_builtin_module_map, builtin_module_table);

static const qk_rom_map_elem_t builtin_extensible_module_table[] = {
    {QK_ROM_QSTR(QK_QSTR_array), QK_ROM_PTR(&qk_module_array)},
    {QK_ROM_QSTR(QK_QSTR_collections), QK_ROM_PTR(&qk_module_collections)},
};
QK_DEFINE_CONST_MAP(qk_builtin_extensible_module_map, builtin_extensible_module_table);

// Weak: the registry of all built-in modules (py/modregistry.cpp, on its way) replaces this one.
__attribute__((weak)) qk_obj_t qk_module_get_builtin(qstr module_name, bool extensible) {
    const qk_map_t *map = extensible ? &qk_builtin_extensible_module_map : &qk_builtin_module_map;
    qk_map_elem_t *elem = qk_map_lookup((qk_map_t *)map, QK_OBJ_NEW_QSTR(module_name), QK_MAP_LOOKUP);
    if (elem == nullptr) {
        if (!extensible && module_name == QK_QSTR_usys) {
            return qk_module_get_builtin(QK_QSTR_sys, false);
        }
        return QK_OBJ_NULL;
    }
    qk_obj_t module = elem->value;
    qk_obj_t dest[2];
    qk_load_method_maybe(module, QK_QSTR___init__, dest);
    if (dest[0] != QK_OBJ_NULL) {
        qk_call_method_n_kw(0, 0, dest);
    }
    return module;
}
