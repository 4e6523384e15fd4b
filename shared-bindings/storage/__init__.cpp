// The `storage` module: mount, umount, remount, getmount, erase_filesystem, the VfsFat type, and
// the USB drive switches, which this board does not have.
#include "shared-bindings/storage/__init__.h"

#include "extmod/vfs_fat.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"

namespace {

// Takes the keyword arguments named in `names` into `values` (unchanged when absent); TypeError
// for any other keyword.
void take_keywords(qk_map_t *kw_args, size_t n, const uint16_t *names, qk_obj_t *values) {
    // Walks every slot of the map's table up to `alloc`, not just the used count, because entries
    // are spread over the slots; empty slots are skipped.
    for (size_t i = 0; i < kw_args->alloc; i++) {
        if (!qk_map_slot_is_filled(kw_args, i)) {
            continue;
        }
        // Keys are taken as interned names so they can be matched against the qstr numbers in
        // `names` by plain equality.
        qstr name = qk_obj_str_get_qstr(kw_args->table[i].key);
        size_t k = 0;
        // Linear search: `k` ends as the index of the matching name, or as `n` when no name
        // matches.
        while (k < n && names[k] != name) {
            k++;
        }
        if (k == n) {
            qk_raise_TypeError_varg(QK_ERROR_TEXT("unexpected keyword argument '%q'"), name);
        }
        // The value lands at the same index as its name, so the caller's `values` array must
        // follow the order of `names`; a match overwrites the default the caller put there.
        values[k] = kw_args->table[i].value;
    }
}

// The function objects below only fix a minimum positional count, so each binding caps the count
// itself here.
void check_positional(size_t n_args, size_t max) {
    if (n_args > max) {
        qk_raise_TypeError(QK_ERROR_TEXT("extra positional arguments given"));
    }
}

// mount(filesystem, mount_path, *, readonly=False)
qk_obj_t storage_mount(size_t n_args, const qk_obj_t *args, qk_map_t *kw_args) {
    // Exactly two positional arguments: the definition below requires at least two and this
    // rejects a third.
    check_positional(n_args, 2);
    static const uint16_t names[] = {QK_QSTR_readonly};
    qk_obj_t readonly = qk_const_false;
    // readonly stays False unless passed by keyword; any other keyword raises TypeError.
    take_keywords(kw_args, 1, names, &readonly);
    common_hal_storage_mount(args[0], args[1], qk_obj_is_true(readonly));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_KW(storage_mount_obj, 2, storage_mount);

// umount(mount): a mount path or a mounted volume.
qk_obj_t storage_umount(qk_obj_t mount) {
    // A str is taken as a mount path; any other object is handed on as a volume to find among the
    // mounts.
    if (qk_obj_is_str_type(mount)) {
        common_hal_storage_umount_path(mount);
    } else {
        common_hal_storage_umount_object(mount);
    }
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(storage_umount_obj, storage_umount);

// remount(mount_path, readonly=False, *, disable_concurrent_write_protection=False)
qk_obj_t storage_remount(size_t n_args, const qk_obj_t *args, qk_map_t *kw_args) {
    check_positional(n_args, 2);
    static const uint16_t names[] = {QK_QSTR_readonly, QK_QSTR_disable_concurrent_write_protection};
    // readonly may come second positionally; that value becomes the default that the keyword pass
    // can override.
    qk_obj_t values[2] = {n_args > 1 ? args[1] : qk_const_false, qk_const_false};
    // Without this check a keyword readonly would quietly overwrite the positional one, since
    // take_keywords stores whatever it finds.
    if (n_args > 1 && qk_map_lookup(kw_args, QK_OBJ_NEW_QSTR(QK_QSTR_readonly), QK_MAP_LOOKUP) != nullptr) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("function got multiple values for argument '%q'"), QK_QSTR_readonly);
    }
    take_keywords(kw_args, 2, names, values);
    common_hal_storage_remount(args[0], qk_obj_is_true(values[0]), qk_obj_is_true(values[1]));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_KW(storage_remount_obj, 1, storage_remount);

qk_obj_t storage_getmount(qk_obj_t mount_path) {
    return common_hal_storage_getmount(mount_path);
}
QK_DEFINE_CONST_FUN_OBJ_1(storage_getmount_obj, storage_getmount);

// erase_filesystem(*, extended=None)
qk_obj_t storage_erase_filesystem(size_t n_args, const qk_obj_t *args, qk_map_t *kw_args) {
    (void)args;
    check_positional(n_args, 0);
    static const uint16_t names[] = {QK_QSTR_extended};
    qk_obj_t extended = qk_const_none;
    take_keywords(kw_args, 1, names, &extended);
    // None and False both ask for a plain erase; the call resets the board, so nothing is
    // returned.
    common_hal_storage_erase_filesystem(qk_obj_is_true(extended));
}
QK_DEFINE_CONST_FUN_OBJ_KW(storage_erase_filesystem_obj, 0, storage_erase_filesystem);

// Shared by the three USB drive switches: each of them raises RuntimeError instead of changing
// anything.
[[noreturn]] void no_usb_drive(void) {
    qk_raise_RuntimeError(QK_ERROR_TEXT("Cannot change USB devices now"));
}

qk_obj_t storage_disable_usb_drive(void) {
    no_usb_drive();
}
QK_DEFINE_CONST_FUN_OBJ_0(storage_disable_usb_drive_obj, storage_disable_usb_drive);

qk_obj_t storage_enable_usb_drive(void) {
    no_usb_drive();
}
QK_DEFINE_CONST_FUN_OBJ_0(storage_enable_usb_drive_obj, storage_enable_usb_drive);

qk_obj_t storage_unsafe_disable_usb_drive(void) {
    no_usb_drive();
}
QK_DEFINE_CONST_FUN_OBJ_0(storage_unsafe_disable_usb_drive_obj, storage_unsafe_disable_usb_drive);

qk_obj_t storage_map_file(size_t n_args, const qk_obj_t *args) {
    (void)n_args;
    (void)args;
    // Any call raises NotImplementedError, whatever arguments are given.
    qk_raise_NotImplementedError(nullptr);
}
QK_DEFINE_CONST_FUN_OBJ_VAR(storage_map_file_obj, 0, storage_map_file);

// map_file and the USB switches stay listed so programs find the names, even though calling them
// raises.
const qk_rom_map_elem_t storage_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_storage)},
    {QK_ROM_QSTR(QK_QSTR_mount), QK_ROM_PTR(&storage_mount_obj)},
    {QK_ROM_QSTR(QK_QSTR_umount), QK_ROM_PTR(&storage_umount_obj)},
    {QK_ROM_QSTR(QK_QSTR_remount), QK_ROM_PTR(&storage_remount_obj)},
    {QK_ROM_QSTR(QK_QSTR_getmount), QK_ROM_PTR(&storage_getmount_obj)},
    {QK_ROM_QSTR(QK_QSTR_erase_filesystem), QK_ROM_PTR(&storage_erase_filesystem_obj)},
    {QK_ROM_QSTR(QK_QSTR_map_file), QK_ROM_PTR(&storage_map_file_obj)},
    {QK_ROM_QSTR(QK_QSTR_disable_usb_drive), QK_ROM_PTR(&storage_disable_usb_drive_obj)},
    {QK_ROM_QSTR(QK_QSTR_enable_usb_drive), QK_ROM_PTR(&storage_enable_usb_drive_obj)},
    {QK_ROM_QSTR(QK_QSTR_unsafe_disable_usb_drive), QK_ROM_PTR(&storage_unsafe_disable_usb_drive_obj)},
    {QK_ROM_QSTR(QK_QSTR_VfsFat), QK_ROM_PTR(&qk_type_vfs_fat)},
};
QK_DEFINE_CONST_DICT(storage_module_globals, storage_module_globals_table);

} // namespace

QK_DEFINE_CONST_MODULE(storage_module, storage_module_globals);
