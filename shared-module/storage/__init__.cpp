// The portable layer of the `storage` module: the mount table seen as mount points, and write
// permission between Python and the host side.
#include "shared-bindings/storage/__init__.h"

#include <errno.h>
#include <string.h>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/malloc.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/microcontroller.h"
#include "shared-bindings/os/__init__.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/tick.h"

namespace {

// The absolute mount path: trailing separators dropped (a lone "/" stays).
qk_obj_t mount_point(qk_obj_t path) {
    // abspath keeps a trailing separator, so "/sd/" arrives here unchanged and the loop cuts it to
    // "/sd"; "/" stays as it is.
    qk_obj_t abs = common_hal_os_path_abspath(path);
    size_t len;
    const char *p = qk_obj_str_get_data(abs, &len);
    size_t n = len;
    while (n > 1 && p[n - 1] == '/') {
        n--;
    }
    return n == len ? abs : qk_obj_new_str(p, n);
}

// Matches the mount path exactly by length and bytes, so "/sd" never matches "/sdcard"; null when
// nothing is mounted at exactly that path.
qk_vfs_mount_t *record_at(const char *path, size_t len) {
    for (qk_vfs_mount_t *vfs = QK_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        if (vfs->len == len && memcmp(vfs->str, path, len) == 0) {
            return vfs;
        }
    }
    return nullptr;
}

// Whether the path names an existing directory; any failure to tell means no.
bool is_directory(qk_obj_t path) {
    // Volatile so its value survives the non-local return when stat raises; then nlr_push returns
    // nonzero and the result stays false.
    volatile bool is_dir = false;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_obj_t stat = common_hal_os_stat(path);
        qk_obj_t *items;
        qk_obj_get_array_fixed_n(stat, 10, &items);
        // 0x4000 is the directory bit of the stat mode.
        is_dir = (qk_obj_get_int(items[0]) & 0x4000) != 0;
        nlr_pop();
    }
    return is_dir;
}

fs_user_mount_t *fat_volume(qk_obj_t obj) {
    if (!qk_obj_is_type(obj, &qk_type_vfs_fat)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("%q must be of type %q, not %q"), QK_QSTR_filesystem, QK_QSTR_VfsFat,
                                (qstr)qk_obj_get_type(obj)->name);
    }
    return (fs_user_mount_t *)QK_OBJ_TO_PTR(obj);
}

} // namespace

// Rejects a non-FAT object, a non-root path that is not an existing directory, a path inside a
// mount other than the root one, and a second mount at "/" (EPERM).
void common_hal_storage_mount(qk_obj_t vfs_obj, qk_obj_t mount_path, bool readonly) {
    fs_user_mount_t *vfs = fat_volume(vfs_obj);
    qk_obj_t path = mount_point(mount_path);
    size_t len;
    const char *p = qk_obj_str_get_data(path, &len);
    bool is_root = len == 1;
    if (!is_root && !is_directory(path)) {
        qk_raise_RuntimeError(QK_ERROR_TEXT("Mount point directory missing"));
    }
    const char *path_out;
    qk_vfs_mount_t *existing = qk_vfs_lookup_path(p, &path_out);
    bool taken = existing != QK_VFS_NONE && existing != QK_VFS_ROOT && existing->len != 1;
    if (taken || (is_root && record_at("/", 1) != nullptr)) {
        qk_raise_OSError(EPERM);
    }
    // Everything is allocated before the volume is told, so a MemoryError leaves no half mount.
    qk_vfs_mount_t *record = m_new_obj(qk_vfs_mount_t);
    char *text = m_new(char, len + 1);
    memcpy(text, p, len + 1);
    record->str = text;
    record->len = len;
    record->obj = vfs_obj;
    // qk_load_method fills the method and its self; the call passes self, readonly and False as
    // its three positional arguments.
    qk_obj_t meth[4];
    qk_load_method(vfs_obj, QK_QSTR_mount, meth);
    meth[2] = qk_obj_new_bool(readonly);
    meth[3] = qk_const_false;
    qk_call_function_n_kw(meth[0], 3, 0, meth + 1);
    filesystem_set_concurrent_write_protection(vfs, true);
    // The record joins the table only after the volume's mount call has returned, so a raise there
    // leaves the table untouched.
    qk_vfs_mount_record(record);
}

// Stripping trailing separators lets "/sd/" and "/sd" unmount the same record.
void common_hal_storage_umount_path(qk_obj_t mount_path) {
    qk_vfs_umount(mount_point(mount_path));
}

void common_hal_storage_umount_object(qk_obj_t vfs_obj) {
    qk_vfs_umount(vfs_obj);
}

// Only an exact mount path is found; a path inside a mount raises EINVAL.
qk_obj_t common_hal_storage_getmount(qk_obj_t mount_path) {
    qk_obj_t path = mount_point(mount_path);
    size_t len;
    const char *p = qk_obj_str_get_data(path, &len);
    qk_vfs_mount_t *vfs = record_at(p, len);
    if (vfs == nullptr) {
        qk_raise_OSError(EINVAL);
    }
    return vfs->obj;
}

// Only a mount's own root is accepted: with "/sd" mounted, "/sd" resolves to "/" inside it and
// passes, while "/sd/lib" resolves to "/lib" and raises EINVAL.
void common_hal_storage_remount(qk_obj_t mount_path, bool readonly, bool disable_concurrent_write_protection) {
    qk_obj_t path = common_hal_os_path_abspath(mount_path);
    const char *p = qk_obj_str_get_str(path);
    const char *path_out = nullptr;
    qk_vfs_mount_t *vfs = qk_vfs_lookup_path(p, &path_out);
    // The bare root of the tree stands for the record at "/", or for none when nothing is mounted
    // there.
    if (vfs == QK_VFS_ROOT) {
        vfs = record_at("/", 1);
        path_out = "/";
    }
    if (vfs == nullptr || vfs == QK_VFS_NONE || (strcmp(path_out, "/") != 0 && strcmp(p, "/") != 0)) {
        qk_raise_OSError(EINVAL);
    }
    // A mount that is not FAT raises TypeError here.
    fs_user_mount_t *volume = fat_volume(vfs->obj);
    // Read-only for Python is passed as writable by USB, so one side at a time gets write
    // permission.
    filesystem_set_writable_by_usb(volume, readonly);
    filesystem_set_concurrent_write_protection(volume, !disable_concurrent_write_protection);
    blockdev_unlock(volume);
}

void common_hal_storage_erase_filesystem(bool extended) {
    if (extended) {
        // Only the plain erase exists; extended=True raises before anything is touched.
        qk_raise_NotImplementedError_varg(QK_ERROR_TEXT("%q=%q"), QK_QSTR_extended, QK_QSTR_True);
    }
    qk_hal_delay_ms(1000);
    filesystem_init(false, true);
    // The next start is set to the normal run mode before the reset.
    common_hal_mcu_on_next_reset(RUNMODE_NORMAL);
    common_hal_mcu_reset();
}
