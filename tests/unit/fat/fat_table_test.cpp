// FAT12 entries that straddle two FAT sectors go to the device in one write (per FAT copy), so a
// device that stores each write whole never holds half an entry.
#include "lib/fat/fat_internal.h"
#include "tests/unit/fat/fat_fixture.h"

#include <gtest/gtest.h>

using namespace fat_test;

namespace {

TEST(FatTable, StraddlingFat12EntriesAreWrittenInOneWrite) {
    const struct {
        uint32_t clst; // its 12 bits start in the last byte of a sector
        uint32_t val;
        uint8_t n_fat;
    } cases[] = {
        {341, 0xFFF, 1},                  // odd entry: the sector boundary falls inside its high 8 bits
        {341, 0x123, 2}, {682, 0xABC, 1}, // even entry: its low 8 bits end the sector
        {682, 0, 2},     {1706, 0x7FE, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("cluster " + std::to_string(c.clst) + ", " + std::to_string(c.n_fat) + " FATs");
        Volume vol(4096);
        ASSERT_EQ(vol.mkfs(FAT_FM_FAT | FAT_FM_SFD, 512, c.n_fat), FR_OK);
        fat_fs_t *fs = &vol.fs;
        ASSERT_EQ(f_mount(fs), FR_OK);
        ASSERT_EQ(fs->type, FAT_TYPE_FAT12);
        ASSERT_EQ((c.clst + c.clst / 2) % FAT_SECTOR_SIZE, FAT_SECTOR_SIZE - 1);
        ASSERT_EQ(fat_put(fs, c.clst - 1, 0x555), FR_OK);
        ASSERT_EQ(fat_put(fs, c.clst + 1, 0x666), FR_OK);
        ASSERT_EQ(fat_sync_window(fs), FR_OK);
        long writes = vol.disk.writes;
        ASSERT_EQ(fat_put(fs, c.clst, c.val), FR_OK);
        EXPECT_EQ(vol.disk.writes - writes, c.n_fat) << "one write per FAT copy, nothing left in the window";
        EXPECT_EQ(fs->wflag, 0);
        ASSERT_EQ(f_mount(fs), FR_OK); // read back from the device
        EXPECT_EQ(fat_get(fs, c.clst), c.val == 0xFFF ? FAT_EOC : c.val);
        EXPECT_EQ(fat_get(fs, c.clst - 1), 0x555u);
        EXPECT_EQ(fat_get(fs, c.clst + 1), 0x666u);
        if (c.n_fat == 2) {
            uint32_t bc = c.clst + c.clst / 2, sect = fs->fatbase + bc / FAT_SECTOR_SIZE;
            EXPECT_EQ(memcmp(vol.disk.sector(sect), vol.disk.sector(sect + fs->fsize), 2 * FAT_SECTOR_SIZE), 0)
                << "the second FAT mirrors the first";
        }
    }
}

} // namespace
