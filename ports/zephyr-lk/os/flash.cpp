// The board's flash: a host image file holding the flash areas, erased to 0xFF when created.
#include "ports/zephyr-lk/os/flash.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ports/zephyr-lk/os/cmdline.h"
#include "ports/zephyr-lk/os/irq.h"
#include "ports/zephyr-lk/os/printk.h"

namespace {

// Storage takes bytes 0 to 2 MiB, NVM the two pages after it, and the journal the two pages after
// those, so the image is 2,097,152 + 16,384 = 2,113,536 bytes. Every area starts on a page
// boundary.
const flash_area areas[] = {
    {FLASH_AREA_STORAGE, 0, 2 * 1024 * 1024},
    {FLASH_AREA_NVM, 2 * 1024 * 1024, 2 * FLASH_PAGE_SIZE},
    {FLASH_AREA_NVM_JOURNAL, 2 * 1024 * 1024 + 2 * FLASH_PAGE_SIZE, 2 * FLASH_PAGE_SIZE},
};

// --flash replaces this with a pointer into argv.
const char *image_path = "flash.bin";
// Set only by a successful open; flash_image_watch watches this path.
const char *opened_path;
int image_fd = -1;
int ops_left = -1; // writes and erases until the simulated power cut; negative: no cut
// Set by the operation that meets the cut and kept until flash_stop_after is called again.
bool cut;
int watch_fd = -1;
void (*host_write_handler)(void);

// Interrupt context. Only a writer closing the image counts: the board's own descriptor stays open
// for the life of the process, and readers change nothing.
bool on_watch_readable(void *) {
    // alignas makes the casts to inotify_event below aligned. Reads repeat until the non-blocking
    // descriptor returns no data, so the whole queue is drained, and the handler runs at most once
    // however many closes were queued.
    alignas(inotify_event) char events[1024];
    bool written = false;
    for (;;) {
        ssize_t n = read(watch_fd, events, sizeof(events));
        if (n <= 0) {
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            written = written || (event->mask & IN_CLOSE_WRITE);
            // Each record is the fixed header followed by len bytes of name.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    if (written && host_write_handler != nullptr) {
        host_write_handler();
    }
    return true;
}

const args_struct_t flash_args[] = {
    {"flash", "FILE", 's', &image_path, nullptr,
     "Flash image file holding the drive; created when missing. Default: flash.bin in the current "
     "directory."},
    {nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

// Comparing the length with the remaining space, instead of adding offset and length, cannot
// overflow. For an 8192-byte area, offset 8192 with length 0 is accepted, while offset 4096 with
// length 8192 is rejected.
bool in_area(const flash_area *area, off_t offset, size_t length) {
    return offset >= 0 && size_t(offset) <= area->fa_size && length <= area->fa_size - size_t(offset);
}

// Writes the erase value page by page; after a short pwrite it continues where that stopped, and a
// result of 0 or an error gives -EIO. A length of 0 writes nothing.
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

// Accounts for one write or erase of `length` bytes; the length that may be stored, shorter than
// asked only for the operation that meets the cut.
size_t allowed(size_t length) {
    // For example, after flash_stop_after(2) two operations store everything, the third stores
    // half (4096 of 8192 bytes) and sets cut, and every later one stores nothing.
    if (ops_left < 0) {
        return length;
    }
    if (ops_left > 0) {
        ops_left--;
        return length;
    }
    if (cut) {
        return 0;
    }
    cut = true;
    return length / 2;
}

} // namespace

// A count of 0 cuts the very next write or erase.
void flash_stop_after(int ops) {
    ops_left = ops;
    cut = false;
}

bool flash_was_stopped(void) {
    return cut;
}

// The end of the furthest area rather than a sum of sizes, so gaps between areas would count too.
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
    // The previous descriptor is closed first, so a failed reopen leaves no image and
    // flash_area_open then returns -ENODEV.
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
    // Existing bytes are kept and only the tail from the current size is filled with erased pages;
    // a longer file is not truncated.
    if (size_t(st.st_size) < size && write_erased(fd, st.st_size, size - size_t(st.st_size)) != 0) {
        printk("flash: cannot extend %s to %zu bytes\n", path, size);
        close(fd);
        return false;
    }
    image_fd = fd;
    opened_path = path;
    return true;
}

// A later call only replaces the handler; the watch stays on the path first watched.
bool flash_image_watch(void (*on_host_write)(void)) {
    if (opened_path == nullptr) {
        return false;
    }
    host_write_handler = on_host_write;
    if (watch_fd >= 0) {
        return true;
    }
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    if (inotify_add_watch(fd, opened_path, IN_CLOSE_WRITE) < 0) {
        close(fd);
        return false;
    }
    // Stored before connecting, because on_watch_readable reads watch_fd and may run as soon as
    // the descriptor is connected.
    watch_fd = fd;
    if (!irq_connect_fd(fd, on_watch_readable, nullptr)) {
        watch_fd = -1;
        close(fd);
        return false;
    }
    return true;
}

// The area id is checked before the image, so an unknown id gives -ENOENT even when no image is
// open. The pointer refers to the static table, which is why flash_area_close has nothing to
// release.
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
    // A short read, for example from an image a host tool has shortened, gives -EIO.
    return n == ssize_t(length) ? 0 : -EIO;
}

int flash_area_write(const flash_area *area, off_t offset, const void *src, size_t length) {
    if (!in_area(area, offset, length)) {
        return -EINVAL;
    }
    // Even a zero-length write uses one operation of the flash_stop_after budget. At the cut,
    // stored is shorter than length, so the first half is written and the call returns -EIO.
    size_t stored = allowed(length);
    ssize_t n = stored ? pwrite(image_fd, src, stored, area->fa_off + offset) : 0;
    return n == ssize_t(length) ? 0 : -EIO;
}

int flash_area_erase(const flash_area *area, off_t offset, size_t length) {
    // Alignment is checked relative to the area; since every area starts on a page boundary, this
    // also aligns within the image.
    if (!in_area(area, offset, length) || offset % off_t(FLASH_PAGE_SIZE) != 0 || length % FLASH_PAGE_SIZE != 0) {
        return -EINVAL;
    }
    size_t stored = allowed(length);
    int err = write_erased(image_fd, area->fa_off + offset, stored);
    // At the cut, half the range is erased and -EIO is returned even if that partial erase
    // succeeded.
    return stored == length ? err : -EIO;
}

uint8_t flash_area_erased_val(const flash_area *area) {
    (void)area;
    return FLASH_ERASE_VALUE;
}
