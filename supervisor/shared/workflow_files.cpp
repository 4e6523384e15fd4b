// File operations for the workflows, under the file-system lock.
#include "supervisor/shared/workflow_files.h"

#include <string.h>

#include "supervisor/port_heap.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/vfs_api.h"

namespace {

constexpr size_t STACK_MARGIN = 4 * 1024; // what one more level and the FAT calls below it need
constexpr size_t PATH_MAX_LEN = 1024;

// Resolves `path` to a supported mount and takes its lock.
fat_result_t begin(const char *path, fs_user_mount_t **mount, const char **inner) {
    *mount = filesystem_for_path(path, inner);
    // No lock is taken on this failure, so callers return without unlocking.
    if (!*mount || !supervisor_vfs_supported(*mount)) {
        return FR_NO_PATH;
    }
    // On FR_OK the caller holds the lock and must release it on every later path.
    return filesystem_lock_exclusive(*mount) ? FR_OK : FR_WRITE_PROTECTED;
}

bool stack_nearly_full() {
    char here;
    // The stack grows down, so this is the room left: a local 3000 bytes above the limit gives
    // 3000 < 4096, and the call stops.
    return (size_t)(&here - (char *)port_stack_get_limit()) < STACK_MARGIN;
}

// Empties the directory whose path is in path[0, len) (the buffer holds PATH_MAX_LEN bytes);
// entry names are read straight into the buffer, so a level costs little stack.
fat_result_t delete_contents(fs_user_mount_t *mount, char *path, size_t len) {
    if (stack_nearly_full()) {
        return FR_INT_ERR;
    }
    size_t n = len;
    // For example, "/a" (len 2) becomes "/a/" with n = 3, while "/" keeps n = 1.
    if (n == 0 || path[n - 1] != '/') {
        path[n++] = '/';
    }
    if (n + 2 >= PATH_MAX_LEN) {
        return FR_INVALID_NAME;
    }
    for (;;) {
        // Each pass reopens the directory and reads only its first entry, which is deleted before
        // the next pass. The loop ends when readdir returns an empty name. An empty path opens the
        // root.
        path[len] = 0;
        supervisor_vfs_dir_t dir;
        fat_result_t r = supervisor_vfs_opendir(mount, len ? path : "/", &dir);
        if (r != FR_OK) {
            return r;
        }
        // Puts back the slash that the terminator overwrote when n = len + 1.
        path[n - 1] = '/';
        bool is_dir;
        r = supervisor_vfs_readdir(&dir, path + n, PATH_MAX_LEN - n, &is_dir, nullptr, nullptr);
        supervisor_vfs_closedir(&dir);
        size_t name_len = strlen(path + n);
        // Re-terminating at len leaves the caller's path as it was before the call.
        if (r != FR_OK || name_len == 0) {
            path[len] = 0;
            return r;
        }
        // A name that fills the rest of the buffer may have been cut short.
        if (n + name_len + 1 >= PATH_MAX_LEN) {
            return FR_INVALID_NAME; // the name did not fit
        }
        if (is_dir && (r = delete_contents(mount, path, n + name_len)) != FR_OK) {
            return r;
        }
        // Cuts off whatever the recursion appended after this entry's name.
        path[n + name_len] = 0;
        if ((r = supervisor_vfs_unlink(mount, path)) != FR_OK) {
            return r;
        }
    }
}

} // namespace

fat_result_t supervisor_workflow_move(const char *old_path, const char *new_path) {
    const char *old_inner, *new_inner;
    fs_user_mount_t *mount = filesystem_for_path(old_path, &old_inner);
    // A rename works only within one mount.
    if (!mount || !supervisor_vfs_supported(mount) || filesystem_for_path(new_path, &new_inner) != mount) {
        return FR_NO_PATH;
    }
    if (!filesystem_lock_exclusive(mount)) {
        return FR_WRITE_PROTECTED;
    }
    fat_result_t r = supervisor_vfs_rename(mount, old_inner, new_inner);
    filesystem_unlock(mount);
    return r;
}

fat_result_t supervisor_workflow_mkdir(uint64_t mtime_ns, const char *path) {
    fs_user_mount_t *mount;
    const char *inner;
    fat_result_t r = begin(path, &mount, &inner);
    if (r != FR_OK) {
        return r;
    }
    // An empty inner path or "/" is the mount's root. It is reported without calling mkdir.
    if (inner[0] == 0 || strcmp(inner, "/") == 0) {
        r = FR_EXIST;
    } else {
        r = supervisor_vfs_mkdir(mount, inner, mtime_ns);
    }
    filesystem_unlock(mount);
    return r;
}

fat_result_t supervisor_workflow_mkdir_parents(uint64_t mtime_ns, char *path) {
    // The first character is skipped so that a leading '/' makes no empty prefix. For "/a/b/c",
    // this makes "/a" and "/a/b", then "/a/b/c" last. Each call takes and releases the lock.
    for (char *p = path + (path[0] ? 1 : 0); *p; p++) {
        if (*p != '/') {
            continue;
        }
        *p = 0;
        fat_result_t r = supervisor_workflow_mkdir(mtime_ns, path);
        *p = '/';
        if (r != FR_OK && r != FR_EXIST) {
            return r;
        }
    }
    return supervisor_workflow_mkdir(mtime_ns, path);
}

fat_result_t supervisor_workflow_delete_directory_contents(fs_user_mount_t *mount, const char *path) {
    // A local copy is needed, because delete_contents writes entry names into its buffer.
    char buf[PATH_MAX_LEN];
    size_t len = strlen(path);
    if (len >= sizeof(buf)) {
        return FR_INVALID_NAME;
    }
    memcpy(buf, path, len + 1);
    return delete_contents(mount, buf, len);
}

fat_result_t supervisor_workflow_delete_recursive(const char *path) {
    fs_user_mount_t *mount;
    const char *inner;
    fat_result_t r = begin(path, &mount, &inner);
    if (r != FR_OK) {
        return r;
    }
    bool is_dir = false;
    // If stat fails, its result is returned and nothing is removed.
    r = supervisor_vfs_stat(mount, inner, &is_dir, nullptr, nullptr);
    if (r == FR_OK && is_dir) {
        r = supervisor_workflow_delete_directory_contents(mount, inner);
    }
    if (r == FR_OK) {
        r = supervisor_vfs_unlink(mount, inner);
    }
    filesystem_unlock(mount);
    return r;
}
