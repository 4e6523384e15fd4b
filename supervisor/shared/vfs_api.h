// The supervisor's own small file API over a mounted FAT volume, used by the start-up code, the
// settings reader and the workflows without Python objects. Results are FAT result codes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "extmod/vfs_fat.h"

constexpr uint8_t VFS_OPEN_READ = 0x1;
constexpr uint8_t VFS_OPEN_WRITE = 0x2;
constexpr uint8_t VFS_OPEN_CREATE = 0x4;   // create when missing
constexpr uint8_t VFS_OPEN_TRUNCATE = 0x8; // create, or truncate an existing file

struct supervisor_vfs_file_t {
    bool open;
    uint32_t fattime; // time stamp to apply on close; 0: the clock
    fat_file_t file;
};

struct supervisor_vfs_dir_t {
    bool open;
    fat_dir_t dir;
};

// Whether the supervisor file API can use this mount (a FAT volume with native block calls).
bool supervisor_vfs_supported(const fs_user_mount_t *mount);
// The mount holding `path` and the path inside it; null when no mount does.
fs_user_mount_t *filesystem_for_path(const char *path, const char **path_under_mount);

// `mtime_ns` (nanoseconds since 1970), when not 0, stamps what the call creates or writes.
fat_result_t supervisor_vfs_open_file(fs_user_mount_t *mount, const char *path, uint8_t flags, uint64_t mtime_ns,
                                      supervisor_vfs_file_t *file);
fat_result_t supervisor_vfs_close_file(supervisor_vfs_file_t *file);
fat_result_t supervisor_vfs_read_file(supervisor_vfs_file_t *file, void *buf, uint32_t len, uint32_t *read);
fat_result_t supervisor_vfs_write_file(supervisor_vfs_file_t *file, const void *buf, uint32_t len, uint32_t *written);
fat_result_t supervisor_vfs_seek_file(supervisor_vfs_file_t *file, uint32_t offset);
fat_result_t supervisor_vfs_truncate_file(supervisor_vfs_file_t *file); // cuts at the position
uint32_t supervisor_vfs_tell_file(const supervisor_vfs_file_t *file);
uint32_t supervisor_vfs_file_size(const supervisor_vfs_file_t *file);

// Each output may be null; `size` is set only for files.
fat_result_t supervisor_vfs_stat(fs_user_mount_t *mount, const char *path, bool *is_dir, uint32_t *size,
                                 uint64_t *mtime_ns);
fat_result_t supervisor_vfs_mkdir(fs_user_mount_t *mount, const char *path, uint64_t mtime_ns);
fat_result_t supervisor_vfs_rename(fs_user_mount_t *mount, const char *old_path, const char *new_path);
fat_result_t supervisor_vfs_unlink(fs_user_mount_t *mount, const char *path);

fat_result_t supervisor_vfs_opendir(fs_user_mount_t *mount, const char *path, supervisor_vfs_dir_t *dir);
// Copies at most name_len - 1 bytes of the name and a NUL; an empty name means the end.
fat_result_t supervisor_vfs_readdir(supervisor_vfs_dir_t *dir, char *name, size_t name_len, bool *is_dir,
                                    uint32_t *size, uint64_t *mtime_ns);
fat_result_t supervisor_vfs_closedir(supervisor_vfs_dir_t *dir);

// Cluster size in bytes, total clusters and free clusters.
fat_result_t supervisor_vfs_statfs(fs_user_mount_t *mount, uint32_t *block_size, uint32_t *total_blocks,
                                   uint32_t *free_blocks);
