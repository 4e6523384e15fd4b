// What the FAT volume type asks of the port: write protection, the file-system lock, time stamps
// and volume serials. The supervisor defines them for the board's drive and for user volumes.
#pragma once

#include <stdint.h>

#include "extmod/vfs_fat.h"

// Whether Python may change the volume (the host side may own it; the lock holder and the start-up
// output capture ignore the protection).
bool filesystem_is_writable_by_python(const fs_user_mount_t *mount);
// Hands the volume to the host side (true) or back to Python (false).
void filesystem_set_writable_by_usb(fs_user_mount_t *mount, bool writable);

// The file-system lock, a flag protocol for cooperating writers on the main thread. Locks nest.
bool filesystem_lock(fs_user_mount_t *mount);
void filesystem_unlock(fs_user_mount_t *mount);

// FAT time stamps: the override when set, else the clock.
uint32_t get_fattime(void);
// A fresh volume serial number.
uint32_t make_volid(void);
