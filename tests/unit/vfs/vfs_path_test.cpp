// Path resolution over the mount table, and absolute paths against the current directory.
#include "py/qkstate.h"
#include "shared-bindings/os/__init__.h"
#include "tests/unit/vfs/vfs_fixture.h"

using namespace vfs_test;

namespace {

class VfsPath : public VfsTest {
  protected:
    // Each mount is given as path, path length, a small-int object and a next link that is null
    // here; the lengths 1, 3 and 10 match the three path strings.
    qk_vfs_mount_t root = {"/", 1, QK_OBJ_NEW_SMALL_INT(1), nullptr};
    qk_vfs_mount_t sd = {"/sd", 3, QK_OBJ_NEW_SMALL_INT(2), nullptr};
    qk_vfs_mount_t deep = {"/data/logs", 10, QK_OBJ_NEW_SMALL_INT(3), nullptr};
    void SetUp() override {
        VfsTest::SetUp();
        // The mounts go in as root, deep, sd, an order unrelated to their path lengths, so the
        // longest-match cases below cannot pass by table order alone.
        qk_vfs_mount_record(&root);
        qk_vfs_mount_record(&deep);
        qk_vfs_mount_record(&sd);
    }
    // "mount:path inside" of a resolution.
    std::string resolve(const char *path) {
        // out stays null unless the lookup sets it; for a real mount it is the rest of the path
        // inside that mount, joined after a colon, so "/sd/file.txt" gives "/sd:/file.txt".
        const char *out = nullptr;
        qk_vfs_mount_t *vfs = qk_vfs_lookup_path(path, &out);
        // QK_VFS_ROOT and QK_VFS_NONE are markers rather than mounts, so they are tested before
        // vfs->str is read.
        if (vfs == QK_VFS_ROOT) {
            return "ROOT";
        }
        if (vfs == QK_VFS_NONE) {
            return "NONE";
        }
        return std::string(vfs->str) + ":" + out;
    }
};

TEST_F(VfsPath, AbsolutePathsGoToTheLongestMatchingMountPoint) {
    struct {
        const char *path, *expected;
    } cases[] = {
        {"/", "ROOT"},
        {"/code.py", "/:/code.py"},
        {"/sd", "/sd:/"},
        {"/sd/", "/sd:/"},
        {"/sd/file.txt", "/sd:/file.txt"},
        {"/sd/a/b", "/sd:/a/b"},
        {"/sdx/a", "/:/sdx/a"}, // a name that merely begins like the mount point
        {"/s", "/:/s"},
        {"/data", "/:/data"},
        {"/data/logs", "/data/logs:/"},
        {"/data/logs/1.txt", "/data/logs:/1.txt"},
        {"/data/logsx", "/:/data/logsx"},
    };
    // A match must end at a separator or at the end of the string, which is why "/sdx/a" and
    // "/data/logsx" fall back to the root mount while "/sd" alone resolves to "/" inside /sd.
    for (const auto &c : cases) {
        EXPECT_EQ(resolve(c.path), c.expected) << c.path;
    }
}

TEST_F(VfsPath, RelativePathsGoToTheCurrentVolumeUnchanged) {
    EXPECT_EQ(resolve("lib/x.py"), "/:lib/x.py") << "no current volume: from the root of the tree";
    // Without a current volume a relative path is read from the top of the tree, so "sd/x" lands
    // in the /sd mount as "/x".
    EXPECT_EQ(resolve("sd/x"), "/sd:/x");
    // An empty path resolves to the root of the tree rather than to a mount.
    EXPECT_EQ(resolve(""), "ROOT");
    // Once vfs_cur names sd, relative paths are handed to it untouched, so "sd/x" no longer
    // reaches the /sd mount point, while absolute paths still resolve through the table.
    QK_STATE_VM(vfs_cur) = &sd;
    EXPECT_EQ(resolve("lib/x.py"), "/sd:lib/x.py");
    EXPECT_EQ(resolve("sd/x"), "/sd:sd/x");
    EXPECT_EQ(resolve("/code.py"), "/:/code.py");
}

TEST_F(VfsPath, WithoutARootMountOtherPathsHaveNoVolume) {
    // The mount table is relinked by hand to leave out root, so only /sd and /data/logs remain.
    QK_STATE_VM(vfs_mount_table) = &sd; // sd -> deep, no root
    sd.next = &deep;
    deep.next = nullptr;
    EXPECT_EQ(resolve("/code.py"), "NONE");
    EXPECT_EQ(resolve("/sd/x"), "/sd:/x");
    EXPECT_EQ(resolve("/"), "ROOT");
    // 16384 is the directory type bit of the mode field; every other field is zero.
    EXPECT_EQ(items(common_hal_os_stat(str("/"))), "16384, 0, 0, 0, 0, 0, 0, 0, 0, 0")
        << "the root of the tree, with no volume at \"/\", is a bare directory";
    EXPECT_EQ(items(common_hal_os_statvfs(str("/"))), "0, 0, 0, 0, 0, 0, 0, 0, 0, 96");
    // A call through the NONE marker raises ENODEV, while the next check shows that a call through
    // the ROOT marker raises EPERM.
    EXPECT_EQ(obj_test::raised([] {
                  const char *out;
                  qk_vfs_proxy_call(qk_vfs_lookup_path("/x", &out), QK_QSTR_stat, 0, nullptr);
              }),
              "OSError: [Errno 19] No such device");
    EXPECT_EQ(obj_test::raised([] {
                  const char *out;
                  qk_vfs_proxy_call(qk_vfs_lookup_path("/", &out), QK_QSTR_stat, 0, nullptr);
              }),
              "OSError: [Errno 1] Operation not permitted");
    // open reports the same, for absolute and relative paths, and never looks at a path inside a
    // volume that there is none of.
    for (const char *path : {"/code.py", "code.py", "/"}) {
        // "/" is the only one-character path in the list, so a NUL at path[1] picks the EPERM
        // message for it and ENODEV for the other two.
        std::string expected =
            path[1] == '\0' ? "OSError: [Errno 1] Operation not permitted" : "OSError: [Errno 19] No such device";
        qk_obj_t args[1] = {str(path)};
        EXPECT_EQ(obj_test::raised([&] { qk_vfs_open(1, args, nullptr); }), expected) << path;
    }
    // out starts non-null so the check below shows that a failed lookup clears it.
    const char *out = "stale";
    EXPECT_EQ(qk_vfs_lookup_path("/x", &out), QK_VFS_NONE);
    EXPECT_EQ(out, nullptr);
}

TEST_F(VfsPath, AbsolutePathsAreJoinedAndNormalised) {
    struct {
        const char *cwd, *path, *expected;
    } cases[] = {
        {nullptr, "code.py", "/code.py"}, // no current directory yet: "/"
        {"/", "lib", "/lib"},
        {"/lib", "x.py", "/lib/x.py"},
        {"/lib/", "x.py", "/lib/x.py"},
        {"/lib", "/abs/path/", "/abs/path/"}, // absolute and normal: unchanged
        {"/lib", "..", "/"},
        {"/lib", "../..", "/"}, // never above the root
        {"/a/b", "../c", "/a/c"},
        {"/a/b", "./c/./d", "/a/b/c/d"},
        {"/a", ".", "/a"},
        {"/", "/x//y", "/x/y"},
        {"/", "/a/b/../../c/", "/c"},
        {"/", "/..", "/"},
        {"/", "/.hidden/..x", "/.hidden/..x"}, // names that only start with dots
    };
    for (const auto &c : cases) {
        // A null cwd_path is how a current directory that has not been set yet is represented.
        QK_STATE_VM(cwd_path) = c.cwd ? str(c.cwd) : QK_OBJ_NULL;
        EXPECT_EQ(text(common_hal_os_path_abspath(str(c.path))), c.expected) << c.cwd << " + " << c.path;
    }
    // Cleared again so the call below has to create the current directory itself; the call's
    // result is not needed.
    QK_STATE_VM(cwd_path) = QK_OBJ_NULL;
    common_hal_os_path_abspath(str("x"));
    EXPECT_EQ(text(QK_STATE_VM(cwd_path)), "/") << "the current directory is made \"/\" on first use";
}

} // namespace
