// Test support for the FAT library: the RAM block device and file helpers.
#include "tests/unit/fat/fat_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace fat_test {

// Only write protection is ever reported; no other status bit is set.
static uint8_t disk_status(void *dev) {
    return static_cast<RamDisk *>(dev)->protect ? FAT_STA_PROTECT : 0;
}

static int disk_read(void *dev, uint8_t *buf, uint32_t sector, uint32_t count) {
    auto *d = static_cast<RamDisk *>(dev);
    // The sum is widened to 64 bits so a range that would wrap is refused: sector 0xFFFFFFFF with
    // count 2 would otherwise wrap to 1 and pass the check.
    if ((uint64_t)sector + count > d->sectors()) {
        return 1;
    }
    memcpy(buf, d->sector(sector), (size_t)count * FAT_SECTOR_SIZE);
    // reads counts successful calls, not sectors, so a four-sector read adds one.
    d->reads++;
    return 0;
}

static int disk_write(void *dev, const uint8_t *buf, uint32_t sector, uint32_t count) {
    auto *d = static_cast<RamDisk *>(dev);
    // A refused write leaves the storage untouched and is not counted. Because writes counts only
    // successes, fail_writes_after = 2 lets the first two writes through and fails every later one
    // until a test changes either field.
    if ((uint64_t)sector + count > d->sectors() || d->protect ||
        (d->fail_writes_after >= 0 && d->writes >= d->fail_writes_after)) {
        return 1;
    }
    memcpy(d->sector(sector), buf, (size_t)count * FAT_SECTOR_SIZE);
    d->writes++;
    return 0;
}

static int disk_ioctl(void *dev, uint8_t cmd, void *buf) {
    auto *d = static_cast<RamDisk *>(dev);
    // Each query answers through buf as a uint32_t. Sync only counts calls, and any other command
    // returns 1.
    switch (cmd) {
        case FAT_CTRL_SYNC:
            d->syncs++;
            return 0;
        case FAT_CTRL_SECTOR_COUNT:
            *static_cast<uint32_t *>(buf) = d->sectors();
            return 0;
        case FAT_CTRL_SECTOR_SIZE:
            *static_cast<uint32_t *>(buf) = FAT_SECTOR_SIZE;
            return 0;
        case FAT_CTRL_BLOCK_SIZE:
            *static_cast<uint32_t *>(buf) = d->block_size;
            return 0;
    }
    return 1;
}

static uint32_t disk_time(void *dev) {
    // The clock value handed to the library is whatever the test stored in the disk's time field.
    return static_cast<RamDisk *>(dev)->time;
}

static uint32_t disk_volid(void *) {
    // The same value is returned for every disk and every call.
    return 0x1234ABCD;
}

const fat_disk_ops_t RamDisk::ops = {nullptr, disk_status, disk_read, disk_write, disk_ioctl, disk_time, disk_volid};
// This table leaves the status, write and volume-id entries null, so only read, ioctl and time can
// be called through it.
const fat_disk_ops_t RamDisk::ops_read_only = {nullptr, nullptr, disk_read, nullptr, disk_ioctl, disk_time, nullptr};

fat_result_t Volume::mkfs(uint8_t fmt, uint32_t au_size, uint8_t n_fat, uint32_t n_root) {
    // The parameters fill the options positionally, with the third field zero. The library gets a
    // four-sector stack buffer as working space.
    fat_mkfs_opt_t opt = {fmt, n_fat, 0, n_root, au_size};
    uint8_t work[FAT_SECTOR_SIZE * 4];
    return f_mkfs(&fs, &opt, work, sizeof(work));
}

fat_result_t Volume::write_file(const std::string &path, const std::string &content, uint32_t chunk) {
    fat_file_t f;
    // FAT_CREATE_ALWAYS replaces any existing file, so empty content leaves a zero-length file and
    // the loop is skipped.
    fat_result_t r = f_open(&fs, &f, path.c_str(), FAT_WRITE | FAT_CREATE_ALWAYS);
    if (r != FR_OK) {
        return r;
    }
    size_t pos = 0;
    while (pos < content.size()) {
        // With chunk 0 the rest goes out in one call. Otherwise 10 bytes with chunk 4 are written
        // as 4, 4 and 2.
        uint32_t n = chunk ? (uint32_t)std::min<size_t>(chunk, content.size() - pos) : (uint32_t)(content.size() - pos);
        uint32_t bw = 0;
        r = f_write(&f, content.data() + pos, n, &bw);
        // A short count that still reports FR_OK is returned as FR_DENIED, so callers see a
        // failure either way. The file is closed first.
        if (r != FR_OK || bw != n) {
            f_close(&f);
            return r != FR_OK ? r : FR_DENIED;
        }
        pos += n;
    }
    return f_close(&f);
}

std::string Volume::read_file(const std::string &path, uint32_t chunk) {
    fat_file_t f;
    fat_result_t r = f_open(&fs, &f, path.c_str(), FAT_READ);
    EXPECT_EQ(r, FR_OK) << path;
    if (r != FR_OK) {
        // The marker string makes the caller's content comparison fail too.
        return "<open failed>";
    }
    std::string out;
    // With chunk 0 a 70000-byte buffer is used. Reading stops at the first zero-byte read or
    // error, and the total must then equal the file's size.
    std::vector<char> buf(chunk ? chunk : 70000);
    for (;;) {
        uint32_t br = 0;
        r = f_read(&f, buf.data(), (uint32_t)buf.size(), &br);
        EXPECT_EQ(r, FR_OK) << path;
        if (r != FR_OK || br == 0) {
            break;
        }
        out.append(buf.data(), br);
    }
    EXPECT_EQ(out.size(), f_size(&f)) << path;
    EXPECT_EQ(f_close(&f), FR_OK);
    return out;
}

std::vector<std::string> Volume::list(const std::string &path) {
    std::vector<std::string> names;
    fat_dir_t d;
    fat_result_t r = f_opendir(&fs, &d, path.c_str());
    EXPECT_EQ(r, FR_OK) << path;
    if (r != FR_OK) {
        return names;
    }
    fat_info_t info;
    // An empty name ends the listing. Sorting afterwards makes results independent of the order of
    // entries in the directory.
    while ((r = f_readdir(&d, &info)) == FR_OK && info.fname[0]) {
        names.push_back(info.fname);
    }
    EXPECT_EQ(r, FR_OK);
    f_closedir(&d);
    std::sort(names.begin(), names.end());
    return names;
}

uint32_t Volume::free_clusters() {
    uint32_t n = 0;
    // On failure the expectation fails and 0 is returned.
    EXPECT_EQ(f_getfree(&fs, &n), FR_OK);
    return n;
}

std::string pattern(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    // The seed is scaled and offset first, so seed 0 starts from state 1. Each byte is bits 16 to
    // 23 of the next state, and equal n and seed always give equal strings.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        s[i] = (char)(x >> 16);
    }
    return s;
}

bool have_tool(const char *name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    // command -v succeeds only when the shell finds the name; its output is discarded.
    return system(cmd.c_str()) == 0;
}

int run(const std::string &cmd, std::string *out) {
    // Standard error is merged into the captured text, and two MTOOLS_ variables are set for the
    // command.
    std::string full = "MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 " + cmd + " 2>&1";
    FILE *p = popen(full.c_str(), "r");
    if (!p) {
        return -1;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        text.append(buf, n);
    }
    int status = pclose(p);
    if (out) {
        *out = text;
    }
    // out receives the text even on a nonzero exit. The function returns -1 when popen fails or
    // the child did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string temp_path(const std::string &name) {
    const char *dir = getenv("TMPDIR");
    // The process id keeps concurrent test processes apart. TMPDIR is used when set, else /tmp.
    return std::string(dir ? dir : "/tmp") + "/lk_fat_" + std::to_string(getpid()) + "_" + name;
}

void save_image(const RamDisk &disk, const std::string &path) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(disk.data.data()), (std::streamsize)disk.data.size());
}

void load_image(RamDisk &disk, const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    // The whole file replaces data, so sectors() then follows the file's size. An unreadable file
    // leaves data empty.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    disk.data = bytes;
}

const char *fr_name(fat_result_t r) {
    static const char *const names[] = {
        "FR_OK",
        "FR_DISK_ERR",
        "FR_INT_ERR",
        "FR_NOT_READY",
        "FR_NO_FILE",
        "FR_NO_PATH",
        "FR_INVALID_NAME",
        "FR_DENIED",
        "FR_EXIST",
        "FR_INVALID_OBJECT",
        "FR_WRITE_PROTECTED",
        "FR_INVALID_DRIVE",
        "FR_NOT_ENABLED",
        "FR_NO_FILESYSTEM",
        "FR_MKFS_ABORTED",
        "FR_TIMEOUT",
        "FR_LOCKED",
        "FR_NOT_ENOUGH_CORE",
        "FR_TOO_MANY_OPEN_FILES",
        "FR_INVALID_PARAMETER",
    };
    // The result's numeric value indexes the table. Values of 20 and above, including negative
    // ones cast to unsigned, give the fallback.
    return (unsigned)r < 20 ? names[r] : "FR_<out of range>";
}

} // namespace fat_test
