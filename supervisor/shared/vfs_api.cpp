// The supervisor's file API over a mounted FAT volume.
#include "supervisor/shared/vfs_api.h"

#include <string.h>

#include "extmod/vfs.h"
#include "py/qkstate.h"
#include "supervisor/shared/filesystem.h"

namespace {

// The clock is overridden by `fattime` (when not 0) around the FAT call that stamps entries.
void begin_stamp(uint32_t fattime) {
    // A fattime of 0 means the clock stamps the entry, so no override is set.
    if (fattime) {
        override_fattime(fattime);
    }
}

void end_stamp(uint32_t fattime) {
    if (fattime) {
        // Passing 0 ends the override begun in begin_stamp, so later FAT calls are not stamped
        // with this time.
        override_fattime(0);
    }
}

} // namespace

bool supervisor_vfs_supported(const fs_user_mount_t *mount) {
    return mount && (mount->blockdev.flags & DEV_FLAG_NATIVE_CALLS);
}

fs_user_mount_t *filesystem_for_path(const char *path, const char **path_under_mount) {
    // The drive, at "/", is last: the mount points of a program are tried before it.
    for (qk_vfs_mount_t *vfs = QK_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        if (!qk_obj_is_type(vfs->obj, &qk_type_vfs_fat)) {
            continue;
        }
        // A mount of length 1 is "/" and takes any path, handed on whole.
        if (vfs->len == 1) {
            *path_under_mount = path;
            return (fs_user_mount_t *)QK_OBJ_TO_PTR(vfs->obj);
        }
        // The prefix must end at a path boundary: mount "/sd" takes "/sd" (path under it "") and
        // "/sd/x" ("/x"), but not "/sdcard".
        if (strncmp(path, vfs->str, vfs->len) == 0 && (path[vfs->len] == '/' || path[vfs->len] == '\0')) {
            *path_under_mount = path + vfs->len;
            return (fs_user_mount_t *)QK_OBJ_TO_PTR(vfs->obj);
        }
    }
    *path_under_mount = path;
    return nullptr;
}

fat_result_t supervisor_vfs_open_file(fs_user_mount_t *mount, const char *path, uint8_t flags, uint64_t mtime_ns,
                                      supervisor_vfs_file_t *file) {
    // Cleared first so any failure leaves the file closed and a later close does nothing.
    file->open = false;
    if (!mount) {
        return FR_NO_FILE;
    }
    uint8_t mode = (flags & VFS_OPEN_READ ? FAT_READ : 0) | (flags & VFS_OPEN_WRITE ? FAT_WRITE : 0);
    // Truncate wins over create when both flags are set.
    if (flags & VFS_OPEN_TRUNCATE) {
        mode |= FAT_CREATE_ALWAYS;
    } else if (flags & VFS_OPEN_CREATE) {
        mode |= FAT_OPEN_ALWAYS;
    }
    // Kept in the file so close applies the same stamp to what the writes changed.
    file->fattime = mtime_ns ? fattime_from_ns(mtime_ns) : 0;
    begin_stamp(file->fattime);
    fat_result_t r = f_open(&mount->fatfs, &file->file, path, mode);
    end_stamp(file->fattime);
    file->open = r == FR_OK;
    return r;
}

fat_result_t supervisor_vfs_close_file(supervisor_vfs_file_t *file) {
    if (!file->open) {
        return FR_OK;
    }
    // Marked closed before f_close, so a failed close is not tried again.
    file->open = false;
    begin_stamp(file->fattime);
    fat_result_t r = f_close(&file->file);
    end_stamp(file->fattime);
    return r;
}

fat_result_t supervisor_vfs_read_file(supervisor_vfs_file_t *file, void *buf, uint32_t len, uint32_t *read) {
    *read = 0;
    if (!file->open) {
        return FR_INT_ERR;
    }
    fat_result_t r = f_read(&file->file, buf, len, read);
    // On error the count is zeroed so no partial count is used.
    if (r != FR_OK) {
        *read = 0;
    }
    return r;
}

fat_result_t supervisor_vfs_write_file(supervisor_vfs_file_t *file, const void *buf, uint32_t len, uint32_t *written) {
    *written = 0;
    if (!file->open) {
        return FR_INT_ERR;
    }
    fat_result_t r = f_write(&file->file, buf, len, written);
    if (r != FR_OK) {
        *written = 0;
    }
    return r;
}

fat_result_t supervisor_vfs_seek_file(supervisor_vfs_file_t *file, uint32_t offset) {
    return file->open ? f_lseek(&file->file, offset) : FR_INT_ERR;
}

fat_result_t supervisor_vfs_truncate_file(supervisor_vfs_file_t *file) {
    return file->open ? f_truncate(&file->file) : FR_INT_ERR;
}

uint32_t supervisor_vfs_tell_file(const supervisor_vfs_file_t *file) {
    // A closed file reports 0, the same as an empty open file.
    return file->open ? f_tell(&file->file) : 0;
}

uint32_t supervisor_vfs_file_size(const supervisor_vfs_file_t *file) {
    return file->open ? f_size(&file->file) : 0;
}

fat_result_t supervisor_vfs_stat(fs_user_mount_t *mount, const char *path, bool *is_dir, uint32_t *size,
                                 uint64_t *mtime_ns) {
    // Outputs get their defaults before any return, so they are defined even on failure.
    if (is_dir) {
        *is_dir = false;
    }
    if (size) {
        *size = 0;
    }
    if (mtime_ns) {
        *mtime_ns = 0;
    }
    if (!mount) {
        return FR_NO_FILE;
    }
    fat_info_t info;
    fat_result_t r = f_stat(&mount->fatfs, path, &info);
    if (r != FR_OK) {
        return r;
    }
    bool dir = info.fattrib & AM_DIR;
    if (is_dir) {
        *is_dir = dir;
    }
    // A directory keeps size 0.
    if (size && !dir) {
        *size = info.fsize;
    }
    if (mtime_ns) {
        *mtime_ns = fattime_to_ns(info.fdate, info.ftime);
    }
    return FR_OK;
}

fat_result_t supervisor_vfs_mkdir(fs_user_mount_t *mount, const char *path, uint64_t mtime_ns) {
    if (!mount) {
        return FR_NO_PATH;
    }
    uint32_t fattime = mtime_ns ? fattime_from_ns(mtime_ns) : 0;
    begin_stamp(fattime);
    fat_result_t r = f_mkdir(&mount->fatfs, path);
    end_stamp(fattime);
    return r;
}

fat_result_t supervisor_vfs_rename(fs_user_mount_t *mount, const char *old_path, const char *new_path) {
    // Both paths are resolved on the one mount, so they must lie under the same volume.
    return mount ? f_rename(&mount->fatfs, old_path, new_path) : FR_NO_PATH;
}

fat_result_t supervisor_vfs_unlink(fs_user_mount_t *mount, const char *path) {
    return mount ? f_unlink(&mount->fatfs, path) : FR_NO_FILE;
}

fat_result_t supervisor_vfs_opendir(fs_user_mount_t *mount, const char *path, supervisor_vfs_dir_t *dir) {
    dir->open = false;
    if (!mount) {
        return FR_NO_PATH;
    }
    fat_result_t r = f_opendir(&mount->fatfs, &dir->dir, path);
    dir->open = r == FR_OK;
    return r;
}

fat_result_t supervisor_vfs_readdir(supervisor_vfs_dir_t *dir, char *name, size_t name_len, bool *is_dir,
                                    uint32_t *size, uint64_t *mtime_ns) {
    // Emptied first, so an error or a closed directory leaves an empty name; with name_len 0
    // nothing is written.
    if (name_len) {
        name[0] = 0;
    }
    if (!dir->open) {
        return FR_INT_ERR;
    }
    fat_info_t info;
    fat_result_t r = f_readdir(&dir->dir, &info);
    if (r != FR_OK) {
        return r;
    }
    if (name_len) {
        size_t n = strlen(info.fname);
        // Names are cut to fit: with name_len 8, "settings.toml" becomes "setting" and the NUL.
        if (n > name_len - 1) {
            n = name_len - 1;
        }
        memcpy(name, info.fname, n);
        name[n] = 0;
    }
    bool d = info.fattrib & AM_DIR;
    if (is_dir) {
        *is_dir = d;
    }
    if (size) {
        *size = d ? 0 : info.fsize;
    }
    if (mtime_ns) {
        *mtime_ns = info.fname[0] ? fattime_to_ns(info.fdate, info.ftime) : 0;
    }
    return FR_OK;
}

fat_result_t supervisor_vfs_closedir(supervisor_vfs_dir_t *dir) {
    if (!dir->open) {
        return FR_OK;
    }
    // Marked closed first, so a failed close is not repeated.
    dir->open = false;
    return f_closedir(&dir->dir);
}

fat_result_t supervisor_vfs_statfs(fs_user_mount_t *mount, uint32_t *block_size, uint32_t *total_blocks,
                                   uint32_t *free_blocks) {
    if (!mount) {
        return FR_NO_PATH;
    }
    uint32_t nfree;
    // f_getfree reports free clusters, which is why every count below is in clusters.
    fat_result_t r = f_getfree(&mount->fatfs, &nfree);
    if (r != FR_OK) {
        return r;
    }
    *block_size = mount->fatfs.csize * FAT_SECTOR_SIZE;
    *total_blocks = mount->fatfs.n_fatent - 2;
    *free_blocks = nfree;
    return FR_OK;
}
