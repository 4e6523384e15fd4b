// The clean-shutdown mark and the reclaiming of lost clusters, on each FAT type.
#include "lib/fat/fat_internal.h"
#include "tests/unit/fat/fat_fixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace fat_test;

namespace {

struct ReclaimConfig {
    const char *name;
    uint32_t sectors;
    uint8_t fmt;
    uint32_t au;
};

const ReclaimConfig reclaim_configs[] = {
    {"FAT12", 4096, FAT_FM_FAT | FAT_FM_SFD, 512},
    {"FAT16", 32768, FAT_FM_FAT | FAT_FM_SFD, 2048},
    {"FAT32", 81920, FAT_FM_FAT32 | FAT_FM_SFD, 512},
};

class FatReclaim : public ::testing::TestWithParam<ReclaimConfig> {
  protected:
    void SetUp() override {
        ASSERT_EQ(vol.mkfs(GetParam().fmt, GetParam().au), FR_OK);
        ASSERT_EQ(f_mkdir(&vol.fs, "/sub"), FR_OK);
        ASSERT_EQ(f_mkdir(&vol.fs, "/sub/deeper"), FR_OK);
        for (const auto &f : files) {
            ASSERT_EQ(vol.write_file(f.first, f.second), FR_OK);
        }
    }
    // The mark as stored on the device.
    bool marked_dirty() {
        const fat_fs_t &fs = vol.fs;
        switch (fs.type) {
            case FAT_TYPE_FAT12:
                return vol.disk.sector(fs.volbase)[BS_EXT16 + BS_FLAGS] & 1;
            case FAT_TYPE_FAT16:
                return !(ld16(vol.disk.sector(fs.fatbase) + 2) & 0x8000);
            default:
                return !(ld32(vol.disk.sector(fs.fatbase) + 4) & 0x08000000);
        }
    }
    // Allocates a chain of `n` clusters that no entry names, as a write cut short leaves it.
    void lose_chain(uint32_t n) {
        uint32_t c = 0;
        for (uint32_t i = 0; i < n; i++) {
            ASSERT_EQ(fat_create_chain(&vol.fs, c, &c), FR_OK);
            ASSERT_NE(c, 0u);
        }
        ASSERT_EQ(fat_sync_fs(&vol.fs), FR_OK);
    }
    uint32_t count_free() {
        uint32_t n = 0;
        EXPECT_EQ(fat_count_free(&vol.fs, &n), FR_OK);
        return n;
    }
    void expect_files() {
        for (const auto &f : files) {
            EXPECT_EQ(vol.read_file(f.first), f.second) << f.first;
        }
    }
    Volume vol{GetParam().sectors};
    const std::map<std::string, std::string> files = {
        {"/a.txt", pattern(3000, 1)},     {"/Long named file in the root.bin", pattern(9000, 2)},
        {"/sub/b.bin", pattern(5000, 3)}, {"/sub/deeper/c", pattern(700, 4)},
        {"/sub/deeper/empty", ""},
    };
};

TEST_P(FatReclaim, ChangesMarkTheVolumeDirtyUntilACleanShutdown) {
    bool dirty = false;
    ASSERT_EQ(f_isdirty(&vol.fs, &dirty), FR_OK);
    EXPECT_TRUE(dirty) << "written since the format";
    EXPECT_TRUE(marked_dirty());
    ASSERT_EQ(f_clean(&vol.fs), FR_OK);
    EXPECT_FALSE(marked_dirty());
    // Reading changes nothing; the next change marks the volume again, with the change itself.
    long writes = vol.disk.writes;
    expect_files();
    EXPECT_EQ(vol.disk.writes, writes);
    EXPECT_FALSE(marked_dirty());
    ASSERT_EQ(f_unlink(&vol.fs, "/a.txt"), FR_OK);
    EXPECT_TRUE(marked_dirty());
    // A file open for writing keeps the volume dirty through a clean shutdown of the rest.
    fat_file_t f;
    ASSERT_EQ(f_open(&vol.fs, &f, "/open.txt", FAT_WRITE | FAT_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_clean(&vol.fs), FR_OK);
    EXPECT_TRUE(marked_dirty());
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_clean(&vol.fs), FR_OK);
    EXPECT_FALSE(marked_dirty());
    // The mark is read back at the next mount.
    ASSERT_EQ(f_mount(&vol.fs), FR_OK);
    ASSERT_EQ(f_isdirty(&vol.fs, &dirty), FR_OK);
    EXPECT_FALSE(dirty);
}

TEST_P(FatReclaim, LostClustersAreFreedAndOwnedOnesKept) {
    ASSERT_EQ(f_clean(&vol.fs), FR_OK);
    uint32_t free_before = vol.free_clusters();
    lose_chain(5);
    lose_chain(1);
    ASSERT_EQ(f_mount(&vol.fs), FR_OK); // as after a restart: the free count is read afresh
    EXPECT_EQ(vol.free_clusters(), free_before - 6);
    std::vector<uint8_t> work(f_reclaim_work_size(&vol.fs));
    uint32_t freed = 0;
    ASSERT_EQ(f_reclaim(&vol.fs, work.data(), (uint32_t)work.size(), &freed), FR_OK);
    EXPECT_EQ(freed, 6u);
    EXPECT_EQ(vol.free_clusters(), free_before);
    EXPECT_FALSE(marked_dirty());
    expect_files();
    // Nothing is left to reclaim.
    ASSERT_EQ(f_reclaim(&vol.fs, work.data(), (uint32_t)work.size(), &freed), FR_OK);
    EXPECT_EQ(freed, 0u);
}

TEST_P(FatReclaim, RefusedWhenItCannotSeeEveryOwner) {
    lose_chain(3);
    uint32_t free_before = count_free();
    std::vector<uint8_t> work(f_reclaim_work_size(&vol.fs));
    uint32_t freed = 7;
    // Too little memory for the bitmaps.
    EXPECT_EQ(f_reclaim(&vol.fs, work.data(), (uint32_t)work.size() - 1, &freed), FR_NOT_ENOUGH_CORE);
    EXPECT_EQ(freed, 0u);
    // A file is open.
    fat_file_t f;
    ASSERT_EQ(f_open(&vol.fs, &f, "/a.txt", FAT_READ), FR_OK);
    EXPECT_EQ(f_reclaim(&vol.fs, work.data(), (uint32_t)work.size(), &freed), FR_LOCKED);
    ASSERT_EQ(f_close(&f), FR_OK);
    // A broken chain in a directory: the clusters past the break belong to a file that the walk
    // cannot follow, so nothing at all is freed.
    fat_dir_t dj;
    dj.obj.fs = &vol.fs;
    ASSERT_EQ(fat_follow_path(&dj, "/sub/b.bin"), FR_OK);
    uint32_t first = fat_ld_clust(&vol.fs, fat_dir_entry(&dj)), second;
    ASSERT_EQ(fat_next(&vol.fs, first, &second), FR_OK);
    ASSERT_TRUE(fat_valid_clust(&vol.fs, second)) << "b.bin spans two clusters";
    ASSERT_EQ(fat_put(&vol.fs, first, 0), FR_OK);
    ASSERT_EQ(fat_sync_fs(&vol.fs), FR_OK);
    EXPECT_EQ(f_reclaim(&vol.fs, work.data(), (uint32_t)work.size(), &freed), FR_INT_ERR);
    EXPECT_EQ(freed, 0u);
    EXPECT_EQ(count_free(), free_before + 1); // only the cluster freed by hand
    EXPECT_TRUE(marked_dirty());
}

INSTANTIATE_TEST_SUITE_P(Fat, FatReclaim, ::testing::ValuesIn(reclaim_configs),
                         [](const ::testing::TestParamInfo<ReclaimConfig> &i) { return std::string(i.param.name); });

} // namespace
