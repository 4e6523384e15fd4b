// FAT library names: short-name conversion, numbered tails, checksums, long and Unicode names,
// case-insensitive lookup with case preserved.
#include "tests/unit/fat/fat_fixture.h"

#include "lib/fat/fat_internal.h"

#include <set>

using namespace fat_test;

namespace {

// Each segment goes through fat_create_name. The 11-byte result is an 8-byte body then a 3-byte
// extension, both space-padded. An all-lower body or extension is recorded with NS_BODY or NS_EXT
// instead of a long name. Mixed case within a part needs NS_LFN. Dropped or replaced characters
// add NS_LOSS with NS_LFN; for example, "a.b.c" keeps only its last dot, giving body AB and
// extension C.
TEST(FatShortName, ConversionTable) {
    const struct {
        const char *segment;
        const char *sfn; // 11 bytes, or null for an invalid name
        uint8_t flags;   // NS_LOSS | NS_LFN | NS_BODY | NS_EXT
    } cases[] = {
        {"README.TXT", "README  TXT", 0},
        {"readme.txt", "README  TXT", NS_BODY | NS_EXT},
        {"readme.TXT", "README  TXT", NS_BODY},
        {"README.txt", "README  TXT", NS_EXT},
        {"ReadMe.txt", "README  TXT", NS_LFN},
        {"Makefile", "MAKEFILE   ", NS_LFN},
        {"12345678.123", "12345678123", 0},
        {"ab~1.txt", "AB~1    TXT", NS_BODY | NS_EXT},
        {"longfilename.txt", "LONGFILETXT", NS_LOSS | NS_LFN},
        {"a.b.c", "AB      C  ", NS_LOSS | NS_LFN},
        {".bashrc", "BASHRC     ", NS_LOSS | NS_LFN},
        {"my file.c", "MYFILE  C  ", NS_LOSS | NS_LFN},
        {"x+y=z.[1]", "X_Y_Z   _1_", NS_LOSS | NS_LFN},
        {"caf\xC3\xA9.txt", "CAF_    TXT", NS_LOSS | NS_LFN},
        {"archive.tar.gz", "ARCHIVETGZ ", NS_LOSS | NS_LFN},
        {"page.html", "PAGE    HTM", NS_LOSS | NS_LFN},
        {"trailing. . ", "TRAILING   ", NS_BODY},
        {"a*b", nullptr, 0},
        {"a?b", nullptr, 0},
        {"a:b", nullptr, 0},
        {"a<b>", nullptr, 0},
        {"a\"b", nullptr, 0},
        {"a|b", nullptr, 0},
        {"tab\there", nullptr, 0},
        {"del\x7F", nullptr, 0},
        {"bad\xC3utf8", nullptr, 0},
        {"overlong\xC0\xAF", nullptr, 0},
        {"   ", nullptr, 0},
        {"...", nullptr, 0},
    };
    fat_fs_t fs = {};
    fat_dir_t dj = {};
    dj.obj.fs = &fs;
    for (const auto &c : cases) {
        // p is reset for each case because fat_create_name advances it past the segment it parsed.
        const char *p = c.segment;
        fat_result_t r = fat_create_name(&dj, &p);
        if (!c.sfn) {
            EXPECT_EQ(r, FR_INVALID_NAME) << c.segment;
            continue;
        }
        ASSERT_EQ(r, FR_OK) << c.segment;
        EXPECT_EQ(std::string((const char *)dj.fn, 11), c.sfn) << c.segment;
        // Only the case and loss bits are compared here. NS_LAST is checked separately because
        // every case is a final segment.
        EXPECT_EQ(dj.fn[NSFLAG] & (NS_LOSS | NS_LFN | NS_BODY | NS_EXT), c.flags) << c.segment;
        EXPECT_TRUE(dj.fn[NSFLAG] & NS_LAST) << c.segment;
    }
}

TEST(FatShortName, SegmentsAndDotNames) {
    fat_fs_t fs = {};
    fat_dir_t dj = {};
    dj.obj.fs = &fs;
    // Repeated calls walk the path one segment at a time. Doubled slashes collapse, a backslash
    // also separates, and ".." becomes a dot name flagged NS_DOT rather than a converted name.
    const char *p = "dir//sub\\..";
    ASSERT_EQ(fat_create_name(&dj, &p), FR_OK);
    EXPECT_EQ(std::string((const char *)dj.fn, 11), "DIR        ");
    EXPECT_FALSE(dj.fn[NSFLAG] & NS_LAST);
    ASSERT_EQ(fat_create_name(&dj, &p), FR_OK);
    EXPECT_EQ(std::string((const char *)dj.fn, 11), "SUB        ");
    ASSERT_EQ(fat_create_name(&dj, &p), FR_OK);
    EXPECT_EQ(std::string((const char *)dj.fn, 11), "..         ");
    EXPECT_EQ(dj.fn[NSFLAG], NS_DOT | NS_LAST);
    // The longest name has 255 UTF-16 units; a character beyond the BMP takes two.
    std::string longest(255, 'n'), too_long(256, 'n');
    // 253 ASCII units plus one four-byte UTF-8 character, which needs a surrogate pair, make
    // exactly 255 units. astral_long reaches 256 and must be rejected like too_long.
    std::string astral = std::string(253, 'n') + "\xF0\x9F\x98\x80"; // 255 units
    std::string astral_long = std::string(254, 'n') + "\xF0\x9F\x98\x80";
    for (auto [name, ok] : {std::pair{longest, true}, {too_long, false}, {astral, true}, {astral_long, false}}) {
        p = name.c_str();
        EXPECT_EQ(fat_create_name(&dj, &p), ok ? FR_OK : FR_INVALID_NAME) << name.size();
    }
}

// The tail "~N" overwrites the end of the body so that body and tail fit in 8 bytes: seq 1 on
// LONGFILE gives LONGFI~1, and seq 123456 leaves only A. A space-padded body gets the tail right
// after its last character, as in AB~12, and the extension is kept.
TEST(FatShortName, NumberedTailsAndChecksums) {
    const struct {
        const char *base;
        uint32_t seq;
        const char *out;
    } cases[] = {
        {"LONGFILETXT", 1, "LONGFI~1TXT"},
        {"AB      C  ", 12, "AB~12   C  "},
        {"ABCDEFGH   ", 123456, "A~123456   "},
        {"X          ", 7, "X~7        "},
    };
    for (const auto &c : cases) {
        uint8_t out[11];
        fat_gen_numname(out, (const uint8_t *)c.base, c.seq);
        EXPECT_EQ(std::string((const char *)out, 11), c.out);
    }
    // Checksums over all 11 bytes, padding spaces included, are compared with fixed expected
    // values.
    EXPECT_EQ(fat_sum_sfn((const uint8_t *)"README  TXT"), 0x73);
    EXPECT_EQ(fat_sum_sfn((const uint8_t *)"LONGFI~1TXT"), 0xD4);
}

// Lower ASCII letters become upper case. Characters that are already upper case, or have no case,
// stay unchanged. Some lower letters map outside Latin-1, as 0xFF goes to 0x178.
TEST(FatShortName, CaseFolding) {
    const struct {
        uint16_t in, out;
    } cases[] = {
        {'a', 'A'},     {'Z', 'Z'},     {'1', '1'},     {0xE9, 0xC9},   {0xF7, 0xF7},
        {0xFF, 0x178},  {0x101, 0x100}, {0x100, 0x100}, {0x13A, 0x139}, {0x17E, 0x17D},
        {0x3B1, 0x391}, {0x3C2, 0x3A3}, {0x436, 0x416}, {0x451, 0x401}, {0x4E2D, 0x4E2D},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fat_wtoupper(c.in), c.out) << std::hex << c.in;
    }
}

// Each test gets a fresh 4096-sector volume formatted with FAT_FM_FAT | FAT_FM_SFD. alt returns
// the altname that f_stat reports for a path.
class FatNames : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(vol.mkfs(FAT_FM_FAT | FAT_FM_SFD), FR_OK); }
    std::string alt(const std::string &path) {
        fat_info_t info;
        EXPECT_EQ(f_stat(fs, path.c_str(), &info), FR_OK) << path;
        return info.altname;
    }
    Volume vol{4096};
    fat_fs_t *fs = &vol.fs;
};

TEST_F(FatNames, LongAndUnicodeNamesRoundTrip) {
    const std::string names[] = {
        "A name with spaces and.dots.txt",
        "caf\xC3\xA9 cr\xC3\xA8me.txt",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.md", // Japanese
        "\xCE\xB1\xCE\xB2\xCE\xB3.txt",            // Greek
        "smile \xF0\x9F\x98\x80.png",              // outside the BMP
        "exactly13char",                           // fills one long-name entry
        "exactly26charsxxxxxxxxxxxx",              // fills two
        std::string(255, 'L'),
        "lower.txt",
        "UPPER.TXT",
        "Mixed.Txt",
    };
    for (const std::string &n : names) {
        ASSERT_EQ(vol.write_file("/" + n, "content of " + n), FR_OK) << n;
    }
    // f_mount is called again before listing and reading, and it must succeed with the files
    // already written.
    ASSERT_EQ(f_mount(fs), FR_OK);
    std::vector<std::string> expect(std::begin(names), std::end(names));
    std::sort(expect.begin(), expect.end());
    // The listing must hold every name exactly as written, in sorted order, including the
    // 255-character one.
    EXPECT_EQ(vol.list("/"), expect);
    for (const std::string &n : names) {
        EXPECT_EQ(vol.read_file("/" + n), "content of " + n) << n;
    }
    EXPECT_EQ(alt("/lower.txt"), ""); // fits 8.3: no long name and no alias
    // Mixed case needs a long name. Since the name converts without loss, its alias is the plain
    // upper-case 8.3 form.
    EXPECT_EQ(alt("/Mixed.Txt"), "MIXED.TXT");
}

// Queries in any case, and with a trailing slash, must find the file, while fname keeps the
// spelling used at creation. The Greek and Cyrillic name tests case folding beyond ASCII.
TEST_F(FatNames, LookupIgnoresCaseAndKeepsTheStoredSpelling) {
    ASSERT_EQ(vol.write_file("/ReadMe.Md", "1"), FR_OK);
    ASSERT_EQ(vol.write_file("/\xCE\xB1\xCE\xB2\xCE\xB3 \xD0\xB6.txt", "2"), FR_OK); // "αβγ ж.txt"
    const struct {
        const char *query, *stored;
    } cases[] = {
        {"/readme.md", "ReadMe.Md"},
        {"/README.MD", "ReadMe.Md"},
        {"/rEaDmE.mD", "ReadMe.Md"},
        {"/README.MD/", "ReadMe.Md"},
        {"/\xCE\x91\xCE\x92\xCE\x93 \xD0\x96.TXT", "\xCE\xB1\xCE\xB2\xCE\xB3 \xD0\xB6.txt"}, // "ΑΒΓ Ж.TXT"
    };
    for (const auto &c : cases) {
        fat_info_t info;
        ASSERT_EQ(f_stat(fs, c.query, &info), FR_OK) << c.query;
        EXPECT_STREQ(info.fname, c.stored) << c.query;
    }
    // Creating under another spelling opens the same file.
    fat_file_t f;
    // FAT_CREATE_NEW must report FR_EXIST rather than adding a second entry, which the count of
    // two confirms.
    EXPECT_EQ(f_open(fs, &f, "/README.md", FAT_WRITE | FAT_CREATE_NEW), FR_EXIST);
    EXPECT_EQ(vol.list("/").size(), 2u);
}

TEST_F(FatNames, CollidingLongNamesGetDistinctTails) {
    std::set<std::string> aliases;
    // All twelve names convert to LONGFILETXT and must get distinct aliases. Only the first five
    // tails are pinned to ~1 through ~5; later ones need only be an 8.3 name with a tilde and
    // .TXT.
    for (int i = 1; i <= 12; i++) {
        std::string n = "/longfilename" + std::to_string(i) + ".txt";
        ASSERT_EQ(vol.write_file(n, std::to_string(i)), FR_OK);
        std::string a = alt(n);
        EXPECT_EQ(a.size() <= 12 && a.find('~') != std::string::npos && a.substr(a.size() - 4) == ".TXT", true) << a;
        EXPECT_TRUE(aliases.insert(a).second) << a;
        if (i <= 5) {
            EXPECT_EQ(a, "LONGFI~" + std::to_string(i) + ".TXT");
        }
    }
    // The alias names the file too, and reports the long name.
    fat_info_t info;
    // A lower-case alias also finds the file, since lookup ignores case.
    ASSERT_EQ(f_stat(fs, "/longfi~3.txt", &info), FR_OK);
    EXPECT_STREQ(info.fname, "longfilename3.txt");
    EXPECT_EQ(vol.read_file("/LONGFI~3.TXT"), "3");
    // Removing by alias removes the long-name entries too: the name can be reused.
    ASSERT_EQ(f_unlink(fs, "/LONGFI~3.TXT"), FR_OK);
    // After unlinking by alias, the long name no longer resolves and 11 entries remain.
    EXPECT_EQ(f_stat(fs, "/longfilename3.txt", &info), FR_NO_FILE);
    EXPECT_EQ(vol.list("/").size(), 11u);
    ASSERT_EQ(vol.write_file("/longfilename3.txt", "again"), FR_OK);
    EXPECT_EQ(vol.read_file("/longfilename3.txt"), "again");
}

TEST_F(FatNames, RenameChangesCaseAndName) {
    ASSERT_EQ(vol.write_file("/old name.txt", "data"), FR_OK);
    // Renaming to the same name in another case succeeds instead of reporting an existing target,
    // and the listing shows the new spelling.
    ASSERT_EQ(f_rename(fs, "/old name.txt", "/OLD NAME.TXT"), FR_OK);
    EXPECT_EQ(vol.list("/"), std::vector<std::string>{"OLD NAME.TXT"});
    // The old spelling still finds the file because lookup ignores case. The new name is all lower
    // case and fits 8.3, so it carries no alias.
    ASSERT_EQ(f_rename(fs, "/old name.txt", "/short.txt"), FR_OK);
    EXPECT_EQ(vol.list("/"), std::vector<std::string>{"short.txt"});
    EXPECT_EQ(alt("/short.txt"), "");
    EXPECT_EQ(vol.read_file("/SHORT.TXT"), "data");
}

TEST_F(FatNames, PathsResolveDotsAndSeparators) {
    ASSERT_EQ(f_mkdir(fs, "/a"), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "/a/b"), FR_OK);
    ASSERT_EQ(vol.write_file("/a/b/f.txt", "deep"), FR_OK);
    // Every spelling must reach the same file: no leading slash, backslashes, doubled separators,
    // "." and ".." segments, and a ".." at the root, which stays at the root.
    const char *paths[] = {"/a/b/f.txt",   "a/b/f.txt",       "\\a\\b\\f.txt", "//a//b//f.txt",
                           "/a/./b/f.txt", "/a/b/../b/f.txt", "/../a/b/f.txt", "/a/b/./../../a/b/f.txt"};
    for (const char *p : paths) {
        EXPECT_EQ(vol.read_file(p), "deep") << p;
    }
    fat_info_t info;
    // Both "/" and "/a/.." name the root, which has no entry of its own to stat.
    EXPECT_EQ(f_stat(fs, "/", &info), FR_INVALID_NAME); // the root has no entry
    EXPECT_EQ(f_stat(fs, "/a/..", &info), FR_INVALID_NAME);
    // A trailing slash after a file name is accepted. A path through a missing directory gives
    // FR_NO_PATH, not FR_NO_FILE.
    EXPECT_EQ(f_stat(fs, "/a/b/f.txt/", &info), FR_OK);
    EXPECT_EQ(f_stat(fs, "/a/f.txt/x", &info), FR_NO_PATH);
}

} // namespace
