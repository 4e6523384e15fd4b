// FAT volumes as mounted objects: the block-device record and the mount object that carries a
// FAT volume. The drive's mount is one of these; Python-made volumes will be too.
#pragma once

#include <stdint.h>

#include "lib/fat/fat.h"

// Block-device flags.
constexpr uint16_t DEV_FLAG_NATIVE_CALLS = 0x01;              // the entries below are native functions
constexpr uint16_t DEV_FLAG_HAS_IOCTL = 0x04;
constexpr uint16_t DEV_FLAG_NO_FILESYSTEM = 0x08;             // no recognisable FAT volume on the device
constexpr uint16_t DEV_FLAG_HOST_WRITABLE = 0x10;             // the host side may write the drive
constexpr uint16_t DEV_FLAG_CONCURRENT_WRITE_PROTECTED = 0x20; // writers must hold the lock
constexpr uint16_t DEV_FLAG_LOCKED = 0x40;                    // the file-system lock is held
constexpr uint16_t DEV_FLAG_IGNORE_WRITE_PROTECTION = 0x80;   // Python may write regardless

// A block device with native entries. Block numbers count `block_size` units from 0; read and
// write return 0 on success; ioctl returns false for a request it does not know.
struct qk_vfs_blockdev_t {
    uint16_t flags;
    uint16_t block_size;
    int (*readblocks)(void *self, uint8_t *dest, uint32_t block, uint32_t count);
    int (*writeblocks)(void *self, const uint8_t *src, uint32_t block, uint32_t count);
    bool (*ioctl)(void *self, uint32_t cmd, uint32_t arg, uint32_t *out);
};

// Control requests of the block-device protocol.
constexpr uint32_t QK_BLOCKDEV_IOCTL_INIT = 1, QK_BLOCKDEV_IOCTL_DEINIT = 2, QK_BLOCKDEV_IOCTL_SYNC = 3,
                   QK_BLOCKDEV_IOCTL_BLOCK_COUNT = 4, QK_BLOCKDEV_IOCTL_BLOCK_SIZE = 5;

// A mounted FAT volume. `type` stands for the object header until the object model provides it.
struct fs_user_mount_t {
    const void *type;
    qk_vfs_blockdev_t blockdev;
    fat_fs_t fatfs;
    uint8_t lock_count; // nesting of the file-system lock
};
