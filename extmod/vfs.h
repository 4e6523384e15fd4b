// The virtual file system: one directory tree made of mounted volumes.
//
// Theory of operation. The mount table is a list of records headed by the interpreter-state field
// vfs_mount_table; each record names an absolute mount path and the volume object mounted there.
// Volumes mounted by a program are pushed at the head (their records live on the GC heap); the
// drive's record, mounted at "/", stays last, so a longer mount path is always tried before the
// root. A path is resolved to the record that holds it and the path inside that volume; the
// file-system operations are then calls of the volume's methods by name (open, stat, mkdir, ...),
// so any object with those methods can be a volume. vfs_cur is the mount of the current directory
// and cwd_path its absolute text.
#pragma once

#include "py/map.h"
#include "py/obj.h"
#include "py/objfun.h"

typedef struct _qk_vfs_mount_t {
    const char *str; // absolute mount path
    size_t len;      // its length; the root mount has 1
    qk_obj_t obj;    // the volume
    struct _qk_vfs_mount_t *next;
} qk_vfs_mount_t;

// Results of path resolution besides a mount record: the root of the tree itself, and no mount.
#define QK_VFS_ROOT ((qk_vfs_mount_t *)0)
#define QK_VFS_NONE ((qk_vfs_mount_t *)1)

// What a path names, for import and the supervisor's program lookup (the import system's
// numbering).
enum : int {
    QK_VFS_STAT_NO_EXIST = 0,
    QK_VFS_STAT_DIR = 1,
    QK_VFS_STAT_FILE = 2,
};

// Native operations a volume type may offer in its protocol slot.
typedef struct _qk_vfs_proto_t {
    // One of the QK_VFS_STAT_ values for a path inside the volume. Must not raise.
    int (*import_stat)(void *self, const char *path);
} qk_vfs_proto_t;

// The mount holding `path` and, in *path_out, the path inside it (a pointer into `path`, or a
// static "/" for the mount point itself); QK_VFS_ROOT for the root of the tree ("/", or "" with
// no current mount); QK_VFS_NONE when no mount takes the path. *path_out is null for those two.
// Allocates nothing.
qk_vfs_mount_t *qk_vfs_lookup_path(const char *path, const char **path_out);

// Calls the method `meth_name` of the mounted volume with the arguments: OSError ENODEV for
// QK_VFS_NONE, EPERM for QK_VFS_ROOT. May raise whatever the method raises.
qk_obj_t qk_vfs_proxy_call(qk_vfs_mount_t *vfs, qstr meth_name, size_t n_args, const qk_obj_t *args);

// The absolute path `path` resolves to as a str object (a copy of the path inside the volume).
// May allocate.
qk_obj_t qk_vfs_path_in_volume(qk_obj_t path, const char *path_out);

// The stat of a path for import: never raises (a failing volume answers QK_VFS_STAT_NO_EXIST).
int qk_vfs_import_stat(const char *path);

// Unlinks the first record whose path equals mnt_in (a str) or whose volume is mnt_in, clears
// vfs_cur if it was that record, and calls the volume's umount(). OSError EINVAL when nothing
// matches. May raise.
void qk_vfs_umount(qk_obj_t mnt_in);

// Pushes a record at the head of the table. The record and its text must outlive the mount
// (GC heap for a program's mounts).
void qk_vfs_mount_record(qk_vfs_mount_t *record);

// open(file, mode="r", buffering=-1, encoding=None, errors=None, newline=None): resolves the
// path and calls the volume's open(path, mode). The keyword options other than mode are
// accepted and ignored (files are unbuffered UTF-8). kw_args may be null.
qk_obj_t qk_vfs_open(size_t n_args, const qk_obj_t *args, qk_map_t *kw_args);
extern const qk_obj_fun_builtin_var_t qk_vfs_open_obj;
