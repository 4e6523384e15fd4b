// The `os` module: files and directories of the mounted volumes, the settings file's values, and
// random bytes.
//
// Every path operation first makes the path absolute against the current directory, then
// resolves it to a mounted volume and calls the volume's method of the same name. Paths are str
// objects; each function may raise OSError from the volume.
#pragma once

#include <stdint.h>

#include "py/obj.h"

extern const struct _qk_obj_module_t os_module;

// The absolute form of path (a str): relative paths are joined to the current directory, and a
// path with "." or ".." components is normalised. A new heap string unless path is absolute and
// normal already. May allocate.
qk_obj_t common_hal_os_path_abspath(qk_obj_t path);

void common_hal_os_chdir(qk_obj_t path);
qk_obj_t common_hal_os_getcwd(void);
// The raw value of `key` in the settings file as a str, or default_val on any error.
qk_obj_t common_hal_os_getenv(const char *key, qk_obj_t default_val);
qk_obj_t common_hal_os_listdir(qk_obj_t path);
// The volume's ilistdir iterator for the directory.
qk_obj_t common_hal_os_ilistdir(qk_obj_t path);
void common_hal_os_mkdir(qk_obj_t path);
void common_hal_os_remove(qk_obj_t path);
void common_hal_os_rename(qk_obj_t old_path, qk_obj_t new_path);
void common_hal_os_rmdir(qk_obj_t path);
qk_obj_t common_hal_os_stat(qk_obj_t path);
qk_obj_t common_hal_os_statvfs(qk_obj_t path);
void common_hal_os_utime(qk_obj_t path, qk_obj_t times);
// Writes the drive's cached blocks to flash.
void common_hal_os_sync(void);

// Fills buffer with random bytes; false when the source fails (hardware layer).
bool common_hal_os_urandom(uint8_t *buffer, qk_uint_t length);
