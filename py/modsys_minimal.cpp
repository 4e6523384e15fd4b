// The registry of built-in modules, and a minimal `sys` module (argv, modules, exit, byteorder) until
// the system-modules issue brings the full one.
#include <string.h>

#include "py/builtin.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"

// ---- The minimal sys module ----

namespace {

qk_obj_t sys_exit(size_t n_args, const qk_obj_t *args) {
    if (n_args == 0) {
        qk_raise_type(&qk_type_SystemExit);
    }
    qk_raise_type_arg(&qk_type_SystemExit, args[0]);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(sys_exit_obj, 0, 1, sys_exit);

const qk_rom_map_elem_t sys_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_sys)},
    {QK_ROM_QSTR(QK_QSTR_argv), QK_ROM_PTR(&qk_state_ctx.vm.qk_sys_argv_obj)},
    {QK_ROM_QSTR(QK_QSTR_byteorder), QK_ROM_QSTR(QK_QSTR_little)},
    {QK_ROM_QSTR(QK_QSTR_exit), QK_ROM_PTR(&sys_exit_obj)},
    {QK_ROM_QSTR(QK_QSTR_modules), QK_ROM_PTR(&qk_state_ctx.vm.qk_loaded_modules_dict)},
};
QK_DEFINE_CONST_DICT(sys_module_globals, sys_module_globals_table);

} // namespace

QK_DEFINE_CONST_MODULE(qk_module_builtins, qk_module_builtins_globals);
QK_DEFINE_CONST_MODULE(qk_module_sys, sys_module_globals);
// __main__ names the interpreter's main namespace.
static const qk_obj_module_t module_main = {{&qk_type_module}, &qk_state_ctx.vm.dict_main};

// ---- Registry of built-in modules ----

namespace {

const qk_rom_map_elem_t builtin_module_table[] = {
    {QK_ROM_QSTR(QK_QSTR___main__), QK_ROM_PTR(&module_main)},
    {QK_ROM_QSTR(QK_QSTR_builtins), QK_ROM_PTR(&qk_module_builtins)},
    {QK_ROM_QSTR(QK_QSTR_sys), QK_ROM_PTR(&qk_module_sys)},
};
QK_DEFINE_CONST_MAP(builtin_module_map, builtin_module_table);

} // namespace

// Weak: the registry of all built-in modules (py/modregistry.cpp, on its way) replaces this one.
__attribute__((weak)) qk_obj_t qk_module_get_builtin(qstr module_name, bool extensible) {
    if (extensible) {
        return QK_OBJ_NULL; // no built-in module can be shadowed by a file yet
    }
    qk_map_elem_t *elem =
        qk_map_lookup((qk_map_t *)&builtin_module_map, QK_OBJ_NEW_QSTR(module_name), QK_MAP_LOOKUP);
    if (elem == nullptr) {
        if (module_name == QK_QSTR_usys) {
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
