// Changes a host tool makes to the drive while the board runs: the board's view of the volume is
// dropped (nothing of it is written back, since the host owns writing) and the program restarts
// through autoreload.
#include "supervisor/shared/drive_watch.h"

#include "extmod/vfs_fat.h"
#include "lib/fat/fat_internal.h"
#include "ports/zephyr-lk/os/flash.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/reload.h"

namespace {

background_callback_t host_write_callback;

void on_host_write_background(void *data) {
    (void)data;
    fs_user_mount_t *drive = filesystem_canopy();
    if (drive == nullptr || !(drive->blockdev.flags & DEV_FLAG_HOST_WRITABLE)) {
        return;
    }
    fat_fs_t *fs = &drive->fatfs;
    fs->wflag = 0;
    fs->fsi_flag = 0;
    fs->winsect = WIN_NONE;
    fs->type = 0;
    f_mount(fs);
    autoreload_trigger();
}

// Interrupt context: the work is done on the main thread.
void on_host_write(void) {
    background_callback_add(&host_write_callback, on_host_write_background, nullptr);
}

} // namespace

void supervisor_drive_watch_start(void) {
    if (filesystem_present()) {
        flash_image_watch(on_host_write);
    }
}
