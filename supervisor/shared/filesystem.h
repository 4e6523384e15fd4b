// The CANOPY drive on the board's flash: bring-up, flushing, and the supervisor's view of it.
#pragma once

// Brings up the drive; false when it cannot be found or created.
bool filesystem_init(bool create_allowed, bool force_create);
// Writes cached blocks back to flash.
void filesystem_flush(void);
// Called from the supervisor tick (interrupt context) and from its background work.
void filesystem_tick(void);
void filesystem_background(void);
// Whether `path` (relative to the current directory) names a regular file on a mounted volume.
bool filesystem_is_regular_file(const char *path);
// Whether a drive is mounted.
bool filesystem_present(void);
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection);
void filesystem_set_internal_writable_by_usb(bool writable);
