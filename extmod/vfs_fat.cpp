// The FAT volume type, VfsFat: a FAT file system on a block device, with the methods the virtual
// file system dispatches to (open, ilistdir, mkdir, stat, ...).
//
// Every operation that changes the volume first checks that Python may write it (the host side
// may own the drive); otherwise it raises OSError EROFS. Paths are those inside the volume.
#include <errno.h>
#include <string.h>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "extmod/vfs_fat_port.h"
#include "py/gc.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/vstr.h"

namespace {

fs_user_mount_t *volume(qk_obj_t self) {
    return (fs_user_mount_t *)QK_OBJ_TO_PTR(self);
}

void check_fr(fat_result_t r) {
    if (r != FR_OK) {
        qk_vfs_fat_raise(r);
    }
}

void require_writable(fs_user_mount_t *vfs) {
    if (!filesystem_is_writable_by_python(vfs)) {
        qk_raise_OSError(EROFS);
    }
}

const char *path_of(qk_obj_t path) {
    return qk_obj_str_get_str(path);
}

// Seconds since 1970 of a FAT date and time (both taken as the same time zone).
uint64_t seconds_since_1970(uint16_t fdate, uint16_t ftime) {
    int year = 1980 + (fdate >> 9), month = (fdate >> 5) & 15, day = fdate & 31;
    if (month < 1 || month > 12 || day < 1) {
        month = day = 1; // a damaged entry: the start of its year
    }
    // Days from 1970-01-01 to the date (civil calendar, March-based years).
    int y = year - (month <= 2);
    int era = y / 400;
    int yoe = y - era * 400;
    int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    uint64_t days = (uint64_t)(era * 146097 + doe - 719468);
    return days * 86400u + (ftime >> 11) * 3600u + ((ftime >> 5) & 63) * 60u + (ftime & 31) * 2u;
}

// The FAT date (high half) and time (low half) of seconds since 1970, clamped to 1980..2107.
uint32_t fattime_of_seconds(int64_t secs) {
    static constexpr int64_t FIRST = 315532800; // 1980-01-01
    if (secs < FIRST) {
        secs = FIRST;
    }
    if (secs > 4354819199) { // 2107-12-31 23:59:59, past the last FAT date
        return fat_time(2107, 12, 31, 23, 59, 58);
    }
    uint32_t days = (uint32_t)(secs / 86400), rem = (uint32_t)(secs % 86400);
    // Civil date of a day count (the inverse of the computation above).
    int z = (int)days + 719468;
    int era = z / 146097;
    int doe = z - era * 146097;
    int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int mp = (5 * doy + 2) / 153;
    int day = doy - (153 * mp + 2) / 5 + 1;
    int month = mp < 10 ? mp + 3 : mp - 9;
    int year = yoe + era * 400 + (month <= 2);
    if (year > 2107) {
        return fat_time(2107, 12, 31, 23, 59, 58);
    }
    return fat_time((unsigned)year, (unsigned)month, (unsigned)day, rem / 3600, (rem / 60) % 60, rem % 60);
}

qk_obj_t stat_tuple(bool is_dir, uint32_t size, uint64_t seconds) {
    qk_obj_t t = qk_obj_new_int_from_ull(seconds); // FAT dates run to 2107, past 32 bits
    qk_obj_t items[10] = {
        QK_OBJ_NEW_SMALL_INT(is_dir ? 0x4000 : 0x8000), // st_mode
        QK_OBJ_NEW_SMALL_INT(0),                        // st_ino
        QK_OBJ_NEW_SMALL_INT(0),                        // st_dev
        QK_OBJ_NEW_SMALL_INT(0),                        // st_nlink
        QK_OBJ_NEW_SMALL_INT(0),                        // st_uid
        QK_OBJ_NEW_SMALL_INT(0),                        // st_gid
        qk_obj_new_int_from_uint(size),                 // st_size
        t,                                              // st_atime
        t,                                              // st_mtime
        t,                                              // st_ctime
    };
    return qk_obj_new_tuple(10, items);
}

// A time in seconds since 1970 as utime takes it: any integer, since the times the FAT format
// holds run past what a machine word counts (2038). OverflowError beyond 64 bits.
int64_t seconds_of(qk_obj_t t) {
    if (!qk_obj_is_int(t)) {
        return qk_obj_get_int(t); // a TypeError, or an int subclass's value
    }
    byte buf[8];
    qk_obj_int_to_bytes(t, sizeof(buf), buf, false, true, true);
    uint64_t v = 0;
    for (size_t i = sizeof(buf); i > 0; i--) {
        v = (v << 8) | buf[i - 1];
    }
    return (int64_t)v;
}

// ---- Construction and formatting ----

void format_device(fs_user_mount_t *vfs) {
    uint8_t work[FAT_SECTOR_SIZE];
    fat_mkfs_opt_t opt = {FAT_FM_FAT | FAT_FM_SFD, 0, 0, 0, 0};
    fat_result_t r = f_mkfs(&vfs->fatfs, &opt, work, sizeof(work));
    if (r == FR_MKFS_ABORTED) {
        opt.fmt = FAT_FM_FAT32;
        r = f_mkfs(&vfs->fatfs, &opt, work, sizeof(work));
    }
    check_fr(r);
}

// A volume object over a Python block device, not mounted.
fs_user_mount_t *new_volume(const qk_obj_type_t *type, qk_obj_t bdev) {
    fs_user_mount_t *vfs = qk_obj_malloc(fs_user_mount_t, type);
    qk_vfs_blockdev_init(&vfs->blockdev, bdev);
    fat_fs_setup(&vfs->fatfs, &qk_vfs_fat_disk_ops, vfs, 0);
    return vfs;
}

qk_obj_t vfs_fat_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(1, 1, false));
    fs_user_mount_t *vfs = new_volume(type, args[0]);
    fat_result_t r = f_mount(&vfs->fatfs);
    if (r == FR_NO_FILESYSTEM) {
        // Not an error: mount(mkfs=True) can format it later.
        vfs->blockdev.flags |= DEV_FLAG_NO_FILESYSTEM;
    } else {
        check_fr(r);
    }
    return QK_OBJ_FROM_PTR(vfs);
}

// mkfs(block_device): formats the device.
qk_obj_t vfs_fat_mkfs(qk_obj_t bdev) {
    format_device(new_volume(&qk_type_vfs_fat, bdev));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(vfs_fat_mkfs_fun_obj, vfs_fat_mkfs);
const qk_rom_obj_static_class_method_t vfs_fat_mkfs_obj = {{&qk_type_staticmethod},
                                                           QK_OBJ_FROM_PTR((void *)&vfs_fat_mkfs_fun_obj)};

// ---- Methods ----

qk_obj_t vfs_fat_open(qk_obj_t self, qk_obj_t path, qk_obj_t mode) {
    return qk_vfs_fat_file_open(volume(self), path, mode);
}
QK_DEFINE_CONST_FUN_OBJ_3(vfs_fat_open_obj, vfs_fat_open);

// The iterator of ilistdir: a FAT directory, closed at its end and by the finaliser.
typedef struct _ilistdir_it_t {
    qk_obj_base_t base;
    fs_user_mount_t *vfs;
    bool names_are_str;
    fat_dir_t dir;
} ilistdir_it_t;

void ilistdir_close(ilistdir_it_t *it) {
    if (it->dir.obj.fs != nullptr) {
        f_closedir(&it->dir);
        it->dir.obj.fs = nullptr;
    }
}

qk_obj_t ilistdir_iternext(qk_obj_t self) {
    ilistdir_it_t *it = (ilistdir_it_t *)QK_OBJ_TO_PTR(self);
    if (it->dir.obj.fs == nullptr) {
        return QK_OBJ_NULL;
    }
    fat_info_t info;
    fat_result_t r = f_readdir(&it->dir, &info);
    if (r != FR_OK || info.fname[0] == '\0') {
        ilistdir_close(it); // the end, or an error that ends the listing
        return QK_OBJ_NULL;
    }
    size_t len = strlen(info.fname);
    qk_obj_t items[4] = {
        it->names_are_str ? qk_obj_new_str(info.fname, len) : qk_obj_new_bytes((const byte *)info.fname, len),
        QK_OBJ_NEW_SMALL_INT((info.fattrib & AM_DIR) ? 0x4000 : 0x8000),
        QK_OBJ_NEW_SMALL_INT(0),
        qk_obj_new_int_from_uint(info.fsize),
    };
    return qk_obj_new_tuple(4, items);
}

qk_obj_t ilistdir___del__(qk_obj_t self) {
    ilistdir_close((ilistdir_it_t *)QK_OBJ_TO_PTR(self));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(ilistdir___del___obj, ilistdir___del__);

const qk_rom_map_elem_t ilistdir_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR___del__), QK_ROM_PTR(&ilistdir___del___obj)},
};
QK_DEFINE_CONST_DICT(ilistdir_locals_dict, ilistdir_locals_dict_table);

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(qk_type_vfs_fat_ilistdir, QK_QSTR_iterator, TYPE_FLAG_ITER_IS_ITERNEXT,
    iternext, ilistdir_iternext,
    locals_dict, (qk_obj_dict_t *)&ilistdir_locals_dict);

namespace {

// ilistdir(path=""): (name, type, inode, size) for each entry; names are bytes for a bytes path.
qk_obj_t vfs_fat_ilistdir(size_t n_args, const qk_obj_t *args) {
    fs_user_mount_t *vfs = volume(args[0]);
    const char *path = "";
    bool names_are_str = true;
    if (n_args > 1) {
        size_t len;
        path = qk_obj_str_get_data(args[1], &len);
        names_are_str = !qk_obj_is_type(args[1], &qk_type_bytes);
    }
    ilistdir_it_t *it =
        (ilistdir_it_t *)qk_obj_malloc_with_finaliser_helper(sizeof(ilistdir_it_t), &qk_type_vfs_fat_ilistdir);
    it->vfs = vfs;
    it->names_are_str = names_are_str;
    fat_result_t r = f_opendir(&vfs->fatfs, &it->dir, path);
    if (r != FR_OK) {
        it->dir.obj.fs = nullptr;
        qk_vfs_fat_raise(r);
    }
    return QK_OBJ_FROM_PTR(it);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vfs_fat_ilistdir_obj, 1, 2, vfs_fat_ilistdir);

qk_obj_t vfs_fat_mkdir(qk_obj_t self, qk_obj_t path) {
    fs_user_mount_t *vfs = volume(self);
    require_writable(vfs);
    check_fr(f_mkdir(&vfs->fatfs, path_of(path)));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(vfs_fat_mkdir_obj, vfs_fat_mkdir);

// remove and rmdir: the entry must be of the expected kind before it is unlinked.
qk_obj_t remove_entry(qk_obj_t self, qk_obj_t path_in, bool want_dir) {
    fs_user_mount_t *vfs = volume(self);
    require_writable(vfs);
    const char *path = path_of(path_in);
    fat_info_t info;
    check_fr(f_stat(&vfs->fatfs, path, &info));
    bool is_dir = (info.fattrib & AM_DIR) != 0;
    if (is_dir != want_dir) {
        qk_raise_OSError(is_dir ? EISDIR : ENOTDIR);
    }
    fat_result_t r = f_unlink(&vfs->fatfs, path);
    if (qk_vfs_fat_collect_and_retry(r)) {
        r = f_unlink(&vfs->fatfs, path);
    }
    check_fr(r);
    return qk_const_none;
}

qk_obj_t vfs_fat_remove(qk_obj_t self, qk_obj_t path) {
    return remove_entry(self, path, false);
}
QK_DEFINE_CONST_FUN_OBJ_2(vfs_fat_remove_obj, vfs_fat_remove);

qk_obj_t vfs_fat_rmdir(qk_obj_t self, qk_obj_t path) {
    return remove_entry(self, path, true);
}
QK_DEFINE_CONST_FUN_OBJ_2(vfs_fat_rmdir_obj, vfs_fat_rmdir);

// rename(old, new): an existing file at new is replaced. An existing directory there is not
// removed (that would throw away its contents): the rename fails with EEXIST.
qk_obj_t vfs_fat_rename(qk_obj_t self, qk_obj_t old_in, qk_obj_t new_in) {
    fs_user_mount_t *vfs = volume(self);
    require_writable(vfs);
    const char *old_path = path_of(old_in);
    const char *new_path = path_of(new_in);
    fat_result_t r = f_rename(&vfs->fatfs, old_path, new_path);
    if (qk_vfs_fat_collect_and_retry(r)) {
        r = f_rename(&vfs->fatfs, old_path, new_path);
    }
    if (r == FR_EXIST) {
        fat_info_t info;
        check_fr(f_stat(&vfs->fatfs, new_path, &info));
        if (info.fattrib & AM_DIR) {
            qk_raise_OSError(EEXIST);
        }
        r = f_unlink(&vfs->fatfs, new_path);
        if (qk_vfs_fat_collect_and_retry(r)) {
            r = f_unlink(&vfs->fatfs, new_path);
        }
        check_fr(r);
        r = f_rename(&vfs->fatfs, old_path, new_path);
    }
    check_fr(r);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_3(vfs_fat_rename_obj, vfs_fat_rename);

qk_obj_t vfs_fat_chdir(qk_obj_t self, qk_obj_t path) {
    check_fr(f_chdir(&volume(self)->fatfs, path_of(path)));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(vfs_fat_chdir_obj, vfs_fat_chdir);

qk_obj_t vfs_fat_getcwd(qk_obj_t self) {
    fs_user_mount_t *vfs = volume(self);
    vstr_t buf;
    vstr_init(&buf, 64);
    for (;;) {
        fat_result_t r = f_getcwd(&vfs->fatfs, buf.buf, (uint32_t)buf.alloc);
        if (r == FR_OK) {
            buf.len = strlen(buf.buf);
            return qk_obj_new_str_from_vstr(&buf);
        }
        if (r != FR_NOT_ENOUGH_CORE || buf.alloc >= 4096) {
            vstr_clear(&buf);
            qk_vfs_fat_raise(r);
        }
        vstr_hint_size(&buf, buf.alloc);
    }
}
QK_DEFINE_CONST_FUN_OBJ_1(vfs_fat_getcwd_obj, vfs_fat_getcwd);

qk_obj_t vfs_fat_stat(qk_obj_t self, qk_obj_t path_in) {
    const char *path = path_of(path_in);
    if (path[0] == '\0' || (path[0] == '/' && path[1] == '\0')) {
        return stat_tuple(true, 0, seconds_since_1970(FAT_DEFAULT_TIME >> 16, FAT_DEFAULT_TIME & 0xFFFF));
    }
    fat_info_t info;
    fat_result_t r = f_stat(&volume(self)->fatfs, path, &info);
    if (r != FR_OK) {
        if (gc_is_locked()) {
            return qk_const_none; // no exception can be made during a collection
        }
        qk_vfs_fat_raise(r);
    }
    return stat_tuple((info.fattrib & AM_DIR) != 0, info.fsize, seconds_since_1970(info.fdate, info.ftime));
}
QK_DEFINE_CONST_FUN_OBJ_2(vfs_fat_stat_obj, vfs_fat_stat);

qk_obj_t vfs_fat_statvfs(qk_obj_t self, qk_obj_t path) {
    (void)path;
    fs_user_mount_t *vfs = volume(self);
    uint32_t free_clusters;
    check_fr(f_getfree(&vfs->fatfs, &free_clusters));
    qk_uint_t cluster_bytes = (qk_uint_t)vfs->fatfs.csize * FAT_SECTOR_SIZE;
    qk_obj_t items[10] = {
        qk_obj_new_int_from_uint(cluster_bytes),           // f_bsize
        qk_obj_new_int_from_uint(cluster_bytes),           // f_frsize
        qk_obj_new_int_from_uint(vfs->fatfs.n_fatent - 2), // f_blocks
        qk_obj_new_int_from_uint(free_clusters),           // f_bfree
        qk_obj_new_int_from_uint(free_clusters),           // f_bavail
        QK_OBJ_NEW_SMALL_INT(0),                           // f_files
        QK_OBJ_NEW_SMALL_INT(0),                           // f_ffree
        QK_OBJ_NEW_SMALL_INT(0),                           // f_favail
        QK_OBJ_NEW_SMALL_INT(0),                           // f_flag
        QK_OBJ_NEW_SMALL_INT(FAT_LFN_MAX),                 // f_namemax
    };
    return qk_obj_new_tuple(10, items);
}
QK_DEFINE_CONST_FUN_OBJ_2(vfs_fat_statvfs_obj, vfs_fat_statvfs);

// mount(readonly, mkfs): readonly hands writing to the host side; a device without a file
// system is formatted only when mkfs is true.
qk_obj_t vfs_fat_mount(qk_obj_t self, qk_obj_t readonly, qk_obj_t mkfs) {
    fs_user_mount_t *vfs = volume(self);
    filesystem_set_writable_by_usb(vfs, qk_obj_is_true(readonly));
    if (vfs->blockdev.flags & DEV_FLAG_NO_FILESYSTEM) {
        if (!qk_obj_is_true(mkfs)) {
            qk_raise_OSError(ENODEV);
        }
        format_device(vfs);
        vfs->blockdev.flags &= (uint16_t)~DEV_FLAG_NO_FILESYSTEM;
    }
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_3(vfs_fat_mount_obj, vfs_fat_mount);

// umount(): writes back what the volume holds; its open files become invalid.
qk_obj_t vfs_fat_umount(qk_obj_t self) {
    f_unmount(&volume(self)->fatfs);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(vfs_fat_umount_obj, vfs_fat_umount);

// utime(path, (atime, mtime)): the modification time, in seconds since 1970.
qk_obj_t vfs_fat_utime(qk_obj_t self, qk_obj_t path, qk_obj_t times) {
    fs_user_mount_t *vfs = volume(self);
    require_writable(vfs);
    qk_obj_t *items;
    qk_obj_get_array_fixed_n(times, 2, &items);
    uint32_t t = fattime_of_seconds(seconds_of(items[1]));
    fat_info_t info;
    info.fdate = (uint16_t)(t >> 16);
    info.ftime = (uint16_t)t;
    check_fr(f_utime(&vfs->fatfs, path_of(path), &info));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_3(vfs_fat_utime_obj, vfs_fat_utime);

// The properties readonly (load) and label (load and store); everything else is looked up in the
// method table.
void vfs_fat_attr(qk_obj_t self, qstr attr, qk_obj_t *dest) {
    fs_user_mount_t *vfs = volume(self);
    if (dest[0] == QK_OBJ_NULL) {
        if (attr == QK_QSTR_readonly) {
            dest[0] = qk_obj_new_bool(!filesystem_is_writable_by_python(vfs));
        } else if (attr == QK_QSTR_label) {
            char label[FAT_LABEL_BUF];
            check_fr(f_getlabel(&vfs->fatfs, label, nullptr));
            dest[0] = qk_obj_new_str(label, strlen(label));
        } else {
            dest[1] = QK_OBJ_SENTINEL; // continue in the method table
        }
        return;
    }
    if (attr == QK_QSTR_label && dest[1] != QK_OBJ_NULL) {
        require_writable(vfs);
        check_fr(f_setlabel(&vfs->fatfs, qk_obj_str_get_str(dest[1])));
        dest[0] = QK_OBJ_NULL;
    }
}

int vfs_fat_import_stat(void *self, const char *path) {
    fs_user_mount_t *vfs = (fs_user_mount_t *)self;
    if (path[0] == '\0' || (path[0] == '/' && path[1] == '\0')) {
        return QK_VFS_STAT_DIR;
    }
    fat_info_t info;
    if (f_stat(&vfs->fatfs, path, &info) != FR_OK) {
        return QK_VFS_STAT_NO_EXIST;
    }
    return (info.fattrib & AM_DIR) ? QK_VFS_STAT_DIR : QK_VFS_STAT_FILE;
}

const qk_vfs_proto_t vfs_fat_proto = {vfs_fat_import_stat};

const qk_rom_map_elem_t vfs_fat_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_mkfs), QK_ROM_PTR(&vfs_fat_mkfs_obj)},
    {QK_ROM_QSTR(QK_QSTR_open), QK_ROM_PTR(&vfs_fat_open_obj)},
    {QK_ROM_QSTR(QK_QSTR_ilistdir), QK_ROM_PTR(&vfs_fat_ilistdir_obj)},
    {QK_ROM_QSTR(QK_QSTR_mkdir), QK_ROM_PTR(&vfs_fat_mkdir_obj)},
    {QK_ROM_QSTR(QK_QSTR_rmdir), QK_ROM_PTR(&vfs_fat_rmdir_obj)},
    {QK_ROM_QSTR(QK_QSTR_chdir), QK_ROM_PTR(&vfs_fat_chdir_obj)},
    {QK_ROM_QSTR(QK_QSTR_getcwd), QK_ROM_PTR(&vfs_fat_getcwd_obj)},
    {QK_ROM_QSTR(QK_QSTR_remove), QK_ROM_PTR(&vfs_fat_remove_obj)},
    {QK_ROM_QSTR(QK_QSTR_rename), QK_ROM_PTR(&vfs_fat_rename_obj)},
    {QK_ROM_QSTR(QK_QSTR_stat), QK_ROM_PTR(&vfs_fat_stat_obj)},
    {QK_ROM_QSTR(QK_QSTR_statvfs), QK_ROM_PTR(&vfs_fat_statvfs_obj)},
    {QK_ROM_QSTR(QK_QSTR_mount), QK_ROM_PTR(&vfs_fat_mount_obj)},
    {QK_ROM_QSTR(QK_QSTR_umount), QK_ROM_PTR(&vfs_fat_umount_obj)},
    {QK_ROM_QSTR(QK_QSTR_utime), QK_ROM_PTR(&vfs_fat_utime_obj)},
};
QK_DEFINE_CONST_DICT(vfs_fat_locals_dict, vfs_fat_locals_dict_table);

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(qk_type_vfs_fat, QK_QSTR_VfsFat, 0,
    make_new, vfs_fat_make_new,
    attr, vfs_fat_attr,
    protocol, &vfs_fat_proto,
    locals_dict, (qk_obj_dict_t *)&vfs_fat_locals_dict);
