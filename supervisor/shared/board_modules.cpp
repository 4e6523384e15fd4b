// The board's additions to what programs can reach by name, installed at the start of each run
// while the core's tables do not list them yet: the built-in open (over the virtual file system)
// and the file-system modules os and storage.
//
// Each is installed only when the core does not provide it already, so this retires by itself as
// the built-ins and the module registry take the names over.
#include "supervisor/shared/board_modules.h"

#include "extmod/vfs.h"
#include "py/builtin.h"
#include "py/objmodule.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "shared-bindings/os/__init__.h"
#include "shared-bindings/storage/__init__.h"

namespace {

void add_module(qstr name, const qk_obj_module_t *module) {
    if (qk_module_get_builtin(name, false) != QK_OBJ_NULL || qk_module_get_builtin(name, true) != QK_OBJ_NULL) {
        return;
    }
    qk_obj_dict_store(QK_OBJ_FROM_PTR(&QK_STATE_VM(qk_loaded_modules_dict)), QK_OBJ_NEW_QSTR(name),
                      QK_OBJ_FROM_PTR((void *)module));
}

} // namespace

void supervisor_install_board_modules(void) {
    qk_obj_t open_key = QK_OBJ_NEW_QSTR(QK_QSTR_open);
    if (qk_map_lookup((qk_map_t *)&qk_module_builtins_globals.map, open_key, QK_MAP_LOOKUP) == nullptr) {
        if (QK_STATE_VM(qk_module_builtins_override_dict) == nullptr) {
            QK_STATE_VM(qk_module_builtins_override_dict) = (qk_obj_dict_t *)QK_OBJ_TO_PTR(qk_obj_new_dict(1));
        }
        qk_obj_dict_store(QK_OBJ_FROM_PTR(QK_STATE_VM(qk_module_builtins_override_dict)), open_key,
                          QK_OBJ_FROM_PTR((void *)&qk_vfs_open_obj));
    }
    add_module(QK_QSTR_os, &os_module);
    add_module(QK_QSTR_storage, &storage_module);
}
