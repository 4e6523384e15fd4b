// The `hashlib` module: new(name, data=b""), and sha1, sha256 and md5 constructors.
#include "shared-bindings/hashlib/__init__.h"

#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/hashlib/Hash.h"

// args[0] is the algorithm name; when the optional second argument is absent, QK_OBJ_NULL tells
// hashlib_hash_new to skip the initial update.
static qk_obj_t hashlib_new(size_t n_args, const qk_obj_t *args) {
    return hashlib_hash_new(args[0], n_args > 1 ? args[1] : QK_OBJ_NULL);
}
// The runtime enforces one or two positional arguments before this function runs.
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(hashlib_new_obj, 1, 2, hashlib_new);

// The name is a fixed qstr, so only the optional data argument comes from the caller.
static qk_obj_t hashlib_sha1(size_t n_args, const qk_obj_t *args) {
    return hashlib_hash_new(QK_OBJ_NEW_QSTR(QK_QSTR_sha1), n_args > 0 ? args[0] : QK_OBJ_NULL);
}
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(hashlib_sha1_obj, 0, 1, hashlib_sha1);

static qk_obj_t hashlib_sha256(size_t n_args, const qk_obj_t *args) {
    return hashlib_hash_new(QK_OBJ_NEW_QSTR(QK_QSTR_sha256), n_args > 0 ? args[0] : QK_OBJ_NULL);
}
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(hashlib_sha256_obj, 0, 1, hashlib_sha256);

static qk_obj_t hashlib_md5(size_t n_args, const qk_obj_t *args) {
    return hashlib_hash_new(QK_OBJ_NEW_QSTR(QK_QSTR_md5), n_args > 0 ? args[0] : QK_OBJ_NULL);
}
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(hashlib_md5_obj, 0, 1, hashlib_md5);

// new and all three named constructors end up in hashlib_hash_new.
static const qk_rom_map_elem_t hashlib_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_hashlib)},
    {QK_ROM_QSTR(QK_QSTR_new), QK_ROM_PTR(&hashlib_new_obj)},
    {QK_ROM_QSTR(QK_QSTR_sha1), QK_ROM_PTR(&hashlib_sha1_obj)},
    {QK_ROM_QSTR(QK_QSTR_sha256), QK_ROM_PTR(&hashlib_sha256_obj)},
    {QK_ROM_QSTR(QK_QSTR_md5), QK_ROM_PTR(&hashlib_md5_obj)},
};
QK_DEFINE_CONST_DICT(hashlib_module_globals, hashlib_module_globals_table);
