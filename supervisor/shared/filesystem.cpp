// The CANOPY drive on the board's flash: bring-up, flushing, and the supervisor's view of it.
//
// The FAT volume, its block cache and its mount come with the drive work. Until then bring-up
// only opens (or creates) the flash image, and no drive is mounted.
#include "supervisor/shared/filesystem.h"

#include "ports/zephyr-lk/os/flash.h"

bool filesystem_init(bool create_allowed, bool force_create) {
    return flash_image_open();
}

void filesystem_flush(void) {
}

void filesystem_tick(void) {
}

void filesystem_background(void) {
}

bool filesystem_is_regular_file(const char *path) {
    return false;
}

bool filesystem_present(void) {
    return false;
}

void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection) {
}

void filesystem_set_internal_writable_by_usb(bool writable) {
}
