// File objects of FAT volumes: modes, text and binary reads and writes, seeking, lines, context
// management, closing, and the volume's file-system lock held by writers.
#include <errno.h>

#include "py/gc.h"
#include "py/objarray.h"
#include "supervisor/shared/filesystem.h"
#include "tests/unit/vfs/vfs_fixture.h"

using namespace vfs_test;
using obj_test::raised;

namespace {

// Each test gets a fresh 256-block RAM device holding a FAT volume. The volume's own mount method
// is called on it directly, so nothing puts it in the path tree, and the paths below are absolute
// within this one volume.
class VfsFile : public VfsTest {
  protected:
    RamDevice dev{256};
    qk_obj_t vfs = QK_OBJ_NULL;
    void SetUp() override {
        VfsTest::SetUp();
        qk_obj_t bdev = new_device(&dev);
        // The volume object lives only in this member, which the collector does not scan, so it is
        // rooted to survive collections between calls.
        vfs = root(QK_OBJ_TYPE_GET_SLOT(&qk_type_vfs_fat, make_new)(&qk_type_vfs_fat, 1, 0, &bdev));
        call(vfs, "mount", {qk_const_false, qk_const_true});
    }
    fs_user_mount_t *volume() { return (fs_user_mount_t *)QK_OBJ_TO_PTR(vfs); }
    // Calls the volume's open method directly, bypassing the built-in open and any current
    // directory.
    qk_obj_t open(const char *path, const char *mode) { return call(vfs, "open", {str(path), str(mode)}); }
    // Writes in binary mode so the content lands byte for byte, whatever the bytes are.
    void put(const char *path, const std::string &content) {
        qk_obj_t f = open(path, "wb");
        call(f, "write", {bytes(content)});
        call(f, "close");
    }
    // Reads in binary mode so the raw stored bytes come back even when they would not decode as
    // text.
    std::string get(const char *path) {
        qk_obj_t f = open(path, "rb");
        std::string s = text(call(f, "read"));
        call(f, "close");
        return s;
    }
    // Calls the type's iternext slot as a for loop would; at the end of the file it returns
    // QK_OBJ_NULL instead of raising.
    static qk_obj_t next_line(qk_obj_t f) { return QK_OBJ_TYPE_GET_SLOT(qk_obj_get_type(f), iternext)(f); }
};

// A row with a null type must be rejected; any other row must open and yield that file type, with
// every mode containing 'b' giving the binary type.
TEST_F(VfsFile, ModesAreCheckedLetterByLetter) {
    put("/f", "x");
    struct {
        const char *mode;
        const qk_obj_type_t *type; // null: invalid
    } modes[] = {
        {"r", &qk_type_vfs_fat_textio},
        {"rt", &qk_type_vfs_fat_textio},
        {"rb", &qk_type_vfs_fat_fileio},
        {"br", &qk_type_vfs_fat_fileio},
        {"r+", &qk_type_vfs_fat_textio},
        {"r+b", &qk_type_vfs_fat_fileio},
        {"w", &qk_type_vfs_fat_textio},
        {"wb+", &qk_type_vfs_fat_fileio},
        {"a", &qk_type_vfs_fat_textio},
        {"ab", &qk_type_vfs_fat_fileio},
        {"rw", nullptr},
        {"r++", nullptr},
        {"", nullptr},
        {"b", nullptr},
        {"q", nullptr},
        {"rq", nullptr},
        {"wa", nullptr},
        {"rbt", nullptr},
        {"rbb", nullptr},
        {"xw", nullptr},
    };
    for (const auto &m : modes) {
        if (m.type == nullptr) {
            // Every rejected mode, including the empty one and repeated or conflicting letters,
            // fails with the same message.
            EXPECT_EQ(raised([&] { open("/f", m.mode); }), "ValueError: Invalid mode") << m.mode;
        } else {
            qk_obj_t f = open("/f", m.mode);
            EXPECT_EQ(qk_obj_get_type(f), m.type) << m.mode;
            call(f, "close");
        }
    }
    EXPECT_EQ(raised([&] { open("/f", "x"); }), "OSError: [Errno 17] File exists: /f");
    EXPECT_EQ(raised([&] { open("/missing", "r"); }), "OSError: [Errno 2] No such file/directory: /missing");
    // "r+" needs the file to exist, like "r", and does not create it.
    EXPECT_EQ(raised([&] { open("/missing", "r+"); }), "OSError: [Errno 2] No such file/directory: /missing");
    qk_obj_t f = open("/created", "x");
    call(f, "close");
    EXPECT_EQ(get("/created"), "");
}

TEST_F(VfsFile, WriteTruncatesAppendAppendsReadPlusOverwrites) {
    put("/f", "0123456789");
    qk_obj_t f = open("/f", "a");
    // A text file's write returns the number of characters written. The 10 existing bytes plus
    // these 2 put the position at 12.
    EXPECT_EQ(call(f, "write", {str("ab")}), QK_OBJ_NEW_SMALL_INT(2));
    EXPECT_EQ(call(f, "tell"), QK_OBJ_NEW_SMALL_INT(12)) << "an append file starts at its end";
    call(f, "close");
    EXPECT_EQ(get("/f"), "0123456789ab");
    // "r+b" keeps the content and starts at 0. Seeking to 2 and writing "XY" overwrites bytes 2
    // and 3: "0123456789ab" becomes "01XY456789ab".
    f = open("/f", "r+b");
    call(f, "seek", {QK_OBJ_NEW_SMALL_INT(2)});
    call(f, "write", {bytes("XY")});
    call(f, "close");
    EXPECT_EQ(get("/f"), "01XY456789ab");
    // Opening with "w" and writing nothing leaves an empty file.
    f = open("/f", "w");
    call(f, "close");
    EXPECT_EQ(get("/f"), "") << "w truncates";
}

TEST_F(VfsFile, TextFilesCountCharactersBinaryFilesBytes) {
    std::string utf8 = "h\xc3\xa9llo \xe2\x82\xac\n\xf0\x9f\x90\xa8!"; // hello with é, €, a koala
    qk_obj_t f = open("/t.txt", "w");
    // The count is of characters, so it is smaller than utf8.size().
    EXPECT_EQ(call(f, "write", {str(utf8)}), QK_OBJ_NEW_SMALL_INT(10)) << "characters written";
    // A text file takes only str; a bytes argument raises instead of being written raw.
    EXPECT_EQ(raised([&] { call(f, "write", {bytes("raw")}); }),
              "TypeError: can't convert 'bytes' object to str implicitly");
    call(f, "close");
    EXPECT_EQ(get("/t.txt"), utf8);

    f = open("/t.txt", "r");
    // In text mode the size argument counts characters, so a multi-byte character is returned
    // whole.
    EXPECT_EQ(text(call(f, "read", {QK_OBJ_NEW_SMALL_INT(2)})), "h\xc3\xa9") << "two characters, three bytes";
    EXPECT_EQ(text(call(f, "read", {QK_OBJ_NEW_SMALL_INT(5)})), "llo \xe2\x82\xac");
    // A size of 0 returns an empty string and leaves the position unchanged.
    EXPECT_EQ(text(call(f, "read", {QK_OBJ_NEW_SMALL_INT(0)})), "");
    EXPECT_EQ(text(call(f, "read")), "\n\xf0\x9f\x90\xa8!");
    // At the end of the file, read returns an empty result that is still a str, as the next line
    // checks.
    EXPECT_EQ(text(call(f, "read")), "") << "the end";
    EXPECT_TRUE(qk_obj_is_str_type(call(f, "read")));
    call(f, "close");

    f = open("/t.txt", "rb");
    // In binary mode the size counts bytes, so two bytes can stop in the middle of a multi-byte
    // character.
    qk_obj_t b = call(f, "read", {QK_OBJ_NEW_SMALL_INT(2)});
    EXPECT_TRUE(qk_obj_is_type(b, &qk_type_bytes));
    EXPECT_EQ(text(b), "h\xc3");
    // readinto fills a buffer; binary files only.
    qk_obj_t buf = qk_obj_new_bytearray(4, nullptr);
    // readinto fills the whole 4-byte buffer from position 2 and returns the number of bytes
    // stored.
    EXPECT_EQ(call(f, "readinto", {buf}), QK_OBJ_NEW_SMALL_INT(4));
    EXPECT_EQ(std::string((char *)((qk_obj_array_t *)QK_OBJ_TO_PTR(buf))->items, 4), "\xa9llo");
    // The second argument caps the count at 1 byte, even though the buffer holds 4.
    EXPECT_EQ(call(f, "readinto", {buf, QK_OBJ_NEW_SMALL_INT(1)}), QK_OBJ_NEW_SMALL_INT(1));
    call(f, "close");
    // The text wrapper has no readinto, so the method lookup itself raises.
    EXPECT_EQ(raised([&] { call(open("/t.txt", "r"), "readinto", {buf}); }),
              "AttributeError: 'TextIOWrapper' object has no attribute 'readinto'");

    // This content does not decode as UTF-8. Reading it as text raises UnicodeError with an empty
    // message, and binary reading returns it unchanged.
    put("/bad.txt", "ok\xff");
    EXPECT_EQ(raised([&] { call(open("/bad.txt", "r"), "read"); }), "UnicodeError: ");
    EXPECT_EQ(text(call(open("/bad.txt", "rb"), "read")), "ok\xff");
}

// Each row gives an offset, a whence, the expected position, and the one byte read afterwards.
TEST_F(VfsFile, SeekAndTell) {
    put("/f", "0123456789");
    qk_obj_t f = open("/f", "rb");
    struct {
        int offset, whence, position;
        const char *next;
    } seeks[] = {
        {3, 0, 3, "3"}, {2, 1, 6, "6"}, {-1, 2, 9, "9"}, {0, 0, 0, "0"}, {-1, 1, 0, "0"}, {100, 0, 10, ""},
    };
    // Each one-byte read moves the position, so a relative seek starts one past the previous row's
    // position. The row (2, 1) runs from 4 to 6, and (-1, 1) runs from 1 back to 0. In this
    // read-only file, (100, 0) stops at the end, 10.
    for (const auto &s : seeks) {
        qk_obj_t pos = call(f, "seek", {QK_OBJ_NEW_SMALL_INT(s.offset), QK_OBJ_NEW_SMALL_INT(s.whence)});
        EXPECT_EQ(QK_OBJ_SMALL_INT_VALUE(pos), s.position) << s.offset << "," << s.whence;
        EXPECT_EQ(QK_OBJ_SMALL_INT_VALUE(call(f, "tell")), s.position);
        EXPECT_EQ(text(call(f, "read", {QK_OBJ_NEW_SMALL_INT(1)})), s.next);
    }
    // From position 10, a relative -20 would give -10, which is refused with EINVAL.
    EXPECT_EQ(raised([&] {
                  call(f, "seek", {QK_OBJ_NEW_SMALL_INT(-20), QK_OBJ_NEW_SMALL_INT(1)});
              }),
              "OSError: [Errno 22] Invalid argument");
    // Whence values above 2 are refused with the same error.
    EXPECT_EQ(raised([&] {
                  call(f, "seek", {QK_OBJ_NEW_SMALL_INT(0), QK_OBJ_NEW_SMALL_INT(3)});
              }),
              "OSError: [Errno 22] Invalid argument");
    call(f, "close");
    // Seeking past the end of a writable file extends it with zeros.
    f = open("/f", "r+b");
    // Unlike the read-only clamp above, a writable file accepts position 12 in a 10-byte file.
    // Writing there gives 13 bytes, with zeros at 10 and 11.
    call(f, "seek", {QK_OBJ_NEW_SMALL_INT(12)});
    call(f, "write", {bytes("!")});
    call(f, "close");
    EXPECT_EQ(get("/f"), std::string("0123456789\0\0!", 13));
}

TEST_F(VfsFile, LinesAndIteration) {
    put("/lines", "one\ntwo\n\nthree");
    qk_obj_t f = open("/lines", "r");
    EXPECT_EQ(text(call(f, "readline")), "one\n");
    // A size limit of 2 stops inside the line; the rest of that line comes from the next readline.
    EXPECT_EQ(text(call(f, "readline", {QK_OBJ_NEW_SMALL_INT(2)})), "tw");
    EXPECT_EQ(text(call(f, "readline")), "o\n");
    // Iteration continues from the readline position and yields the empty line as "\n".
    EXPECT_EQ(text(next_line(f)), "\n");
    // The last line has no newline and is returned as it is.
    EXPECT_EQ(text(next_line(f)), "three");
    // At the end, iteration signals exhaustion by a null result, without raising.
    EXPECT_EQ(next_line(f), QK_OBJ_NULL);
    EXPECT_EQ(text(call(f, "readline")), "");
    call(f, "seek", {QK_OBJ_NEW_SMALL_INT(0)});
    // After seeking back to 0, readlines returns all four lines with their newlines kept.
    EXPECT_EQ(items(call(f, "readlines")), "'one\\n', 'two\\n', '\\n', 'three'");
    call(f, "close");
    // A size limit counts characters in a text file and never splits one.
    put("/u", "\xc3\xa9\xc3\xa9\n");
    f = open("/u", "r");
    // A limit of 1 returns one whole character, which takes two bytes here.
    EXPECT_EQ(text(call(f, "readline", {QK_OBJ_NEW_SMALL_INT(1)})), "\xc3\xa9");
    call(f, "close");
    f = open("/u", "rb");
    // In binary mode the same limit returns a single byte, splitting the character.
    EXPECT_EQ(text(call(f, "readline", {QK_OBJ_NEW_SMALL_INT(1)})), "\xc3");
    call(f, "close");
}

TEST_F(VfsFile, ClosedFilesRefuseEverythingButClose) {
    put("/f", "data");
    qk_obj_t f = open("/f", "r+");
    // __enter__ returns the file itself, and __exit__ closes it, whatever exception arguments it
    // is given.
    EXPECT_EQ(call(f, "__enter__"), f);
    call(f, "__exit__", {qk_const_none, qk_const_none, qk_const_none});
    const char *ops[] = {"read", "readline", "tell", "flush"};
    for (const char *op : ops) {
        // Each listed operation raises the same ValueError after the close.
        EXPECT_EQ(raised([&] { call(f, op); }), "ValueError: I/O operation on closed file") << op;
    }
    EXPECT_EQ(raised([&] { call(f, "write", {str("x")}); }), "ValueError: I/O operation on closed file");
    // Iterating a closed file raises too; it does not just signal the end.
    EXPECT_EQ(raised([&] { next_line(f); }), "ValueError: I/O operation on closed file");
    // A second close raises nothing.
    call(f, "close"); // closing again is fine
}

TEST_F(VfsFile, WritersHoldTheLockOfAProtectedVolume) {
    fs_user_mount_t *v = volume();
    // With protection on, each open for writing counts in lock_count, and the device carries
    // DEV_FLAG_LOCKED while that count is above 0.
    filesystem_set_concurrent_write_protection(v, true);
    put("/f", "x");
    put("/r", "y");
    qk_obj_t reader = open("/r", "r");
    EXPECT_FALSE(v->blockdev.flags & DEV_FLAG_LOCKED) << "readers take no lock";
    // An append-mode open is a writer and takes the lock, bringing lock_count to 1.
    qk_obj_t w1 = open("/f", "a");
    EXPECT_EQ(raised([&] { open("/r", "a"); }), "OSError: [Errno 5] Input/output error: /r")
        << "the FAT library refuses a writer of a file open for reading";
    EXPECT_EQ(v->lock_count, 1) << "and the refused open gave its lock back";
    EXPECT_TRUE(v->blockdev.flags & DEV_FLAG_LOCKED);
    // A second writer raises the count to 2, and the device flag stays set.
    qk_obj_t w2 = open("/g", "w");
    EXPECT_EQ(v->lock_count, 2);
    // Each close releases one count; the flag clears only when the count reaches 0.
    call(w1, "close");
    EXPECT_EQ(v->lock_count, 1);
    call(w2, "close");
    EXPECT_EQ(v->lock_count, 0);
    EXPECT_FALSE(v->blockdev.flags & DEV_FLAG_LOCKED);
    call(reader, "close");

    // Someone else holds the lock: opening for writing is refused and takes nothing.
    ASSERT_TRUE(blockdev_lock(v));
    // A writer open is refused with EROFS while the lock is held elsewhere, and it leaves
    // lock_count unchanged.
    EXPECT_EQ(raised([&] { open("/f", "w"); }), "OSError: [Errno 30] Read-only filesystem");
    blockdev_unlock(v);
    // A failed open releases the lock it took.
    EXPECT_EQ(raised([&] { open("/missing/f", "w"); }), "OSError: [Errno 2] No such file/directory: /missing/f");
    EXPECT_EQ(v->lock_count, 0);
    EXPECT_FALSE(v->blockdev.flags & DEV_FLAG_LOCKED);
    // So does a device that raises during the open.
    dev.fail_reads = true;
    f_unmount(&v->fatfs); // the next access reads the device again
    // The device's error propagates from the open unchanged, and the count is back to 0
    // afterwards.
    EXPECT_EQ(raised([&] { open("/f", "w"); }), "OSError: [Errno 5] Input/output error");
    EXPECT_EQ(v->lock_count, 0);
    // Restored before the test ends.
    dev.fail_reads = false;
}

// Leaves an open writer behind in a frame that returns before the collection.
__attribute__((noinline)) void open_and_drop(qk_obj_t vfs) {
    // The only reference to this writer is a local of this frame; the noinline attribute keeps
    // that local out of the test's own frame.
    qk_obj_t f = call(vfs, "open", {str("/dropped"), str("w")});
    // The text is written but the file is not closed, so the volume lock is still held on return.
    call(f, "write", {str("kept by the finaliser")});
}

TEST_F(VfsFile, TheCollectorClosesAnUnreachableFile) {
    fs_user_mount_t *v = volume();
    filesystem_set_concurrent_write_protection(v, true);
    open_and_drop(vfs);
    // The dropped writer still holds one lock count.
    EXPECT_EQ(v->lock_count, 1);
    heap_test::collect_clean();
    EXPECT_EQ(v->lock_count, 0) << "the finaliser closed the file and released the lock";
    // The close run by the finaliser wrote the data to the volume.
    EXPECT_EQ(get("/dropped"), "kept by the finaliser");
}

// Opens each file for reading, reads it and drops the file object without closing it, in a frame
// that returns before anything collects.
__attribute__((noinline)) void read_and_drop(qk_obj_t vfs, std::initializer_list<const char *> paths) {
    for (const char *path : paths) {
        // The file object is dropped at the end of each iteration without close.
        qk_obj_t f = call(vfs, "open", {str(path), str("r")});
        call(f, "read");
    }
}

TEST_F(VfsFile, FilesThatNothingReachesDoNotBlockTheirNames) {
    for (const char *path : {"/w", "/rm", "/mv", "/target"}) {
        put(path, "old");
    }
    put("/src", "src");
    // All four names now belong to files that were opened and never closed, and nothing references
    // them.
    read_and_drop(vfs, {"/w", "/rm", "/mv", "/target"});
    heap_test::clobber_stack();
    qk_obj_t f = open("/w", "w");
    call(f, "write", {str("new")});
    call(f, "close");
    EXPECT_EQ(get("/w"), "new");
    call(vfs, "remove", {str("/rm")});
    call(vfs, "rename", {str("/mv"), str("/moved")});
    call(vfs, "rename", {str("/src"), str("/target")}); // replaces a file that was left open
    EXPECT_EQ(raised([&] { open("/rm", "r"); }), "OSError: [Errno 2] No such file/directory: /rm");
    EXPECT_EQ(get("/moved"), "old");
    EXPECT_EQ(get("/target"), "src");

    // More unreachable files than the volume can have open at once.
    std::vector<std::string> names;
    for (int i = 0; i < 40; i++) {
        names.push_back("/n" + std::to_string(i));
        put(names.back().c_str(), "x");
    }
    for (const std::string &name : names) {
        // Each drop happens in its own call, so no frame holds more than one of these objects.
        read_and_drop(vfs, {name.c_str()});
    }

    // A file that is still reachable keeps its name: that is the open-file table's purpose.
    qk_obj_t reader = root(open("/w", "r"));
    // Opening the file for writing and removing it are both refused with EIO while the reader is
    // open.
    EXPECT_EQ(raised([&] { open("/w", "w"); }), "OSError: [Errno 5] Input/output error: /w");
    EXPECT_EQ(raised([&] { call(vfs, "remove", {str("/w")}); }), "OSError: [Errno 5] Input/output error");
    call(reader, "close");
    // Once the reader is closed, the same remove succeeds.
    call(vfs, "remove", {str("/w")});
}

TEST_F(VfsFile, ReadOnlyFilesSeekThroughALinkMap) {
    // A file of many clusters, fragmented by another file written in between.
    std::string a, b;
    // Each file is 40 blocks of 512 bytes (20480 bytes), and each block is filled with one letter
    // chosen by its index.
    for (int i = 0; i < 40; i++) {
        a += std::string(512, (char)('a' + i % 26));
        b += std::string(512, (char)('A' + i % 26));
    }
    qk_obj_t fa = open("/a", "wb"), fb = open("/b", "wb");
    // Alternating the 512-byte writes of the two files interleaves where their data lands on the
    // volume.
    for (int i = 0; i < 40; i++) {
        call(fa, "write", {bytes(a.substr(i * 512, 512))});
        call(fb, "write", {bytes(b.substr(i * 512, 512))});
    }
    call(fa, "close");
    call(fb, "close");
    qk_obj_t f = open("/a", "rb");
    // Read the map's pointer from the file object: it follows the volume pointer.
    struct file_view_t {
        qk_obj_base_t base;
        fs_user_mount_t *vfs;
        fat_file_t fp;
    };
    // A read-only open of a file with data builds the map, so cltbl is not null.
    EXPECT_NE(((file_view_t *)QK_OBJ_TO_PTR(f))->fp.cltbl, nullptr);
    // The positions are out of order and include the last byte (20479) and the start of the last
    // block. Each block has its own letter, so landing in the wrong place would most likely read a
    // different letter.
    for (int pos : {17000, 3, 20479, 512 * 39, 10000}) {
        call(f, "seek", {QK_OBJ_NEW_SMALL_INT(pos)});
        EXPECT_EQ(text(call(f, "read", {QK_OBJ_NEW_SMALL_INT(1)})), a.substr(pos, 1)) << pos;
    }
    call(f, "close");
    put("/empty", "");
    f = open("/empty", "rb");
    EXPECT_EQ(((file_view_t *)QK_OBJ_TO_PTR(f))->fp.cltbl, nullptr) << "no map for a file without clusters";
    EXPECT_EQ(text(call(f, "read")), "");
}

} // namespace
