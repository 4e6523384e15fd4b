// The tables of built-in modules and their lookup for import.
#include "py/modregistry.h"

#include "extmod/modules.h"
#include "py/builtin.h"
#include "py/gc.h"
#include "py/modbuiltins.h"
#include "py/objmodule.h"
#include "py/qkstate.h"
#include "py/runtime.h"

// The builtins module is built from qk_module_builtins_globals, which is defined outside this
// file.
QK_DEFINE_CONST_MODULE(qk_module_builtins, qk_module_builtins_globals);

// __main__ wraps the VM's dict_main itself, so names bound by the main program are its attributes.
const qk_obj_module_t qk_module_main = {{&qk_type_module}, &qk_state_ctx.vm.dict_main};

namespace {

const qk_rom_map_elem_t builtin_module_table[] = {
    {QK_ROM_QSTR(QK_QSTR___main__), QK_ROM_PTR(&qk_module_main)},
    {QK_ROM_QSTR(QK_QSTR_builtins), QK_ROM_PTR(&qk_module_builtins)},
    {QK_ROM_QSTR(QK_QSTR_gc), QK_ROM_PTR(&qk_module_gc)},
    {QK_ROM_QSTR(QK_QSTR_hashlib), QK_ROM_PTR(&qk_module_hashlib)},
    {QK_ROM_QSTR(QK_QSTR_locale), QK_ROM_PTR(&qk_module_locale)},
    {QK_ROM_QSTR(QK_QSTR_math), QK_ROM_PTR(&qk_module_math)},
    {QK_ROM_QSTR(QK_QSTR_quokka), QK_ROM_PTR(&qk_module_quokka)},
    {QK_ROM_QSTR(QK_QSTR_struct), QK_ROM_PTR(&qk_module_struct)},
    {QK_ROM_QSTR(QK_QSTR_sys), QK_ROM_PTR(&qk_module_sys)},
    {QK_ROM_QSTR(QK_QSTR_time), QK_ROM_PTR(&qk_module_time)},
    {QK_ROM_QSTR(QK_QSTR_traceback), QK_ROM_PTR(&qk_module_traceback)},
    {QK_ROM_QSTR(QK_QSTR_warnings), QK_ROM_PTR(&qk_module_warnings)},
    {QK_ROM_QSTR(QK_QSTR_zlib), QK_ROM_PTR(&qk_module_zlib)},
};

const qk_rom_map_elem_t builtin_extensible_module_table[] = {
    {QK_ROM_QSTR(QK_QSTR_array), QK_ROM_PTR(&qk_module_array)},
    {QK_ROM_QSTR(QK_QSTR_binascii), QK_ROM_PTR(&qk_module_binascii)},
    {QK_ROM_QSTR(QK_QSTR_collections), QK_ROM_PTR(&qk_module_collections)},
    {QK_ROM_QSTR(QK_QSTR_errno), QK_ROM_PTR(&qk_module_errno)},
    {QK_ROM_QSTR(QK_QSTR_io), QK_ROM_PTR(&qk_module_io)},
    {QK_ROM_QSTR(QK_QSTR_json), QK_ROM_PTR(&qk_module_json)},
    {QK_ROM_QSTR(QK_QSTR_re), QK_ROM_PTR(&qk_module_re)},
};

} // namespace

QK_DEFINE_CONST_MAP(qk_builtin_module_map, builtin_module_table);
QK_DEFINE_CONST_MAP(qk_builtin_extensible_module_map, builtin_extensible_module_table);

// Null until something outside this file sets it; qk_module_get_builtin tests it before each use.
const qk_map_t *qk_builtin_board_module_map = nullptr;

qk_obj_t qk_module_get_builtin(qstr module_name, bool extensible) {
    // The flag picks one of the two tables. A miss in the non-extensible table also tries the
    // board map; an extensible lookup never does.
    const qk_map_t *table = extensible ? &qk_builtin_extensible_module_map : &qk_builtin_module_map;
    qk_map_elem_t *elem = qk_map_lookup((qk_map_t *)table, QK_OBJ_NEW_QSTR(module_name), QK_MAP_LOOKUP);
    if (elem == nullptr && !extensible && qk_builtin_board_module_map != nullptr) {
        elem = qk_map_lookup((qk_map_t *)qk_builtin_board_module_map, QK_OBJ_NEW_QSTR(module_name), QK_MAP_LOOKUP);
    }
    if (elem == nullptr) {
        // `usys` is another name of `sys` when no file of that name was found first.
        if (extensible && module_name == QK_QSTR_usys) {
            // The retry runs the whole lookup again, so sys's own entry and any __init__ it has
            // apply.
            return qk_module_get_builtin(QK_QSTR_sys, false);
        }
        // QK_OBJ_NULL, not None, tells the caller that no built-in module has this name.
        return QK_OBJ_NULL;
    }
    qk_obj_t module = elem->value;
    // A module with an __init__ function sets itself up on every fetch.
    qk_obj_t dest[2];
    // qk_load_method_maybe leaves dest[0] null when the module has no __init__. Otherwise __init__
    // is called with no arguments, its result is dropped, and it must cope with running on each
    // fetch.
    qk_load_method_maybe(module, QK_QSTR___init__, dest);
    if (dest[0] != QK_OBJ_NULL) {
        qk_call_method_n_kw(0, 0, dest);
    }
    return module;
}
