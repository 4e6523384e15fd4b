// Test support for the virtual file system: an interpreter state over a static heap, block
// devices that follow the Python block-device protocol (native objects whose methods are found and
// called by name, as a Python class's would be), and helpers to call methods and module functions.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "tests/unit/obj/obj_test_util.h"

namespace vfs_test {

// The state of one RAM block device, kept outside the GC heap.
struct RamDevice {
    std::vector<uint8_t> data;
    int reads = 0, writes = 0, syncs = 0, inits = 0;
    qk_obj_t init_answer = QK_OBJ_NULL;  // ioctl(1) result; null: None
    qk_obj_t size_answer = QK_OBJ_NULL;  // ioctl(5) result; null: None
    bool fail_reads = false;             // readblocks raises OSError(EIO)
    qk_obj_t write_answer = QK_OBJ_NULL; // writeblocks result; null: None
    explicit RamDevice(size_t blocks) : data(blocks * 512, 0) {}
    uint32_t blocks() const { return (uint32_t)(data.size() / 512); }
};

// The protocol variants a device object can offer.
enum class Protocol {
    Ioctl,        // readblocks, writeblocks, ioctl
    ReadOnly,     // readblocks, ioctl (no writeblocks)
    SyncAndCount, // readblocks, writeblocks, sync, count (no ioctl)
};

// A device object over `dev` (which must outlive it).
qk_obj_t new_device(RamDevice *dev, Protocol protocol = Protocol::Ioctl);

// Calls the method `name` of obj (found as the interpreter would: through the type's attribute
// slot and method table), with positional arguments.
qk_obj_t call(qk_obj_t obj, const char *name, std::vector<qk_obj_t> args = {});
// Calls a module's function.
qk_obj_t call_fn(const qk_obj_module_t &module, const char *name, std::vector<qk_obj_t> args = {});
// Calls a function object with positional args and key/value keyword pairs.
qk_obj_t call_obj(qk_obj_t fun, std::vector<qk_obj_t> args, std::vector<qk_obj_t> kw = {});

qk_obj_t str(const std::string &s);
qk_obj_t bytes(const std::string &s);
std::string text(qk_obj_t str_or_bytes);
// The items of a tuple or list, printed with repr and joined by ", ".
std::string items(qk_obj_t seq);

// A fresh interpreter with a 256 KiB heap. Objects a test keeps in its members are invisible to
// the collector: root() keeps them alive.
class VfsTest : public heap_test::HeapTest<256 * 1024> {
  protected:
    void SetUp() override;
    void TearDown() override;
    qk_obj_t root(qk_obj_t o);
};

} // namespace vfs_test
