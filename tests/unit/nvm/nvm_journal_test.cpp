// The non-volatile byte array across power cuts: a write cut after any flash operation, including
// half an erase or half a write, leaves each page all old or all new once the board starts again,
// and never loses the bytes of the page that the write did not name.
#include "common-hal/nvm/ByteArray.h"
#include "ports/zephyr-lk/os/flash.h"
#include "tests/unit/fat/fat_fixture.h"
#include "tests/unit/gc/heap_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t PAGE = FLASH_PAGE_SIZE;

class NvmJournal : public ::testing::Test {
  protected:
    void SetUp() override {
        heap_test::start_vm(heap, sizeof(heap));
        image = fat_test::temp_path("nvm.bin");
        unlink(image.c_str());
        ASSERT_TRUE(flash_image_open_path(image.c_str()));
        common_hal_nvm_bytearray_close();
    }
    void TearDown() override {
        flash_stop_after(-1);
        common_hal_nvm_bytearray_close();
        heap_test::stop_vm();
        unlink(image.c_str());
    }
    std::vector<uint8_t> read_all() {
        std::vector<uint8_t> out(common_hal_nvm_bytearray_get_length(&common_hal_mcu_nvm_obj));
        common_hal_nvm_bytearray_get_bytes(&common_hal_mcu_nvm_obj, 0, (uint32_t)out.size(), out.data());
        return out;
    }
    bool write(uint32_t start, const std::vector<uint8_t> &bytes) {
        return common_hal_nvm_bytearray_set_bytes(&common_hal_mcu_nvm_obj, start, bytes.data(), (uint32_t)bytes.size());
    }
    alignas(16) static inline uint8_t heap[64 * 1024];
    std::string image;
};

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) {
        v[i] = (uint8_t)(seed + i * 7);
    }
    return v;
}

TEST_F(NvmJournal, WritesReadBackAndSurviveReopening) {
    ASSERT_EQ(read_all().size(), 2 * PAGE);
    std::vector<uint8_t> expected(2 * PAGE, FLASH_ERASE_VALUE);
    std::vector<uint8_t> bytes = pattern(100, 3);
    ASSERT_TRUE(write(PAGE - 50, bytes)); // straddles both pages
    std::copy(bytes.begin(), bytes.end(), expected.begin() + PAGE - 50);
    common_hal_nvm_bytearray_close();
    EXPECT_EQ(read_all(), expected);
}

// Cuts the power after 0, 1, 2 ... flash operations of one write until the write completes. After
// each cut the board "starts again" (the areas are reopened, as on the first access after a start)
// and every page must hold either its old or its new contents, whole.
struct cut_case {
    const char *name;
    uint32_t start;
    size_t length;
};

TEST_F(NvmJournal, APowerCutLeavesEachPageOldOrNew) {
    const cut_case cases[] = {
        {"one byte", 10, 1},
        {"within a page", 200, 300},
        {"across both pages", PAGE - 20, 40},
        {"everything", 0, 2 * PAGE},
    };
    for (const cut_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> old_contents = pattern(2 * PAGE, 11);
        ASSERT_TRUE(write(0, old_contents));
        std::vector<uint8_t> bytes = pattern(c.length, 99);
        std::vector<uint8_t> new_contents = old_contents;
        std::copy(bytes.begin(), bytes.end(), new_contents.begin() + c.start);
        int cuts = 0;
        for (int ops = 0;; ops++) {
            ASSERT_LT(ops, 100) << "the write never completed";
            ASSERT_TRUE(write(0, old_contents));
            common_hal_nvm_bytearray_close();
            flash_stop_after(ops);
            bool ok = write(c.start, bytes);
            bool stopped = flash_was_stopped();
            flash_stop_after(-1);
            common_hal_nvm_bytearray_close();
            std::vector<uint8_t> after = read_all();
            for (uint32_t page = 0; page < 2; page++) {
                auto first = after.begin() + page * PAGE;
                std::vector<uint8_t> got(first, first + PAGE);
                std::vector<uint8_t> was(old_contents.begin() + page * PAGE, old_contents.begin() + (page + 1) * PAGE);
                std::vector<uint8_t> now(new_contents.begin() + page * PAGE, new_contents.begin() + (page + 1) * PAGE);
                EXPECT_TRUE(got == was || got == now) << "page " << page << " torn after " << ops << " operations";
            }
            if (!stopped) {
                EXPECT_TRUE(ok);
                EXPECT_EQ(after, new_contents);
                break;
            }
            EXPECT_FALSE(ok);
            cuts++;
        }
        // Each page rewrite takes several operations; all of them were cut at least once.
        EXPECT_GE(cuts, 6);
    }
}

TEST_F(NvmJournal, AnUnchangedWriteTouchesNoFlash) {
    std::vector<uint8_t> bytes = pattern(64, 5);
    ASSERT_TRUE(write(128, bytes));
    flash_stop_after(0);
    EXPECT_TRUE(write(128, bytes));
    EXPECT_FALSE(flash_was_stopped());
}

} // namespace
