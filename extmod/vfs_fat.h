// FAT volumes as mounted objects: the block-device record, the volume object (Python type
// VfsFat) and its file objects.
//
// A volume reaches its device through the block-device record: native entry points for the
// board's own devices (the drive on flash), or the bound methods of a Python object that follows
// the block-device protocol (readblocks, optional writeblocks, ioctl or the older sync and count).
// The FAT library calls back through qk_vfs_fat_disk_ops with the volume object as its device;
// a Python device's method may raise, and the raise then passes through the FAT library.
#pragma once

#include <stdint.h>

#include "lib/fat/fat.h"
#include "py/obj.h"

// Block-device flags.
constexpr uint16_t DEV_FLAG_NATIVE_CALLS = 0x01; // the entries below are native functions
constexpr uint16_t DEV_FLAG_HAS_IOCTL = 0x04;
constexpr uint16_t DEV_FLAG_NO_FILESYSTEM = 0x08;              // no recognisable FAT volume on the device
constexpr uint16_t DEV_FLAG_HOST_WRITABLE = 0x10;              // the host side may write the drive
constexpr uint16_t DEV_FLAG_CONCURRENT_WRITE_PROTECTED = 0x20; // writers must hold the lock
constexpr uint16_t DEV_FLAG_LOCKED = 0x40;                     // the file-system lock is held
constexpr uint16_t DEV_FLAG_IGNORE_WRITE_PROTECTION = 0x80;    // Python may write regardless

// A block device. With DEV_FLAG_NATIVE_CALLS the native entries are used: block numbers count
// `block_size` units from 0; read and write return 0 on success; ioctl returns false for a
// request it does not know. Otherwise the *_obj fields hold bound methods of a Python object
// (method and self, then room for the call's arguments); a null method is absent.
struct qk_vfs_blockdev_t {
    uint16_t flags;
    uint16_t block_size;
    int (*readblocks)(void *self, uint8_t *dest, uint32_t block, uint32_t count);
    int (*writeblocks)(void *self, const uint8_t *src, uint32_t block, uint32_t count);
    bool (*ioctl)(void *self, uint32_t cmd, uint32_t arg, uint32_t *out);
    qk_obj_t readblocks_obj[4];  // readblocks(block_number, buffer)
    qk_obj_t writeblocks_obj[4]; // writeblocks(block_number, buffer)
    qk_obj_t ioctl_obj[4];       // ioctl(op, arg); without DEV_FLAG_HAS_IOCTL, sync()
    qk_obj_t count_obj[2];       // count(), without DEV_FLAG_HAS_IOCTL
};

// Control requests of the block-device protocol.
constexpr uint32_t QK_BLOCKDEV_IOCTL_INIT = 1, QK_BLOCKDEV_IOCTL_DEINIT = 2, QK_BLOCKDEV_IOCTL_SYNC = 3,
                   QK_BLOCKDEV_IOCTL_BLOCK_COUNT = 4, QK_BLOCKDEV_IOCTL_BLOCK_SIZE = 5;

// A FAT volume (Python type VfsFat). The drive's is static; a program's are on the GC heap.
struct fs_user_mount_t {
    qk_obj_base_t base;
    qk_vfs_blockdev_t blockdev;
    fat_fs_t fatfs;
    uint8_t lock_count; // nesting of the file-system lock
};

extern const qk_obj_type_t qk_type_vfs_fat;

// The FAT library's device entries over a volume object (the device pointer is the volume). The
// status reports the volume write-protected while Python may not write it.
extern const fat_disk_ops_t qk_vfs_fat_disk_ops;

// Binds the record to a Python block device: its readblocks, writeblocks and ioctl (or sync and
// count) methods. The block size starts at 512. May raise AttributeError without readblocks.
void qk_vfs_blockdev_init(qk_vfs_blockdev_t *self, qk_obj_t bdev);

// The errno value of a FAT result.
int qk_vfs_fat_errno(fat_result_t r);
// Raises OSError with the errno of a FAT result (not FR_OK).
[[noreturn]] void qk_vfs_fat_raise(fat_result_t r);

// Whether an operation that failed with `r` is worth one more try, after a collection that this
// call runs: a file object that nothing refers to any more stays open until the collector
// finalises it (open(path).read() leaves one behind), and until then it keeps its file from being
// opened for writing, removed or renamed (FR_LOCKED) and takes a place in the volume's table of
// open files (FR_TOO_MANY_OPEN_FILES). False for other results and while the heap is locked.
// May run finalisers.
bool qk_vfs_fat_collect_and_retry(fat_result_t r);

// open(path, mode) of a volume: a binary (FileIO) or text (TextIOWrapper) file object. May raise.
qk_obj_t qk_vfs_fat_file_open(fs_user_mount_t *vfs, qk_obj_t path, qk_obj_t mode);
extern const qk_obj_type_t qk_type_vfs_fat_fileio;
extern const qk_obj_type_t qk_type_vfs_fat_textio;
