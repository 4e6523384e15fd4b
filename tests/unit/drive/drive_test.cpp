// The CANOPY drive: bring-up on a fresh and an existing flash image (checked with the host's FAT
// tools), the block device with its partition table, the write cache, the delayed flush, write
// protection and the lock, the supervisor file API and settings read from the drive.
#include "ports/zephyr-lk/os/flash.h"
#include "supervisor/flash.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/vfs_api.h"
#include "supervisor/shared/workflow_files.h"
#include "tests/unit/fat/fat_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using fat_test::have_tool;
using fat_test::run;

namespace {

constexpr uint32_t FLASH_BLOCKS = (2 * 1024 * 1024 - 2 * 4096) / 512; // all pages but journal and scratch
constexpr size_t SCRATCH = 2 * 1024 * 1024 - 4096, JOURNAL = SCRATCH - 4096;

class Drive : public ::testing::Test {
  protected:
    void SetUp() override {
        port_heap_init();
        supervisor_flash_deinit();
        image = fat_test::temp_path("flash.bin");
        unlink(image.c_str());
        ASSERT_TRUE(flash_image_open_path(image.c_str()));
    }
    void TearDown() override {
        supervisor_flash_deinit();
        settings_set_opener(nullptr);
        unlink(image.c_str());
    }
    std::string image_bytes(size_t offset, size_t length) {
        std::ifstream f(image, std::ios::binary);
        f.seekg((std::streamoff)offset);
        std::string s(length, '\0');
        f.read(s.data(), (std::streamsize)length);
        return s;
    }
    std::string read(const char *path) {
        supervisor_vfs_file_t f;
        EXPECT_EQ(supervisor_vfs_open_file(filesystem_canopy(), path, VFS_OPEN_READ, 0, &f), FR_OK) << path;
        std::string out(supervisor_vfs_file_size(&f), '\0');
        uint32_t n = 0;
        EXPECT_EQ(supervisor_vfs_read_file(&f, out.data(), (uint32_t)out.size(), &n), FR_OK);
        EXPECT_EQ(n, out.size());
        EXPECT_EQ(supervisor_vfs_close_file(&f), FR_OK);
        return out;
    }
    fat_result_t write(const char *path, const std::string &data, uint64_t mtime_ns = 0) {
        supervisor_vfs_file_t f;
        fat_result_t r = supervisor_vfs_open_file(filesystem_canopy(), path,
                                                  VFS_OPEN_WRITE | VFS_OPEN_CREATE | VFS_OPEN_TRUNCATE, mtime_ns, &f);
        if (r != FR_OK) {
            return r;
        }
        uint32_t n;
        r = supervisor_vfs_write_file(&f, data.data(), (uint32_t)data.size(), &n);
        fat_result_t c = supervisor_vfs_close_file(&f);
        return r != FR_OK ? r : c;
    }
    std::string image;
};

const char placeholder[] = "SD cards mounted at /sd will hide this file from Python.\n";

TEST_F(Drive, FreshImageBecomesTheDefaultDrive) {
    ASSERT_TRUE(filesystem_init(true, false));
    ASSERT_TRUE(filesystem_present());
    EXPECT_EQ(read("/code.py"), "print(\"Hello World!\")\n");
    EXPECT_EQ(read("/settings.toml"), "");
    EXPECT_EQ(read("/sd/placeholder.txt"), placeholder);
    EXPECT_EQ(sizeof(placeholder) - 1, 57u);
    bool is_dir;
    ASSERT_EQ(supervisor_vfs_stat(filesystem_canopy(), "/lib", &is_dir, nullptr, nullptr), FR_OK);
    EXPECT_TRUE(is_dir);
    char label[FAT_LABEL_BUF];
    ASSERT_EQ(f_getlabel(&filesystem_canopy()->fatfs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "CANOPY");
    EXPECT_TRUE(filesystem_is_regular_file("/code.py"));
    EXPECT_TRUE(filesystem_is_regular_file("code.py"));
    EXPECT_FALSE(filesystem_is_regular_file("/lib"));
    EXPECT_FALSE(filesystem_is_regular_file("/main.py"));
    filesystem_flush();

    // The host's tools see the volume at the start of the image.
    if (!have_tool("fsck.fat") || !have_tool("mdir")) {
        GTEST_SKIP() << "dosfstools or mtools not installed";
    }
    std::string out;
    EXPECT_EQ(run("fsck.fat -n '" + image + "'", &out), 0) << out;
    EXPECT_EQ(run("mdir -/ -b -i '" + image + "' :: | sort", &out), 0) << out;
    EXPECT_EQ(out, "::/code.py\n::/lib/\n::/sd/\n::/sd/placeholder.txt\n::/settings.toml\n");
    EXPECT_EQ(run("mtype -i '" + image + "' ::/code.py", &out), 0);
    EXPECT_EQ(out, "print(\"Hello World!\")\n");
    EXPECT_EQ(run("mtype -i '" + image + "' ::/sd/placeholder.txt", &out), 0);
    EXPECT_EQ(out, placeholder);
    EXPECT_EQ(run("mlabel -s -i '" + image + "' ::", &out), 0);
    EXPECT_NE(out.find("Volume label is CANOPY"), std::string::npos) << out;

    // Files the tools write are read back by the supervisor.
    std::string text = fat_test::pattern(5000, 3);
    {
        std::ofstream f(image + ".in", std::ios::binary);
        f.write(text.data(), (std::streamsize)text.size());
    }
    ASSERT_EQ(run("mcopy -i '" + image + "' '" + image + ".in' '::/lib/From The Host.bin'", &out), 0) << out;
    unlink((image + ".in").c_str());
    supervisor_flash_deinit();
    ASSERT_TRUE(filesystem_init(true, false));
    EXPECT_EQ(read("/lib/From The Host.bin"), text);
}

TEST_F(Drive, ExistingVolumeIsMountedUnchanged) {
    ASSERT_TRUE(filesystem_init(true, false));
    ASSERT_EQ(write("/mine.txt", "kept"), FR_OK);
    ASSERT_EQ(supervisor_vfs_unlink(filesystem_canopy(), "/code.py"), FR_OK);
    filesystem_flush();
    std::string before = image_bytes(0, 2 * 1024 * 1024);
    supervisor_flash_deinit();
    ASSERT_TRUE(filesystem_init(true, false));
    filesystem_flush();
    EXPECT_TRUE(image_bytes(0, 2 * 1024 * 1024) == before);
    EXPECT_EQ(read("/mine.txt"), "kept");
    EXPECT_FALSE(filesystem_is_regular_file("/code.py"));
    // Forcing re-creates the default drive.
    ASSERT_TRUE(filesystem_init(true, true));
    EXPECT_TRUE(filesystem_is_regular_file("/code.py"));
    EXPECT_FALSE(filesystem_is_regular_file("/mine.txt"));
}

TEST_F(Drive, BlankImageWithoutCreationGivesNoDrive) {
    EXPECT_FALSE(filesystem_init(false, false));
    EXPECT_FALSE(filesystem_present());
    EXPECT_EQ(filesystem_canopy(), nullptr);
    EXPECT_FALSE(filesystem_is_regular_file("/code.py"));
}

TEST_F(Drive, BlockDevicePresentsAPartitionTable) {
    supervisor_flash_init();
    uint32_t count;
    ASSERT_TRUE(flash_ioctl(nullptr, 4, 0, &count));
    EXPECT_EQ(count, FLASH_BLOCKS + 1);
    ASSERT_TRUE(flash_ioctl(nullptr, 5, 0, &count));
    EXPECT_EQ(count, 512u);
    EXPECT_FALSE(flash_ioctl(nullptr, 99, 0, &count));
    EXPECT_EQ(count, 0u);

    uint8_t blocks[3 * 512];
    ASSERT_EQ(flash_read_blocks(nullptr, blocks, 0, 3), 0);
    const uint8_t entry[16] = {
        0x00, 0xFF, 0xFF, 0xFF, 0x06, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, (uint8_t)FLASH_BLOCKS, (uint8_t)(FLASH_BLOCKS >> 8),
        0,    0};
    EXPECT_EQ(memcmp(blocks + 446, entry, 16), 0);
    EXPECT_EQ(blocks[510], 0x55);
    EXPECT_EQ(blocks[511], 0xAA);
    for (int i = 0; i < 446; i++) {
        ASSERT_EQ(blocks[i], 0) << i;
    }
    EXPECT_EQ(blocks[512], 0xFF); // then flash block 0, erased
    // Writing the table alone is accepted and ignored; writing through it is refused.
    uint8_t data[2 * 512];
    memset(data, 0x5A, sizeof(data));
    EXPECT_EQ(flash_write_blocks(nullptr, data, 0, 1), 0);
    EXPECT_EQ(flash_write_blocks(nullptr, data, 0, 2), 1);
    ASSERT_EQ(flash_read_blocks(nullptr, blocks, 0, 2), 0);
    EXPECT_EQ(blocks[510], 0x55);
    EXPECT_EQ(blocks[512], 0xFF);
    // Out of range.
    EXPECT_EQ(flash_read_blocks(nullptr, blocks, FLASH_BLOCKS, 2), 1);
    EXPECT_EQ(flash_write_blocks(nullptr, data, FLASH_BLOCKS + 1, 1), 1);
    EXPECT_EQ(flash_read_blocks(nullptr, blocks, FLASH_BLOCKS, 1), 0); // the last block
}

TEST_F(Drive, CacheGathersWritesToAPageIntoOneErase) {
    supervisor_flash_init();
    uint8_t a[512], b[512];
    memset(a, 'a', sizeof(a));
    memset(b, 'b', sizeof(b));
    // An erased block is written straight through.
    uint32_t erases = supervisor_flash_erase_count();
    ASSERT_EQ(supervisor_flash_write_blocks(a, 10, 1), 0);
    EXPECT_EQ(supervisor_flash_erase_count(), erases);
    EXPECT_EQ(image_bytes(10 * 512, 512), std::string(512, 'a'));
    // Rewriting it twice, and a neighbour, waits in RAM and costs one erase at the flush.
    ASSERT_EQ(supervisor_flash_write_blocks(b, 10, 1), 0);
    ASSERT_EQ(supervisor_flash_write_blocks(a, 10, 1), 0);
    ASSERT_EQ(supervisor_flash_write_blocks(b, 11, 1), 0);
    ASSERT_EQ(supervisor_flash_write_blocks(b, 10, 1), 0);
    EXPECT_EQ(supervisor_flash_erase_count(), erases);
    uint8_t got[512];
    ASSERT_EQ(supervisor_flash_read_blocks(got, 10, 1), 0);
    EXPECT_EQ(memcmp(got, b, 512), 0); // reads see the cache
    // A power cut now would lose the rewrite: the flash still has the first write.
    EXPECT_EQ(image_bytes(10 * 512, 512), std::string(512, 'a'));
    supervisor_flash_flush();
    EXPECT_EQ(supervisor_flash_erase_count(), erases + 1);
    EXPECT_EQ(image_bytes(10 * 512, 1024), std::string(1024, 'b'));
    EXPECT_EQ(image_bytes(12 * 512, 512), std::string(512, '\xFF')); // the rest of the page kept
    // The cache stays after a flush, and the page is written again only when dirty.
    supervisor_flash_flush();
    EXPECT_EQ(supervisor_flash_erase_count(), erases + 1);
}

TEST_F(Drive, WithoutRamEachWriteCommitsAtOnce) {
    supervisor_flash_init();
    std::vector<void *> held;
    while (port_heap_get_largest_free_size() >= 64) {
        void *p = port_malloc(port_heap_get_largest_free_size(), false);
        if (!p) {
            break;
        }
        held.push_back(p);
    }
    uint8_t a[1024], b[512];
    memset(a, 'a', sizeof(a));
    memset(b, 'b', sizeof(b));
    ASSERT_EQ(supervisor_flash_write_blocks(a, 16, 2), 0); // erased: straight through
    uint32_t erases = supervisor_flash_erase_count();
    ASSERT_EQ(supervisor_flash_write_blocks(b, 17, 1), 0);
    // Nothing can wait in RAM, so the rewrite is on flash before the call returns, with the
    // rest of its page kept.
    EXPECT_EQ(supervisor_flash_erase_count(), erases + 1);
    EXPECT_EQ(image_bytes(16 * 512, 1024), std::string(512, 'a') + std::string(512, 'b'));
    EXPECT_EQ(image_bytes(18 * 512, 512), std::string(512, '\xFF'));
    uint8_t got[512];
    ASSERT_EQ(supervisor_flash_read_blocks(got, 17, 1), 0);
    EXPECT_EQ(memcmp(got, b, 512), 0);
    supervisor_flash_flush();
    EXPECT_EQ(supervisor_flash_erase_count(), erases + 1); // nothing was left to write
    for (void *p : held) {
        port_free(p);
    }
}

uint32_t crc32(const std::string &data) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; k++) {
            crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

// A flush cut short at every one of its flash operations (and in the middle of it: half a page
// erased, half a block written), then brought up again: the blocks of the flush are either all
// old or all new, and nothing else on the drive changed. The flush touches three pages, two of
// them with several blocks and one block written twice.
TEST_F(Drive, FlushIsAllOrNothingWhereverItStops) {
    supervisor_flash_init();
    const flash_area *area;
    ASSERT_EQ(flash_area_open(FLASH_AREA_STORAGE, &area), 0);
    std::string start = fat_test::pattern(3 * 4096, 5); // pages 4 to 6: blocks 32 to 55
    start.replace((44 - 32) * 512, 512, 512, '\xFF');   // an erased block in page 5
    struct change_t {
        uint32_t block;
        char fill;
    };
    const change_t changes[] = {{33, 'p'}, {45, 'q'}, {38, 'r'}, {33, 's'}, {50, 't'}, {36, 'u'}};
    std::string after = start;
    for (const change_t &c : changes) {
        after.replace((c.block - 32) * 512, 512, 512, c.fill);
    }
    const std::string outside = image_bytes(0, 32 * 512) + image_bytes(56 * 512, 64 * 512);
    int first_new = -1, stops = 0;
    for (int ops = 0;; ops++) {
        SCOPED_TRACE("stopped after " + std::to_string(ops) + " flash operations");
        supervisor_flash_deinit();
        supervisor_flash_init();
        ASSERT_EQ(flash_area_write(area, 32 * 512, start.data(), start.size()), 0);
        for (const change_t &c : changes) {
            uint8_t block[512];
            memset(block, c.fill, sizeof(block));
            ASSERT_EQ(supervisor_flash_write_blocks(block, c.block, 1), 0);
        }
        // A write to an erased block needs no erase and is on flash at once.
        uint8_t block[512];
        memset(block, 'e', sizeof(block));
        ASSERT_EQ(supervisor_flash_write_blocks(block, 44, 1), 0);
        EXPECT_EQ(image_bytes(44 * 512, 512), std::string(512, 'e'));
        flash_stop_after(ops);
        supervisor_flash_flush();
        bool stopped = flash_was_stopped();
        supervisor_flash_deinit(); // the power is gone, and the cache with it
        flash_stop_after(-1);
        supervisor_flash_init(); // bring-up finishes whatever the journal committed
        std::string got = image_bytes(32 * 512, 3 * 4096);
        got.replace((44 - 32) * 512, 512, 512, '\xFF');
        ASSERT_TRUE(got == start || got == after) << "a mixture of old and new blocks";
        EXPECT_EQ(image_bytes(0, 32 * 512) + image_bytes(56 * 512, 64 * 512), outside);
        if (got == after && first_new < 0) {
            first_new = ops;
        }
        EXPECT_EQ(got == after, first_new >= 0) << "once committed, a flush stays committed";
        if (!stopped) {
            break; // the flush ran to its end
        }
        stops++;
    }
    // The journal (an erase, five blocks, and the header, whose first half already holds the
    // whole record) is written before anything it covers changes, and the pages are rewritten
    // after it (erase and rewrite of the scratch page and of the target, for each of three pages).
    EXPECT_EQ(first_new, 6);
    EXPECT_GE(stops, first_new + 3 * 4);
}

TEST_F(Drive, JournalOfTheEarlierFormatIsCompletedAtBringUp) {
    ASSERT_EQ(crc32("123456789"), 0xCBF43926u);
    supervisor_flash_init();
    const flash_area *area;
    ASSERT_EQ(flash_area_open(FLASH_AREA_STORAGE, &area), 0);
    const uint32_t page = 3 * 4096;
    const std::string content = fat_test::pattern(4096, 11);
    // As if stopped right after the target page was erased: the scratch page holds the new
    // content and the journal a record not marked done.
    const struct {
        const char *what;
        uint32_t crc_delta, done;
        bool replayed;
    } cases[] = {
        {"pending record", 0, 0xFFFFFFFF, true},
        {"record marked done", 0, 0, false},
        {"checksum mismatch", 1, 0xFFFFFFFF, false},
    };
    for (auto c : cases) {
        ASSERT_EQ(flash_area_erase(area, SCRATCH, 4096), 0);
        ASSERT_EQ(flash_area_write(area, SCRATCH, content.data(), 4096), 0);
        ASSERT_EQ(flash_area_erase(area, JOURNAL, 4096), 0);
        uint32_t record[4] = {0x314A4B4C, page, crc32(content) + c.crc_delta, c.done};
        ASSERT_EQ(flash_area_write(area, JOURNAL, record, sizeof(record)), 0);
        ASSERT_EQ(flash_area_erase(area, page, 4096), 0);
        supervisor_flash_deinit();
        supervisor_flash_init();
        EXPECT_EQ(image_bytes(page, 4096) == content, c.replayed) << c.what;
        uint32_t done_after;
        memcpy(&done_after, image_bytes(JOURNAL + 12, 4).data(), 4);
        EXPECT_EQ(done_after, c.replayed ? 0u : c.done) << c.what; // a replay marks the record done
    }
}

// A write cut short after the cache was flushed (as the delayed flush does while a program keeps
// a file open) leaves clusters allocated that no file owns, on a drive marked dirty; the next
// start gives them back before anything else runs, and the drive is clean again.
TEST_F(Drive, LostClustersOfACutAreGoneAfterTheNextStart) {
    ASSERT_TRUE(filesystem_init(true, false));
    filesystem_flush();
    fs_user_mount_t *m = filesystem_canopy();
    uint32_t block_size, total, free_before, free_now;
    ASSERT_EQ(supervisor_vfs_statfs(m, &block_size, &total, &free_before), FR_OK);
    supervisor_vfs_file_t f;
    ASSERT_EQ(supervisor_vfs_open_file(m, "/cut.bin", VFS_OPEN_WRITE | VFS_OPEN_TRUNCATE, 0, &f), FR_OK);
    const std::string data = fat_test::pattern(6000, 9);
    for (size_t at = 0; at < data.size(); at += 600) {
        uint32_t n;
        ASSERT_EQ(supervisor_vfs_write_file(&f, data.data() + at, 600, &n), FR_OK);
    }
    supervisor_flash_flush();
    supervisor_flash_deinit(); // the power is cut with the file still open

    // Seen from outside, before the board starts again.
    fat_fs_t raw;
    static const fat_disk_ops_t ops = {nullptr,
                                       nullptr,
                                       [](void *, uint8_t *buf, uint32_t s, uint32_t n) { return flash_read_blocks(nullptr, buf, s, n); },
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    supervisor_flash_init();
    fat_fs_setup(&raw, &ops, nullptr, 1);
    bool dirty = false;
    ASSERT_EQ(f_isdirty(&raw, &dirty), FR_OK);
    EXPECT_TRUE(dirty);
    uint32_t free_raw = 0;
    ASSERT_EQ(f_getfree(&raw, &free_raw), FR_OK);
    EXPECT_EQ(free_raw, free_before - 12) << "twelve 512-byte clusters were allocated and lost";
    std::string report;
    if (have_tool("fsck.fat")) {
        run("fsck.fat -n '" + image + "'", &report);
        EXPECT_NE(report.find("Dirty bit is set"), std::string::npos) << report;
        EXPECT_NE(report.find("Reclaimed 12 unused clusters"), std::string::npos) << report;
    }
    supervisor_flash_deinit();

    ASSERT_TRUE(filesystem_init(false, false));
    m = filesystem_canopy();
    ASSERT_EQ(supervisor_vfs_statfs(m, &block_size, &total, &free_now), FR_OK);
    EXPECT_EQ(free_now, free_before);
    bool is_dir;
    EXPECT_EQ(supervisor_vfs_stat(m, "/cut.bin", &is_dir, nullptr, nullptr), FR_OK) << "its entry was made";
    EXPECT_EQ(read("/code.py"), "print(\"Hello World!\")\n");
    EXPECT_EQ(read("/sd/placeholder.txt"), placeholder);
    ASSERT_EQ(f_isdirty(&m->fatfs, &dirty), FR_OK);
    EXPECT_FALSE(dirty);
    supervisor_flash_deinit();
    if (have_tool("fsck.fat")) {
        EXPECT_EQ(run("fsck.fat -n '" + image + "'", &report), 0) << report;
        EXPECT_EQ(report.find("Reclaimed"), std::string::npos) << report;
        EXPECT_EQ(report.find("Dirty"), std::string::npos) << report;
    }
}

TEST_F(Drive, DelayedFlushAfterAThousandTicks) {
    ASSERT_TRUE(filesystem_init(true, false));
    filesystem_flush();
    ASSERT_EQ(write("/late.txt", "x"), FR_OK); // the close syncs the volume
    ASSERT_EQ(write("/late.txt", "y"), FR_OK);
    uint8_t raw[512];
    memset(raw, 'y', sizeof(raw));
    ASSERT_EQ(flash_write_blocks(nullptr, raw, 3000, 1), 0); // erased: written through
    memset(raw, 'z', sizeof(raw));
    ASSERT_EQ(flash_write_blocks(nullptr, raw, 3000, 1), 0); // now cached
    EXPECT_EQ(image_bytes(2999 * 512, 512), std::string(512, 'y'));
    // The board's own tick may also count while the cache is dirty, so the flush is expected
    // within the last few of the thousand ticks.
    int flushed_at = 0;
    for (int i = 1; i <= 1100 && !flushed_at; i++) {
        filesystem_tick();
        filesystem_background();
        if (image_bytes(2999 * 512, 1) == "z") {
            flushed_at = i;
        }
        if (i == 500) {
            EXPECT_EQ(image_bytes(2999 * 512, 512), std::string(512, 'y'));
        }
    }
    EXPECT_GT(flushed_at, 900);
    EXPECT_LE(flushed_at, 999);
    EXPECT_EQ(image_bytes(2999 * 512, 512), std::string(512, 'z'));
}

TEST_F(Drive, WriteProtectionAndTheLock) {
    ASSERT_TRUE(filesystem_init(true, false));
    fs_user_mount_t *m = filesystem_canopy();
    const struct {
        bool host, concurrent, ignore, writable;
    } cases[] = {
        {false, false, false, true}, {true, false, false, true}, {false, true, false, true},
        {true, true, false, false},  {true, true, true, true},
    };
    for (auto c : cases) {
        filesystem_set_writable_by_usb(m, c.host);
        filesystem_set_concurrent_write_protection(m, c.concurrent);
        filesystem_set_ignore_write_protection(m, c.ignore);
        EXPECT_EQ(filesystem_is_writable_by_python(m), c.writable);
        EXPECT_EQ(write("/w.txt", "w"), c.writable ? FR_OK : FR_WRITE_PROTECTED);
    }
    filesystem_set_ignore_write_protection(m, false);
    // The lock lets its holder write, nests, and excludes a second user.
    ASSERT_TRUE(filesystem_lock(m));
    ASSERT_TRUE(filesystem_lock(m));
    EXPECT_EQ(write("/w.txt", "locked"), FR_OK);
    EXPECT_FALSE(blockdev_lock(m));
    filesystem_unlock(m);
    EXPECT_TRUE(filesystem_is_writable_by_python(m));
    filesystem_unlock(m);
    EXPECT_FALSE(filesystem_is_writable_by_python(m));
    EXPECT_TRUE(blockdev_lock(m));
    EXPECT_FALSE(filesystem_lock(m));
    blockdev_unlock(m);
    EXPECT_EQ(read("/w.txt"), "locked");
}

TEST_F(Drive, SupervisorFileApi) {
    ASSERT_TRUE(filesystem_init(true, false));
    fs_user_mount_t *m = filesystem_canopy();
    const uint64_t when = 1700000000ull * 1000000000ull; // 2023-11-14 22:13:20
    ASSERT_EQ(supervisor_vfs_mkdir(m, "/data", when), FR_OK);
    EXPECT_EQ(supervisor_vfs_mkdir(m, "/data", when), FR_EXIST);
    ASSERT_EQ(write("/data/a.bin", std::string(3000, 'q'), when), FR_OK);
    bool is_dir;
    uint32_t size;
    uint64_t mtime;
    ASSERT_EQ(supervisor_vfs_stat(m, "/data/a.bin", &is_dir, &size, &mtime), FR_OK);
    EXPECT_FALSE(is_dir);
    EXPECT_EQ(size, 3000u);
    EXPECT_EQ(mtime, when);
    ASSERT_EQ(supervisor_vfs_stat(m, "/data", &is_dir, &size, &mtime), FR_OK);
    EXPECT_TRUE(is_dir);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(mtime, when);
    EXPECT_EQ(supervisor_vfs_stat(m, "/none", &is_dir, &size, &mtime), FR_NO_FILE);
    EXPECT_EQ(supervisor_vfs_stat(nullptr, "/code.py", &is_dir, &size, &mtime), FR_NO_FILE);

    // Seek, truncate, tell and size on an open file.
    supervisor_vfs_file_t f;
    ASSERT_EQ(supervisor_vfs_open_file(m, "/data/a.bin", VFS_OPEN_READ | VFS_OPEN_WRITE, 0, &f), FR_OK);
    ASSERT_EQ(supervisor_vfs_seek_file(&f, 1000), FR_OK);
    EXPECT_EQ(supervisor_vfs_tell_file(&f), 1000u);
    ASSERT_EQ(supervisor_vfs_truncate_file(&f), FR_OK);
    EXPECT_EQ(supervisor_vfs_file_size(&f), 1000u);
    ASSERT_EQ(supervisor_vfs_close_file(&f), FR_OK);
    EXPECT_EQ(supervisor_vfs_close_file(&f), FR_OK); // closing twice is harmless
    char buf[4];
    uint32_t n = 7;
    EXPECT_EQ(supervisor_vfs_read_file(&f, buf, 4, &n), FR_INT_ERR);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(supervisor_vfs_write_file(&f, buf, 4, &n), FR_INT_ERR);
    EXPECT_EQ(supervisor_vfs_seek_file(&f, 0), FR_INT_ERR);
    EXPECT_EQ(supervisor_vfs_tell_file(&f), 0u);
    // Open flags: without create a missing file is an error; create keeps existing content.
    EXPECT_EQ(supervisor_vfs_open_file(m, "/data/b.bin", VFS_OPEN_WRITE, 0, &f), FR_NO_FILE);
    EXPECT_EQ(supervisor_vfs_open_file(nullptr, "/data/b.bin", VFS_OPEN_READ, 0, &f), FR_NO_FILE);
    ASSERT_EQ(supervisor_vfs_open_file(m, "/data/a.bin", VFS_OPEN_WRITE | VFS_OPEN_CREATE, 0, &f), FR_OK);
    EXPECT_EQ(supervisor_vfs_file_size(&f), 1000u);
    ASSERT_EQ(supervisor_vfs_close_file(&f), FR_OK);

    ASSERT_EQ(supervisor_vfs_rename(m, "/data/a.bin", "/data/A long name.bin"), FR_OK);
    supervisor_vfs_dir_t d;
    ASSERT_EQ(supervisor_vfs_opendir(m, "/data", &d), FR_OK);
    char name[8];
    ASSERT_EQ(supervisor_vfs_readdir(&d, name, sizeof(name), &is_dir, &size, &mtime), FR_OK);
    EXPECT_STREQ(name, "A long "); // cut to the buffer
    EXPECT_EQ(size, 1000u);
    ASSERT_EQ(supervisor_vfs_readdir(&d, name, sizeof(name), &is_dir, &size, &mtime), FR_OK);
    EXPECT_STREQ(name, "");
    ASSERT_EQ(supervisor_vfs_closedir(&d), FR_OK);
    EXPECT_EQ(supervisor_vfs_readdir(&d, name, sizeof(name), &is_dir, &size, &mtime), FR_INT_ERR);
    EXPECT_EQ(supervisor_vfs_unlink(m, "/data"), FR_DENIED);
    ASSERT_EQ(supervisor_vfs_unlink(m, "/data/A long name.bin"), FR_OK);
    ASSERT_EQ(supervisor_vfs_unlink(m, "/data"), FR_OK);

    uint32_t bsize, total, nfree;
    ASSERT_EQ(supervisor_vfs_statfs(m, &bsize, &total, &nfree), FR_OK);
    EXPECT_EQ(bsize, 512u);
    EXPECT_EQ(total, m->fatfs.n_fatent - 2);
    EXPECT_LT(nfree, total);
    EXPECT_GT(nfree, total - 20);
}

TEST_F(Drive, SettingsComeFromTheDriveAfresh) {
    int32_t port = 80;
    settings_set_opener(nullptr);
    EXPECT_EQ(settings_get_int("CANOPY_WEB_API_PORT", &port), SETTINGS_ERR_OPEN);
    ASSERT_TRUE(filesystem_init(true, false));
    EXPECT_EQ(settings_get_int("CANOPY_WEB_API_PORT", &port), SETTINGS_ERR_NOT_FOUND); // empty file
    ASSERT_EQ(write("/settings.toml", "# web\nCANOPY_WEB_API_PORT = 8080\nCANOPY_WEB_INSTANCE_NAME = \"bench\"\n"),
              FR_OK);
    ASSERT_EQ(settings_get_int("CANOPY_WEB_API_PORT", &port), SETTINGS_OK);
    EXPECT_EQ(port, 8080);
    char name[50];
    ASSERT_EQ(settings_get_str("CANOPY_WEB_INSTANCE_NAME", name, sizeof(name)), SETTINGS_OK);
    EXPECT_STREQ(name, "bench");
    // Lookups do not leave the file open.
    fat_file_t f;
    ASSERT_EQ(f_open(&filesystem_canopy()->fatfs, &f, "/settings.toml", FAT_WRITE), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(supervisor_vfs_unlink(filesystem_canopy(), "/settings.toml"), FR_OK);
    EXPECT_EQ(settings_get_int("CANOPY_WEB_API_PORT", &port), SETTINGS_ERR_OPEN);
}

TEST_F(Drive, WorkflowFileOperations) {
    ASSERT_TRUE(filesystem_init(true, false));
    fs_user_mount_t *m = filesystem_canopy();
    // Parents are made from the left; an existing one is fine.
    char path[] = "/lib/one/two/three";
    ASSERT_EQ(supervisor_workflow_mkdir_parents(0, path), FR_OK);
    EXPECT_STREQ(path, "/lib/one/two/three"); // restored
    EXPECT_EQ(supervisor_workflow_mkdir_parents(0, path), FR_EXIST);
    char under_file[] = "/code.py/x/y";
    EXPECT_EQ(supervisor_workflow_mkdir_parents(0, under_file), FR_NO_PATH);
    const struct {
        const char *path;
        fat_result_t expect;
    } mkdirs[] = {{"/", FR_EXIST}, {"", FR_EXIST}, {"/lib", FR_EXIST}, {"/new", FR_OK}, {"/no/such", FR_NO_PATH}};
    for (auto c : mkdirs) {
        EXPECT_EQ(supervisor_workflow_mkdir(0, c.path), c.expect) << c.path;
    }
    // Moves.
    EXPECT_EQ(supervisor_workflow_move("/new", "/lib/one/moved"), FR_OK);
    EXPECT_EQ(supervisor_workflow_move("/code.py", "/settings.toml"), FR_EXIST);
    EXPECT_EQ(supervisor_workflow_move("/missing", "/x"), FR_NO_FILE);
    // A tree with files goes entirely.
    std::string deep = "/lib/one/two/three";
    for (int i = 0; i < 3; i++) {
        deep += "/level " + std::to_string(i);
        ASSERT_EQ(supervisor_workflow_mkdir(0, deep.c_str()), FR_OK);
        ASSERT_EQ(write((deep + "/file.txt").c_str(), "x"), FR_OK);
    }
    EXPECT_EQ(supervisor_workflow_delete_recursive("/lib/one"), FR_OK);
    bool is_dir;
    EXPECT_EQ(supervisor_vfs_stat(m, "/lib/one", &is_dir, nullptr, nullptr), FR_NO_FILE);
    EXPECT_EQ(supervisor_vfs_stat(m, "/lib", &is_dir, nullptr, nullptr), FR_OK);
    // A tree deeper than the board's stack allows stops with an error instead of overflowing,
    // and leaves a consistent drive behind.
    deep = "/d";
    ASSERT_EQ(supervisor_workflow_mkdir(0, deep.c_str()), FR_OK);
    for (int i = 0; i < 450; i++) { // beyond the stack even with the sanitizers' allowance
        deep += "/d";
        ASSERT_EQ(supervisor_workflow_mkdir(0, deep.c_str()), FR_OK) << i;
    }
    EXPECT_EQ(supervisor_workflow_delete_recursive("/d"), FR_INT_ERR);
    EXPECT_EQ(m->lock_count, 0);
    EXPECT_EQ(supervisor_vfs_stat(m, "/d/d", &is_dir, nullptr, nullptr), FR_OK);
    EXPECT_EQ(write("/after.txt", "fine"), FR_OK);
    EXPECT_EQ(read("/after.txt"), "fine");
    EXPECT_EQ(supervisor_workflow_delete_recursive("/code.py"), FR_OK);
    EXPECT_EQ(supervisor_workflow_delete_recursive("/code.py"), FR_NO_FILE);
    // Nothing happens while another writer holds the lock.
    ASSERT_TRUE(blockdev_lock(m));
    EXPECT_EQ(supervisor_workflow_mkdir(0, "/locked"), FR_WRITE_PROTECTED);
    EXPECT_EQ(supervisor_workflow_move("/lib", "/lib2"), FR_WRITE_PROTECTED);
    EXPECT_EQ(supervisor_workflow_delete_recursive("/lib"), FR_WRITE_PROTECTED);
    blockdev_unlock(m);
    // and the lock is released after each operation
    EXPECT_EQ(m->lock_count, 0);
    EXPECT_FALSE(m->blockdev.flags & DEV_FLAG_LOCKED);
}

TEST(DriveTime, FatTimeStamps) {
    const struct {
        uint64_t secs;
        uint32_t fat;
    } cases[] = {
        {946684800, fat_time(2000, 1, 1, 0, 0, 0)},
        {1700000001, fat_time(2023, 11, 14, 22, 13, 20)}, // odd seconds round down
        {315532800, fat_time(1980, 1, 1, 0, 0, 0)},
        {0, fat_time(1980, 1, 1, 0, 0, 0)}, // before 1980: the earliest stamp
    };
    for (auto c : cases) {
        EXPECT_EQ(fattime_from_ns(c.secs * 1000000000ull), c.fat) << c.secs;
    }
    EXPECT_EQ(fattime_to_ns(fat_time(2000, 1, 1, 0, 0, 0) >> 16, 0), 946684800ull * 1000000000ull);
    override_fattime(fat_time(2021, 6, 1, 12, 0, 0));
    EXPECT_EQ(get_fattime(), fat_time(2021, 6, 1, 12, 0, 0));
    override_fattime(0);
    // Without an override the stamp is the board's calendar clock, which reads 2000 until set.
    EXPECT_EQ(get_fattime() >> 25, 2000u - 1980u);
}

} // namespace
