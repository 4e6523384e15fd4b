// FAT library against the host's FAT tools: fsck.fat finds no error in volumes we format and
// modify, mtools reads what we wrote (names, contents, label), and we read what mtools wrote.
#include "tests/unit/fat/fat_fixture.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>

using namespace fat_test;

namespace {

// The tests skip when any one of these three host tools is missing, so a machine without
// dosfstools or mtools still passes the rest of the suite.
bool tools_missing() {
    return !have_tool("fsck.fat") || !have_tool("mdir") || !have_tool("mcopy");
}

// Wraps an argument in single quotes so that image paths and volume paths with spaces, such as the
// long names in the pool below, reach the shell as one word.
std::string quote(const std::string &s) {
    return "'" + s + "'";
}

// Runs fsck.fat read-only on an image (or on `count` sectors from `offset`); returns its report.
::testing::AssertionResult fsck_clean(const std::string &img) {
    std::string out;
    // The -n flag makes fsck.fat only report and never repair. A nonzero exit counts as a finding,
    // and its whole output goes into the failure message.
    int rc = run("fsck.fat -n " + quote(img), &out);
    if (rc != 0) {
        return ::testing::AssertionFailure() << "fsck.fat exit " << rc << ":\n" << out;
    }
    return ::testing::AssertionSuccess();
}

// Every path on the volume as mtools lists it: "::/dir/" for directories, "::/file" for files.
std::set<std::string> tool_listing(const std::string &img) {
    std::string out;
    // The C.UTF-8 locale makes mdir print non-ASCII names as UTF-8, the same bytes the model
    // stores. The -/ flag lists recursively and -b prints one bare path per line.
    int rc = run("LC_ALL=C.UTF-8 mdir -/ -b -i " + quote(img) + " ::", &out);
    std::set<std::string> lines;
    // On a volume with no entries at all, mdir exits nonzero and says "not found". That case is
    // taken as an empty listing, which is what the freshly formatted volume must give.
    if (rc != 0 && out.find("not found") != std::string::npos) {
        return lines; // an empty volume
    }
    EXPECT_EQ(rc, 0) << out;
    // Splits the output at newlines and drops empty lines. A last line without a trailing newline
    // is still taken, because npos then reads to the end of the output.
    size_t pos = 0;
    while (pos < out.size()) {
        size_t nl = out.find('\n', pos);
        std::string line = out.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!line.empty()) {
            lines.insert(line);
        }
        pos = nl == std::string::npos ? out.size() : nl + 1;
    }
    return lines;
}

std::string tool_read(const std::string &img, const std::string &path) {
    std::string tmp = temp_path("mcopy.out");
    std::string out;
    // Copies the volume file out to a temporary host file. The -n and -o flags keep mcopy from
    // stopping to ask about overwriting a file that already exists.
    int rc = run("LC_ALL=C.UTF-8 mcopy -n -o -i " + quote(img) + " " + quote("::" + path) + " " + quote(tmp), &out);
    EXPECT_EQ(rc, 0) << path << ": " << out;
    std::ifstream f(tmp, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The temporary file is removed after each read. If mcopy failed, the stream opens nothing and
    // the read returns an empty string, after the EXPECT above has already recorded the failure.
    remove(tmp.c_str());
    return data;
}

void tool_write(const std::string &img, const std::string &path, const std::string &data) {
    std::string tmp = temp_path("mcopy.in");
    {
        std::ofstream f(tmp, std::ios::binary);
        f.write(data.data(), (std::streamsize)data.size());
    }
    std::string out;
    // With -o, an existing file of that name on the volume is replaced, so the same helper both
    // creates and overwrites.
    EXPECT_EQ(run("LC_ALL=C.UTF-8 mcopy -o -i " + quote(img) + " " + quote(tmp) + " " + quote("::" + path), &out), 0)
        << path << ": " << out;
    remove(tmp.c_str());
}

std::string tool_label(const std::string &img) {
    std::string out;
    EXPECT_EQ(run("mlabel -s -i " + quote(img) + " ::", &out), 0) << out;
    // " Volume label is NAME   " or " Volume has no label"
    const std::string key = "Volume label is ";
    size_t at = out.find(key);
    // A volume without a label yields an empty string.
    if (at == std::string::npos) {
        return "";
    }
    std::string label = out.substr(at + key.size());
    // Trims the padding spaces and the newline after the name, so " Volume label is CANOPY   \n"
    // gives "CANOPY".
    while (!label.empty() && (label.back() == ' ' || label.back() == '\n')) {
        label.pop_back();
    }
    return label;
}

// A model of the volume's content, changed alongside the volume by random operations.
struct Model {
    // Keys are absolute paths such as "/sub/b.bin".
    std::map<std::string, std::string> files; // path -> content
    // The root itself is never an entry here.
    std::set<std::string> dirs;               // paths, without "/"

    // Builds the same strings mdir prints, "::/sub/" for a directory and "::/sub/b.bin" for a
    // file, so the two sets can be compared directly.
    std::set<std::string> listing() const {
        std::set<std::string> out;
        for (const auto &d : dirs) {
            out.insert("::" + d + "/");
        }
        for (const auto &f : files) {
            out.insert("::" + f.first);
        }
        return out;
    }
};

// The names mix short 8.3 forms, long names with spaces and several dots, mixed case, and names
// with non-ASCII UTF-8 bytes.
const char *const name_pool[] = {
    "a.txt",
    "README.TXT",
    "notes.md",
    "Long File Name Number One.data",
    "another-long_name.with.dots.txt",
    "caf\xC3\xA9 cr\xC3\xA8me.txt",
    "\xE6\x97\xA5\xE6\x9C\xAC.bin",
    "MiXeD.Case",
    "x",
    "data_0123456789.csv",
};

// Applies `steps` random operations to the volume and the model; every operation must succeed.
void random_operations(Volume &vol, Model &m, uint32_t seed, int steps, uint32_t csz) {
    // A fixed seed gives the same operations on every run, so a failing step, named by
    // SCOPED_TRACE, can be reproduced.
    std::mt19937 rng(seed);
    auto pick = [&](size_t n) { return (size_t)(rng() % n); };
    fat_fs_t *fs = &vol.fs;
    for (int step = 0; step < steps; step++) {
        // The empty string stands for the root, so a path is built as dir + "/" + name in every
        // case.
        std::vector<std::string> dirs(m.dirs.begin(), m.dirs.end());
        dirs.push_back("");
        std::string dir = dirs[pick(dirs.size())];
        std::string path = dir + "/" + name_pool[pick(std::size(name_pool))];
        bool is_file = m.files.count(path), is_dir = m.dirs.count(path);
        SCOPED_TRACE("step " + std::to_string(step) + " " + path);
        // Cases 0 and 1 both create, which gives creation two chances in seven. An operation whose
        // precondition the model rules out leaves the volume and the model unchanged.
        switch (pick(7)) {
            case 0:
            case 1: // create or overwrite
                if (!is_dir) {
                    // Sizes run from 0 to 3 * csz + 1 bytes, so files range from empty up to four
                    // clusters.
                    std::string data = pattern(pick(3 * csz + 2), (uint32_t)rng());
                    ASSERT_EQ(vol.write_file(path, data, 1 + (uint32_t)pick(1500)), FR_OK);
                    m.files[path] = data;
                }
                break;
            case 2: // append or patch in place
                if (is_file) {
                    fat_file_t f;
                    ASSERT_EQ(f_open(fs, &f, path.c_str(), FAT_READ | FAT_WRITE), FR_OK);
                    std::string &content = m.files[path];
                    // The offset runs from 0 to the current size, so at == size appends.
                    uint32_t at = (uint32_t)pick(content.size() + 1);
                    std::string data = pattern(1 + pick(csz + 1), (uint32_t)rng());
                    ASSERT_EQ(f_lseek(&f, at), FR_OK);
                    uint32_t bw;
                    ASSERT_EQ(f_write(&f, data.data(), (uint32_t)data.size(), &bw), FR_OK);
                    ASSERT_EQ(f_close(&f), FR_OK);
                    // Writing past the end grows the model first, and then replace overwrites. For
                    // example, 10 bytes with 5 written at 8 become 13 bytes.
                    if (at + data.size() > content.size()) {
                        content.resize(at + data.size());
                    }
                    content.replace(at, data.size(), data);
                }
                break;
            case 3: // truncate
                if (is_file) {
                    fat_file_t f;
                    std::string &content = m.files[path];
                    // The new length is drawn before opening; truncating at `at` keeps the first
                    // `at` bytes.
                    uint32_t at = (uint32_t)pick(content.size() + 1);
                    ASSERT_EQ(f_open(fs, &f, path.c_str(), FAT_WRITE), FR_OK);
                    ASSERT_EQ(f_lseek(&f, at), FR_OK);
                    ASSERT_EQ(f_truncate(&f), FR_OK);
                    ASSERT_EQ(f_close(&f), FR_OK);
                    content.resize(at);
                }
                break;
            case 4: // remove
                if (is_file) {
                    ASSERT_EQ(f_unlink(fs, path.c_str()), FR_OK);
                    m.files.erase(path);
                } else if (is_dir) {
                    // A directory counts as empty when no model file or directory has `path + "/"`
                    // as a prefix; rfind(x, 0) == 0 is a prefix test. A non-empty one must be
                    // refused with FR_DENIED and stays in the model.
                    bool empty = true;
                    for (const auto &f : m.files) {
                        empty = empty && f.first.rfind(path + "/", 0) != 0;
                    }
                    for (const auto &d : m.dirs) {
                        empty = empty && d.rfind(path + "/", 0) != 0;
                    }
                    ASSERT_EQ(f_unlink(fs, path.c_str()), empty ? FR_OK : FR_DENIED);
                    if (empty) {
                        m.dirs.erase(path);
                    }
                }
                break;
            case 5: // make a directory (kept shallow)
                // At most two slashes keeps directories at most two levels deep, such as "/d1/d2".
                if (!is_file && !is_dir && std::count(path.begin(), path.end(), '/') <= 2) {
                    ASSERT_EQ(f_mkdir(fs, path.c_str()), FR_OK);
                    m.dirs.insert(path);
                }
                break;
            case 6: { // rename a file to a free name in any directory
                std::string to = dirs[pick(dirs.size())] + "/" + name_pool[pick(std::size(name_pool))];
                // Renaming onto itself is ruled out too, because the source is then already in
                // m.files.
                if (is_file && !m.files.count(to) && !m.dirs.count(to)) {
                    ASSERT_EQ(f_rename(fs, path.c_str(), to.c_str()), FR_OK) << " -> " << to;
                    // The content is copied to the new key before the old key is erased.
                    m.files[to] = m.files[path];
                    m.files.erase(path);
                }
                break;
            }
        }
    }
}

struct ToolConfig {
    const char *name;
    uint32_t sectors;
    uint8_t fmt;
    uint32_t au;
    uint8_t n_fat;
};

// The FAT16 case keeps a single FAT copy, and the other two keep two.
const ToolConfig tool_configs[] = {
    {"FAT12", 4096, FAT_FM_FAT | FAT_FM_SFD, 1024, 2},
    {"FAT16", 32768, FAT_FM_FAT | FAT_FM_SFD, 2048, 1},
    {"FAT32", 81920, FAT_FM_FAT32 | FAT_FM_SFD, 512, 2},
};

class FatTools : public ::testing::TestWithParam<ToolConfig> {
  protected:
    void SetUp() override {
        if (tools_missing()) {
            // A skip in SetUp also skips the test body; img then stays empty.
            GTEST_SKIP() << "dosfstools or mtools not installed";
        }
        img = temp_path(std::string(GetParam().name) + ".img");
    }
    void TearDown() override { remove(img.c_str()); }
    std::string img;
};

TEST_P(FatTools, ToolsAcceptAndReadWhatWeWrite) {
    const ToolConfig &c = GetParam();
    Volume vol(c.sectors);
    ASSERT_EQ(vol.mkfs(c.fmt, c.au, c.n_fat), FR_OK);
    // The freshly formatted image must pass fsck and list no entries before anything is written.
    save_image(vol.disk, img);
    ASSERT_TRUE(fsck_clean(img)) << "after formatting";
    EXPECT_TRUE(tool_listing(img).empty());

    ASSERT_EQ(f_setlabel(&vol.fs, "CANOPY"), FR_OK);
    Model m;
    // Bytes per cluster, which random_operations uses to scale file sizes.
    uint32_t csz = vol.fs.csize * FAT_SECTOR_SIZE;
    random_operations(vol, m, 1234, 400, csz);
    // A failed ASSERT inside random_operations only returns from that helper; this stops the test
    // too.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(m.files.size(), 3u);
    // While changes are under way the volume is marked dirty, as the tools see it; a clean
    // shutdown clears the mark.
    save_image(vol.disk, img);
    std::string report;
    // The exit status is not checked here; only the report's dirty-bit line is.
    run("fsck.fat -n " + quote(img), &report);
    EXPECT_NE(report.find("Dirty bit is set"), std::string::npos) << report;
    ASSERT_EQ(f_clean(&vol.fs), FR_OK);
    // The image is saved again after the clean shutdown, so the checks below see the cleared mark.
    save_image(vol.disk, img);

    EXPECT_TRUE(fsck_clean(img)) << "after " << m.files.size() << " files";
    EXPECT_EQ(tool_listing(img), m.listing());
    for (const auto &f : m.files) {
        EXPECT_EQ(tool_read(img, f.first), f.second) << f.first;
    }
    EXPECT_EQ(tool_label(img), "CANOPY");
    // And our own view agrees with the model after a remount.
    ASSERT_EQ(f_mount(&vol.fs), FR_OK);
    for (const auto &f : m.files) {
        EXPECT_EQ(vol.read_file(f.first), f.second) << f.first;
    }
}

TEST_P(FatTools, WeReadAndChangeWhatToolsWrote) {
    const ToolConfig &c = GetParam();
    // The FAT32 flag gives 32 bits. Otherwise more than 8192 sectors gives 16, so 4096 sectors
    // give FAT12 and 32768 give FAT16.
    int bits = c.fmt & FAT_FM_FAT32 ? 32 : c.sectors > 8192 ? 16 : 12;
    std::string out;
    // The -C flag creates the image file. Its size is given in 1 KiB blocks, hence sectors / 2 for
    // 512-byte sectors, and -s takes sectors per cluster, so an au of 2048 gives 4.
    ASSERT_EQ(run("mkfs.fat -C -F " + std::to_string(bits) + " -S 512 -s " + std::to_string(c.au / 512) +
                      " -n MTLABEL " + quote(img) + " " + std::to_string(c.sectors / 2),
                  &out),
              0)
        << out;
    const std::map<std::string, std::string> files = {
        {"/empty", ""},
        {"/one.txt", "1"},
        {"/Long Name Written By Tools.bin", pattern(5000, 1)},
        {"/sub/Caf\xC3\xA9 Latte.txt", pattern(70000, 2)},
        {"/sub/deeper/lower.txt", "lower"},
        {"/sub/deeper/UPPER.TXT", "upper"},
    };
    // The parent is named before the child, so both directories exist before the files are copied
    // in.
    ASSERT_EQ(run("mmd -i " + quote(img) + " ::/sub ::/sub/deeper", &out), 0) << out;
    for (const auto &f : files) {
        tool_write(img, f.first, f.second);
    }
    Volume vol(0);
    load_image(vol.disk, img);
    ASSERT_EQ(f_mount(&vol.fs), FR_OK);
    EXPECT_EQ(vol.fs.type, bits == 32 ? FAT_TYPE_FAT32 : bits == 16 ? FAT_TYPE_FAT16 : FAT_TYPE_FAT12);
    char label[FAT_LABEL_BUF];
    ASSERT_EQ(f_getlabel(&vol.fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "MTLABEL");
    for (const auto &f : files) {
        EXPECT_EQ(vol.read_file(f.first), f.second) << f.first;
    }
    // The expected names are written in byte order, where uppercase sorts before lowercase.
    EXPECT_EQ(vol.list("/sub/deeper"), (std::vector<std::string>{"UPPER.TXT", "lower.txt"}));
    EXPECT_EQ(vol.list("/"), (std::vector<std::string>{"Long Name Written By Tools.bin", "empty", "one.txt", "sub"}));

    // Our changes on top of theirs keep the volume clean and visible to the tools.
    Model m;
    // The model starts from what the tools wrote, so the random changes are checked against that
    // content as well.
    m.files = files;
    m.dirs = {"/sub", "/sub/deeper"};
    random_operations(vol, m, 99, 150, vol.fs.csize * FAT_SECTOR_SIZE);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(f_setlabel(&vol.fs, "RELABELED"), FR_OK);
    ASSERT_EQ(f_clean(&vol.fs), FR_OK); // a clean shutdown
    save_image(vol.disk, img);
    EXPECT_TRUE(fsck_clean(img));
    EXPECT_EQ(tool_listing(img), m.listing());
    for (const auto &f : m.files) {
        EXPECT_EQ(tool_read(img, f.first), f.second) << f.first;
    }
    EXPECT_EQ(tool_label(img), "RELABELED");
}

INSTANTIATE_TEST_SUITE_P(Fat, FatTools, ::testing::ValuesIn(tool_configs),
                         [](const ::testing::TestParamInfo<ToolConfig> &i) { return std::string(i.param.name); });

// Volumes inside a partition: one our formatter lays out, and one in an existing partition table
// entry (as the board's drive presents it).
TEST(FatToolsPartition, PartitionedVolumesAreClean) {
    if (tools_missing()) {
        GTEST_SKIP() << "dosfstools or mtools not installed";
    }
    std::string img = temp_path("part.img"), part = temp_path("part.vol");
    // Pass 0 lets the formatter lay out the partition; pass 1 first writes a partition table entry
    // by hand for the formatter to use.
    for (uint8_t which : {0, 1}) {
        Volume vol(16384, which);
        if (which == 1) {
            uint8_t *mbr = vol.disk.sector(0);
            // Uses the standard MBR layout: the first entry starts at byte 446, its type is at +4,
            // its first sector at +8 and its sector count at +12, and 0x55 0xAA at 510 marks the
            // table as valid.
            mbr[446 + 4] = 0x01;
            mbr[446 + 8] = 1; // first sector 1
            // The entry covers every sector after sector 0.
            uint32_t count = vol.disk.sectors() - 1;
            memcpy(mbr + 446 + 12, &count, 4);
            mbr[510] = 0x55, mbr[511] = 0xAA;
        }
        ASSERT_EQ(vol.mkfs(FAT_FM_ANY), FR_OK);
        ASSERT_EQ(f_setlabel(&vol.fs, "CANOPY"), FR_OK);
        ASSERT_EQ(vol.write_file("/code.py", "print(\"Hello World!\")\n"), FR_OK);
        uint32_t start = vol.fs.volbase;
        // The formatter's own layout starts the volume at sector 63; the hand-made entry places it
        // at sector 1.
        EXPECT_EQ(start, which == 1 ? 1u : 63u);
        EXPECT_EQ(vol.fs.type, FAT_TYPE_FAT16);
        EXPECT_EQ(vol.disk.sector(0)[446 + 4], 0x04); // FAT16 below 32 MiB
        ASSERT_EQ(f_clean(&vol.fs), FR_OK);
        save_image(vol.disk, img);
        std::string out;
        // fsck.fat is given no offset here, so dd copies the partition out into a file of its own,
        // starting at the volume's first sector.
        ASSERT_EQ(
            run("dd if=" + quote(img) + " of=" + quote(part) + " bs=512 skip=" + std::to_string(start) + " status=none",
                &out),
            0);
        EXPECT_TRUE(fsck_clean(part)) << "partition " << (int)which;
        // mtools addresses a partition inside an image as the image path followed by "@@" and a
        // byte offset.
        std::string at = img + "@@" + std::to_string(start * 512);
        EXPECT_EQ(tool_read(at, "/code.py"), "print(\"Hello World!\")\n");
        EXPECT_EQ(tool_label(at), "CANOPY");
        // The volume is found again from the partition table alone.
        fat_fs_t again;
        // A second, freshly set up file system over the same disk must locate the volume by
        // reading the partition table.
        fat_fs_setup(&again, &RamDisk::ops, &vol.disk, 0);
        ASSERT_EQ(f_mount(&again), FR_OK);
        EXPECT_EQ(again.volbase, start);
    }
    remove(img.c_str());
    remove(part.c_str());
}

} // namespace
