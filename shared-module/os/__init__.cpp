// The portable layer of the `os` module: absolute paths, the current directory, and the path
// operations dispatched through the virtual file system.
#include "shared-bindings/os/__init__.h"

#include <errno.h>
#include <string.h>

#include "extmod/vfs.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "py/vstr.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/settings.h"

namespace {

// True when a component of the path is "." or "..", or two separators follow each other.
bool needs_normalising(const char *p, size_t len) {
    size_t start = 0;
    for (size_t i = 0; i <= len; i++) {
        if (i == len || p[i] == '/') {
            size_t n = i - start;
            if ((n == 0 && i > 0 && i < len) || (n == 1 && p[start] == '.') ||
                (n == 2 && p[start] == '.' && p[start + 1] == '.')) {
                return true;
            }
            start = i + 1;
        }
    }
    return false;
}

// Normalises an absolute path in place in one pass: "." components and empty ones go, ".."
// removes the component before it (never the leading "/").
void normalise(vstr_t *path) {
    char *p = path->buf;
    size_t len = path->len;
    size_t w = 1; // p[0] is "/"
    size_t i = 1;
    while (i < len) {
        size_t start = i;
        while (i < len && p[i] != '/') {
            i++;
        }
        size_t n = i - start;
        i++; // past the separator
        if (n == 0 || (n == 1 && p[start] == '.')) {
            continue;
        }
        if (n == 2 && p[start] == '.' && p[start + 1] == '.') {
            // Back to the separator before the last component written.
            if (w > 1) {
                w--; // the separator after it
                while (w > 1 && p[w - 1] != '/') {
                    w--;
                }
            }
            continue;
        }
        memmove(p + w, p + start, n);
        w += n;
        p[w++] = '/';
    }
    if (w > 1) {
        w--; // no trailing separator
    }
    path->len = w;
}

// The record mounted at "/", or null.
qk_vfs_mount_t *root_mount(void) {
    for (qk_vfs_mount_t *vfs = QK_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        if (vfs->len == 1) {
            return vfs;
        }
    }
    return nullptr;
}

// The absolute path with trailing separators dropped (a lone "/" stays).
qk_obj_t abspath_dir(qk_obj_t path) {
    qk_obj_t abs = common_hal_os_path_abspath(path);
    size_t len;
    const char *p = qk_obj_str_get_data(abs, &len);
    size_t n = len;
    while (n > 1 && p[n - 1] == '/') {
        n--;
    }
    return n == len ? abs : qk_obj_new_str(p, n);
}

// Resolves an absolute path; *path_in_volume receives the path inside the volume as a str.
qk_vfs_mount_t *resolve(qk_obj_t abs, qk_obj_t *path_in_volume) {
    const char *path_out = nullptr;
    qk_vfs_mount_t *vfs = qk_vfs_lookup_path(qk_obj_str_get_str(abs), &path_out);
    *path_in_volume = path_out != nullptr ? qk_vfs_path_in_volume(abs, path_out) : QK_OBJ_NULL;
    return vfs;
}

// Resolves a directory path as chdir and listdir do: the root of the tree means the root mount.
qk_vfs_mount_t *resolve_dir(qk_obj_t abs, qk_obj_t *path_in_volume) {
    qk_vfs_mount_t *vfs = resolve(abs, path_in_volume);
    if (vfs == QK_VFS_ROOT) {
        qk_vfs_mount_t *root = root_mount();
        if (root != nullptr) {
            vfs = root;
            *path_in_volume = QK_OBJ_NEW_QSTR(QK_QSTR__slash_);
        }
    }
    return vfs;
}

qk_obj_t call1(qk_obj_t path, qstr meth) {
    qk_obj_t in_volume;
    qk_vfs_mount_t *vfs = resolve(common_hal_os_path_abspath(path), &in_volume);
    return qk_vfs_proxy_call(vfs, meth, 1, &in_volume);
}

} // namespace

qk_obj_t common_hal_os_path_abspath(qk_obj_t path) {
    size_t len;
    const char *p = qk_obj_str_get_data(path, &len);
    vstr_t vstr;
    if (p[0] == '/') {
        if (!needs_normalising(p, len)) {
            return path;
        }
        vstr_init(&vstr, len + 1);
    } else {
        qk_obj_t cwd = QK_STATE_VM(cwd_path);
        if (cwd == QK_OBJ_NULL) {
            cwd = QK_STATE_VM(cwd_path) = QK_OBJ_NEW_QSTR(QK_QSTR__slash_);
        }
        size_t cwd_len;
        const char *cwd_text = qk_obj_str_get_data(cwd, &cwd_len);
        vstr_init(&vstr, cwd_len + len + 2);
        vstr_add_strn(&vstr, cwd_text, cwd_len);
        if (cwd_len == 0 || cwd_text[cwd_len - 1] != '/') {
            vstr_add_byte(&vstr, '/');
        }
    }
    vstr_add_strn(&vstr, p, len);
    if (needs_normalising(vstr.buf, vstr.len)) {
        normalise(&vstr);
    }
    return qk_obj_new_str_from_vstr(&vstr);
}

void common_hal_os_chdir(qk_obj_t path) {
    qk_obj_t abs = abspath_dir(path);
    qk_obj_t in_volume;
    qk_vfs_mount_t *vfs = resolve_dir(abs, &in_volume);
    qk_vfs_proxy_call(vfs, QK_QSTR_chdir, 1, &in_volume);
    QK_STATE_VM(vfs_cur) = vfs;
    QK_STATE_VM(cwd_path) = abs;
}

qk_obj_t common_hal_os_getcwd(void) {
    qk_obj_t cwd = QK_STATE_VM(cwd_path);
    return cwd != QK_OBJ_NULL ? cwd : QK_OBJ_NEW_QSTR(QK_QSTR__slash_);
}

qk_obj_t common_hal_os_getenv(const char *key, qk_obj_t default_val) {
    vstr_t vstr;
    vstr_init(&vstr, 32);
    if (settings_get_raw_vstr(key, &vstr) != SETTINGS_OK || !utf8_check((const byte *)vstr.buf, vstr.len)) {
        vstr_clear(&vstr);
        return default_val;
    }
    return qk_obj_new_str_from_vstr(&vstr);
}

qk_obj_t common_hal_os_ilistdir(qk_obj_t path) {
    qk_obj_t in_volume;
    qk_vfs_mount_t *vfs = resolve_dir(abspath_dir(path), &in_volume);
    // The volume gives bytes names for a bytes path: the path inside it stays bytes.
    if (qk_obj_is_type(path, &qk_type_bytes) && in_volume != QK_OBJ_NULL &&
        !qk_obj_is_type(in_volume, &qk_type_bytes)) {
        size_t len;
        const char *p = qk_obj_str_get_data(in_volume, &len);
        in_volume = qk_obj_new_bytes((const byte *)p, len);
    }
    return qk_vfs_proxy_call(vfs, QK_QSTR_ilistdir, 1, &in_volume);
}

qk_obj_t common_hal_os_listdir(qk_obj_t path) {
    qk_obj_t iter = common_hal_os_ilistdir(path);
    qk_obj_t names = qk_obj_new_list(0, nullptr);
    for (;;) {
        qk_obj_t entry = qk_iternext(iter);
        if (entry == QK_OBJ_NULL) {
            return names;
        }
        qk_obj_t *items;
        qk_obj_get_array_fixed_n(entry, 4, &items);
        qk_obj_list_append(names, items[0]);
        background_callback_run_all();
    }
}

void common_hal_os_mkdir(qk_obj_t path) {
    qk_obj_t in_volume;
    qk_vfs_mount_t *vfs = resolve(common_hal_os_path_abspath(path), &in_volume);
    if (vfs == QK_VFS_ROOT || (vfs != QK_VFS_NONE && strcmp(qk_obj_str_get_str(in_volume), "/") == 0)) {
        qk_raise_OSError(EEXIST);
    }
    qk_vfs_proxy_call(vfs, QK_QSTR_mkdir, 1, &in_volume);
}

void common_hal_os_remove(qk_obj_t path) {
    call1(path, QK_QSTR_remove);
}

void common_hal_os_rmdir(qk_obj_t path) {
    call1(path, QK_QSTR_rmdir);
}

void common_hal_os_rename(qk_obj_t old_path, qk_obj_t new_path) {
    qk_obj_t args[2];
    qk_vfs_mount_t *old_vfs = resolve(common_hal_os_path_abspath(old_path), &args[0]);
    qk_vfs_mount_t *new_vfs = resolve(common_hal_os_path_abspath(new_path), &args[1]);
    if (old_vfs != new_vfs) {
        qk_raise_OSError(EPERM);
    }
    qk_vfs_proxy_call(old_vfs, QK_QSTR_rename, 2, args);
}

qk_obj_t common_hal_os_stat(qk_obj_t path) {
    qk_obj_t in_volume;
    // The root of the tree is the root mount's "/" when there is one (the drive describes its
    // root with a fixed time stamp), else a bare directory.
    qk_vfs_mount_t *vfs = resolve_dir(common_hal_os_path_abspath(path), &in_volume);
    if (vfs == QK_VFS_ROOT) {
        qk_obj_t items[10];
        items[0] = QK_OBJ_NEW_SMALL_INT(0x4000);
        for (size_t i = 1; i < 10; i++) {
            items[i] = QK_OBJ_NEW_SMALL_INT(0);
        }
        return qk_obj_new_tuple(10, items);
    }
    return qk_vfs_proxy_call(vfs, QK_QSTR_stat, 1, &in_volume);
}

qk_obj_t common_hal_os_statvfs(qk_obj_t path) {
    qk_obj_t in_volume;
    qk_vfs_mount_t *vfs = resolve(common_hal_os_path_abspath(path), &in_volume);
    if (vfs == QK_VFS_ROOT) {
        vfs = root_mount();
        if (vfs == nullptr) {
            qk_obj_t items[10];
            for (size_t i = 0; i < 9; i++) {
                items[i] = QK_OBJ_NEW_SMALL_INT(0);
            }
            items[9] = QK_OBJ_NEW_SMALL_INT(96); // f_namemax
            return qk_obj_new_tuple(10, items);
        }
        in_volume = QK_OBJ_NEW_QSTR(QK_QSTR__slash_);
    }
    return qk_vfs_proxy_call(vfs, QK_QSTR_statvfs, 1, &in_volume);
}

void common_hal_os_utime(qk_obj_t path, qk_obj_t times) {
    qk_obj_t args[2];
    qk_vfs_mount_t *vfs = resolve(common_hal_os_path_abspath(path), &args[0]);
    args[1] = times;
    qk_vfs_proxy_call(vfs, QK_QSTR_utime, 2, args);
}

void common_hal_os_sync(void) {
    filesystem_flush();
}
