// FAT library directories: creating, listing, growing, removing and renaming them, the current
// directory, and the volume label.
#include "tests/unit/fat/fat_fixture.h"

#include "lib/fat/fat_internal.h"

using namespace fat_test;

namespace {

// Each test gets a fresh volume of the parameter's type holding the same small tree: /a, /a/b,
// /a/b/f.txt with "deep" and /top.txt with "top". Later expectations on listings, free counts and
// relative paths all depend on this starting tree.
class FatDirs : public ::testing::TestWithParam<uint8_t> {
  protected:
    void SetUp() override {
        // FAT16 on 16 MiB with 2 KiB clusters, or FAT32 on 40 MiB with 512-byte clusters.
        bool fat32 = GetParam() == FAT_TYPE_FAT32;
        vol = std::make_unique<Volume>(fat32 ? 81920 : 32768);
        // The second argument is the allocation unit in bytes: 2048 for FAT16, and 0 for FAT32.
        ASSERT_EQ(vol->mkfs(fat32 ? FAT_FM_FAT32 | FAT_FM_SFD : FAT_FM_FAT | FAT_FM_SFD, fat32 ? 0 : 2048), FR_OK);
        // fs points into the Volume owned by vol, so it is valid only while vol holds that Volume.
        fs = &vol->fs;
        ASSERT_EQ(f_mkdir(fs, "/a"), FR_OK);
        ASSERT_EQ(f_mkdir(fs, "/a/b"), FR_OK);
        ASSERT_EQ(vol->write_file("/a/b/f.txt", "deep"), FR_OK);
        ASSERT_EQ(vol->write_file("/top.txt", "top"), FR_OK);
    }
    std::unique_ptr<Volume> vol;
    fat_fs_t *fs = nullptr;
};

// The cases run in order on one volume, so later entries see the results of earlier ones. "/A"
// hits "/a" because name matching ignores case. "/", "." and ".." count as existing rather than
// invalid. A file in the middle of a path gives FR_NO_PATH.
TEST_P(FatDirs, MkdirAndItsErrors) {
    const struct {
        const char *path;
        fat_result_t expect;
    } cases[] = {
        {"/c", FR_OK},
        {"/a/b/c", FR_OK},
        {"/a", FR_EXIST},
        {"/A", FR_EXIST},
        {"/top.txt", FR_EXIST},
        {"/", FR_EXIST},
        {"/a/.", FR_EXIST},
        {"/a/..", FR_EXIST},
        {"/x/y", FR_NO_PATH},
        {"/top.txt/y", FR_NO_PATH},
        {"/bad:name", FR_INVALID_NAME},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(f_mkdir(fs, c.path), c.expect) << c.path;
    }
    // Only "/c" and "/a/b/c" were new; every failing case left the tree as it was.
    EXPECT_EQ(vol->list("/"), (std::vector<std::string>{"a", "c", "top.txt"}));
    EXPECT_EQ(vol->list("/a/b"), (std::vector<std::string>{"c", "f.txt"}));
    fat_info_t info;
    ASSERT_EQ(f_stat(fs, "/a/b/c", &info), FR_OK);
    // A fresh directory carries exactly the directory attribute and reports size 0.
    EXPECT_EQ(info.fattrib, AM_DIR);
    EXPECT_EQ(info.fsize, 0u);
}

// The order matters: non-empty directories are refused first, the file is removed (and a second
// removal misses), then the directories go bottom-up.
TEST_P(FatDirs, UnlinkAndItsErrors) {
    const struct {
        const char *path;
        fat_result_t expect;
    } cases[] = {
        {"/a", FR_DENIED},   // not empty
        {"/a/b", FR_DENIED}, // not empty
        {"/missing", FR_NO_FILE},
        {"/x/y", FR_NO_PATH},
        {"/", FR_INVALID_NAME},
        {"/a/.", FR_INVALID_NAME},
        {"/a/b/..", FR_INVALID_NAME},
        {"/a/b/f.txt", FR_OK},
        {"/a/b/f.txt", FR_NO_FILE},
        {"/a/b", FR_OK},
        {"/a", FR_OK},
        {"/top.txt", FR_OK},
    };
    uint32_t free_before = vol->free_clusters();
    for (const auto &c : cases) {
        EXPECT_EQ(f_unlink(fs, c.path), c.expect) << c.path;
    }
    EXPECT_TRUE(vol->list("/").empty());
    // Each directory and each short file here fits in one cluster, so the two directories and two
    // files give back 1 + 1 + 1 + 1 = 4 clusters.
    EXPECT_EQ(vol->free_clusters(), free_before + 4); // two directories and two files
}

TEST_P(FatDirs, CurrentDirectoryAndRelativePaths) {
    char cwd[64];
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof(cwd)), FR_OK);
    EXPECT_STREQ(cwd, "/");
    ASSERT_EQ(f_chdir(fs, "/a/b"), FR_OK);
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof(cwd)), FR_OK);
    EXPECT_STREQ(cwd, "/a/b");
    // A relative path resolves against the current directory set by f_chdir.
    EXPECT_EQ(vol->read_file("f.txt"), "deep");
    // Two ".." steps climb from /a/b to the root.
    EXPECT_EQ(vol->read_file("../../top.txt"), "top");
    EXPECT_EQ(f_unlink(fs, "/a/b"), FR_DENIED); // not empty, and current
    ASSERT_EQ(f_chdir(fs, ".."), FR_OK);
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof(cwd)), FR_OK);
    EXPECT_STREQ(cwd, "/a");
    // The path follows a rename of the current directory.
    ASSERT_EQ(f_rename(fs, "/a", "/Renamed Directory"), FR_OK);
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof(cwd)), FR_OK);
    EXPECT_STREQ(cwd, "/Renamed Directory");
    // A 5-byte buffer cannot hold "/Renamed Directory" plus its terminator, so getcwd refuses
    // instead of truncating.
    EXPECT_EQ(f_getcwd(fs, cwd, 5), FR_NOT_ENOUGH_CORE);
    // A path that names a file fails the same way as a missing path.
    EXPECT_EQ(f_chdir(fs, "/top.txt"), FR_NO_PATH);
    EXPECT_EQ(f_chdir(fs, "/none"), FR_NO_PATH);
    ASSERT_EQ(f_chdir(fs, "/"), FR_OK);
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof(cwd)), FR_OK);
    EXPECT_STREQ(cwd, "/");
}

TEST_P(FatDirs, RenameMovesFilesAndDirectories) {
    ASSERT_EQ(f_rename(fs, "/top.txt", "/a/moved.txt"), FR_OK);
    EXPECT_EQ(vol->read_file("/a/moved.txt"), "top");
    // A directory moved to another parent gets its ".." updated.
    ASSERT_EQ(f_rename(fs, "/a/b", "/b2"), FR_OK);
    ASSERT_EQ(f_chdir(fs, "/b2"), FR_OK);
    // From /b2, ".." must now lead to the root for this relative read to work.
    EXPECT_EQ(vol->read_file("../a/moved.txt"), "top");
    ASSERT_EQ(f_mkdir(fs, "/a/c"), FR_OK);
    // The current directory itself is moved deeper, and getcwd below reports its new place.
    ASSERT_EQ(f_rename(fs, "/b2", "/a/c/b3"), FR_OK);
    EXPECT_EQ(vol->read_file("/a/c/b3/f.txt"), "deep");
    char cwd[64];
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof(cwd)), FR_OK);
    EXPECT_STREQ(cwd, "/a/c/b3");
    // From /a/c/b3, two ".." steps reach /a, where moved.txt now lives.
    EXPECT_EQ(vol->read_file("../../moved.txt"), "top");
    ASSERT_EQ(f_chdir(fs, "/"), FR_OK);

    // These run from the root. A directory cannot move into its own subtree. Renaming "/a" onto
    // itself succeeds without change. Moving a file onto an existing directory or onto "/" gives
    // FR_EXIST.
    const struct {
        const char *from, *to;
        fat_result_t expect;
    } errors[] = {
        {"/a", "/a/c/inside", FR_INVALID_NAME}, // into itself
        {"/a/c", "/a/c/b3/x", FR_INVALID_NAME},
        {"/a", "/a", FR_OK}, // to itself: a no-op
        {"/a/moved.txt", "/a/c", FR_EXIST},
        {"/missing", "/x", FR_NO_FILE},
        {"/a/moved.txt", "/none/x", FR_NO_PATH},
        {"/a/moved.txt", "/a/bad?", FR_INVALID_NAME},
        {"/", "/x", FR_INVALID_NAME},
        {"/a/moved.txt", "/", FR_EXIST},
    };
    for (const auto &e : errors) {
        EXPECT_EQ(f_rename(fs, e.from, e.to), e.expect) << e.from << " -> " << e.to;
    }
    // None of the failing renames changed the tree.
    EXPECT_EQ(vol->list("/"), std::vector<std::string>{"a"});
    EXPECT_EQ(vol->list("/a"), (std::vector<std::string>{"c", "moved.txt"}));
}

TEST_P(FatDirs, DirectoriesGrowAcrossClustersAndListInFull) {
    // Long names take several entries each, so this spans many clusters.
    uint32_t free0 = vol->free_clusters();
    const int n = 300;
    for (int i = 0; i < n; i++) {
        char name[80];
        snprintf(name, sizeof(name), "/a/a fairly long file name number %04d.data", i);
        ASSERT_EQ(vol->write_file(name, std::to_string(i)), FR_OK) << i;
    }
    std::vector<std::string> names = vol->list("/a");
    // The count is n + 1 because /a still holds the directory b.
    ASSERT_EQ(names.size(), (size_t)n + 1);
    EXPECT_EQ(names[0], "a fairly long file name number 0000.data");
    EXPECT_EQ(names[n - 1], "a fairly long file name number 0299.data");
    EXPECT_EQ(vol->read_file("/a/a fairly long file name number 0150.data"), "150");
    // Each file's data takes one cluster, so data alone would leave exactly free0 - n; fewer free
    // clusters show the directory grew.
    EXPECT_LT(vol->free_clusters(), free0 - n); // the directory took clusters too
    // Deleting in the middle leaves holes that new names reuse.
    for (int i = 0; i < n; i += 2) {
        char name[80];
        snprintf(name, sizeof(name), "/a/a fairly long file name number %04d.data", i);
        ASSERT_EQ(f_unlink(fs, name), FR_OK);
    }
    uint32_t free_mid = vol->free_clusters();
    ASSERT_EQ(vol->write_file("/a/another long name that fits a hole", "x"), FR_OK);
    // Only the new file's one data cluster is used, so the directory did not grow: the long name
    // fit into entries freed above.
    EXPECT_EQ(vol->free_clusters(), free_mid - 1);
    // 150 remaining numbered files, the directory b and the new file give n / 2 + 2 = 152.
    EXPECT_EQ(vol->list("/a").size(), (size_t)n / 2 + 2);
}

// /a/b holds only f.txt, so the first read returns it and the second returns the empty name that
// marks the end.
TEST_P(FatDirs, ListingRewindsAndSkipsDotEntries) {
    fat_dir_t d;
    ASSERT_EQ(f_opendir(fs, &d, "/a/b"), FR_OK);
    fat_info_t info;
    ASSERT_EQ(f_readdir(&d, &info), FR_OK);
    EXPECT_STREQ(info.fname, "f.txt");
    EXPECT_EQ(info.fsize, 4u);
    ASSERT_EQ(f_readdir(&d, &info), FR_OK);
    EXPECT_STREQ(info.fname, "");
    ASSERT_EQ(f_readdir(&d, &info), FR_OK); // stays at the end
    EXPECT_STREQ(info.fname, "");
    // A null info rewinds the listing to its first entry.
    ASSERT_EQ(f_readdir(&d, nullptr), FR_OK);
    ASSERT_EQ(f_readdir(&d, &info), FR_OK);
    EXPECT_STREQ(info.fname, "f.txt");
    ASSERT_EQ(f_closedir(&d), FR_OK);
    EXPECT_EQ(f_readdir(&d, &info), FR_INVALID_OBJECT);
    EXPECT_EQ(f_opendir(fs, &d, "/top.txt"), FR_NO_PATH);
    EXPECT_EQ(f_opendir(fs, &d, "/none"), FR_NO_PATH);
    // "/a/b/.." opens /a, whose only entry is b.
    ASSERT_EQ(f_opendir(fs, &d, "/a/b/.."), FR_OK);
    ASSERT_EQ(f_readdir(&d, &info), FR_OK);
    EXPECT_STREQ(info.fname, "b");
    ASSERT_EQ(f_closedir(&d), FR_OK);
}

// The cases run in order, and each refused label leaves the previous one, ELEVENCHARS, in place.
// Lower case is stored as upper case. More than 11 characters, '.', non-ASCII bytes and a leading
// space are refused. Trailing spaces are dropped, and an empty string clears the label.
TEST_P(FatDirs, LabelIsStoredUpperCaseAndValidated) {
    const struct {
        const char *set;
        fat_result_t expect;
        const char *get;
    } cases[] = {
        {"CANOPY", FR_OK, "CANOPY"},
        {"my disk", FR_OK, "MY DISK"},
        {"ELEVENCHARS", FR_OK, "ELEVENCHARS"},
        {"TWELVE_CHARS", FR_INVALID_NAME, "ELEVENCHARS"},
        {"BAD.LABEL", FR_INVALID_NAME, "ELEVENCHARS"},
        {"caf\xC3\xA9", FR_INVALID_NAME, "ELEVENCHARS"},
        {" LEAD", FR_INVALID_NAME, "ELEVENCHARS"},
        {"TRAIL  ", FR_OK, "TRAIL"},
        {"", FR_OK, ""},
        {"AGAIN", FR_OK, "AGAIN"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(f_setlabel(fs, c.set), c.expect) << c.set;
        char label[FAT_LABEL_BUF];
        ASSERT_EQ(f_getlabel(fs, label, nullptr), FR_OK);
        EXPECT_STREQ(label, c.get) << c.set;
    }
    // The label entry is not a file.
    EXPECT_EQ(vol->list("/"), (std::vector<std::string>{"a", "top.txt"}));
    // The boot sector carries it too.
    ASSERT_EQ(fat_move_window(fs, fs->volbase), FR_OK);
    // The label field sits in the extended boot record, which starts at a different offset on
    // FAT32 than on FAT16.
    unsigned ext = fs->type == FAT_TYPE_FAT32 ? BS_EXT32 : BS_EXT16;
    // On disk the label is a fixed 11-byte field padded with spaces: "AGAIN" plus six.
    EXPECT_EQ(std::string((const char *)fs->win + ext + BS_VOL_LAB, 11), "AGAIN      ");
}

INSTANTIATE_TEST_SUITE_P(Fat, FatDirs, ::testing::Values(FAT_TYPE_FAT16, FAT_TYPE_FAT32),
                         [](const ::testing::TestParamInfo<uint8_t> &i) {
                             return i.param == FAT_TYPE_FAT32 ? std::string("FAT32") : std::string("FAT16");
                         });

// The fourth mkfs argument sets 32 root entries, and a fixed root cannot grow past that.
TEST(FatRootDir, FixedRootFillsUp) {
    Volume vol(4096);
    ASSERT_EQ(vol.mkfs(FAT_FM_FAT | FAT_FM_SFD, 0, 0, 32), FR_OK); // 32 root entries
    for (int i = 0; i < 32; i++) {
        ASSERT_EQ(vol.write_file("/F" + std::to_string(i), ""), FR_OK) << i;
    }
    // Each of the three creations fails because no free entry is left. The long name would need
    // three entries.
    EXPECT_EQ(vol.write_file("/ONEMORE", ""), FR_DENIED);
    EXPECT_EQ(f_mkdir(&vol.fs, "/D"), FR_DENIED);
    EXPECT_EQ(vol.write_file("/a long name that needs three entries", ""), FR_DENIED);
    ASSERT_EQ(f_unlink(&vol.fs, "/F5"), FR_OK);
    // One freed entry admits one short name again, so the count stays at 32.
    EXPECT_EQ(vol.write_file("/ONEMORE", "x"), FR_OK);
    EXPECT_EQ(vol.list("/").size(), 32u);
}

} // namespace
