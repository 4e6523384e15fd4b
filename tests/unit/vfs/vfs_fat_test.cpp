// The FAT volume type over RAM block devices that speak the Python block-device protocol:
// formatting and mounting, directory operations, stat and statvfs, properties, write protection
// and the protocol variants of the device.
#include <errno.h>

#include "py/gc.h"
#include "py/objfun.h"
#include "supervisor/shared/filesystem.h"
#include "tests/unit/vfs/vfs_fixture.h"

using namespace vfs_test;
using obj_test::raised;
using obj_test::repr;

namespace {

// Every RamDevice in these tests has this many blocks; the count() test relies on the reported
// total staying below it.
constexpr size_t BLOCKS = 256; // 128 KiB: FAT12

// Constructs a VfsFat through make_new with the device as the only positional argument;
// construction reads the device, so device failures raise here, while a blank device only sets
// DEV_FLAG_NO_FILESYSTEM.
qk_obj_t new_vfs(qk_obj_t bdev) {
    return QK_OBJ_TYPE_GET_SLOT(&qk_type_vfs_fat, make_new)(&qk_type_vfs_fat, 1, 0, &bdev);
}

// VfsFat.mkfs, a static method of the type.
void mkfs(qk_obj_t bdev) {
    // mkfs is looked up in the type's locals dict, checked to be a staticmethod, and its wrapped
    // function called with the device alone, so no class argument is passed.
    qk_map_t *locals = &QK_OBJ_TYPE_GET_SLOT(&qk_type_vfs_fat, locals_dict)->map;
    qk_obj_t m = qk_map_lookup(locals, QK_OBJ_NEW_QSTR(QK_QSTR_mkfs), QK_MAP_LOOKUP)->value;
    ASSERT_TRUE(qk_obj_is_type(m, &qk_type_staticmethod));
    qk_obj_t fun = ((qk_rom_obj_static_class_method_t *)QK_OBJ_TO_PTR(m))->fun;
    qk_call_function_n_kw(fun, 1, 0, &bdev);
}

// The VfsFat object is itself the fs_user_mount_t, which gives the tests its block-device flags,
// its fatfs and the write-protection setters.
fs_user_mount_t *volume(qk_obj_t vfs) {
    return (fs_user_mount_t *)QK_OBJ_TO_PTR(vfs);
}

class VfsFat : public VfsTest {
  protected:
    RamDevice dev{BLOCKS};
    qk_obj_t bdev = QK_OBJ_NULL;
    qk_obj_t vfs = QK_OBJ_NULL;
    // mkfs runs before new_vfs so that construction finds a file system and each test starts from
    // a freshly formatted, empty volume.
    void SetUp() override {
        VfsTest::SetUp();
        bdev = new_device(&dev);
        mkfs(bdev);
        vfs = root(new_vfs(root(bdev)));
    }
    void write_file(const char *path, const std::string &content) {
        qk_obj_t f = call(vfs, "open", {str(path), str("wb")});
        call(f, "write", {bytes(content)});
        call(f, "close");
    }
    std::string read_file(const char *path) {
        qk_obj_t f = call(vfs, "open", {str(path), str("rb")});
        std::string s = text(call(f, "read"));
        call(f, "close");
        return s;
    }
    // Drains the ilistdir iterator through its iternext slot until it answers QK_OBJ_NULL,
    // wrapping each entry's items in parentheses; entries read (name, mode, inode, size).
    std::string listing(const char *path) {
        qk_obj_t it = call(vfs, "ilistdir", {str(path)});
        std::string out;
        for (qk_obj_t e; (e = QK_OBJ_TYPE_GET_SLOT(qk_obj_get_type(it), iternext)(it)) != QK_OBJ_NULL;) {
            out += "(" + items(e) + ")";
        }
        return out;
    }
};

// mount with False for its second argument refuses with ENODEV and writes nothing; with True it
// formats, which clears the flag and writes blocks.
TEST_F(VfsFat, ABlankDeviceIsFormattedOnlyWhenMountAsksForIt) {
    RamDevice blank(BLOCKS);
    qk_obj_t v = new_vfs(new_device(&blank));
    EXPECT_TRUE(volume(v)->blockdev.flags & DEV_FLAG_NO_FILESYSTEM) << "no file system is not an error";
    EXPECT_EQ(raised([&] {
                  call(v, "mount", {qk_const_false, qk_const_false});
              }),
              "OSError: [Errno 19] No such device");
    EXPECT_EQ(blank.writes, 0);
    call(v, "mount", {qk_const_false, qk_const_true});
    EXPECT_FALSE(volume(v)->blockdev.flags & DEV_FLAG_NO_FILESYSTEM);
    EXPECT_GT(blank.writes, 0);
    call(v, "mkdir", {str("/made")});
    // Another volume over the same device finds the file system.
    qk_obj_t again = new_vfs(new_device(&blank));
    EXPECT_FALSE(volume(again)->blockdev.flags & DEV_FLAG_NO_FILESYSTEM);
    // 16384 is the directory mode, so the second volume sees the directory made through the first.
    EXPECT_EQ(items(call(again, "stat", {str("/made")})).substr(0, 5), "16384");
}

// In the listings 16384 marks a directory and 32768 a regular file; the last field is the size in
// bytes ("hello" is 5).
TEST_F(VfsFat, DirectoryOperationsAndTheirErrors) {
    call(vfs, "mkdir", {str("/lib")});
    write_file("/lib/a.py", "x = 1\n");
    write_file("/notes.txt", "hello");
    EXPECT_EQ(listing("/"), "('lib', 16384, 0, 0)('notes.txt', 32768, 0, 5)");
    EXPECT_EQ(listing("/lib"), "('a.py', 32768, 0, 6)");
    EXPECT_EQ(listing(""), listing("/")) << "the default path is the current directory";
    qk_obj_t it = call(vfs, "ilistdir", {bytes("/lib")});
    EXPECT_EQ(items(QK_OBJ_TYPE_GET_SLOT(qk_obj_get_type(it), iternext)(it)), "b'a.py', 32768, 0, 6")
        << "a bytes path lists bytes names";

    struct {
        const char *op, *path, *error;
    } errors[] = {
        {"mkdir", "/lib", "OSError: [Errno 17] File exists"},
        {"remove", "/lib", "OSError: 21"},
        {"rmdir", "/notes.txt", "OSError: 20"},
        {"remove", "/missing", "OSError: [Errno 2] No such file/directory"},
        {"rmdir", "/lib", "OSError: [Errno 13] Permission denied"}, // not empty
        {"stat", "/missing", "OSError: [Errno 2] No such file/directory"},
        {"chdir", "/notes.txt", "OSError: [Errno 2] No such file/directory"},
        {"ilistdir", "/missing", "OSError: [Errno 2] No such file/directory"},
        {"mkdir", "/missing/sub", "OSError: [Errno 2] No such file/directory"},
    };
    // Each row is one call with a single str path; the expected strings must match the raised
    // message exactly, including the differing forms of the error numbers.
    for (const auto &e : errors) {
        EXPECT_EQ(raised([&] { call(vfs, e.op, {str(e.path)}); }), e.error) << e.op << " " << e.path;
    }

    // The file goes first, since rmdir of a non-empty directory fails as the table shows.
    call(vfs, "remove", {str("/lib/a.py")});
    call(vfs, "rmdir", {str("/lib")});
    EXPECT_EQ(listing("/"), "('notes.txt', 32768, 0, 5)");
}

// A rename over an existing file replaces it; onto an existing directory it raises EEXIST and
// leaves both names; with no source the target is untouched; a rename into a subdirectory moves
// the file.
TEST_F(VfsFat, RenameReplacesAFileButNotADirectory) {
    write_file("/old.txt", "new content");
    write_file("/target.txt", "old content");
    call(vfs, "mkdir", {str("/dir")});
    call(vfs, "rename", {str("/old.txt"), str("/target.txt")});
    EXPECT_EQ(read_file("/target.txt"), "new content");
    EXPECT_EQ(raised([&] { call(vfs, "stat", {str("/old.txt")}); }), "OSError: [Errno 2] No such file/directory");
    EXPECT_EQ(raised([&] {
                  call(vfs, "rename", {str("/target.txt"), str("/dir")});
              }),
              "OSError: [Errno 17] File exists");
    EXPECT_EQ(read_file("/target.txt"), "new content") << "a failed rename keeps the source";
    EXPECT_EQ(raised([&] {
                  call(vfs, "rename", {str("/missing"), str("/target.txt")});
              }),
              "OSError: [Errno 2] No such file/directory");
    EXPECT_EQ(read_file("/target.txt"), "new content") << "the target stays when there is no source";
    call(vfs, "rename", {str("/target.txt"), str("/dir/moved.txt")});
    EXPECT_EQ(read_file("/dir/moved.txt"), "new content");
}

// Paths without a leading slash resolve against the volume's current directory, and ".." goes up
// one level.
TEST_F(VfsFat, CurrentDirectoryOfTheVolume) {
    call(vfs, "mkdir", {str("/a")});
    call(vfs, "mkdir", {str("/a/b")});
    EXPECT_EQ(text(call(vfs, "getcwd")), "/");
    call(vfs, "chdir", {str("/a/b")});
    EXPECT_EQ(text(call(vfs, "getcwd")), "/a/b");
    write_file("here.txt", "rel");
    EXPECT_EQ(read_file("/a/b/here.txt"), "rel");
    call(vfs, "chdir", {str("..")});
    EXPECT_EQ(text(call(vfs, "getcwd")), "/a");
}

// stat gives mode, inode, device, links, uid, gid, size, then three times; utime's second tuple
// element sets all three, and an odd second reads back rounded down (1700000001 to 1700000000).
TEST_F(VfsFat, StatAndStatvfs) {
    write_file("/f.bin", std::string(1000, 'x'));
    call(vfs, "utime", {str("/f.bin"), obj_test::tuple({QK_OBJ_NEW_SMALL_INT(0), qk_obj_new_int(1234567890)})});
    EXPECT_EQ(items(call(vfs, "stat", {str("/f.bin")})),
              "32768, 0, 0, 0, 0, 0, 1000, 1234567890, 1234567890, 1234567890");
    // Odd seconds: FAT keeps two-second steps.
    call(vfs, "utime", {str("/f.bin"), obj_test::tuple({QK_OBJ_NEW_SMALL_INT(0), qk_obj_new_int(1700000001)})});
    EXPECT_EQ(items(call(vfs, "stat", {str("/f.bin")})),
              "32768, 0, 0, 0, 0, 0, 1000, 1700000000, 1700000000, 1700000000");
    call(vfs, "mkdir", {str("/d")});
    EXPECT_EQ(items(call(vfs, "stat", {str("/d")})).substr(0, 24), "16384, 0, 0, 0, 0, 0, 0,");
    // The root has no entry of its own: a directory stamped 1 January 2000.
    EXPECT_EQ(items(call(vfs, "stat", {str("/")})), "16384, 0, 0, 0, 0, 0, 0, 946684800, 946684800, 946684800");
    EXPECT_EQ(items(call(vfs, "stat", {str("")})), items(call(vfs, "stat", {str("/")})));

    // A cluster is csize sectors of 512 bytes; statvfs reports it as both block size and fragment
    // size, total blocks as n_fatent - 2 (the first two FAT entries hold no data), equal free and
    // available counts, and zeros then 255 in the last five fields, the last being the name length
    // limit.
    const fat_fs_t &fs = volume(vfs)->fatfs;
    uint32_t cluster = fs.csize * 512u;
    qk_obj_t st = call(vfs, "statvfs", {str("/")});
    qk_obj_t *v;
    qk_obj_get_array_fixed_n(st, 10, &v);
    EXPECT_EQ(qk_obj_get_int(v[0]), (qk_int_t)cluster);
    EXPECT_EQ(qk_obj_get_int(v[1]), (qk_int_t)cluster);
    EXPECT_EQ(qk_obj_get_int(v[2]), (qk_int_t)(fs.n_fatent - 2));
    EXPECT_EQ(qk_obj_get_int(v[3]), qk_obj_get_int(v[4]));
    EXPECT_LT(qk_obj_get_int(v[3]), qk_obj_get_int(v[2])) << "the file and directory take clusters";
    EXPECT_EQ(items(st).substr(items(st).rfind(", 0, 0, 0, 0,")), ", 0, 0, 0, 0, 255");
    // Writing a cluster's worth more takes exactly one more cluster.
    qk_int_t before = qk_obj_get_int(v[3]);
    // A file of exactly one cluster's bytes takes one cluster, so the free count drops by one; a
    // wrong cluster size would break this.
    write_file("/g.bin", std::string(cluster, 'y'));
    qk_obj_get_array_fixed_n(call(vfs, "statvfs", {str("/")}), 10, &v);
    EXPECT_EQ(qk_obj_get_int(v[3]), before - 1);
}

// The attr slot loads when dest is {NULL, NULL}, answering in dest[0]; it stores when dest[0] is
// QK_OBJ_SENTINEL and dest[1] the value, and signals success by setting dest[0] to NULL, so store
// returns false when the name is not settable.
TEST_F(VfsFat, LabelAndReadonlyProperties) {
    qk_obj_t dest[2] = {QK_OBJ_NULL, QK_OBJ_NULL};
    auto load = [&](qstr attr) {
        qk_obj_t d[2] = {QK_OBJ_NULL, QK_OBJ_NULL};
        QK_OBJ_TYPE_GET_SLOT(&qk_type_vfs_fat, attr)(vfs, attr, d);
        return d[0];
    };
    auto store = [&](qstr attr, qk_obj_t value) {
        qk_obj_t d[2] = {QK_OBJ_SENTINEL, value};
        QK_OBJ_TYPE_GET_SLOT(&qk_type_vfs_fat, attr)(vfs, attr, d);
        return d[0] == QK_OBJ_NULL;
    };
    EXPECT_EQ(text(load(QK_QSTR_label)), "");
    EXPECT_TRUE(store(QK_QSTR_label, str("MYDISK")));
    EXPECT_EQ(text(load(QK_QSTR_label)), "MYDISK");
    EXPECT_EQ(load(QK_QSTR_readonly), qk_const_false);
    EXPECT_FALSE(store(QK_QSTR_readonly, qk_const_true)) << "readonly is not settable";
    // Other names go on to the method table.
    QK_OBJ_TYPE_GET_SLOT(&qk_type_vfs_fat, attr)(vfs, QK_QSTR_open, dest);
    EXPECT_EQ(dest[0], QK_OBJ_NULL);
    EXPECT_EQ(dest[1], QK_OBJ_SENTINEL);
    // With both flags set the volume reports readonly and a label store raises EROFS instead of
    // returning false.
    filesystem_set_writable_by_usb(volume(vfs), true);
    filesystem_set_concurrent_write_protection(volume(vfs), true);
    EXPECT_EQ(load(QK_QSTR_readonly), qk_const_true);
    EXPECT_EQ(raised([&] { store(QK_QSTR_label, str("X")); }), "OSError: [Errno 30] Read-only filesystem");
}

// With writable_by_usb and concurrent write protection both set, every listed change raises EROFS,
// including each opening mode that can write (w, a, r+, x), while reads and listings still work.
TEST_F(VfsFat, EveryChangeNeedsWritePermission) {
    call(vfs, "mkdir", {str("/d")});
    write_file("/f", "data");
    // The host side owns the volume.
    filesystem_set_writable_by_usb(volume(vfs), true);
    filesystem_set_concurrent_write_protection(volume(vfs), true);
    qk_obj_t times = obj_test::tuple({QK_OBJ_NEW_SMALL_INT(0), qk_obj_new_int(1000000000)});
    struct {
        const char *what;
        std::vector<qk_obj_t> args;
    } changes[] = {
        {"mkdir", {str("/e")}},
        {"remove", {str("/f")}},
        {"rmdir", {str("/d")}},
        {"rename", {str("/f"), str("/g")}},
        {"utime", {str("/f"), times}},
        {"open", {str("/f"), str("w")}},
        {"open", {str("/new"), str("a")}},
        {"open", {str("/f"), str("r+")}},
        {"open", {str("/f"), str("xb")}},
    };
    for (auto &c : changes) {
        EXPECT_EQ(raised([&] { call(vfs, c.what, c.args); }), "OSError: [Errno 30] Read-only filesystem") << c.what;
    }
    EXPECT_EQ(read_file("/f"), "data") << "reading still works";
    EXPECT_NE(listing("/"), "");
    // The protection only holds while both flags are set; the lock holder and the capture of the
    // start-up output ignore it.
    filesystem_set_ignore_write_protection(volume(vfs), true);
    call(vfs, "mkdir", {str("/e")});
    filesystem_set_ignore_write_protection(volume(vfs), false);
    filesystem_set_concurrent_write_protection(volume(vfs), false);
    call(vfs, "remove", {str("/f")});
}

// import_stat answers through the type's protocol slot without raising: a directory, a file, or no
// entry; at the volume level "/" is a directory.
TEST_F(VfsFat, ImportStatAnswersNatively) {
    call(vfs, "mkdir", {str("/pkg")});
    write_file("/pkg/mod.py", "");
    const qk_vfs_proto_t *proto = (const qk_vfs_proto_t *)QK_OBJ_TYPE_GET_SLOT(&qk_type_vfs_fat, protocol);
    fs_user_mount_t *v = volume(vfs);
    EXPECT_EQ(proto->import_stat(v, "/pkg"), QK_VFS_STAT_DIR);
    EXPECT_EQ(proto->import_stat(v, "/pkg/mod.py"), QK_VFS_STAT_FILE);
    EXPECT_EQ(proto->import_stat(v, "/pkg/other.py"), QK_VFS_STAT_NO_EXIST);
    EXPECT_EQ(proto->import_stat(v, "/"), QK_VFS_STAT_DIR);
    // Through the mount table.
    qk_vfs_mount_t root = {"/", 1, vfs, nullptr};
    qk_vfs_mount_record(&root);
    EXPECT_EQ(qk_vfs_import_stat("/pkg/mod.py"), QK_VFS_STAT_FILE);
    EXPECT_EQ(qk_vfs_import_stat("pkg"), QK_VFS_STAT_DIR);
    EXPECT_EQ(qk_vfs_import_stat("/"), QK_VFS_STAT_NO_EXIST) << "the root of the tree is no module";
    EXPECT_EQ(qk_vfs_import_stat("/nothing"), QK_VFS_STAT_NO_EXIST);
}

// ---- The block-device protocol ----

class BlockDevice : public VfsTest {};

// The 0x55, 0xAA signature at bytes 510 and 511 of block 0 shows mkfs put the boot sector at the
// start of the device. Construction reads and initialises the device, and flush both writes and
// syncs it.
TEST_F(BlockDevice, ReadsAndWritesGoThroughTheMethods) {
    RamDevice dev(BLOCKS);
    qk_obj_t bdev = new_device(&dev);
    mkfs(bdev);
    int formatted_writes = dev.writes;
    EXPECT_GT(formatted_writes, 0);
    EXPECT_EQ(dev.data[510], 0x55) << "a boot sector at block 0: no partition table";
    EXPECT_EQ(dev.data[511], 0xAA);
    qk_obj_t v = new_vfs(bdev);
    EXPECT_GT(dev.reads, 0);
    EXPECT_GE(dev.inits, 1);
    qk_obj_t f = call(v, "open", {str("/x"), str("w")});
    call(f, "write", {str("abc")});
    call(f, "flush");
    EXPECT_GT(dev.writes, formatted_writes);
    EXPECT_GT(dev.syncs, 0) << "a flush syncs the device";
    call(f, "close");
}

// A device without writeblocks refuses every change with EROFS before any block is written (open
// also names the path); reading still works, and mkfs on such a device raises too.
TEST_F(BlockDevice, WithoutWriteblocksEveryWriteIsRefused) {
    RamDevice dev(BLOCKS);
    mkfs(new_device(&dev));
    qk_obj_t ro = new_vfs(new_device(&dev, Protocol::ReadOnly));
    int writes = dev.writes;
    EXPECT_EQ(raised([&] { call(ro, "mkdir", {str("/d")}); }), "OSError: [Errno 30] Read-only filesystem");
    EXPECT_EQ(raised([&] { call(ro, "open", {str("/f"), str("w")}); }), "OSError: [Errno 30] Read-only filesystem: /f");
    EXPECT_EQ(dev.writes, writes);
    EXPECT_EQ(items(call(ro, "stat", {str("/")})).substr(0, 5), "16384") << "reading works";
    EXPECT_EQ(raised([&] { mkfs(new_device(&dev, Protocol::ReadOnly)); }), "OSError: [Errno 30] Read-only filesystem");
}

// A device answering sync and count instead of ioctl has no DEV_FLAG_HAS_IOCTL; close still syncs
// it, and the total in statvfs comes from count().
TEST_F(BlockDevice, SyncAndCountStandInForIoctl) {
    RamDevice dev(BLOCKS);
    qk_obj_t bdev = new_device(&dev, Protocol::SyncAndCount);
    mkfs(bdev);
    qk_obj_t v = new_vfs(bdev);
    EXPECT_FALSE(volume(v)->blockdev.flags & DEV_FLAG_HAS_IOCTL);
    qk_obj_t f = call(v, "open", {str("/x"), str("wb")});
    call(f, "write", {bytes("12345")});
    int syncs = dev.syncs;
    call(f, "close");
    EXPECT_GT(dev.syncs, syncs);
    qk_obj_t *st;
    qk_obj_get_array_fixed_n(call(v, "statvfs", {str("/")}), 10, &st);
    EXPECT_LT((size_t)qk_obj_get_int(st[2]), BLOCKS) << "the size came from count()";
}

// Each answer is set just before the call it affects and reset afterwards, so a later step sees a
// normal device.
TEST_F(BlockDevice, AnswersOfTheDeviceAreChecked) {
    RamDevice dev(BLOCKS);
    qk_obj_t bdev = new_device(&dev);
    mkfs(bdev);
    // A sector size of None means 512, as does an explicit 512.
    dev.size_answer = QK_OBJ_NEW_SMALL_INT(512);
    EXPECT_EQ(volume(new_vfs(bdev))->blockdev.block_size, 512);
    dev.size_answer = QK_OBJ_NULL;
    // An initialisation that answers anything but None or 0 leaves the device not ready.
    dev.init_answer = QK_OBJ_NEW_SMALL_INT(-5);
    // An initialisation answering -5 makes construction raise OSError 16; an answer of 0 lets it
    // succeed.
    EXPECT_EQ(raised([&] { new_vfs(bdev); }), "OSError: 16");
    dev.init_answer = QK_OBJ_NEW_SMALL_INT(0);
    qk_obj_t v = new_vfs(bdev);
    // A positive answer from writeblocks is a failure (as -EINVAL): the FAT library reports an I/O error.
    dev.write_answer = QK_OBJ_NEW_SMALL_INT(1);
    EXPECT_EQ(raised([&] { call(v, "mkdir", {str("/d")}); }), "OSError: [Errno 5] Input/output error");
    dev.write_answer = QK_OBJ_NULL;
    // An exception raised by the device reaches the caller unchanged.
    dev.fail_reads = true;
    EXPECT_EQ(raised([&] { new_vfs(bdev); }), "OSError: [Errno 5] Input/output error");
}

// Construction looks up readblocks on the object it is given, so a str fails with AttributeError
// naming its type.
TEST_F(BlockDevice, AnObjectWithoutReadblocksIsNoDevice) {
    qk_obj_t not_a_device = str("disk");
    EXPECT_EQ(raised([&] { new_vfs(not_a_device); }), "AttributeError: 'str' object has no attribute 'readblocks'");
}

} // namespace
