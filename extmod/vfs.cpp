// The virtual file system: path resolution over the mount table, dispatch of file-system
// operations to the mounted volumes, the import stat, unmounting and the built-in open.
#include "extmod/vfs.h"

#include <assert.h>
#include <errno.h>
#include <string.h>

#include "py/nlr.h"
#include "py/objstr.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "py/runtime.h"

namespace {

// Calls a method found by qk_load_method: dest[0] the function, dest[1] self or null, then the
// n_args arguments from dest[2].
qk_obj_t call_loaded_method(qk_obj_t *dest, size_t n_args) {
    if (dest[1] == QK_OBJ_NULL) {
        return qk_call_function_n_kw(dest[0], n_args, 0, dest + 2);
    }
    return qk_call_function_n_kw(dest[0], n_args + 1, 0, dest + 1);
}

constexpr size_t VFS_MAX_ARGS = 3;

} // namespace

qk_vfs_mount_t *qk_vfs_lookup_path(const char *path, const char **path_out) {
    *path_out = nullptr;
    qk_vfs_mount_t *cur = QK_STATE_VM(vfs_cur);
    if (*path != '/' && cur != QK_VFS_ROOT) {
        // Relative to the current volume, which knows its own current directory.
        *path_out = path;
        return cur;
    }
    // Absolute, or relative to the root of the tree when no volume is current.
    bool is_abs = *path == '/';
    if (is_abs) {
        ++path;
    }
    if (*path == '\0') {
        return QK_VFS_ROOT;
    }
    for (qk_vfs_mount_t *vfs = QK_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        size_t len = vfs->len - 1; // without the leading "/"
        if (len == 0) {
            *path_out = path - is_abs;
            return vfs;
        }
        if (strncmp(path, vfs->str + 1, len) == 0) {
            if (path[len] == '/') {
                *path_out = path + len;
                return vfs;
            }
            if (path[len] == '\0') {
                *path_out = "/";
                return vfs;
            }
        }
    }
    return QK_VFS_NONE;
}

qk_obj_t qk_vfs_proxy_call(qk_vfs_mount_t *vfs, qstr meth_name, size_t n_args, const qk_obj_t *args) {
    if (vfs == QK_VFS_NONE) {
        qk_raise_OSError(ENODEV);
    }
    if (vfs == QK_VFS_ROOT) {
        qk_raise_OSError(EPERM);
    }
    assert(n_args <= VFS_MAX_ARGS);
    qk_obj_t meth[2 + VFS_MAX_ARGS];
    qk_load_method(vfs->obj, meth_name, meth);
    if (n_args > 0) {
        memcpy(meth + 2, args, n_args * sizeof(*args));
    }
    return call_loaded_method(meth, n_args);
}

qk_obj_t qk_vfs_path_in_volume(qk_obj_t path, const char *path_out) {
    size_t len;
    const char *text = qk_obj_str_get_data(path, &len);
    if (path_out == text) {
        return path;
    }
    return qk_obj_new_str(path_out, strlen(path_out));
}

int qk_vfs_import_stat(const char *path) {
    const char *path_out;
    qk_vfs_mount_t *vfs = qk_vfs_lookup_path(path, &path_out);
    if (vfs == QK_VFS_NONE || vfs == QK_VFS_ROOT) {
        return QK_VFS_STAT_NO_EXIST;
    }
    const qk_obj_type_t *type = qk_obj_get_type(vfs->obj);
    if (QK_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        const qk_vfs_proto_t *proto = (const qk_vfs_proto_t *)QK_OBJ_TYPE_GET_SLOT(type, protocol);
        return proto->import_stat(QK_OBJ_TO_PTR(vfs->obj), path_out);
    }
    // Any other volume answers through its stat method; whatever it raises means "no such path".
    int result = QK_VFS_STAT_NO_EXIST;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_obj_t path_obj = qk_obj_new_str(path_out, strlen(path_out));
        qk_obj_t stat = qk_vfs_proxy_call(vfs, QK_QSTR_stat, 1, &path_obj);
        if (stat != qk_const_none) {
            qk_obj_t *items;
            qk_obj_get_array_fixed_n(stat, 10, &items);
            result = (qk_obj_get_int(items[0]) & 0x4000) ? QK_VFS_STAT_DIR : QK_VFS_STAT_FILE;
        }
        nlr_pop();
    }
    return result;
}

void qk_vfs_mount_record(qk_vfs_mount_t *record) {
    record->next = QK_STATE_VM(vfs_mount_table);
    QK_STATE_VM(vfs_mount_table) = record;
}

void qk_vfs_umount(qk_obj_t mnt_in) {
    const char *mnt_str = nullptr;
    size_t mnt_len = 0;
    if (qk_obj_is_str_type(mnt_in)) {
        mnt_str = qk_obj_str_get_data(mnt_in, &mnt_len);
    }
    for (qk_vfs_mount_t **vp = &QK_STATE_VM(vfs_mount_table); *vp != nullptr; vp = &(*vp)->next) {
        qk_vfs_mount_t *vfs = *vp;
        bool same_path = mnt_str != nullptr && vfs->len == mnt_len && memcmp(mnt_str, vfs->str, mnt_len) == 0;
        if (same_path || vfs->obj == mnt_in) {
            *vp = vfs->next;
            vfs->next = nullptr;
            if (QK_STATE_VM(vfs_cur) == vfs) {
                QK_STATE_VM(vfs_cur) = QK_VFS_ROOT;
            }
            qk_vfs_proxy_call(vfs, QK_QSTR_umount, 0, nullptr);
            return;
        }
    }
    qk_raise_OSError(EINVAL);
}

qk_obj_t qk_vfs_open(size_t n_args, const qk_obj_t *args, qk_map_t *kw_args) {
    qk_obj_t mode = QK_OBJ_NEW_QSTR(QK_QSTR_r);
    if (n_args > 1) {
        mode = args[1];
    }
    if (kw_args == nullptr) {
        static qk_map_t no_keywords = {1, 1, 1, 0, 0, nullptr};
        kw_args = &no_keywords;
    }
    qk_map_elem_t *elem = qk_map_lookup(kw_args, QK_OBJ_NEW_QSTR(QK_QSTR_mode), QK_MAP_LOOKUP);
    if (elem != nullptr) {
        if (n_args > 1) {
            qk_raise_TypeError_varg(QK_ERROR_TEXT("function got multiple values for argument '%q'"), QK_QSTR_mode);
        }
        mode = elem->value;
    }
    // The other options of the standard signature are accepted; anything else is a mistake.
    static const uint16_t known[] = {QK_QSTR_mode, QK_QSTR_buffering, QK_QSTR_encoding, QK_QSTR_errors,
                                     QK_QSTR_newline};
    for (size_t i = 0; i < kw_args->alloc; i++) {
        if (!qk_map_slot_is_filled(kw_args, i)) {
            continue;
        }
        qstr name = qk_obj_str_get_qstr(kw_args->table[i].key);
        bool ok = false;
        for (uint16_t k : known) {
            ok |= name == k;
        }
        if (!ok) {
            qk_raise_TypeError_varg(QK_ERROR_TEXT("unexpected keyword argument '%q'"), name);
        }
    }
    const char *path = qk_obj_str_get_str(args[0]);
    const char *path_out;
    qk_vfs_mount_t *vfs = qk_vfs_lookup_path(path, &path_out);
    // No volume (the root of the tree, or no mount): the proxy raises before the path is used.
    qk_obj_t call_args[2] = {path_out != nullptr ? qk_vfs_path_in_volume(args[0], path_out) : QK_OBJ_NULL, mode};
    return qk_vfs_proxy_call(vfs, QK_QSTR_open, 2, call_args);
}

QK_DEFINE_CONST_FUN_OBJ_KW(qk_vfs_open_obj, 1, qk_vfs_open);
