// The port heap: regions, accounting of the bytes handed out, and the largest free size.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "supervisor/port_heap.h"

namespace {

// Fixture whose only work is the TearDown: several tests replace the heap with their own regions,
// and each test leaves the board's single region set up again for whatever runs next.
class PortHeapTest : public ::testing::Test {
  protected:
    void TearDown() override { port_heap_init(); } // leave the board's heap for other tests
};

// With no regions there are zero pools, and every allocation or reallocation returns null. Freeing
// a pointer from outside any pool, or null, leaves the used count at zero. The largest free size
// still reads 65536 in this state.
TEST_F(PortHeapTest, WithoutARegionEverythingFails) {
    EXPECT_EQ(port_heap_init_regions(nullptr, 0, 0, nullptr), 0u);
    EXPECT_EQ(port_heap_get_pool_count(), 0u);
    EXPECT_EQ(port_heap_get_largest_free_size(), 65536u);
    EXPECT_EQ(port_malloc(16, false), nullptr);
    EXPECT_EQ(port_realloc(nullptr, 16, false), nullptr);
    alignas(8) char outside[32];
    EXPECT_EQ(port_realloc(outside, 16, false), nullptr);
    port_free(outside); // no pool: nothing is freed
    port_free(nullptr);
    EXPECT_EQ(port_heap_get_used(), 0u);
}

// The 512-byte region is too small to become a pool, so init reports one pool from two regions and
// the allocation has to land inside the 8 KiB buffer.
TEST_F(PortHeapTest, SmallRegionsAreSkipped) {
    alignas(16) static char tiny[512];
    alignas(16) static char usable[8192];
    const port_heap_region_t regions[] = {{tiny, tiny + sizeof(tiny)}, {usable, usable + sizeof(usable)}};
    EXPECT_EQ(port_heap_init_regions(regions, 2, 0, nullptr), 1u);
    char *p = static_cast<char *>(port_malloc(100, false));
    ASSERT_NE(p, nullptr);
    EXPECT_GE(p, usable);
    EXPECT_LT(p, usable + sizeof(usable));
}

// The board's one region yields a largest free size between 1 MiB minus 32 KiB and just under 1
// MiB.
TEST_F(PortHeapTest, TheBoardRegionGivesALittleLessThanOneMebibyte) {
    port_heap_init();
    EXPECT_EQ(port_heap_get_pool_count(), 1u);
    size_t largest = port_heap_get_largest_free_size();
    EXPECT_LT(largest, size_t(1) << 20);
    EXPECT_GT(largest, (size_t(1) << 20) - 32 * 1024);
    void *p = port_malloc(largest, false);
    ASSERT_NE(p, nullptr);
    // Taking exactly the reported largest size succeeds, and afterwards more than 1 KiB less than
    // that is left as the largest free size.
    EXPECT_LT(port_heap_get_largest_free_size(), largest - 1024) << "at most a class's rounding is left";
    port_free(p);
    EXPECT_EQ(port_heap_get_used(), 0u);
}

// Forty blocks of 1000 to 2443 bytes (1000 + 37 × 39) are allocated, then every third is freed
// (indices 0, 3, ..., 39, so fourteen holes). The largest free size must then be allocatable, and
// freeing that block must give back the same figure.
TEST_F(PortHeapTest, LargestFreeSizeCanBeAllocatedAfterFragmentation) {
    port_heap_init();
    std::vector<void *> blocks;
    for (int i = 0; i < 40; ++i) {
        blocks.push_back(port_malloc(1000 + 37 * i, false));
    }
    for (size_t i = 0; i < blocks.size(); i += 3) {
        port_free(blocks[i]);
    }
    size_t largest = port_heap_get_largest_free_size();
    void *p = port_malloc(largest, false);
    ASSERT_NE(p, nullptr);
    EXPECT_LT(port_heap_get_largest_free_size(), largest);
    port_free(p);
    EXPECT_EQ(port_heap_get_largest_free_size(), largest);
}

TEST_F(PortHeapTest, UsedBytesFollowMallocReallocAndFree) {
    port_heap_init();
    size_t start = port_heap_get_used();
    void *p = port_malloc(100, false);
    ASSERT_NE(p, nullptr);
    size_t after_malloc = port_heap_get_used();
    // Used bytes rise by at least the request, and may rise by more because of block overhead and
    // rounding.
    EXPECT_GE(after_malloc - start, 100u);
    void *q = port_realloc(p, 5000, false);
    ASSERT_NE(q, nullptr);
    EXPECT_GE(port_heap_get_used() - start, 5000u);
    // 4 MiB is larger than the board's whole region, so this realloc fails and q stays allocated.
    EXPECT_EQ(port_realloc(q, 4u << 20, false), nullptr) << "too large";
    EXPECT_GE(port_heap_get_used() - start, 5000u) << "a failed realloc changes nothing";
    port_free(nullptr);
    port_free(q);
    EXPECT_EQ(port_heap_get_used(), start);
}

// The freed 256-byte block is filled with 0xEE first, so port_malloc_zero is checked to clear its
// memory even if it hands back those same bytes.
TEST_F(PortHeapTest, ReallocOfNullIsMallocAndMallocZeroClears) {
    port_heap_init();
    void *dirty = port_malloc(256, false);
    memset(dirty, 0xEE, 256);
    port_free(dirty);
    auto *z = static_cast<unsigned char *>(port_malloc_zero(256, true));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(z[i], 0) << i;
    }
    size_t used = port_heap_get_used();
    void *r = port_realloc(nullptr, 64, false);
    ASSERT_NE(r, nullptr);
    EXPECT_GT(port_heap_get_used(), used);
    port_free(r);
    port_free(z);
    EXPECT_EQ(port_heap_get_used(), 0u);
}

// The reported stack top lies above a local variable's address and the limit lies below the top,
// with at least 24288 bytes between them.
TEST(PortStack, TopLiesAboveTheCurrentFrameAndTheLimitBelowIt) {
    int here = 0;
    auto top = reinterpret_cast<uintptr_t>(port_stack_get_top());
    auto limit = reinterpret_cast<uintptr_t>(port_stack_get_limit());
    auto local = reinterpret_cast<uintptr_t>(&here);
    EXPECT_GT(top, local);
    EXPECT_LT(limit, top);
    EXPECT_GE(top - limit, 24288u);
}

} // namespace
