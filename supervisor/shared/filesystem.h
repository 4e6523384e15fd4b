// The CANOPY drive on the board's flash: bring-up, flushing, write protection and the
// file-system lock.
#pragma once

#include <stdint.h>

#include "extmod/vfs_fat.h"
#include "extmod/vfs_fat_port.h"

// Brings up the drive: mounts the volume on flash, formatting and populating a fresh drive when
// there is none and `create_allowed`, or always when `force_create`. False when no drive results.
// The drive's entry goes last into the interpreter's mount table (at "/"), and becomes the
// current volume when there is none.
bool filesystem_init(bool create_allowed, bool force_create);
// Puts the drive's entry back at the end of the mount table when a program took it out (and makes
// it current when nothing is). Nothing when there is no drive.
void filesystem_mount_canopy(void);
// Writes cached blocks back to flash and releases the RAM cache.
void filesystem_flush(void);
// The delayed flush: the tick counts down (interrupt context), the background work flushes.
void filesystem_tick(void);
void filesystem_background(void);
// Whether `path` (relative to the current directory) names a regular file on the drive.
bool filesystem_is_regular_file(const char *path);
// Whether the drive is mounted, and its mount (null when it is not).
bool filesystem_present(void);
fs_user_mount_t *filesystem_canopy(void);


// Write protection: the host side may own the drive; concurrent writers exclude one another
// through the lock; the lock holder and the start-up output capture ignore the protection. The
// calls the FAT volume type makes are declared in extmod/vfs_fat_port.h.
void filesystem_set_internal_writable_by_usb(bool writable);
void filesystem_set_concurrent_write_protection(fs_user_mount_t *mount, bool protect);
void filesystem_set_internal_concurrent_write_protection(bool protect);
void filesystem_set_ignore_write_protection(fs_user_mount_t *mount, bool ignore);

// The block-device lock, beside the file-system lock of extmod/vfs_fat_port.h.
// The lock for a writer from outside the program (the workflows): taken only when no one holds
// it, since the nesting lock has no owner and would let such a writer in beside a program that
// has a file open for writing. Released with filesystem_unlock.
bool filesystem_lock_exclusive(fs_user_mount_t *mount);
bool blockdev_lock(fs_user_mount_t *mount);
void blockdev_unlock(fs_user_mount_t *mount);

// FAT time stamps (get_fattime and make_volid: extmod/vfs_fat_port.h).
void override_fattime(uint32_t t); // 0 clears the override
uint32_t fattime_from_ns(uint64_t ns);
uint64_t fattime_to_ns(uint16_t fdate, uint16_t ftime);
