// FAT library on corrupt volumes: damaged boot sectors are refused, broken and cyclic chains and
// wild cluster numbers give errors, and random damage to the FAT and directories never crashes
// or hangs the library (this also runs in the sanitizer build).
#include "tests/unit/fat/fat_fixture.h"

#include "lib/fat/fat_internal.h"

#include <random>

using namespace fat_test;

namespace {

// A small FAT12 volume with a few files and directories; returns its first cluster numbers.
class FatCorrupt : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(vol.mkfs(FAT_FM_FAT | FAT_FM_SFD), FR_OK);
        ASSERT_EQ(f_mkdir(fs, "/dir"), FR_OK);
        ASSERT_EQ(vol.write_file("/dir/three.bin", pattern(3 * 512, 1)), FR_OK);
        ASSERT_EQ(vol.write_file("/a long file name.txt", "long"), FR_OK);
        ASSERT_EQ(f_mkdir(fs, "/dir/sub"), FR_OK);
    }
    uint32_t first_cluster(const char *path) {
        fat_dir_t dj;
        dj.obj.fs = fs;
        EXPECT_EQ(fat_follow_path(&dj, path), FR_OK);
        return fat_ld_clust(fs, fat_dir_entry(&dj));
    }
    // Edits the directory entry of `path` through the window and writes it back.
    template <class F>
    void edit_entry(const char *path, F edit) {
        fat_dir_t dj;
        dj.obj.fs = fs;
        ASSERT_EQ(fat_follow_path(&dj, path), FR_OK);
        edit(fat_dir_entry(&dj));
        fs->wflag = 1;
        ASSERT_EQ(fat_sync_window(fs), FR_OK);
    }
    void set_fat(uint32_t clst, uint32_t val) {
        ASSERT_EQ(fat_put(fs, clst, val), FR_OK);
        ASSERT_EQ(fat_sync_window(fs), FR_OK);
    }
    Volume vol{4096};
    fat_fs_t *fs = &vol.fs;
};

TEST_F(FatCorrupt, CyclicFileChainIsDetected) {
    uint32_t c = first_cluster("/dir/three.bin");
    set_fat(c + 2, c); // the third cluster points back to the first
    edit_entry("/dir/three.bin", [](uint8_t *e) { st32(e + DIR_FILE_SIZE, 0xFFFFFF00); });
    fat_file_t f;
    ASSERT_EQ(f_open(fs, &f, "/dir/three.bin", FAT_READ), FR_OK);
    EXPECT_EQ(f_lseek(&f, 0xFFFFFE00), FR_INT_ERR); // far beyond any real chain
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_open(fs, &f, "/dir/three.bin", FAT_READ), FR_OK);
    uint32_t map[64] = {64};
    f.cltbl = map;
    EXPECT_EQ(f_lseek(&f, FAT_CREATE_LINKMAP), FR_INT_ERR);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(f_unlink(fs, "/dir/three.bin"), FR_INT_ERR); // freeing stops where the cycle closes
    EXPECT_EQ(f_stat(fs, "/dir/three.bin", nullptr), FR_NO_FILE);
}

TEST_F(FatCorrupt, BadChainValuesAreInternalErrors) {
    uint32_t c = first_cluster("/dir/three.bin");
    const uint32_t bad_values[] = {0, 1, 0xFF7, fs->n_fatent, 0xFF0};
    for (uint32_t v : bad_values) {
        set_fat(c + 1, v);
        fat_file_t f;
        ASSERT_EQ(f_open(fs, &f, "/dir/three.bin", FAT_READ), FR_OK);
        char buf[2048];
        uint32_t br;
        EXPECT_EQ(f_read(&f, buf, sizeof(buf), &br), FR_INT_ERR) << std::hex << v;
        EXPECT_EQ(br, 1024u) << std::hex << v;                    // the two good clusters' worth
        EXPECT_EQ(f_read(&f, buf, sizeof(buf), &br), FR_INT_ERR); // the error sticks
        EXPECT_EQ(f_close(&f), FR_OK);
    }
}

TEST_F(FatCorrupt, WildClusterNumbersInEntries) {
    const uint32_t wild[] = {1, fs->n_fatent, 0xFFFF};
    for (uint32_t w : wild) {
        edit_entry("/dir/three.bin", [&](uint8_t *e) { fat_st_clust(fs, e, w); });
        edit_entry("/dir/sub", [&](uint8_t *e) { fat_st_clust(fs, e, w); });
        fat_file_t f;
        ASSERT_EQ(f_open(fs, &f, "/dir/three.bin", FAT_READ | FAT_WRITE), FR_OK);
        char buf[16];
        uint32_t n;
        EXPECT_EQ(f_read(&f, buf, sizeof(buf), &n), FR_INT_ERR) << w;
        f_close(&f);
        fat_dir_t d;
        EXPECT_EQ(f_opendir(fs, &d, "/dir/sub"), FR_INT_ERR) << w;
        EXPECT_EQ(f_stat(fs, "/dir/sub/x", nullptr), FR_INT_ERR) << w;
        EXPECT_EQ(f_unlink(fs, "/dir/sub"), FR_INT_ERR) << w;
    }
    // The entry goes, but the chain it names is left alone.
    uint32_t nfree = vol.free_clusters();
    EXPECT_EQ(f_unlink(fs, "/dir/three.bin"), FR_INT_ERR);
    EXPECT_EQ(vol.free_clusters(), nfree);
}

TEST_F(FatCorrupt, CyclicDirectoryChainEnds) {
    uint32_t c = first_cluster("/dir");
    set_fat(c, c); // the directory's only cluster follows itself
    fat_dir_t d;
    ASSERT_EQ(f_opendir(fs, &d, "/dir"), FR_OK);
    fat_info_t info;
    long items = 0;
    fat_result_t r;
    while ((r = f_readdir(&d, &info)) == FR_OK && info.fname[0] && items < 1000000) {
        items++;
    }
    EXPECT_LT(items, 70000); // a directory never exceeds 65536 entries
    // Adding to it ends too, one way or the other.
    fat_file_t f;
    fat_result_t add = f_open(fs, &f, "/dir/a new file", FAT_WRITE | FAT_CREATE_NEW);
    if (add == FR_OK) {
        EXPECT_EQ(f_close(&f), FR_OK);
    }
    // A ".." that points at the directory itself cannot make getcwd loop.
    c = first_cluster("/dir/sub");
    ASSERT_EQ(fat_move_window(fs, fat_clust2sect(fs, c)), FR_OK);
    fat_st_clust(fs, fs->win + SZ_DIRE, c);
    fs->wflag = 1;
    ASSERT_EQ(fat_sync_window(fs), FR_OK);
    ASSERT_EQ(f_chdir(fs, "/dir/sub"), FR_OK);
    char cwd[256];
    EXPECT_NE(f_getcwd(fs, cwd, sizeof(cwd)), FR_OK);
}

TEST_F(FatCorrupt, DamagedLongNamesFallBackToShortNames) {
    fat_dir_t dj;
    dj.obj.fs = fs;
    ASSERT_EQ(fat_follow_path(&dj, "/a long file name.txt"), FR_OK);
    ASSERT_NE(dj.blk_ofs, FAT_NO_BLOCK);
    ASSERT_EQ(fat_dir_sdi(&dj, dj.blk_ofs), FR_OK);
    ASSERT_EQ(fat_move_window(fs, dj.sect), FR_OK);
    fat_dir_entry(&dj)[LDIR_CHKSUM] ^= 0x55;
    fs->wflag = 1;
    ASSERT_EQ(fat_sync_window(fs), FR_OK);
    EXPECT_EQ(vol.list("/"), (std::vector<std::string>{"ALONGF~1.TXT", "dir"}));
    EXPECT_EQ(vol.read_file("/alongf~1.txt"), "long");
}

TEST(FatCorruptBoot, DamagedBootSectorsAreRefused) {
    const struct {
        const char *what;
        unsigned ofs;
        uint32_t value;
        unsigned width;
    } damage[] = {
        {"signature", BS_SIGNATURE, 0, 2},
        {"jump", BS_JMP, 0, 1},
        {"sector size", BPB_BYTS_PER_SEC, 1024, 2},
        {"cluster size not a power of two", BPB_SEC_PER_CLUS, 3, 1},
        {"no clusters", BPB_SEC_PER_CLUS, 0, 1},
        {"no reserved sectors", BPB_RSVD_SEC_CNT, 0, 2},
        {"three FATs", BPB_NUM_FATS, 3, 1},
        {"FAT too small", BPB_FAT_SZ16, 1, 2},
        {"total below system area", BPB_TOT_SEC16, 10, 2},
        {"root entries not whole sectors", BPB_ROOT_ENT_CNT, 17, 2},
    };
    for (const auto &d : damage) {
        Volume vol(4096);
        ASSERT_EQ(vol.mkfs(FAT_FM_FAT | FAT_FM_SFD), FR_OK);
        uint8_t *b = vol.disk.sector(0);
        for (unsigned i = 0; i < d.width; i++) {
            b[d.ofs + i] = (uint8_t)(d.value >> (8 * i));
        }
        EXPECT_EQ(f_mount(&vol.fs), FR_NO_FILESYSTEM) << d.what;
        fat_file_t f;
        EXPECT_EQ(f_open(&vol.fs, &f, "/x", FAT_READ), FR_NO_FILESYSTEM) << d.what;
    }
    // FAT32: a root cluster outside the volume.
    Volume vol(81920);
    ASSERT_EQ(vol.mkfs(FAT_FM_FAT32 | FAT_FM_SFD), FR_OK);
    st32(vol.disk.sector(0) + BPB_ROOT_CLUS, 0x0FFFFFF0);
    EXPECT_EQ(f_mount(&vol.fs), FR_NO_FILESYSTEM);
    // An empty or unreadable device.
    Volume blank(64);
    EXPECT_EQ(f_mount(&blank.fs), FR_NO_FILESYSTEM);
    Volume none(0);
    EXPECT_EQ(f_mount(&none.fs), FR_DISK_ERR);
}

// Exercises a damaged volume with every kind of operation; checks only that each returns a
// valid result code. Recursion into directories is bounded here, since a damaged volume may
// link a directory into its own subtree.
int exercise(fat_fs_t *fs, const std::string &dir, int depth) {
    int errors = 0;
    auto check = [&](fat_result_t r) {
        EXPECT_LE((unsigned)r, (unsigned)FR_INVALID_PARAMETER);
        errors += r != FR_OK;
        return r;
    };
    fat_dir_t d;
    if (check(f_opendir(fs, &d, dir.c_str())) != FR_OK) {
        return errors;
    }
    fat_info_t info;
    std::vector<std::pair<std::string, bool>> items;
    for (int n = 0; n < 2000 && check(f_readdir(&d, &info)) == FR_OK && info.fname[0]; n++) {
        items.emplace_back(info.fname, info.fattrib & AM_DIR);
    }
    f_closedir(&d);
    for (const auto &[name, is_dir] : items) {
        std::string path = dir + "/" + name;
        check(f_stat(fs, path.c_str(), &info));
        if (is_dir) {
            if (depth < 4) {
                errors += exercise(fs, path, depth + 1);
            }
            continue;
        }
        fat_file_t f;
        if (check(f_open(fs, &f, path.c_str(), FAT_READ | FAT_WRITE)) == FR_OK) {
            char buf[4096];
            uint32_t n, total = 0;
            while (total < 256 * 1024 && check(f_read(&f, buf, sizeof(buf), &n)) == FR_OK && n > 0) {
                total += n;
            }
            check(f_lseek(&f, f_size(&f) / 2));
            check(f_write(&f, "xyz", 3, &n));
            check(f_truncate(&f));
            check(f_close(&f));
        }
    }
    std::string fresh = dir + "/new file from the exercise.txt";
    fat_file_t f;
    if (check(f_open(fs, &f, fresh.c_str(), FAT_WRITE | FAT_CREATE_ALWAYS)) == FR_OK) {
        uint32_t n;
        std::string data = pattern(2000, 7);
        check(f_write(&f, data.data(), (uint32_t)data.size(), &n));
        check(f_close(&f));
    }
    check(f_mkdir(fs, (dir + "/newdir").c_str()));
    check(f_rename(fs, fresh.c_str(), (dir + "/newdir/moved.txt").c_str()));
    if (!items.empty()) {
        check(f_rename(fs, (dir + "/" + items[0].first).c_str(), (dir + "/renamed").c_str()));
        check(f_unlink(fs, (dir + "/renamed").c_str()));
    }
    check(f_chdir(fs, dir.empty() ? "/" : dir.c_str()));
    char cwd[300];
    check(f_getcwd(fs, cwd, sizeof(cwd)));
    check(f_chdir(fs, "/"));
    return errors;
}

TEST(FatCorruptRandom, RandomDamageGivesErrorsNotCrashes) {
    for (uint8_t fmt : {FAT_FM_FAT, FAT_FM_FAT32}) {
        bool fat32 = fmt == FAT_FM_FAT32;
        Volume base(fat32 ? 81920 : 4096);
        ASSERT_EQ(base.mkfs(fmt | FAT_FM_SFD), FR_OK);
        for (const char *d : {"/d1", "/d1/d2", "/d3"}) {
            ASSERT_EQ(f_mkdir(&base.fs, d), FR_OK);
        }
        for (int i = 0; i < 12; i++) {
            std::string dir = i % 3 == 0 ? "" : i % 3 == 1 ? "/d1" : "/d1/d2";
            std::string name = dir + "/file with a long name " + std::to_string(i) + ".bin";
            ASSERT_EQ(base.write_file(name, pattern(700 * i, i)), FR_OK);
        }
        // Damage lands in the FATs, the root directory and the first data clusters, where the
        // subdirectories live.
        uint32_t lo = base.fs.fatbase, hi = base.fs.database + 40;
        std::vector<uint8_t> image = base.disk.data;
        int with_errors = 0;
        const int rounds = 60;
        for (int seed = 0; seed < rounds; seed++) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (fat32 ? " FAT32" : " FAT12"));
            std::mt19937 rng(seed);
            Volume vol(0);
            vol.disk.data = image;
            int hits = 1 + (int)(rng() % 24);
            for (int h = 0; h < hits; h++) {
                uint32_t sect = lo + rng() % (hi - lo);
                vol.disk.sector(sect)[rng() % FAT_SECTOR_SIZE] = (uint8_t)rng();
            }
            if (f_mount(&vol.fs) != FR_OK) {
                continue;
            }
            with_errors += exercise(&vol.fs, "", 0) > 0;
            uint32_t nfree;
            fat_result_t r = f_getfree(&vol.fs, &nfree);
            EXPECT_TRUE(r == FR_OK || r == FR_DISK_ERR) << fr_name(r);
        }
        // The damage was real: most rounds ran into it.
        EXPECT_GT(with_errors, rounds / 3) << (fat32 ? "FAT32" : "FAT12");
    }
}

} // namespace
