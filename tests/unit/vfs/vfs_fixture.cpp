// Test support for the virtual file system: RAM block devices with the Python protocol, calls.
#include "tests/unit/vfs/vfs_fixture.h"

#include <errno.h>
#include <string.h>

#include "py/gc.h"
#include "py/qkstate.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"

namespace vfs_test {

namespace {

// A device object as the interpreter sees it: the object header, then a pointer to state held
// outside the GC heap.
struct device_obj_t {
    qk_obj_base_t base;
    RamDevice *dev;
};

RamDevice *dev_of(qk_obj_t self) {
    return ((device_obj_t *)QK_OBJ_TO_PTR(self))->dev;
}

// The byte range of `count` blocks from `block` that buf covers, checked against the device.
uint8_t *blocks_at(RamDevice *d, qk_obj_t block_in, size_t len) {
    // Block numbers are 512-byte units. With block 3 and len 1024, the range is bytes 1536 to
    // 2559, which must lie within data.size() (131072 for 256 blocks).
    size_t block = (size_t)qk_obj_get_int(block_in);
    EXPECT_EQ(len % 512, 0u) << "a whole number of blocks";
    EXPECT_LE(block * 512 + len, d->data.size()) << "inside the device";
    return d->data.data() + block * 512;
}

qk_obj_t readblocks(qk_obj_t self, qk_obj_t block, qk_obj_t buf) {
    RamDevice *d = dev_of(self);
    // This check comes before the buffer is touched, so a failing read leaves the caller's buffer
    // as it was.
    if (d->fail_reads) {
        qk_raise_OSError(EIO);
    }
    qk_buffer_info_t info;
    // The buffer must be writable, and its length decides how many blocks are copied.
    qk_get_buffer_raise(buf, &info, QK_BUFFER_WRITE);
    memcpy(info.buf, blocks_at(d, block, info.len), info.len);
    d->reads++;
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_3(readblocks_obj, readblocks);

qk_obj_t writeblocks(qk_obj_t self, qk_obj_t block, qk_obj_t buf) {
    RamDevice *d = dev_of(self);
    // When write_answer is set, it is returned as the result without storing anything or counting
    // a write.
    if (d->write_answer != QK_OBJ_NULL) {
        return d->write_answer;
    }
    qk_buffer_info_t info;
    qk_get_buffer_raise(buf, &info, QK_BUFFER_READ);
    EXPECT_FALSE(qk_get_buffer(buf, &info, QK_BUFFER_WRITE)) << "the data to store is read-only";
    // The read view is fetched again so that info describes it, whatever the refused write probe
    // left there.
    qk_get_buffer_raise(buf, &info, QK_BUFFER_READ);
    memcpy(blocks_at(d, block, info.len), info.buf, info.len);
    d->writes++;
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_3(writeblocks_obj, writeblocks);

qk_obj_t ioctl(qk_obj_t self, qk_obj_t op, qk_obj_t arg) {
    (void)arg;
    RamDevice *d = dev_of(self);
    // Op 1 counts in inits and answers init_answer, or None when it is unset. Op 3 counts in
    // syncs. Op 4 answers the block count. Op 5 answers size_answer, or None when it is unset. Any
    // other op gets -EINVAL.
    switch (qk_obj_get_int(op)) {
        case 1:
            d->inits++;
            return d->init_answer != QK_OBJ_NULL ? d->init_answer : qk_const_none;
        case 3:
            d->syncs++;
            return qk_const_none;
        case 4:
            return QK_OBJ_NEW_SMALL_INT(d->blocks());
        case 5:
            return d->size_answer != QK_OBJ_NULL ? d->size_answer : qk_const_none;
        default:
            return QK_OBJ_NEW_SMALL_INT(-EINVAL);
    }
}
QK_DEFINE_CONST_FUN_OBJ_3(ioctl_obj, ioctl);

qk_obj_t sync(qk_obj_t self) {
    dev_of(self)->syncs++;
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(sync_obj, sync);

qk_obj_t count(qk_obj_t self) {
    return QK_OBJ_NEW_SMALL_INT(dev_of(self)->blocks());
}
QK_DEFINE_CONST_FUN_OBJ_1(count_obj, count);

// Methods are found by name in these tables, so leaving a name out makes the device lack that
// method.
const qk_rom_map_elem_t ioctl_table[] = {
    {QK_ROM_QSTR(QK_QSTR_readblocks), QK_ROM_PTR(&readblocks_obj)},
    {QK_ROM_QSTR(QK_QSTR_writeblocks), QK_ROM_PTR(&writeblocks_obj)},
    {QK_ROM_QSTR(QK_QSTR_ioctl), QK_ROM_PTR(&ioctl_obj)},
};
QK_DEFINE_CONST_DICT(ioctl_dict, ioctl_table);

// This table has no writeblocks.
const qk_rom_map_elem_t read_only_table[] = {
    {QK_ROM_QSTR(QK_QSTR_readblocks), QK_ROM_PTR(&readblocks_obj)},
    {QK_ROM_QSTR(QK_QSTR_ioctl), QK_ROM_PTR(&ioctl_obj)},
};
QK_DEFINE_CONST_DICT(read_only_dict, read_only_table);

// This table has sync and count but no ioctl.
const qk_rom_map_elem_t sync_count_table[] = {
    {QK_ROM_QSTR(QK_QSTR_readblocks), QK_ROM_PTR(&readblocks_obj)},
    {QK_ROM_QSTR(QK_QSTR_writeblocks), QK_ROM_PTR(&writeblocks_obj)},
    {QK_ROM_QSTR(QK_QSTR_sync), QK_ROM_PTR(&sync_obj)},
    {QK_ROM_QSTR(QK_QSTR_count), QK_ROM_PTR(&count_obj)},
};
QK_DEFINE_CONST_DICT(sync_count_dict, sync_count_table);

// All three types share the name Device and differ only in their method tables.
QK_DEFINE_CONST_OBJ_TYPE(ioctl_device_type, QK_QSTR_Device, 0, locals_dict, (qk_obj_dict_t *)&ioctl_dict);
QK_DEFINE_CONST_OBJ_TYPE(read_only_device_type, QK_QSTR_Device, 0, locals_dict, (qk_obj_dict_t *)&read_only_dict);
QK_DEFINE_CONST_OBJ_TYPE(sync_count_device_type, QK_QSTR_Device, 0, locals_dict,
                         (qk_obj_dict_t *)&sync_count_dict);

// dest comes from qk_load_method. dest[1] is null for a plain attribute; otherwise it is the
// object, which goes first as self.
qk_obj_t call_with(qk_obj_t *dest, std::vector<qk_obj_t> args) {
    std::vector<qk_obj_t> all;
    if (dest[1] != QK_OBJ_NULL) {
        all.push_back(dest[1]);
    }
    all.insert(all.end(), args.begin(), args.end());
    return qk_call_function_n_kw(dest[0], all.size(), 0, all.data());
}

// At most 16 objects per test. n_rooted is reset in each SetUp, so roots never carry over between
// tests.
qk_obj_t rooted[16];
size_t n_rooted;
gc_root_callback_t roots_node;

// Marks only the first n_rooted entries, so unused slots are never scanned.
void collect_rooted(void) {
    gc_collect_root((void **)rooted, n_rooted);
}

} // namespace

void VfsTest::SetUp() {
    HeapTest::SetUp();
    // The count is cleared before the callback is registered, so a collection during registration
    // sees no stale entries.
    n_rooted = 0;
    gc_register_root_callback(&roots_node, collect_rooted);
}

void VfsTest::TearDown() {
    // Unregistered before the heap is torn down, so no later collection follows this test's
    // pointers.
    gc_unregister_root_callback(&roots_node);
    // Mount records of a test may live on its stack or heap: none may outlive it.
    QK_STATE_VM(vfs_mount_table) = nullptr;
    // The current volume is cleared too, since it points into the same mount records.
    QK_STATE_VM(vfs_cur) = nullptr;
    HeapTest::TearDown();
}

// Returns o so that a call can be wrapped inline, as VfsFile::SetUp does.
qk_obj_t VfsTest::root(qk_obj_t o) {
    EXPECT_LT(n_rooted, sizeof(rooted) / sizeof(rooted[0]));
    rooted[n_rooted++] = o;
    return o;
}

qk_obj_t new_device(RamDevice *dev, Protocol protocol) {
    // Any protocol other than Ioctl and ReadOnly gets the sync-and-count type.
    const qk_obj_type_t *type = protocol == Protocol::Ioctl ? &ioctl_device_type
        : protocol == Protocol::ReadOnly                    ? &read_only_device_type
                                                            : &sync_count_device_type;
    // The device object lives on the GC heap, but it holds only a raw pointer to the RamDevice.
    device_obj_t *o = (device_obj_t *)qk_obj_malloc_helper(sizeof(device_obj_t), type);
    o->dev = dev;
    return QK_OBJ_FROM_PTR(o);
}

qk_obj_t call(qk_obj_t obj, const char *name, std::vector<qk_obj_t> args) {
    qk_obj_t dest[2];
    // The lookup goes through the type's attribute machinery, so a missing method raises
    // AttributeError here.
    qk_load_method(obj, qstr_from_str(name), dest);
    return call_with(dest, std::move(args));
}

qk_obj_t call_fn(const qk_obj_module_t &module, const char *name, std::vector<qk_obj_t> args) {
    // Looks the name up in the module's globals. A missing name is recorded as a test failure and
    // then called as null.
    qk_obj_t fun = qk_obj_dict_get(QK_OBJ_FROM_PTR(module.globals), QK_OBJ_NEW_QSTR(qstr_from_str(name)));
    EXPECT_NE(fun, QK_OBJ_NULL) << name;
    return qk_call_function_n_kw(fun, args.size(), 0, args.data());
}

qk_obj_t call_obj(qk_obj_t fun, std::vector<qk_obj_t> args, std::vector<qk_obj_t> kw) {
    size_t n = args.size();
    // Keywords follow the positional arguments as key, value pairs. For {str("/")} and
    // {key("readonly"), true}, the result is 1 positional argument and 1 pair, in an array of 3.
    args.insert(args.end(), kw.begin(), kw.end());
    return qk_call_function_n_kw(fun, n, kw.size() / 2, args.data());
}

qk_obj_t str(const std::string &s) {
    return qk_obj_new_str(s.data(), s.size());
}

qk_obj_t bytes(const std::string &s) {
    return qk_obj_new_bytes((const byte *)s.data(), s.size());
}

std::string text(qk_obj_t o) {
    size_t len;
    // Works for both str and bytes, returning their raw bytes.
    const byte *data = qk_str_data_len(o, &len);
    return std::string((const char *)data, len);
}

std::string items(qk_obj_t seq) {
    size_t len;
    qk_obj_t *items;
    // Accepts a tuple or a list; each item is printed with repr and separated by ", ".
    qk_obj_get_array(seq, &len, &items);
    std::string out;
    for (size_t i = 0; i < len; i++) {
        out += (i ? ", " : "") + obj_test::repr(items[i]);
    }
    return out;
}

} // namespace vfs_test
