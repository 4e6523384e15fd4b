// The CANOPY drive on the board's flash: bring-up (formatting and populating a fresh drive),
// the delayed flush, write protection, the file-system lock and FAT time stamps.
#include "supervisor/shared/filesystem.h"

#include "extmod/vfs.h"

#include <string.h>
#include <sys/random.h>
#include <time.h>

#include "ports/zephyr-lk/os/flash.h"
#include "ports/zephyr-lk/os/hwinfo.h"
#include "ports/zephyr-lk/os/printk.h"
#include "py/qkstate.h"
#include "py/modtime.h"
#include "supervisor/flash.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/vfs_api.h"

namespace {

// The drive's FAT mount; filesystem_init points its block device at the flash block functions.
fs_user_mount_t _canopy_mount;
// The drive's mount-table entry; len 0 while the drive is absent.
qk_vfs_mount_t _canopy_vfs = {"/", 0, QK_OBJ_FROM_PTR(&_canopy_mount), nullptr};
// 0 stops the countdown; every flush reloads it with 1000.
volatile uint32_t filesystem_flush_interval_ms = 1000; // a countdown in ticks
// Raised by the tick when the countdown expires and cleared by filesystem_background after
// flushing, so the flash work runs outside the tick.
volatile bool filesystem_flush_requested;
// Nonzero replaces the clock in get_fattime.
uint32_t _time_override;

// --- A fresh drive ----------------------------------------------------------------------------

void make_file(fat_fs_t *fs, const char *path, const char *content) {
    fat_file_t f;
    // FAT_CREATE_ALWAYS truncates an existing file; a failed open is skipped without failing the
    // format.
    if (f_open(fs, &f, path, FAT_WRITE | FAT_CREATE_ALWAYS) == FR_OK) {
        uint32_t written;
        f_write(&f, content, (uint32_t)strlen(content), &written);
        f_close(&f);
    }
}

bool make_fresh_drive(fat_fs_t *fs) {
    uint8_t work[FAT_SECTOR_SIZE];
    // FAT_FM_ANY leaves the FAT type to mkfs; the other fields are zero.
    fat_mkfs_opt_t opt = {FAT_FM_ANY, 0, 0, 0, 0};
    if (f_mkfs(fs, &opt, work, sizeof(work)) != FR_OK) {
        return false;
    }
    // The fresh volume is written to flash before the label and files are added.
    supervisor_flash_flush();
    if (f_setlabel(fs, "CANOPY") != FR_OK) {
        return false;
    }
    // The results of this mkdir and of the file writes are not checked; only the label and /lib
    // decide success.
    f_mkdir(fs, "/sd");
    make_file(fs, "/sd/placeholder.txt", "SD cards mounted at /sd will hide this file from Python.\n");
    make_file(fs, "/settings.toml", "");
    make_file(fs, "/code.py", "print(\"Hello World!\")\n");
    if (f_mkdir(fs, "/lib") != FR_OK) {
        return false;
    }
    supervisor_flash_flush();
    return true;
}

// --- The settings file, read from the drive -------------------------------------------------

struct settings_file_t {
    supervisor_vfs_file_t file;
    // Read-ahead, so parsing a byte at a time does not cost one file read per byte.
    uint8_t buf[64];
    uint32_t len, pos;
};
settings_file_t settings_file;

int settings_readbyte(void *data) {
    auto *s = static_cast<settings_file_t *>(data);
    // Refill once the buffer is used up; end of file and a read error both give -1.
    if (s->pos == s->len) {
        uint32_t n = 0;
        if (supervisor_vfs_read_file(&s->file, s->buf, sizeof(s->buf), &n) != FR_OK || n == 0) {
            return -1;
        }
        s->len = n;
        s->pos = 0;
    }
    // A byte is returned as 0..255, so it never equals -1.
    return s->buf[s->pos++];
}

void settings_close(void *data) {
    supervisor_vfs_close_file(&static_cast<settings_file_t *>(data)->file);
}

bool settings_open(settings_reader_t *reader) {
    // There is one shared reader, so an open while it is still open is refused.
    if (!filesystem_present() || settings_file.file.open) {
        return false;
    }
    if (supervisor_vfs_open_file(&_canopy_mount, "/settings.toml", VFS_OPEN_READ, 0, &settings_file.file) != FR_OK) {
        return false;
    }
    // An empty buffer makes the first readbyte read from the file.
    settings_file.len = settings_file.pos = 0;
    *reader = {&settings_file, settings_readbyte, settings_close};
    return true;
}

// A drive left dirty (the board stopped while it had changes under way) may hold clusters that
// were allocated for a change that never completed. They are given back before anything runs, so
// that cut after cut does not eat the drive away.
void reclaim_if_dirty(fat_fs_t *fs) {
    bool dirty;
    if (f_isdirty(fs, &dirty) != FR_OK || !dirty) {
        return;
    }
    // freed receives the count of clusters given back, which is printed below.
    uint32_t size = f_reclaim_work_size(fs), freed = 0;
    void *work = port_malloc(size, false);
    fat_result_t r = f_reclaim(fs, work, size, &freed);
    port_free(work);
    if (r == FR_OK) {
        printk("CANOPY was not cleanly shut down; %u lost clusters reclaimed\n", (unsigned)freed);
    } else {
        printk("CANOPY was not cleanly shut down; reclaiming lost clusters failed: %d\n", (int)r);
    }
    // The reclaimed allocation reaches flash before anything runs.
    supervisor_flash_flush();
}

// Writes everything back and, when no file is open for writing, marks the drive clean.
void flush_and_mark_clean() {
    if (filesystem_present()) {
        // Only a present drive is marked clean; the flash flush runs either way.
        f_clean(&_canopy_mount.fatfs);
    }
    supervisor_flash_flush();
}

} // namespace

// Takes the drive's entry out of the mount table (while it is being brought up again).
static void unmount_canopy(void) {
    // Walking by pointer to the link lets the entry be unlinked wherever it sits, the head of the
    // table included.
    for (qk_vfs_mount_t **vp = &QK_STATE_VM(vfs_mount_table); *vp != nullptr; vp = &(*vp)->next) {
        if (*vp == &_canopy_vfs) {
            *vp = _canopy_vfs.next;
            break;
        }
    }
    _canopy_vfs.next = nullptr;
    // If the drive was current, vfs_cur falls back to the root so it never names an unlinked
    // entry.
    if (QK_STATE_VM(vfs_cur) == &_canopy_vfs) {
        QK_STATE_VM(vfs_cur) = QK_VFS_ROOT;
    }
    // len 0 marks the drive absent for filesystem_present and filesystem_mount_canopy.
    _canopy_vfs.len = 0;
}

bool filesystem_init(bool create_allowed, bool force_create) {
    // Starting from the absent state means every failure return below leaves the drive absent.
    unmount_canopy();
    fs_user_mount_t *m = &_canopy_mount;
    m->base.type = &qk_type_vfs_fat;
    m->blockdev.flags = DEV_FLAG_NATIVE_CALLS | DEV_FLAG_HAS_IOCTL;
    m->blockdev.block_size = FAT_SECTOR_SIZE;
    m->blockdev.readblocks = flash_read_blocks;
    m->blockdev.writeblocks = flash_write_blocks;
    m->blockdev.ioctl = flash_ioctl;
    m->lock_count = 0;
    // Partition 1, because flash_read_blocks serves block 0 as a fixed partition table and the
    // volume starts at block 1.
    fat_fs_setup(&m->fatfs, &qk_vfs_fat_disk_ops, m, 1); // the synthesised partition
    const flash_area *area;
    if (flash_area_open(FLASH_AREA_STORAGE, &area) != 0) {
        flash_image_open(); // the image named on the command line, created when missing
    }
    fat_result_t r = f_mount(&m->fatfs);
    // force_create reformats even a good volume. Otherwise a missing file system is formatted only
    // when allowed, and any other mount error fails.
    if ((r == FR_NO_FILESYSTEM && create_allowed) || force_create) {
        if (!make_fresh_drive(&m->fatfs)) {
            return false;
        }
    } else if (r != FR_OK) {
        return false;
    } else {
        // Only a volume that mounted as it was is checked for leftovers of an unclean stop.
        reclaim_if_dirty(&m->fatfs);
    }
    // Marked present first, since filesystem_mount_canopy does nothing while len is 0.
    _canopy_vfs.len = 1;
    filesystem_mount_canopy();
    settings_set_opener(settings_open);
    return true;
}

void filesystem_mount_canopy(void) {
    if (_canopy_vfs.len == 0) {
        return;
    }
    qk_vfs_mount_t **vp = &QK_STATE_VM(vfs_mount_table);
    // Stops at the entry or at the list's end, so an entry already in the table is not added
    // twice.
    while (*vp != nullptr && *vp != &_canopy_vfs) {
        vp = &(*vp)->next;
    }
    if (*vp == nullptr) {
        // The entry goes last, so its next is cleared.
        _canopy_vfs.next = nullptr;
        *vp = &_canopy_vfs;
    }
    if (QK_STATE_VM(vfs_cur) == QK_VFS_ROOT) {
        QK_STATE_VM(vfs_cur) = &_canopy_vfs;
    }
}

bool filesystem_present(void) {
    return _canopy_vfs.len != 0;
}

fs_user_mount_t *filesystem_canopy(void) {
    return filesystem_present() ? &_canopy_mount : nullptr;
}

void filesystem_flush(void) {
    // Restarts the countdown so a periodic flush does not follow right after this one.
    filesystem_flush_interval_ms = 1000;
    flush_and_mark_clean();
    supervisor_flash_release_cache();
}

void filesystem_tick(void) {
    // The volatile is read once and written once, since this runs in interrupt context.
    uint32_t n = filesystem_flush_interval_ms;
    if (n == 0) {
        return; // stopped
    }
    // Example: from 1000, n reaches 1 on the 999th tick, which requests a flush and reloads 1000.
    // n never reaches 0 here.
    if (--n <= 1) {
        filesystem_flush_requested = true;
        n = 1000;
    }
    filesystem_flush_interval_ms = n;
}

void filesystem_background(void) {
    if (filesystem_flush_requested) {
        filesystem_flush_interval_ms = 1000;
        flush_and_mark_clean();
        filesystem_flush_requested = false;
    }
}

bool filesystem_is_regular_file(const char *path) {
    fat_info_t info;
    // False when the drive is absent, when stat fails, or for a directory.
    return filesystem_present() && f_stat(&_canopy_mount.fatfs, path, &info) == FR_OK && !(info.fattrib & AM_DIR);
}

static void set_flag(fs_user_mount_t *mount, uint16_t flag, bool on) {
    if (on) {
        mount->blockdev.flags |= flag;
    } else {
        // ~ promotes to int, hence the cast back to 16 bits.
        mount->blockdev.flags &= (uint16_t)~flag;
    }
}

void filesystem_set_writable_by_usb(fs_user_mount_t *mount, bool writable) {
    set_flag(mount, DEV_FLAG_HOST_WRITABLE, writable);
}

void filesystem_set_internal_writable_by_usb(bool writable) {
    filesystem_set_writable_by_usb(&_canopy_mount, writable);
}

void filesystem_set_concurrent_write_protection(fs_user_mount_t *mount, bool protect) {
    set_flag(mount, DEV_FLAG_CONCURRENT_WRITE_PROTECTED, protect);
}

void filesystem_set_internal_concurrent_write_protection(bool protect) {
    filesystem_set_concurrent_write_protection(&_canopy_mount, protect);
}

void filesystem_set_ignore_write_protection(fs_user_mount_t *mount, bool ignore) {
    set_flag(mount, DEV_FLAG_IGNORE_WRITE_PROTECTION, ignore);
}

bool filesystem_is_writable_by_python(const fs_user_mount_t *mount) {
    uint16_t f = mount->blockdev.flags;
    // Python may write unless the host owns the drive while concurrent-write protection is on. The
    // ignore flag overrides both. Example: HOST_WRITABLE alone gives true; with both flags set it
    // gives false.
    return (f & DEV_FLAG_IGNORE_WRITE_PROTECTION) ||
        (f & (DEV_FLAG_HOST_WRITABLE | DEV_FLAG_CONCURRENT_WRITE_PROTECTED)) !=
        (DEV_FLAG_HOST_WRITABLE | DEV_FLAG_CONCURRENT_WRITE_PROTECTED);
}

bool blockdev_lock(fs_user_mount_t *mount) {
    // A single flag with no count, so a second lock fails until unlock.
    if (mount->blockdev.flags & DEV_FLAG_LOCKED) {
        return false;
    }
    mount->blockdev.flags |= DEV_FLAG_LOCKED;
    return true;
}

void blockdev_unlock(fs_user_mount_t *mount) {
    mount->blockdev.flags &= (uint16_t)~DEV_FLAG_LOCKED;
}

bool filesystem_lock(fs_user_mount_t *mount) {
    // Only the first holder takes the block-device lock; nested holders only raise the count.
    if (mount->lock_count == 0 && !blockdev_lock(mount)) {
        return false;
    }
    filesystem_set_ignore_write_protection(mount, true);
    mount->lock_count++;
    return true;
}

bool filesystem_lock_exclusive(fs_user_mount_t *mount) {
    // Refused while anyone holds the lock, nested or not.
    return mount->lock_count == 0 && filesystem_lock(mount);
}

void filesystem_unlock(fs_user_mount_t *mount) {
    // The last unlock drops the block-device lock and the ignore flag together. An unlock at count
    // 0 does nothing.
    if (mount->lock_count > 0 && --mount->lock_count == 0) {
        mount->blockdev.flags &= (uint16_t) ~(DEV_FLAG_LOCKED | DEV_FLAG_IGNORE_WRITE_PROTECTION);
    }
}

// --- Time stamps ----------------------------------------------------------------------------

uint32_t fattime_from_ns(uint64_t ns) {
    // Whole seconds; the fraction is dropped.
    time_t secs = (time_t)(ns / 1000000000u);
    struct tm tm;
    gmtime_r(&secs, &tm);
    // tm_year counts from 1900, so 80 is 1980; earlier times clamp to 1980-01-01.
    if (tm.tm_year < 80) {
        return fat_time(1980, 1, 1, 0, 0, 0); // FAT time starts in 1980
    }
    // The FAT year field holds 0..127 from 1980, so 2107 is the last year. Seconds are stored
    // halved, so 58 is the last even second.
    if (tm.tm_year > 80 + 127) {
        return fat_time(2107, 12, 31, 23, 59, 58);
    }
    return fat_time((unsigned)tm.tm_year + 1900, (unsigned)tm.tm_mon + 1, (unsigned)tm.tm_mday, (unsigned)tm.tm_hour,
                    (unsigned)tm.tm_min, (unsigned)tm.tm_sec);
}

uint64_t fattime_to_ns(uint16_t fdate, uint16_t ftime) {
    struct tm tm = {};
    // Example: fdate 0x5021 gives year 40 (2020), month 1 and day 1.
    tm.tm_year = (fdate >> 9) + 80;
    tm.tm_mon = ((fdate >> 5) & 15) - 1;
    tm.tm_mday = fdate & 31;
    tm.tm_hour = ftime >> 11;
    tm.tm_min = (ftime >> 5) & 63;
    // Seconds are stored halved, so only even seconds survive a round trip.
    tm.tm_sec = (ftime & 31) * 2;
    // timegm reads the fields as UTC, matching gmtime_r in fattime_from_ns.
    return (uint64_t)timegm(&tm) * 1000000000u;
}

uint32_t get_fattime(void) {
    // 0 means no override, which is why override_fattime(0) clears it.
    if (_time_override) {
        return _time_override;
    }
    // Files take their time stamps from the board's calendar clock.
    return fattime_from_ns(qk_hal_rtc_seconds_since_1970() * 1000000000u);
}

void override_fattime(uint32_t t) {
    _time_override = t;
}

uint32_t make_volid(void) {
    uint32_t id = 0;
    // getrandom is used only when it returns all four bytes without blocking. Otherwise the id
    // comes from the first four bytes of the device id.
    if (getrandom(&id, sizeof(id), GRND_NONBLOCK) == (ssize_t)sizeof(id)) {
        return id;
    }
    // Zero-initialised, so any bytes the call leaves unwritten are zero.
    uint8_t uid[16] = {};
    hwinfo_get_device_id(uid, sizeof(uid));
    memcpy(&id, uid, sizeof(id));
    return id;
}
