// The `hostnetwork` module: the host's network as a radio for socket pools.
#include "shared-bindings/hostnetwork/__init__.h"

#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/hostnetwork/HostNetwork.h"

hostnetwork_hostnetwork_obj_t common_hal_hostnetwork_obj = {{&hostnetwork_hostnetwork_type}};

namespace {

// HostNetwork(): there is one host network, so every call gives the same object.
qk_obj_t hostnetwork_hostnetwork_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    (void)type;
    (void)args;
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(0, 0, false));
    return QK_OBJ_FROM_PTR(&common_hal_hostnetwork_obj);
}

const qk_rom_map_elem_t hostnetwork_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_hostnetwork)},
    {QK_ROM_QSTR(QK_QSTR_HostNetwork), QK_ROM_PTR(&hostnetwork_hostnetwork_type)},
};
QK_DEFINE_CONST_DICT(hostnetwork_module_globals, hostnetwork_module_globals_table);

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(hostnetwork_hostnetwork_type, QK_QSTR_HostNetwork, 0,
    make_new, hostnetwork_hostnetwork_make_new);

QK_DEFINE_CONST_MODULE(hostnetwork_module, hostnetwork_module_globals);
