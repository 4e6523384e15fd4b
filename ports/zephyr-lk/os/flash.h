// The board's flash: a host image file holding the flash areas, erased to 0xFF when created.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

constexpr size_t FLASH_PAGE_SIZE = 4096;
constexpr uint8_t FLASH_ERASE_VALUE = 0xFF;

// Area 0 holds the drive, area 2 the non-volatile byte array, area 3 the journal that makes each
// page rewrite of area 2 survive a power cut.
constexpr uint8_t FLASH_AREA_STORAGE = 0;
constexpr uint8_t FLASH_AREA_NVM = 2;
constexpr uint8_t FLASH_AREA_NVM_JOURNAL = 3;

struct flash_area {
    uint8_t fa_id;
    off_t fa_off;
    size_t fa_size;
};

// Total size of the image: every area, laid out in order.
size_t flash_image_size(void);

// Registers --flash. Call before the command line is parsed.
void flash_register_cmdline_opts(void);
// Opens the image named by --flash (default "flash.bin" in the current directory), creating it,
// or extending a shorter one, with erased pages. Returns false with a log message on failure; the
// areas then cannot be opened.
bool flash_image_open(void);
// The path of the image named by --flash.
const char *flash_image_path(void);
// The same for a given path (tests).
bool flash_image_open_path(const char *path);

// Calls `on_host_write` (in interrupt context) each time another process that wrote to the image
// closes it: a host tool changed the drive. False when the image cannot be watched.
bool flash_image_watch(void (*on_host_write)(void));

// 0 on success, or a negative errno value: -ENOENT for an unknown area, -ENODEV without an image,
// -EINVAL for a range outside the area, -EIO for a host failure.
int flash_area_open(uint8_t id, const flash_area **area);
void flash_area_close(const flash_area *area);
int flash_area_read(const flash_area *area, off_t offset, void *dst, size_t length);
int flash_area_write(const flash_area *area, off_t offset, const void *src, size_t length);
// Offset and length must be whole pages.
int flash_area_erase(const flash_area *area, off_t offset, size_t length);
uint8_t flash_area_erased_val(const flash_area *area);

// Tests: the next `ops` writes and erases succeed; the one after stores only the first half of its
// bytes and fails, and so does everything later, as when the power is cut in the middle of an
// operation. A negative count lifts the limit.
void flash_stop_after(int ops);
// Whether the limit set by flash_stop_after was reached.
bool flash_was_stopped(void);
