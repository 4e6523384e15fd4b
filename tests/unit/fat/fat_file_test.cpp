// FAT library: formatting each FAT type and file round trips across sector and cluster
// boundaries, seeking, truncation, open modes, sharing and free-space accounting.
#include "tests/unit/fat/fat_fixture.h"

#include "lib/fat/fat_internal.h"

#include <memory>
#include <set>

using namespace fat_test;

namespace {

// One format under test: the name is used as the instance suffix, sectors is the volume size, fmt
// holds the mkfs flags, au is the cluster size in bytes (0 leaves it unchecked), n_fat is the
// number of FATs and type is the FAT type expected.
struct Config {
    const char *name;
    uint32_t sectors;
    uint8_t fmt;
    uint32_t au;
    uint8_t n_fat;
    uint8_t type;
};

// Each FAT type appears with one and with two FATs. FAT16_512_2FATs passes FAT_FM_ANY and still
// expects FAT16 from 32768 sectors with 512-byte clusters.
const Config configs[] = {
    {"FAT12_512", 4096, FAT_FM_FAT | FAT_FM_SFD, 0, 1, FAT_TYPE_FAT12},
    {"FAT12_2K_2FATs", 8192, FAT_FM_FAT | FAT_FM_SFD, 2048, 2, FAT_TYPE_FAT12},
    {"FAT16_2K", 32768, FAT_FM_FAT | FAT_FM_SFD, 2048, 1, FAT_TYPE_FAT16},
    {"FAT16_512_2FATs", 32768, FAT_FM_ANY, 512, 2, FAT_TYPE_FAT16},
    {"FAT32_512", 81920, FAT_FM_FAT32 | FAT_FM_SFD, 0, 1, FAT_TYPE_FAT32},
    {"FAT32_1K_2FATs", 143360, FAT_FM_FAT32, 1024, 2, FAT_TYPE_FAT32},
};

// Each test gets a freshly formatted and mounted volume of one Config, with csz set to the cluster
// size in bytes.
class FatTypes : public ::testing::TestWithParam<Config> {
  protected:
    void SetUp() override {
        const Config &c = GetParam();
        vol = std::make_unique<Volume>(c.sectors);
        ASSERT_EQ(vol->mkfs(c.fmt, c.au, c.n_fat), FR_OK);
        // The volume is mounted right after formatting, so tests start from what is on the device.
        ASSERT_EQ(f_mount(&vol->fs), FR_OK);
        fs = &vol->fs;
        // csz is the cluster size in bytes; for FAT16_2K it must come out as 2048, which
        // FormatGivesTheTypeAndAnEmptyVolume checks.
        csz = fs->csize * FAT_SECTOR_SIZE;
    }
    // Clusters of the root directory, which on FAT32 grows like any directory and never shrinks.
    uint32_t root_clusters() {
        uint32_t n = 0;
        // On FAT12 and FAT16 the loop starts at FAT_EOC and returns 0. On FAT32 it starts at the
        // root's first cluster and counts one per link until the end of the chain.
        for (uint32_t c = fs->type == FAT_TYPE_FAT32 ? fs->dirbase : FAT_EOC; c != FAT_EOC; n++) {
            EXPECT_EQ(fat_next(fs, c, &c), FR_OK);
        }
        return n;
    }
    std::unique_ptr<Volume> vol;
    fat_fs_t *fs = nullptr;
    uint32_t csz = 0;
};

TEST_P(FatTypes, FormatGivesTheTypeAndAnEmptyVolume) {
    const Config &c = GetParam();
    EXPECT_EQ(fs->type, c.type);
    EXPECT_EQ(fs->n_fats, c.n_fat);
    if (c.au) {
        EXPECT_EQ(csz, c.au);
    }
    // Free clusters are all FAT entries minus the two reserved ones, minus one more on FAT32 for
    // the root directory's cluster.
    EXPECT_EQ(vol->free_clusters(), fs->n_fatent - 2 - (c.type == FAT_TYPE_FAT32 ? 1 : 0));
    EXPECT_TRUE(vol->list("/").empty());
    char label[FAT_LABEL_BUF];
    uint32_t vsn = 0;
    ASSERT_EQ(f_getlabel(fs, label, &vsn), FR_OK);
    EXPECT_STREQ(label, "");
    EXPECT_EQ(vsn, 0x1234ABCDu);
}

TEST_P(FatTypes, FilesOfManySizesRoundTrip) {
    // With one-sector clusters some of these coincide; each size is used once.
    const std::set<uint32_t> sizes = {0, 1, 511, 512, 513, csz - 1, csz, csz + 1, 2 * csz, 3 * csz + 7, 70001};
    const uint32_t chunks[] = {0, 7, 512, 1000};
    uint32_t free0 = vol->free_clusters(), root0 = root_clusters();
    int n = 0;
    for (uint32_t size : sizes) {
        for (uint32_t chunk : chunks) {
            std::string name = "/f" + std::to_string(size) + "_" + std::to_string(chunk) + ".bin";
            // Seeding with size + chunk gives each file distinct content, so a mixed-up cluster
            // would show.
            std::string data = pattern(size, size + chunk);
            ASSERT_EQ(vol->write_file(name, data, chunk), FR_OK) << name;
            // Reading with a chunk of chunk + 3 keeps the read pieces out of step with the written
            // ones.
            EXPECT_EQ(vol->read_file(name, chunk ? chunk + 3 : 0), data) << name;
            n++;
        }
    }
    // A remount reads everything back from the device alone.
    ASSERT_EQ(f_mount(fs), FR_OK);
    uint32_t used = 0;
    for (uint32_t size : sizes) {
        for (uint32_t chunk : chunks) {
            std::string name = "/f" + std::to_string(size) + "_" + std::to_string(chunk) + ".bin";
            EXPECT_EQ(vol->read_file(name), pattern(size, size + chunk)) << name;
            // Each file takes its size rounded up to whole clusters. For example, 70001 bytes with
            // 2048-byte clusters take 35 clusters, and size 0 takes none.
            used += (size + csz - 1) / csz;
        }
    }
    EXPECT_EQ(vol->list("/").size(), (size_t)n);
    uint32_t grown = root_clusters() - root0;
    // Only FAT32's root grows; the fixed roots of FAT12 and FAT16 never take clusters.
    EXPECT_EQ(grown > 0, fs->type == FAT_TYPE_FAT32);
    // Free space must account for both file data and root growth exactly.
    EXPECT_EQ(vol->free_clusters(), free0 - used - grown);
    // Removing every file gives its clusters back.
    for (const std::string &name : vol->list("/")) {
        ASSERT_EQ(f_unlink(fs, ("/" + name).c_str()), FR_OK) << name;
    }
    // The grown root clusters stay allocated after every file is removed.
    EXPECT_EQ(vol->free_clusters(), free0 - grown);
    ASSERT_EQ(f_mount(fs), FR_OK); // and the count survives a remount (FAT32 keeps it on disk)
    EXPECT_EQ(vol->free_clusters(), free0 - grown);
}

TEST_P(FatTypes, SeekOverwriteAndExtendWithZeros) {
    std::string data = pattern(3 * csz + 100, 1);
    ASSERT_EQ(vol->write_file("/s.bin", data), FR_OK);
    fat_file_t f;
    ASSERT_EQ(f_open(fs, &f, "/s.bin", FAT_READ | FAT_WRITE), FR_OK);
    // Overwrite across a cluster boundary, seeking backwards and forwards.
    const uint32_t spots[] = {csz - 3, 5, 2 * csz + 510, csz};
    // csz - 3 makes the 4-byte write cross a cluster edge, and 2 * csz + 510 crosses a sector edge
    // inside a cluster. The order also seeks backwards.
    for (uint32_t at : spots) {
        ASSERT_EQ(f_lseek(&f, at), FR_OK);
        EXPECT_EQ(f_tell(&f), at);
        uint32_t bw;
        ASSERT_EQ(f_write(&f, "WXYZ", 4, &bw), FR_OK);
        // data mirrors every write, so the final read-back compares the whole file.
        data.replace(at, 4, "WXYZ");
    }
    // Reading right after a seek sees the new bytes.
    ASSERT_EQ(f_lseek(&f, csz - 4), FR_OK);
    char buf[8];
    uint32_t br;
    ASSERT_EQ(f_read(&f, buf, 6, &br), FR_OK);
    // Bytes csz - 4 to csz + 1 cover the cross-boundary write at csz - 3 and the one at csz.
    EXPECT_EQ(std::string(buf, br), data.substr(csz - 4, 6));
    // Past the end of a writable file: the gap reads as zeros.
    uint32_t end = (uint32_t)data.size() + csz + 9;
    ASSERT_EQ(f_lseek(&f, end), FR_OK);
    // The seek alone extends a writable file: the size becomes end before anything is written.
    EXPECT_EQ(f_size(&f), end);
    uint32_t bw;
    ASSERT_EQ(f_write(&f, "!", 1, &bw), FR_OK);
    data += std::string(csz + 9, '\0') + "!";
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(vol->read_file("/s.bin"), data);
    // A read-only file cannot grow: the seek stops at the end.
    ASSERT_EQ(f_open(fs, &f, "/s.bin", FAT_READ), FR_OK);
    ASSERT_EQ(f_lseek(&f, (uint32_t)data.size() + 1000), FR_OK);
    // The position stops at the file size, and a read there returns 0 bytes with FR_OK.
    EXPECT_EQ(f_tell(&f), data.size());
    ASSERT_EQ(f_read(&f, buf, 8, &br), FR_OK);
    EXPECT_EQ(br, 0u);
    ASSERT_EQ(f_close(&f), FR_OK);
}

TEST_P(FatTypes, TruncateFreesTheTail) {
    uint32_t free0 = vol->free_clusters();
    std::string data = pattern(4 * csz, 2);
    ASSERT_EQ(vol->write_file("/t.bin", data), FR_OK);
    EXPECT_EQ(vol->free_clusters(), free0 - 4);
    // Each cut applies to the file left by the previous one. A cut keeps ceil(at / csz) clusters:
    // 3 * csz + 1 still needs 4, and 0 frees them all.
    const struct { uint32_t at, clusters; } cuts[] = {{3 * csz + 1, 4}, {3 * csz, 3}, {csz + 1, 2}, {1, 1}, {0, 0}};
    for (auto cut : cuts) {
        fat_file_t f;
        ASSERT_EQ(f_open(fs, &f, "/t.bin", FAT_READ | FAT_WRITE), FR_OK);
        ASSERT_EQ(f_lseek(&f, cut.at), FR_OK);
        ASSERT_EQ(f_truncate(&f), FR_OK);
        ASSERT_EQ(f_close(&f), FR_OK);
        EXPECT_EQ(vol->read_file("/t.bin"), data.substr(0, cut.at)) << cut.at;
        EXPECT_EQ(vol->free_clusters(), free0 - cut.clusters) << cut.at;
    }
    // A truncated file grows again from its new end.
    fat_file_t f;
    // Append starts at the file's end, which is 0 after the last cut, and the write of csz + 1
    // bytes needs two fresh clusters.
    ASSERT_EQ(f_open(fs, &f, "/t.bin", FAT_WRITE | FAT_OPEN_APPEND), FR_OK);
    uint32_t bw;
    ASSERT_EQ(f_write(&f, data.data(), csz + 1, &bw), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(vol->read_file("/t.bin"), data.substr(0, csz + 1));
}

TEST_P(FatTypes, FillingTheVolumeWritesShortAndDeletingRecovers) {
    uint32_t free0 = vol->free_clusters();
    fat_file_t f;
    ASSERT_EQ(f_open(fs, &f, "/big", FAT_WRITE | FAT_CREATE_NEW), FR_OK);
    std::string block = pattern(64 * 1024, 3);
    uint64_t total = 0;
    // Writes continue until one comes back short; a short write still returns FR_OK, so bw is what
    // detects a full volume.
    for (;;) {
        uint32_t bw;
        ASSERT_EQ(f_write(&f, block.data(), (uint32_t)block.size(), &bw), FR_OK);
        total += bw;
        if (bw < block.size()) {
            break;
        }
    }
    ASSERT_EQ(f_close(&f), FR_OK);
    // Every free cluster was filled completely, so the total is exactly free0 clusters of csz
    // bytes.
    EXPECT_EQ(total, (uint64_t)free0 * csz);
    EXPECT_EQ(vol->free_clusters(), 0u);
    // A full volume still answers, refusing what needs space.
    EXPECT_EQ(f_mkdir(fs, "/d"), FR_DENIED);
    EXPECT_EQ(vol->write_file("/small", "x"), FR_DENIED);
    ASSERT_EQ(f_unlink(fs, "/small"), FR_OK); // it was created empty
    ASSERT_EQ(f_unlink(fs, "/big"), FR_OK);
    EXPECT_EQ(vol->free_clusters(), free0);
    EXPECT_EQ(f_mkdir(fs, "/d"), FR_OK);
}

TEST_P(FatTypes, LinkMapServesSeeksOnFragmentedFiles) {
    // Interleaved writes make both files fragmented.
    fat_file_t a, b;
    ASSERT_EQ(f_open(fs, &a, "/a", FAT_WRITE | FAT_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_open(fs, &b, "/b", FAT_WRITE | FAT_CREATE_ALWAYS), FR_OK);
    std::string da = pattern(6 * csz, 4), db = pattern(6 * csz, 5);
    for (uint32_t i = 0; i < 6; i++) {
        uint32_t bw;
        ASSERT_EQ(f_write(&a, da.data() + i * csz, csz, &bw), FR_OK);
        ASSERT_EQ(f_write(&b, db.data() + i * csz, csz, &bw), FR_OK);
    }
    ASSERT_EQ(f_close(&a), FR_OK);
    ASSERT_EQ(f_close(&b), FR_OK);

    ASSERT_EQ(f_open(fs, &a, "/a", FAT_READ), FR_OK);
    // cltbl[0] gives the table's length in words. With only 2, the call fails and writes back the
    // length it needs.
    uint32_t small[2] = {2, 0};
    a.cltbl = small;
    EXPECT_EQ(f_lseek(&a, FAT_CREATE_LINKMAP), FR_NOT_ENOUGH_CORE);
    EXPECT_EQ(small[0], 2u + 2 * 6); // six runs of one cluster
    std::vector<uint32_t> map(small[0]);
    // The table's first word must hold its own length before the call.
    map[0] = small[0];
    a.cltbl = map.data();
    ASSERT_EQ(f_lseek(&a, FAT_CREATE_LINKMAP), FR_OK);
    // The spots are out of order, and the read at 2 * csz - 1 crosses from one run into the next,
    // so it is served through the map.
    const uint32_t spots[] = {5 * csz + 3, 0, csz, 2 * csz - 1, 4 * csz};
    for (uint32_t at : spots) {
        ASSERT_EQ(f_lseek(&a, at), FR_OK);
        char buf[10];
        uint32_t br;
        ASSERT_EQ(f_read(&a, buf, sizeof(buf), &br), FR_OK);
        EXPECT_EQ(std::string(buf, br), da.substr(at, 10)) << at;
    }
    ASSERT_EQ(f_close(&a), FR_OK);
}

// Each instance is named after its Config's name field.
INSTANTIATE_TEST_SUITE_P(Fat, FatTypes, ::testing::ValuesIn(configs),
                         [](const ::testing::TestParamInfo<Config> &i) { return std::string(i.param.name); });

// --- Open modes, sharing and handles (one small FAT12 volume) ---------------------------------

class FatOpen : public ::testing::Test {
  protected:
    // All FatOpen tests start with /file.txt holding "hello" and an empty /dir.
    void SetUp() override {
        ASSERT_EQ(vol.mkfs(FAT_FM_FAT | FAT_FM_SFD), FR_OK);
        ASSERT_EQ(vol.write_file("/file.txt", "hello"), FR_OK);
        ASSERT_EQ(f_mkdir(&vol.fs, "/dir"), FR_OK);
    }
    Volume vol{2048};
    fat_fs_t *fs = &vol.fs;
};

// The cases run in order on one volume, so the files created here (new.txt and other.txt) are in
// the listing at the end. A directory cannot be opened as a file: reading gives FR_NO_FILE and
// create-always gives FR_DENIED.
TEST_F(FatOpen, ModesAndTheirErrors) {
    const struct {
        const char *path;
        uint8_t mode;
        fat_result_t expect;
    } cases[] = {
        {"/file.txt", FAT_READ, FR_OK},
        {"/missing", FAT_READ, FR_NO_FILE},
        {"/nodir/x", FAT_READ, FR_NO_PATH},
        {"/file.txt/x", FAT_READ, FR_NO_PATH},
        {"/dir", FAT_READ, FR_NO_FILE},
        {"/dir", FAT_WRITE | FAT_CREATE_ALWAYS, FR_DENIED},
        {"/", FAT_READ, FR_NO_FILE},
        {"/file.txt", FAT_WRITE | FAT_CREATE_NEW, FR_EXIST},
        {"/new.txt", FAT_WRITE | FAT_CREATE_NEW, FR_OK},
        {"/other.txt", FAT_WRITE | FAT_OPEN_ALWAYS, FR_OK},
        {"/nodir/x", FAT_WRITE | FAT_CREATE_ALWAYS, FR_NO_PATH},
        {"/bad|name", FAT_WRITE | FAT_CREATE_ALWAYS, FR_INVALID_NAME},
    };
    for (const auto &c : cases) {
        fat_file_t f;
        EXPECT_EQ(f_open(fs, &f, c.path, c.mode), c.expect) << c.path << " mode " << (int)c.mode;
        if (c.expect == FR_OK) {
            EXPECT_EQ(f_close(&f), FR_OK);
        }
    }
    EXPECT_EQ(vol.list("/"), (std::vector<std::string>{"dir", "file.txt", "new.txt", "other.txt"}));
}

TEST_F(FatOpen, AppendKeepsAndExtendsTheContent) {
    fat_file_t f;
    ASSERT_EQ(f_open(fs, &f, "/file.txt", FAT_WRITE | FAT_OPEN_APPEND), FR_OK);
    // Append puts the position at the current size, 5 for "hello".
    EXPECT_EQ(f_tell(&f), 5u);
    uint32_t bw;
    ASSERT_EQ(f_write(&f, " world", 6, &bw), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(vol.read_file("/file.txt"), "hello world");
    // Create-always empties it.
    ASSERT_EQ(f_open(fs, &f, "/file.txt", FAT_WRITE | FAT_CREATE_ALWAYS), FR_OK);
    EXPECT_EQ(f_size(&f), 0u);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(vol.read_file("/file.txt"), "");
}

TEST_F(FatOpen, AccessFollowsTheOpenMode) {
    fat_file_t f;
    char buf[4];
    uint32_t n;
    ASSERT_EQ(f_open(fs, &f, "/file.txt", FAT_READ), FR_OK);
    // A handle opened only for reading refuses writing and truncation; the mode belongs to the
    // handle, not the file.
    EXPECT_EQ(f_write(&f, "x", 1, &n), FR_DENIED);
    EXPECT_EQ(f_truncate(&f), FR_DENIED);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_open(fs, &f, "/file.txt", FAT_WRITE), FR_OK);
    EXPECT_EQ(f_read(&f, buf, 4, &n), FR_DENIED);
    ASSERT_EQ(f_close(&f), FR_OK);
    // A closed or never-opened handle is refused.
    EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);
    EXPECT_EQ(f_read(&f, buf, 4, &n), FR_INVALID_OBJECT);
}

// Any number of readers may share a file, but a writer needs it alone. Unlink and rename are also
// refused while any handle is open.
TEST_F(FatOpen, ReadersShareAndAWriterIsAlone) {
    fat_file_t r1, r2, w;
    ASSERT_EQ(f_open(fs, &r1, "/file.txt", FAT_READ), FR_OK);
    ASSERT_EQ(f_open(fs, &r2, "/file.txt", FAT_READ), FR_OK);
    EXPECT_EQ(f_open(fs, &w, "/file.txt", FAT_WRITE), FR_LOCKED);
    EXPECT_EQ(f_open(fs, &w, "/file.txt", FAT_WRITE | FAT_CREATE_ALWAYS), FR_LOCKED);
    EXPECT_EQ(f_unlink(fs, "/file.txt"), FR_LOCKED);
    EXPECT_EQ(f_rename(fs, "/file.txt", "/g.txt"), FR_LOCKED);
    ASSERT_EQ(f_close(&r1), FR_OK);
    ASSERT_EQ(f_close(&r2), FR_OK);
    ASSERT_EQ(f_open(fs, &w, "/file.txt", FAT_WRITE), FR_OK);
    EXPECT_EQ(f_open(fs, &r1, "/file.txt", FAT_READ), FR_LOCKED);
    ASSERT_EQ(f_close(&w), FR_OK);
    EXPECT_EQ(f_unlink(fs, "/file.txt"), FR_OK);
}

TEST_F(FatOpen, OpenFileTableHasALimit) {
    // Each handle has its own file so that the lock on a shared name does not interfere; the table
    // fills with FAT_MAX_OPEN handles.
    std::vector<fat_file_t> files(FAT_MAX_OPEN);
    for (unsigned i = 0; i < FAT_MAX_OPEN; i++) {
        ASSERT_EQ(vol.write_file("/n" + std::to_string(i), "x"), FR_OK);
        ASSERT_EQ(f_open(fs, &files[i], ("/n" + std::to_string(i)).c_str(), FAT_READ), FR_OK);
    }
    fat_file_t extra;
    EXPECT_EQ(f_open(fs, &extra, "/file.txt", FAT_READ), FR_TOO_MANY_OPEN_FILES);
    ASSERT_EQ(f_close(&files[3]), FR_OK);
    ASSERT_EQ(f_open(fs, &extra, "/file.txt", FAT_READ), FR_OK);
    ASSERT_EQ(f_close(&extra), FR_OK);
    for (unsigned i = 0; i < FAT_MAX_OPEN; i++) {
        // Handle 3 was already closed, and closing it again would give FR_INVALID_OBJECT.
        if (i != 3) {
            ASSERT_EQ(f_close(&files[i]), FR_OK);
        }
    }
}

TEST_F(FatOpen, RemountInvalidatesHandles) {
    fat_file_t f;
    fat_dir_t d;
    ASSERT_EQ(f_open(fs, &f, "/file.txt", FAT_READ), FR_OK);
    ASSERT_EQ(f_opendir(fs, &d, "/"), FR_OK);
    // Remounting the same volume makes every existing file and directory object invalid.
    ASSERT_EQ(f_mount(fs), FR_OK);
    char buf[4];
    uint32_t n;
    fat_info_t info;
    EXPECT_EQ(f_read(&f, buf, 4, &n), FR_INVALID_OBJECT);
    EXPECT_EQ(f_readdir(&d, &info), FR_INVALID_OBJECT);
    // and the file is no longer counted as open
    ASSERT_EQ(f_open(fs, &f, "/file.txt", FAT_WRITE), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
}

TEST_F(FatOpen, WriteProtectionRefusesChangesButAllowsReading) {
    vol.disk.protect = true;
    fat_file_t f;
    EXPECT_EQ(f_open(fs, &f, "/file.txt", FAT_WRITE), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_open(fs, &f, "/n.txt", FAT_WRITE | FAT_CREATE_NEW), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkdir(fs, "/d2"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_unlink(fs, "/file.txt"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_rename(fs, "/file.txt", "/x"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_setlabel(fs, "X"), FR_WRITE_PROTECTED);
    uint8_t work[512];
    // Formatting is refused before anything is written to the device.
    EXPECT_EQ(f_mkfs(fs, nullptr, work, sizeof(work)), FR_WRITE_PROTECTED);
    vol.disk.protect = false;
    EXPECT_EQ(vol.read_file("/file.txt"), "hello");
    // A device without a write entry is read-only for good.
    fat_fs_t ro;
    // No f_mount call comes before the open here; the read-only ops are given directly to
    // fat_fs_setup.
    fat_fs_setup(&ro, &RamDisk::ops_read_only, &vol.disk, 0);
    EXPECT_EQ(f_open(&ro, &f, "/file.txt", FAT_READ), FR_OK);
    EXPECT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(f_open(&ro, &f, "/file.txt", FAT_WRITE), FR_WRITE_PROTECTED);
}

TEST_F(FatOpen, DiskErrorsAreReportedAndSticky) {
    fat_file_t f;
    ASSERT_EQ(f_open(fs, &f, "/w.bin", FAT_WRITE | FAT_CREATE_ALWAYS), FR_OK);
    // Setting the limit to the current write count makes the very next device write fail.
    vol.disk.fail_writes_after = vol.disk.writes;
    std::string data = pattern(4096, 9);
    uint32_t bw;
    EXPECT_EQ(f_write(&f, data.data(), (uint32_t)data.size(), &bw), FR_DISK_ERR);
    // bw reports the partial progress made before the failure.
    EXPECT_LT(bw, data.size());
    EXPECT_EQ(f_write(&f, "x", 1, &bw), FR_DISK_ERR);
    // The error sticks to the handle: later writes and the close report it too.
    EXPECT_EQ(f_close(&f), FR_DISK_ERR);
    // -1 turns failure injection off.
    vol.disk.fail_writes_after = -1;
    // The handle was released: the file can be opened again.
    ASSERT_EQ(f_open(fs, &f, "/w.bin", FAT_WRITE), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
}

TEST_F(FatOpen, TimeStampsComeFromTheHook) {
    vol.disk.time = fat_time(2024, 2, 29, 13, 45, 58);
    ASSERT_EQ(vol.write_file("/t.txt", "x"), FR_OK);
    fat_info_t info;
    ASSERT_EQ(f_stat(fs, "/t.txt", &info), FR_OK);
    // fat_time packs the date into the high 16 bits and the time into the low 16 bits, matching
    // fdate and ftime.
    EXPECT_EQ(((uint32_t)info.fdate << 16) | info.ftime, fat_time(2024, 2, 29, 13, 45, 58));
    // A newly written file carries only the archive attribute.
    EXPECT_EQ(info.fattrib, AM_ARC);
    EXPECT_EQ(info.fsize, 1u);
    // utime sets them explicitly
    info.fdate = (uint16_t)(fat_time(1999, 12, 31, 0, 0, 0) >> 16);
    // FAT stores seconds in two-second steps, so an even second survives the round trip.
    info.ftime = (uint16_t)fat_time(1999, 12, 31, 23, 59, 58);
    ASSERT_EQ(f_utime(fs, "/t.txt", &info), FR_OK);
    fat_info_t again;
    ASSERT_EQ(f_stat(fs, "/t.txt", &again), FR_OK);
    EXPECT_EQ(again.fdate, info.fdate);
    EXPECT_EQ(again.ftime, info.ftime);
    EXPECT_EQ(f_utime(fs, "/none", &info), FR_NO_FILE);
}

TEST_F(FatOpen, ReadOnlyAttributeProtectsTheFile) {
    // The attribute value comes first and the mask second: AM_RDO under mask AM_RDO sets the
    // read-only bit.
    ASSERT_EQ(f_chmod(fs, "/file.txt", AM_RDO, AM_RDO), FR_OK);
    fat_file_t f;
    EXPECT_EQ(f_open(fs, &f, "/file.txt", FAT_WRITE), FR_DENIED);
    EXPECT_EQ(f_unlink(fs, "/file.txt"), FR_DENIED);
    ASSERT_EQ(f_open(fs, &f, "/file.txt", FAT_READ), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    // A value of 0 under mask AM_RDO clears the bit again, after which unlink works.
    ASSERT_EQ(f_chmod(fs, "/file.txt", 0, AM_RDO), FR_OK);
    EXPECT_EQ(f_unlink(fs, "/file.txt"), FR_OK);
}

} // namespace
