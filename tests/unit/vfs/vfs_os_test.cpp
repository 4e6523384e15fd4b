// The `os` and `storage` modules and the built-in open over the board's drive (the FAT volume on
// the flash image) with a RAM volume mounted beside it; files cross-checked with the host's FAT
// tools.
#include <errno.h>
#include <unistd.h>

#include <fstream>

#include "ports/zephyr-lk/os/flash.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/qkstate.h"
#include "shared-bindings/os/__init__.h"
#include "shared-bindings/storage/__init__.h"
#include "supervisor/flash.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/settings.h"
#include "tests/unit/fat/fat_fixture.h"
#include "tests/unit/vfs/vfs_fixture.h"

using namespace vfs_test;
using obj_test::raised;

namespace {

// Each test gets a new flash image file at a temporary path, brings the board's drive up on it,
// and sets the current directory to the root.
class OnTheDrive : public VfsTest {
  protected:
    std::string image;
    RamDevice ram{256};
    void SetUp() override {
        VfsTest::SetUp();
        // Flash state left by an earlier test is closed before the image path is opened.
        supervisor_flash_deinit();
        image = fat_test::temp_path("vfs-flash.bin");
        // The image is removed first, so the drive starts from a missing file;
        // TheDriveIsTheRootOfTheTree shows the default files it then holds.
        unlink(image.c_str());
        ASSERT_TRUE(flash_image_open_path(image.c_str()));
        ASSERT_TRUE(filesystem_init(true, false));
        // VfsTest::TearDown clears the current volume, so each test sets it again here.
        common_hal_os_chdir(str("/"));
    }
    void TearDown() override {
        // The flash is closed and the settings opener is cleared before the image is deleted and
        // the mount table is dropped.
        supervisor_flash_deinit();
        settings_set_opener(nullptr);
        unlink(image.c_str());
        VfsTest::TearDown();
    }
    qk_obj_t os(const char *name, std::vector<qk_obj_t> args = {}) { return call_fn(os_module, name, std::move(args)); }
    // Looks up the storage function by name without checking for a missing name, and passes
    // keywords as pairs to call_obj.
    qk_obj_t storage(const char *name, std::vector<qk_obj_t> args = {}, std::vector<qk_obj_t> kw = {}) {
        qk_obj_t fun = qk_obj_dict_get(QK_OBJ_FROM_PTR(storage_module.globals), QK_OBJ_NEW_QSTR(qstr_from_str(name)));
        return call_obj(fun, std::move(args), std::move(kw));
    }
    qk_obj_t open(const char *path, const char *mode) {
        // The built-in open resolves paths through the mount tree and the current directory,
        // unlike the VfsFile fixture's volume method.
        return call_obj(QK_OBJ_FROM_PTR((void *)&qk_vfs_open_obj), {str(path), str(mode)});
    }
    // Uses text mode, so the content must be valid text.
    void put(const char *path, const std::string &content) {
        qk_obj_t f = open(path, "w");
        call(f, "write", {str(content)});
        call(f, "close");
    }
    std::string get(const char *path) {
        qk_obj_t f = open(path, "r");
        std::string s = text(call(f, "read"));
        call(f, "close");
        return s;
    }
    std::string listdir(const char *path) { return items(os("listdir", {str(path)})); }
    // A formatted RAM volume, not mounted.
    qk_obj_t ram_volume() {
        qk_obj_t bdev = new_device(&ram);
        qk_obj_t v = QK_OBJ_TYPE_GET_SLOT(&qk_type_vfs_fat, make_new)(&qk_type_vfs_fat, 1, 0, &bdev);
        call(v, "mount", {qk_const_false, qk_const_true});
        return v;
    }
    // Keyword names are passed as qstr objects in call_obj's key, value pairs.
    static qk_obj_t key(const char *name) { return QK_OBJ_NEW_QSTR(qstr_from_str(name)); }
    // Item i of a tuple, as a machine integer.
    static qk_int_t field(qk_obj_t tuple, size_t i) {
        size_t len;
        qk_obj_t *items;
        qk_obj_get_array(tuple, &len, &items);
        return qk_obj_get_int(items[i]);
    }
};

TEST_F(OnTheDrive, TheDriveIsTheRootOfTheTree) {
    // Bringing up the drive leaves exactly one mount entry, and its object is the drive's volume.
    EXPECT_EQ(QK_STATE_VM(vfs_mount_table)->len, 1u);
    EXPECT_EQ(QK_STATE_VM(vfs_mount_table)->next, nullptr);
    EXPECT_EQ(QK_STATE_VM(vfs_mount_table)->obj, QK_OBJ_FROM_PTR(filesystem_canopy()));
    EXPECT_EQ(qk_obj_get_type(QK_STATE_VM(vfs_mount_table)->obj), &qk_type_vfs_fat);
    EXPECT_EQ(listdir("/"), "'sd', 'settings.toml', 'code.py', 'lib'");
    EXPECT_EQ(items(os("stat", {str("/")})), "16384, 0, 0, 0, 0, 0, 0, 946684800, 946684800, 946684800");
    EXPECT_EQ(get("/code.py"), "print(\"Hello World!\")\n");
    qk_obj_t *st;
    // statvfs must return exactly 10 items; qk_obj_get_array_fixed_n raises otherwise.
    qk_obj_get_array_fixed_n(os("statvfs", {str("/")}), 10, &st);
    EXPECT_GT(qk_obj_get_int(st[2]), 3000) << "about 2 MiB of clusters";
    EXPECT_EQ(qk_obj_get_int(st[9]), 255);
    // A second bring-up leaves one entry, still last.
    ASSERT_TRUE(filesystem_init(true, false));
    EXPECT_EQ(QK_STATE_VM(vfs_mount_table)->next, nullptr);
}

TEST_F(OnTheDrive, CurrentDirectoryAndRelativePaths) {
    EXPECT_EQ(text(os("getcwd")), "/");
    // The trailing separator does not appear in the new current directory.
    os("chdir", {str("lib/")});
    EXPECT_EQ(text(os("getcwd")), "/lib");
    // A relative path resolves against the current directory, /lib.
    put("mod.py", "x = 1\n");
    EXPECT_EQ(get("/lib/mod.py"), "x = 1\n");
    EXPECT_EQ(items(os("listdir")), "'mod.py'");
    qk_obj_t st = os("stat", {str("mod.py")});
    EXPECT_EQ(field(st, 0), 0x8000);
    // Item 6 is the size: "x = 1\n" is 6 bytes.
    EXPECT_EQ(field(st, 6), 6);
    os("chdir", {str("..")});
    EXPECT_EQ(text(os("getcwd")), "/");
    // The failed chdir raises and leaves the current directory as it was.
    EXPECT_EQ(raised([&] { os("chdir", {str("/nowhere")}); }), "OSError: [Errno 2] No such file/directory");
    EXPECT_EQ(text(os("getcwd")), "/") << "a failed chdir changes nothing";
    os("chdir", {str("/")});
    // Changing to "/" makes the current volume the head of the mount table, which is the drive.
    EXPECT_EQ(QK_STATE_VM(vfs_cur), QK_STATE_VM(vfs_mount_table));
}

TEST_F(OnTheDrive, PathOperations) {
    // The root already exists, so mkdir on it raises EEXIST.
    EXPECT_EQ(raised([&] { os("mkdir", {str("/")}); }), "OSError: [Errno 17] File exists");
    os("mkdir", {str("/data")});
    put("/data/a.txt", "A");
    os("rename", {str("/data/a.txt"), str("/data/b.txt")});
    EXPECT_EQ(listdir("/data"), "'b.txt'");
    // The time tuple is (atime, mtime); item 8 of stat is compared with the mtime given.
    os("utime", {str("/data/b.txt"), obj_test::tuple({QK_OBJ_NEW_SMALL_INT(0), qk_obj_new_int(1500000000)})});
    qk_obj_t st = os("stat", {str("/data/b.txt")});
    // The file holds the 1 byte "A".
    EXPECT_EQ(field(st, 6), 1);
    EXPECT_EQ(field(st, 8), 1500000000);
    // Times the FAT format holds run from 1980 to 2107, past a 32-bit count of seconds; FAT keeps
    // even seconds.
    struct {
        long long given, kept;
    } const times[] = {
        {1500000001, 1500000000}, {4102444800, 4102444800}, // 2100-01-01
        {4354819199, 4354819198},                           // the last FAT time
        {7258118400, 4354819198},                           // 2200: the last FAT time
        {-5, 315532800},                                    // before 1980: its start
        {0, 315532800},
    };
    for (const auto &t : times) {
        os("utime", {str("/data/b.txt"), obj_test::tuple({QK_OBJ_NEW_SMALL_INT(0), qk_obj_new_int_from_ll(t.given)})});
        // Item 8 is read straight from the tuple and compared as printed text, so values beyond a
        // small int compare the same way.
        qk_obj_t mtime = ((qk_obj_tuple_t *)QK_OBJ_TO_PTR(os("stat", {str("/data/b.txt")})))->items[8];
        EXPECT_EQ(obj_test::print_kind(mtime, PRINT_REPR), std::to_string(t.kept)) << t.given;
    }
    const char *digits = "1000000000000000000000000";
    // A 25-digit number needs more than 8 bytes. It raises OverflowError, while the row for 2200
    // is clamped.
    qk_obj_t huge = qk_obj_new_int_from_str_len(&digits, 25, false, 10);
    EXPECT_EQ(raised([&] {
                  os("utime", {str("/data/b.txt"), obj_test::tuple({QK_OBJ_NEW_SMALL_INT(0), huge})});
              }),
              "OverflowError: value would overflow a 8 byte buffer");
    EXPECT_EQ(raised([&] {
                  os("utime", {str("/data/b.txt"), obj_test::tuple({QK_OBJ_NEW_SMALL_INT(0), str("x")})});
              }),
              "TypeError: can't convert str to int");
    // The directory still holds b.txt, and rmdir refuses it with EACCES.
    EXPECT_EQ(raised([&] { os("rmdir", {str("/data")}); }), "OSError: [Errno 13] Permission denied");
    os("remove", {str("/data/b.txt")});
    os("rmdir", {str("/data")});
    EXPECT_EQ(raised([&] { os("stat", {str("/data")}); }), "OSError: [Errno 2] No such file/directory");
    os("sync");
}

TEST_F(OnTheDrive, ABytesPathListsBytesNames) {
    // Directory paths the os layer rewrites (the root of the tree, a trailing separator, a path
    // relative to the current directory) as well as one it passes on unchanged.
    for (const char *path : {"/", "/sd/", "/sd", "sd"}) {
        // For a bytes path, every returned name is bytes, whichever form the path takes.
        qk_obj_t names = os("listdir", {bytes(path)});
        size_t n;
        qk_obj_t *items;
        qk_obj_get_array(names, &n, &items);
        ASSERT_GT(n, 0u) << path;
        for (size_t i = 0; i < n; i++) {
            EXPECT_EQ(qk_obj_get_type(items[i]), &qk_type_bytes) << path;
        }
    }
    EXPECT_EQ(listdir("/sd"), "'placeholder.txt'") << "and str names for a str path";
}

TEST_F(OnTheDrive, AVolumeMountedAtSdHidesTheDirectory) {
    EXPECT_EQ(listdir("/sd"), "'placeholder.txt'");
    // The RAM volume is not yet in the path tree until storage.mount adds it at /sd.
    qk_obj_t v = ram_volume();
    storage("mount", {v, str("/sd")});
    EXPECT_EQ(QK_STATE_VM(vfs_mount_table)->obj, v) << "pushed at the head";
    // The new volume is empty, so the drive's placeholder.txt under /sd is no longer listed.
    EXPECT_EQ(listdir("/sd"), "");
    put("/sd/f.txt", "on the card");
    EXPECT_EQ(listdir("/sd"), "'f.txt'");
    // The root listing still shows the drive's own entries, including the sd directory.
    EXPECT_EQ(listdir("/"), "'sd', 'settings.toml', 'code.py', 'lib'");
    // getmount ignores the trailing separator. A path that is not a mount point, such as /lib,
    // gives EINVAL.
    EXPECT_EQ(storage("getmount", {str("/sd/")}), v);
    EXPECT_EQ(storage("getmount", {str("/")}), QK_OBJ_FROM_PTR(filesystem_canopy()));
    EXPECT_EQ(raised([&] { storage("getmount", {str("/lib")}); }), "OSError: [Errno 22] Invalid argument");
    // A rename between two volumes is refused with EPERM.
    EXPECT_EQ(raised([&] {
                  os("rename", {str("/sd/f.txt"), str("/f.txt")});
              }),
              "OSError: [Errno 1] Operation not permitted");
    EXPECT_EQ(raised([&] { os("mkdir", {str("/sd")}); }), "OSError: [Errno 17] File exists");
    // Relative paths now resolve inside the mounted volume.
    os("chdir", {str("/sd")});
    EXPECT_EQ(get("f.txt"), "on the card");

    // Mount points must be free existing directories, and only volumes can be mounted.
    qk_obj_t other = ram_volume();
    // /sd is already taken, so EPERM. /sd/x does not exist on the RAM volume, /nowhere does not
    // exist, and /code.py is a file, so each of those three raises RuntimeError. "/" is refused
    // with EPERM.
    EXPECT_EQ(raised([&] { storage("mount", {other, str("/sd")}); }), "OSError: [Errno 1] Operation not permitted");
    EXPECT_EQ(raised([&] { storage("mount", {other, str("/sd/x")}); }), "RuntimeError: Mount point directory missing");
    EXPECT_EQ(raised([&] {
                  storage("mount", {other, str("/nowhere")});
              }),
              "RuntimeError: Mount point directory missing");
    EXPECT_EQ(raised([&] {
                  storage("mount", {other, str("/code.py")});
              }),
              "RuntimeError: Mount point directory missing");
    EXPECT_EQ(raised([&] { storage("mount", {other, str("/")}); }), "OSError: [Errno 1] Operation not permitted");
    EXPECT_EQ(raised([&] {
                  // Only VfsFat objects can be mounted; any other object raises TypeError.
                  storage("mount", {str("disk"), str("/lib")});
              }),
              "TypeError: filesystem must be of type VfsFat, not str");

    // The current directory was on this volume, so unmounting it resets the current volume to
    // QK_VFS_ROOT.
    storage("umount", {str("/sd")});
    EXPECT_EQ(QK_STATE_VM(vfs_cur), QK_VFS_ROOT) << "the current volume went away";
    EXPECT_EQ(listdir("/sd"), "'placeholder.txt'");
    // Once unmounted, the path is no longer a mount point, so unmounting it again raises EINVAL.
    EXPECT_EQ(raised([&] { storage("umount", {str("/sd")}); }), "OSError: [Errno 22] Invalid argument");
    // By object, and mounted read-only: the host side owns it.
    storage("mount", {v, str("/sd")}, {key("readonly"), qk_const_true});
    EXPECT_EQ(get("/sd/f.txt"), "on the card");
    EXPECT_EQ(raised([&] { open("/sd/g", "w"); }), "OSError: [Errno 30] Read-only filesystem");
    put("/lib/ok.txt", "the drive is still writable");
    // Unmounting by object works like unmounting by path and leaves only the drive in the table.
    storage("umount", {v});
    EXPECT_EQ(QK_STATE_VM(vfs_mount_table)->len, 1u);
}

TEST_F(OnTheDrive, RemountHandsTheDriveToTheHostAndBack) {
    // After this, both file writes and mkdir on the drive raise EROFS.
    storage("remount", {str("/")}, {key("readonly"), qk_const_true});
    EXPECT_EQ(raised([&] { put("/x", "no"); }), "OSError: [Errno 30] Read-only filesystem");
    EXPECT_EQ(raised([&] { os("mkdir", {str("/x")}); }), "OSError: [Errno 30] Read-only filesystem");
    // Without concurrent-write protection Python may write even while the host may.
    storage("remount", {str("/"), qk_const_true}, {key("disable_concurrent_write_protection"), qk_const_true});
    put("/x", "yes");
    // Remounting with readonly false makes the drive writable again, so the remove succeeds.
    storage("remount", {str("/"), qk_const_false});
    os("remove", {str("/x")});
    // Remounting works only for "/"; other paths raise EINVAL.
    EXPECT_EQ(raised([&] { storage("remount", {str("/lib")}); }), "OSError: [Errno 22] Invalid argument");
    // readonly given both by position and by keyword is a TypeError, and so is an unknown keyword.
    EXPECT_EQ(raised([&] {
                  storage("remount", {str("/"), qk_const_false}, {key("readonly"), qk_const_true});
              }),
              "TypeError: function got multiple values for argument 'readonly'");
    EXPECT_EQ(raised([&] {
                  storage("remount", {str("/")}, {key("bogus"), qk_const_true});
              }),
              "TypeError: unexpected keyword argument 'bogus'");
}

TEST_F(OnTheDrive, GetenvReadsTheSettingsFile) {
    // The escape sequence in GREETING is decoded, the comment after NUMBER is dropped, and LATER
    // comes after a table header.
    put("/settings.toml", "GREETING = \"hello\\tthere\"\nNUMBER = 12 # a comment\n[table]\nLATER = \"x\"\n");
    EXPECT_EQ(text(os("getenv", {str("GREETING")})), "hello\tthere");
    EXPECT_EQ(text(os("getenv", {str("NUMBER")})), "12");
    EXPECT_EQ(os("getenv", {str("LATER")}), qk_const_none) << "keys after a table header do not count";
    // A missing key returns the given default rather than None.
    EXPECT_EQ(os("getenv", {str("MISSING"), QK_OBJ_NEW_SMALL_INT(5)}), QK_OBJ_NEW_SMALL_INT(5));
    put("/settings.toml", "BAD = \"unterminated\n");
    // When the value cannot be parsed, the default is returned and nothing is raised.
    EXPECT_EQ(os("getenv", {str("BAD"), str("default")}), str("default"));
}

TEST_F(OnTheDrive, RandomBytesAndSystemNames) {
    qk_obj_t a = os("urandom", {QK_OBJ_NEW_SMALL_INT(16)});
    qk_obj_t b = os("urandom", {QK_OBJ_NEW_SMALL_INT(16)});
    EXPECT_TRUE(qk_obj_is_type(a, &qk_type_bytes));
    EXPECT_EQ(text(a).size(), 16u);
    // Two 16-byte draws are compared; matching draws would be vanishingly unlikely.
    EXPECT_NE(text(a), text(b));
    EXPECT_EQ(text(os("urandom", {QK_OBJ_NEW_SMALL_INT(0)})), "");
    // A size of 0 gives empty bytes, and a negative size raises ValueError.
    EXPECT_EQ(raised([&] { os("urandom", {QK_OBJ_NEW_SMALL_INT(-1)}); }), "ValueError: size must be >= 0");
    qk_obj_t u = os("uname");
    EXPECT_EQ(items(u),
              "'zephyr', 'zephyr', '11.0.0-alpha.3', '11.0.0-alpha.3 on 2026-11-12', "
              "'Native simulator - native_sim with native (Zephyr)'");
    qk_obj_t dest[2] = {QK_OBJ_NULL, QK_OBJ_NULL};
    // Fields can be read by name through the type's attr slot; the value arrives in dest[0].
    QK_OBJ_TYPE_GET_SLOT(qk_obj_get_type(u), attr)(u, QK_QSTR_release, dest);
    EXPECT_EQ(text(dest[0]), "11.0.0-alpha.3");
    // The repr names each field, and the first 36 characters cover the first two fields.
    EXPECT_EQ(obj_test::repr(u).substr(0, 36), "(sysname='zephyr', nodename='zephyr'");
}

TEST_F(OnTheDrive, UsbDriveSwitchesAndErasingWithExtended) {
    // All three USB drive switches raise the same RuntimeError in this setting.
    for (const char *name : {"disable_usb_drive", "enable_usb_drive", "unsafe_disable_usb_drive"}) {
        EXPECT_EQ(raised([&] { storage(name); }), "RuntimeError: Cannot change USB devices now") << name;
    }
    EXPECT_EQ(raised([&] { storage("map_file", {str("/x")}); }), "NotImplementedError: ");
    EXPECT_EQ(raised([&] {
                  // erase_filesystem with extended=True is refused as not implemented.
                  storage("erase_filesystem", {}, {key("extended"), qk_const_true});
              }),
              "NotImplementedError: extended=True");
}

TEST_F(OnTheDrive, FilesRoundTripWithTheHostTools) {
    // The check needs the host's mtools; without them the test is skipped, not failed.
    if (!fat_test::have_tool("mtype") || !fat_test::have_tool("mcopy")) {
        GTEST_SKIP() << "mtools not installed";
    }
    std::string content;
    // 300 lines of 36 to 38 bytes each give about 11 KB, more than 20 blocks of 512 bytes.
    for (int i = 0; i < 300; i++) {
        content += "line " + std::to_string(i) + " of a file written from Python\n";
    }
    qk_obj_t f = open("/from_python.txt", "w");
    call(f, "write", {str(content)});
    call(f, "close");
    // Syncing puts the data into the image file before mtype reads it from outside.
    os("sync");
    std::string out;
    ASSERT_EQ(fat_test::run("mtype -i '" + image + "' ::/from_python.txt", &out), 0) << out;
    EXPECT_EQ(out, content);

    {
        // The scope closes the stream, so the host file is complete before mcopy runs.
        std::ofstream host(image + ".in", std::ios::binary);
        host << "written by the host\n";
    }
    // mcopy writes the host file into the image's /lib directory.
    ASSERT_EQ(fat_test::run("mcopy -i '" + image + "' '" + image + ".in' ::/lib/from_host.txt", &out), 0) << out;
    unlink((image + ".in").c_str());
    // The board sees the host's change after its drive is brought up again (a reset).
    supervisor_flash_deinit();
    ASSERT_TRUE(filesystem_init(true, false));
    // Both the host's file and the earlier Python file read back after the bring-up.
    EXPECT_EQ(get("/lib/from_host.txt"), "written by the host\n");
    EXPECT_EQ(get("/from_python.txt"), content);
}

} // namespace
