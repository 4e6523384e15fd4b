// The `collections` module: deque, namedtuple and OrderedDict.
#include "py/argcheck.h"
#include "py/modbuiltins.h"
#include "py/modcollections.h"
#include "py/objnamedtuple.h"
#include "py/objstr.h"
#include "py/runtime.h"

namespace {

// namedtuple(typename, field_names, *, rename=False, defaults=None, module=None): field_names is a
// string of names separated by spaces or commas, or an iterable of names. rename and module are
// accepted and ignored.
qk_obj_t collections_namedtuple(size_t n_args, const qk_obj_t *args, qk_map_t *kw_args) {
    static const qk_arg_t allowed[] = {
        {QK_QSTR_typename, QK_ARG_OBJ | QK_ARG_REQUIRED, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_field_names, QK_ARG_OBJ | QK_ARG_REQUIRED, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_rename, QK_ARG_BOOL | QK_ARG_KW_ONLY, {.u_bool = false}},
        {QK_QSTR_defaults, QK_ARG_OBJ | QK_ARG_KW_ONLY, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_module, QK_ARG_OBJ | QK_ARG_KW_ONLY, {.u_rom_obj = QK_ROM_NONE}},
    };
    qk_arg_val_t vals[QK_ARRAY_SIZE(allowed)];
    qk_arg_parse_all(n_args, args, kw_args, QK_ARRAY_SIZE(allowed), allowed, vals);
    return qk_namedtuple_new_type(qk_obj_str_get_qstr(vals[0].u_obj), vals[1].u_obj, vals[3].u_obj);
}
QK_DEFINE_CONST_FUN_OBJ_KW(collections_namedtuple_obj, 2, collections_namedtuple);

const qk_rom_map_elem_t collections_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_collections)},
    {QK_ROM_QSTR(QK_QSTR_deque), QK_ROM_PTR(&qk_type_deque)},
    {QK_ROM_QSTR(QK_QSTR_namedtuple), QK_ROM_PTR(&collections_namedtuple_obj)},
    {QK_ROM_QSTR(QK_QSTR_OrderedDict), QK_ROM_PTR(&qk_type_ordereddict)},
};
QK_DEFINE_CONST_DICT(collections_module_globals, collections_module_globals_table);

} // namespace

QK_DEFINE_CONST_MODULE(qk_module_collections, collections_module_globals);
