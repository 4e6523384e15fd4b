// How a FAT volume reaches its block device: the FAT library's device entries over native and
// Python block devices, the binding of a Python block device, and FAT results as errno values.
//
// A Python device's calls get the block number and a byte view of the caller's buffer (blocks ×
// block size bytes). A call's result of None means success; an integer result is returned as it
// is when 0 or negative, and any positive result counts as -EINVAL.
#include "extmod/vfs_fat.h"
#include "extmod/vfs_fat_port.h"

#include <errno.h>

#include "py/gc.h"
#include "py/objarray.h"
#include "py/runtime.h"

namespace {

// errno values of the FAT results FR_OK .. FR_INVALID_PARAMETER.
const uint8_t fresult_to_errno_table[20] = {
    0,     EIO,    EIO,    EBUSY,  ENOENT, ENOENT, EINVAL, EACCES, EEXIST, EINVAL,
    EROFS, ENODEV, ENODEV, ENODEV, EIO,    EIO,    EIO,    ENOMEM, EMFILE, EINVAL,
};

fs_user_mount_t *volume_of(void *dev) {
    return static_cast<fs_user_mount_t *>(dev);
}

// Calls a method held in a record field: dest[0] the function, dest[1] self (null for a plain
// callable attribute), then n_args arguments already stored from dest[2].
qk_obj_t call_bound(qk_obj_t *dest, size_t n_args) {
    if (dest[1] == QK_OBJ_NULL) {
        return qk_call_function_n_kw(dest[0], n_args, 0, dest + 2);
    }
    return qk_call_function_n_kw(dest[0], n_args + 1, 0, dest + 1);
}

// A result of a Python device call as an integer status.
int call_status(qk_obj_t ret) {
    if (ret == qk_const_none) {
        return 0;
    }
    qk_int_t v = qk_obj_get_int(ret);
    return v <= 0 ? (int)v : -EINVAL;
}

// ioctl(op, arg) of a Python device with an ioctl method. May raise.
qk_obj_t call_ioctl(qk_vfs_blockdev_t *bd, uint32_t op, uint32_t arg) {
    bd->ioctl_obj[2] = QK_OBJ_NEW_SMALL_INT(op);
    bd->ioctl_obj[3] = QK_OBJ_NEW_SMALL_INT(arg);
    qk_obj_t ret = call_bound(bd->ioctl_obj, 2);
    bd->ioctl_obj[2] = bd->ioctl_obj[3] = QK_OBJ_NULL;
    return ret;
}

// `writable`: the device fills the buffer (a read) rather than stores it. The view and the block
// number are made without allocating, so a volume can be used while the heap is locked (a file
// closed by its finaliser during a collection). The view lives only for the call.
int python_rw(qk_vfs_blockdev_t *bd, qk_obj_t *meth, uint8_t *buf, uint32_t block, uint32_t count, bool writable) {
    if (meth[0] == QK_OBJ_NULL) {
        return -EROFS; // no writeblocks: the device is read-only
    }
    qk_obj_memoryview_t view;
    view.base.type = &qk_type_memoryview;
    view.typecode = 'B';
    view.readonly = !writable;
    view.offset = 0;
    view.len = (size_t)count * bd->block_size;
    view.items = buf;
    meth[2] = qk_small_int_fits((qk_int_t)block) ? QK_OBJ_NEW_SMALL_INT(block) : qk_obj_new_int_from_uint(block);
    meth[3] = QK_OBJ_FROM_PTR(&view);
    qk_obj_t ret = call_bound(meth, 2);
    meth[2] = meth[3] = QK_OBJ_NULL;
    return call_status(ret);
}

uint8_t disk_initialize(void *dev) {
    qk_vfs_blockdev_t *bd = &volume_of(dev)->blockdev;
    if (bd->flags & DEV_FLAG_NATIVE_CALLS) {
        uint32_t out;
        if (bd->ioctl && !bd->ioctl(bd, QK_BLOCKDEV_IOCTL_INIT, 0, &out)) {
            return FAT_STA_NOINIT;
        }
        return 0;
    }
    if (bd->flags & DEV_FLAG_HAS_IOCTL) {
        qk_obj_t ret = call_ioctl(bd, QK_BLOCKDEV_IOCTL_INIT, 0);
        if (ret != qk_const_none && ret != QK_OBJ_NEW_SMALL_INT(0)) {
            return FAT_STA_NOINIT;
        }
    }
    return 0;
}

uint8_t disk_status(void *dev) {
    fs_user_mount_t *vfs = volume_of(dev);
    const qk_vfs_blockdev_t *bd = &vfs->blockdev;
    bool can_write =
        (bd->flags & DEV_FLAG_NATIVE_CALLS) ? bd->writeblocks != nullptr : bd->writeblocks_obj[0] != QK_OBJ_NULL;
    return can_write && filesystem_is_writable_by_python(vfs) ? 0 : FAT_STA_PROTECT;
}

int disk_read(void *dev, uint8_t *buf, uint32_t sector, uint32_t count) {
    qk_vfs_blockdev_t *bd = &volume_of(dev)->blockdev;
    if (bd->flags & DEV_FLAG_NATIVE_CALLS) {
        return bd->readblocks(bd, buf, sector, count);
    }
    return python_rw(bd, bd->readblocks_obj, buf, sector, count, true);
}

int disk_write(void *dev, const uint8_t *buf, uint32_t sector, uint32_t count) {
    qk_vfs_blockdev_t *bd = &volume_of(dev)->blockdev;
    if (bd->flags & DEV_FLAG_NATIVE_CALLS) {
        return bd->writeblocks ? bd->writeblocks(bd, buf, sector, count) : -EROFS;
    }
    // The view is read-only: the device must not change what it is asked to store.
    return python_rw(bd, bd->writeblocks_obj, const_cast<uint8_t *>(buf), sector, count, false);
}

// A Python device's answer to a control request as a machine integer, or false without one.
bool python_ioctl(qk_vfs_blockdev_t *bd, uint32_t op, qk_obj_t *answer) {
    if (bd->flags & DEV_FLAG_HAS_IOCTL) {
        *answer = call_ioctl(bd, op, 0);
        return true;
    }
    qk_obj_t *meth = op == QK_BLOCKDEV_IOCTL_BLOCK_COUNT ? bd->count_obj
        : op == QK_BLOCKDEV_IOCTL_SYNC                   ? bd->ioctl_obj
                                                         : nullptr;
    if (meth == nullptr || meth[0] == QK_OBJ_NULL) {
        *answer = qk_const_none;
        return false;
    }
    *answer = call_bound(meth, 0);
    return true;
}

int disk_ioctl_native(qk_vfs_blockdev_t *bd, uint8_t cmd, void *buf) {
    uint32_t out = 0;
    switch (cmd) {
        case FAT_CTRL_SYNC:
            return bd->ioctl && bd->ioctl(bd, QK_BLOCKDEV_IOCTL_SYNC, 0, &out) ? 0 : 1;
        case FAT_CTRL_SECTOR_COUNT:
            if (!bd->ioctl || !bd->ioctl(bd, QK_BLOCKDEV_IOCTL_BLOCK_COUNT, 0, &out)) {
                return 1;
            }
            *static_cast<uint32_t *>(buf) = out;
            return 0;
        case FAT_CTRL_SECTOR_SIZE:
            if (!bd->ioctl || !bd->ioctl(bd, QK_BLOCKDEV_IOCTL_BLOCK_SIZE, 0, &out) || out == 0) {
                out = FAT_SECTOR_SIZE;
            }
            *static_cast<uint32_t *>(buf) = out;
            return 0;
        case FAT_CTRL_BLOCK_SIZE:
            *static_cast<uint32_t *>(buf) = 1;
            return 0;
    }
    return 1;
}

int disk_ioctl(void *dev, uint8_t cmd, void *buf) {
    qk_vfs_blockdev_t *bd = &volume_of(dev)->blockdev;
    if (bd->flags & DEV_FLAG_NATIVE_CALLS) {
        return disk_ioctl_native(bd, cmd, buf);
    }
    qk_obj_t answer;
    switch (cmd) {
        case FAT_CTRL_SYNC:
            python_ioctl(bd, QK_BLOCKDEV_IOCTL_SYNC, &answer);
            return 0;
        case FAT_CTRL_SECTOR_COUNT:
            if (!python_ioctl(bd, QK_BLOCKDEV_IOCTL_BLOCK_COUNT, &answer)) {
                return 1;
            }
            *static_cast<uint32_t *>(buf) = (uint32_t)qk_obj_get_int(answer);
            return 0;
        case FAT_CTRL_SECTOR_SIZE: {
            uint32_t size = FAT_SECTOR_SIZE;
            if (python_ioctl(bd, QK_BLOCKDEV_IOCTL_BLOCK_SIZE, &answer) && answer != qk_const_none) {
                size = (uint32_t)qk_obj_get_int(answer);
            }
            bd->block_size = (uint16_t)size;
            *static_cast<uint32_t *>(buf) = size;
            return 0;
        }
        case FAT_CTRL_BLOCK_SIZE:
            *static_cast<uint32_t *>(buf) = 1;
            return 0;
    }
    return 1;
}

uint32_t disk_time(void *) {
    return get_fattime();
}

uint32_t disk_volid(void *) {
    return make_volid();
}

} // namespace

const fat_disk_ops_t qk_vfs_fat_disk_ops = {disk_initialize, disk_status, disk_read, disk_write,
                                            disk_ioctl,      disk_time,   disk_volid};

void qk_vfs_blockdev_init(qk_vfs_blockdev_t *self, qk_obj_t bdev) {
    self->flags = 0;
    self->block_size = FAT_SECTOR_SIZE;
    self->readblocks = nullptr;
    self->writeblocks = nullptr;
    self->ioctl = nullptr;
    qk_load_method(bdev, QK_QSTR_readblocks, self->readblocks_obj);
    qk_load_method_maybe(bdev, QK_QSTR_writeblocks, self->writeblocks_obj);
    qk_load_method_maybe(bdev, QK_QSTR_ioctl, self->ioctl_obj);
    if (self->ioctl_obj[0] != QK_OBJ_NULL) {
        self->flags |= DEV_FLAG_HAS_IOCTL;
    } else {
        qk_load_method_maybe(bdev, QK_QSTR_sync, self->ioctl_obj);
        qk_load_method_maybe(bdev, QK_QSTR_count, self->count_obj);
    }
}

int qk_vfs_fat_errno(fat_result_t r) {
    return (unsigned)r < sizeof(fresult_to_errno_table) ? fresult_to_errno_table[r] : EIO;
}

bool qk_vfs_fat_collect_and_retry(fat_result_t r) {
    if ((r != FR_LOCKED && r != FR_TOO_MANY_OPEN_FILES) || gc_is_locked()) {
        return false;
    }
    gc_collect();
    return true;
}

void qk_vfs_fat_raise(fat_result_t r) {
    qk_raise_OSError(qk_vfs_fat_errno(r));
}
