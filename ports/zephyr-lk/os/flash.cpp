// The board's flash: a host image file holding the flash areas, erased to 0xFF when created.
#include "ports/zephyr-lk/os/flash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ports/zephyr-lk/os/cmdline.h"
#include "ports/zephyr-lk/os/printk.h"

namespace {

const flash_area areas[] = {
    {FLASH_AREA_STORAGE, 0, 2 * 1024 * 1024},
    {FLASH_AREA_NVM, 2 * 1024 * 1024, 2 * FLASH_PAGE_SIZE},
};

const char *image_path = "flash.bin";
int image_fd = -1;

const args_struct_t flash_args[] = {
    {"flash", "FILE", 's', &image_path, nullptr,
     "Flash image file holding the drive; created when missing. Default: flash.bin in the current "
     "directory."},
    {nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

bool in_area(const flash_area *area, off_t offset, size_t length) {
    return offset >= 0 && size_t(offset) <= area->fa_size && length <= area->fa_size - size_t(offset);
}

int write_erased(int fd, off_t from, size_t length) {
    uint8_t page[FLASH_PAGE_SIZE];
    memset(page, FLASH_ERASE_VALUE, sizeof(page));
    while (length > 0) {
        size_t chunk = length < sizeof(page) ? length : sizeof(page);
        ssize_t n = pwrite(fd, page, chunk, from);
        if (n <= 0) {
            return -EIO;
        }
        from += n;
        length -= size_t(n);
    }
    return 0;
}

}  // namespace

size_t flash_image_size(void) {
    size_t end = 0;
    for (const flash_area &a : areas) {
        if (size_t(a.fa_off) + a.fa_size > end) {
            end = size_t(a.fa_off) + a.fa_size;
        }
    }
    return end;
}

void flash_register_cmdline_opts(void) {
    native_add_command_line_opts(flash_args);
}

const char *flash_image_path(void) {
    return image_path;
}

bool flash_image_open(void) {
    return flash_image_open_path(image_path);
}

bool flash_image_open_path(const char *path) {
    if (image_fd >= 0) {
        close(image_fd);
        image_fd = -1;
    }
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        printk("flash: cannot open %s: %s\n", path, strerror(errno));
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return false;
    }
    size_t size = flash_image_size();
    if (size_t(st.st_size) < size && write_erased(fd, st.st_size, size - size_t(st.st_size)) != 0) {
        printk("flash: cannot extend %s to %zu bytes\n", path, size);
        close(fd);
        return false;
    }
    image_fd = fd;
    return true;
}

int flash_area_open(uint8_t id, const flash_area **area) {
    for (const flash_area &a : areas) {
        if (a.fa_id == id) {
            if (image_fd < 0) {
                return -ENODEV;
            }
            *area = &a;
            return 0;
        }
    }
    return -ENOENT;
}

void flash_area_close(const flash_area *area) {
    (void)area;
}

int flash_area_read(const flash_area *area, off_t offset, void *dst, size_t length) {
    if (!in_area(area, offset, length)) {
        return -EINVAL;
    }
    ssize_t n = pread(image_fd, dst, length, area->fa_off + offset);
    return n == ssize_t(length) ? 0 : -EIO;
}

int flash_area_write(const flash_area *area, off_t offset, const void *src, size_t length) {
    if (!in_area(area, offset, length)) {
        return -EINVAL;
    }
    ssize_t n = pwrite(image_fd, src, length, area->fa_off + offset);
    return n == ssize_t(length) ? 0 : -EIO;
}

int flash_area_erase(const flash_area *area, off_t offset, size_t length) {
    if (!in_area(area, offset, length) || offset % off_t(FLASH_PAGE_SIZE) != 0 || length % FLASH_PAGE_SIZE != 0) {
        return -EINVAL;
    }
    return write_erased(image_fd, area->fa_off + offset, length);
}

uint8_t flash_area_erased_val(const flash_area *area) {
    (void)area;
    return FLASH_ERASE_VALUE;
}
