// The `storage` module: mounting FAT volumes into the directory tree, write permission between
// Python and the host side, and erasing the drive.
#pragma once

#include "py/obj.h"

extern const struct _qk_obj_module_t storage_module;

// Mounts a VfsFat at mount_path (made absolute): TypeError for another object, RuntimeError
// "Mount point directory missing" when the directory does not exist, OSError EPERM when the path
// is taken. The record is pushed at the head of the mount table (on the GC heap).
void common_hal_storage_mount(qk_obj_t vfs_obj, qk_obj_t mount_path, bool readonly);
// Unmounts by path (a str) or volume object.
void common_hal_storage_umount_path(qk_obj_t mount_path);
void common_hal_storage_umount_object(qk_obj_t vfs_obj);
// The volume mounted at exactly this absolute path; OSError EINVAL when none is.
qk_obj_t common_hal_storage_getmount(qk_obj_t mount_path);
// readonly true hands writing to the host side; OSError EINVAL unless the path names a mount
// point (or "/").
void common_hal_storage_remount(qk_obj_t mount_path, bool readonly, bool disable_concurrent_write_protection);
// Re-creates the drive and resets the board; does not return.
[[noreturn]] void common_hal_storage_erase_filesystem(bool extended);
