// The TLSF allocator: allocation, coalescing, reallocation, fit sizes and pool walking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "lib/tlsf/tlsf.h"

namespace {

// Totals that summarise gathers over one tlsf_walk_pool pass. last holds the previous block's
// address, so in_order can require that each block lies above the one before it.
struct walk_summary {
    size_t free_blocks = 0;
    size_t used_blocks = 0;
    size_t largest_free = 0;
    size_t payload = 0;
    bool in_order = true;
    char *last = nullptr;
};

// Visitor for tlsf_walk_pool. It counts each block as used or free, keeps the largest free size,
// and adds every block's size to payload. It clears in_order once a block does not lie above its
// predecessor. Returning true lets the walk go on.
bool summarise(void *ptr, size_t size, bool used, void *user) {
    auto *s = static_cast<walk_summary *>(user);
    char *p = static_cast<char *>(ptr);
    s->in_order = s->in_order && (s->last == nullptr || p > s->last);
    s->last = p;
    (used ? s->used_blocks : s->free_blocks)++;
    if (!used) {
        s->largest_free = std::max(s->largest_free, size);
    }
    s->payload += size;
    return true;
}

// Fixture giving each test a fresh 64 KiB pool inside the fixture object. TearDown checks both the
// control structure and the pool, so a test that leaves the heap inconsistent fails there even
// when its own expectations passed.
class TlsfTest : public ::testing::Test {
  protected:
    static constexpr size_t POOL = 64 * 1024;
    alignas(16) char memory[POOL];
    tlsf_t tlsf = nullptr;

    void SetUp() override {
        tlsf = tlsf_create_with_pool(memory, POOL, 0);
        ASSERT_NE(tlsf, nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(tlsf_check(tlsf), 0);
        EXPECT_EQ(tlsf_check_pool(tlsf_get_pool(tlsf)), 0);
    }
    walk_summary walk() {
        walk_summary s;
        tlsf_walk_pool(tlsf_get_pool(tlsf), summarise, &s);
        return s;
    }
};

// A fresh pool is a single free block, smaller than the 64 KiB memory by less than 4 KiB.
TEST_F(TlsfTest, FreshPoolIsOneFreeBlockInsideTheMemory) {
    walk_summary s = walk();
    EXPECT_EQ(s.free_blocks, 1u);
    EXPECT_EQ(s.used_blocks, 0u);
    EXPECT_LT(s.largest_free, POOL);
    EXPECT_GT(s.largest_free, POOL - 4096);
}

TEST_F(TlsfTest, AllocationsAreAlignedDistinctAndAtLeastTheRequestedSize) {
    std::vector<std::pair<char *, size_t>> blocks;
    // The sizes include zero and lie on either side of 8 and 256. A zero-byte request is still
    // expected to give a block of at least one byte.
    for (size_t size : {0u, 1u, 7u, 8u, 9u, 100u, 255u, 256u, 257u, 1000u, 4096u, 5000u}) {
        char *p = static_cast<char *>(tlsf_malloc(tlsf, size));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % TLSF_ALIGN, 0u) << size;
        EXPECT_GE(tlsf_block_size(p), std::max<size_t>(size, 1)) << size;
        EXPECT_GE(p, memory);
        EXPECT_LE(p + size, memory + POOL);
        // The whole reported block size is filled, not just the request. If tlsf_block_size
        // reached into a neighbour, this would overwrite it, and the following tlsf_check would
        // fail.
        memset(p, 0xA5, tlsf_block_size(p));
        blocks.push_back({p, tlsf_block_size(p)});
    }
    // Sorting by address turns the overlap check into a comparison of neighbours: each block's end
    // must not pass the start of the next.
    std::sort(blocks.begin(), blocks.end());
    for (size_t i = 1; i < blocks.size(); ++i) {
        EXPECT_LE(blocks[i - 1].first + blocks[i - 1].second, blocks[i].first) << "blocks overlap";
    }
    EXPECT_EQ(tlsf_check(tlsf), 0);
    for (auto &b : blocks) {
        tlsf_free(tlsf, b.first);
    }
    EXPECT_EQ(walk().free_blocks, 1u);
}

TEST_F(TlsfTest, FragmentationAndCoalescing) {
    // The size of the untouched free block is recorded before any allocation, so the final merge
    // can be compared against it.
    size_t whole = walk().largest_free;
    std::vector<void *> blocks;
    // 1000-byte blocks are taken until the pool refuses one; a 64 KiB pool holds well over fifty
    // of them.
    while (void *p = tlsf_malloc(tlsf, 1000)) {
        blocks.push_back(p);
    }
    ASSERT_GT(blocks.size(), 50u);
    // Every other block freed: plenty of free bytes, but no room for two neighbours' worth.
    for (size_t i = 0; i < blocks.size(); i += 2) {
        tlsf_free(tlsf, blocks[i]);
        blocks[i] = nullptr;
    }
    walk_summary holes = walk();
    EXPECT_GE(holes.free_blocks, blocks.size() / 2);
    // Each hole is one 1000-byte block plus its header, so none reaches 2000 bytes, and a
    // 2000-byte request fails even though about half the pool is free.
    EXPECT_LT(holes.largest_free, 2000u);
    EXPECT_EQ(tlsf_malloc(tlsf, 2000), nullptr);
    EXPECT_EQ(tlsf_check(tlsf), 0);
    // Freeing the rest merges each hole with both neighbours, back into one block.
    for (void *p : blocks) {
        tlsf_free(tlsf, p);
    }
    walk_summary merged = walk();
    EXPECT_EQ(merged.free_blocks, 1u);
    EXPECT_EQ(merged.largest_free, whole);
    // The fit size of whole is requested rather than whole itself, because a request above the fit
    // size can be refused (RoundTripsThroughMalloc shows this for one byte more).
    EXPECT_NE(tlsf_malloc(tlsf, tlsf_fit_size(tlsf, whole)), nullptr);
}

// guard keeps c from merging with the free tail. So after a and c are freed there are three
// separate free blocks, and freeing b merges it with both neighbours.
TEST_F(TlsfTest, FreeingMergesWithThePreviousAndTheNextBlock) {
    void *a = tlsf_malloc(tlsf, 64);
    void *b = tlsf_malloc(tlsf, 64);
    void *c = tlsf_malloc(tlsf, 64);
    void *guard = tlsf_malloc(tlsf, 64);
    tlsf_free(tlsf, a);
    tlsf_free(tlsf, c);
    EXPECT_EQ(walk().free_blocks, 3u); // a, c and the tail after the guard
    tlsf_free(tlsf, b);                // joins a, b and c
    EXPECT_EQ(walk().free_blocks, 2u);
    // The merged block holds three 64-byte payloads plus the headers of b and c, so 192 bytes fit,
    // and the block starts at a's address.
    void *abc = tlsf_malloc(tlsf, 64 * 3);
    EXPECT_EQ(abc, a) << "the merged block is reused from its start";
    tlsf_free(tlsf, abc);
    tlsf_free(tlsf, guard);
    EXPECT_EQ(walk().free_blocks, 1u);
}

// Each step starts from a 1000-byte block. Without block_after, its neighbour is the free tail, so
// growing can happen in place. With block_after, a 16-byte used block sits right behind it.
TEST_F(TlsfTest, ReallocKeepsContents) {
    struct step {
        const char *what;
        size_t to;
        bool block_after; // a used block right behind, so that growing has to move
    };
    const step steps[] = {
        {"grow in place into the free neighbour", 3000, false},
        {"grow by moving", 6000, true},
        {"shrink in place", 100, false},
        {"grow a little", 130, true},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.what);
        char *p = static_cast<char *>(tlsf_malloc(tlsf, 1000));
        ASSERT_NE(p, nullptr);
        void *after = s.block_after ? tlsf_malloc(tlsf, 16) : nullptr;
        for (size_t i = 0; i < 1000; ++i) {
            p[i] = char(i * 7 + 3);
        }
        char *q = static_cast<char *>(tlsf_realloc(tlsf, p, s.to));
        ASSERT_NE(q, nullptr);
        // The address must stay the same whenever nothing blocks growth or the new size is at most
        // 1000. For "grow a little" to 130 with a blocker, 130 ≤ 1000 still demands the same
        // pointer. Only "grow by moving" may return a new address.
        if (!s.block_after || s.to <= 1000) {
            EXPECT_EQ(q, p);
        }
        EXPECT_GE(tlsf_block_size(q), s.to);
        // Only min(1000, to) bytes are compared, because shrinking to 100 keeps just the first
        // 100.
        for (size_t i = 0; i < std::min<size_t>(1000, s.to); ++i) {
            ASSERT_EQ(q[i], char(i * 7 + 3)) << "byte " << i;
        }
        EXPECT_EQ(tlsf_check(tlsf), 0);
        tlsf_free(tlsf, q);
        tlsf_free(tlsf, after);
        // Each step must end with a single free block again, so that every step starts from the
        // same layout.
        EXPECT_EQ(walk().free_blocks, 1u);
    }
}

// A 64 KiB request can never fit in a 64 KiB pool that also holds control data. After the failure,
// p must keep its size and all 100 bytes of 0x5A.
TEST_F(TlsfTest, FailedReallocLeavesTheBlockIntact) {
    char *p = static_cast<char *>(tlsf_malloc(tlsf, 100));
    memset(p, 0x5A, 100);
    void *after = tlsf_malloc(tlsf, 100);
    EXPECT_EQ(tlsf_realloc(tlsf, p, POOL), nullptr);
    EXPECT_GE(tlsf_block_size(p), 100u);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(p[i], 0x5A);
    }
    EXPECT_EQ(tlsf_check(tlsf), 0);
    tlsf_free(tlsf, p);
    tlsf_free(tlsf, after);
}

// A realloc to zero is expected to return the same block still allocated, not to free it; the walk
// confirms that one used block remains.
TEST_F(TlsfTest, ReallocOfNullAllocatesAndReallocToZeroKeepsTheBlock) {
    void *p = tlsf_realloc(tlsf, nullptr, 40);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(tlsf_block_size(p), 40u);
    void *q = tlsf_realloc(tlsf, p, 0);
    EXPECT_EQ(q, p);
    EXPECT_EQ(walk().used_blocks, 1u);
    tlsf_free(tlsf, q);
}

TEST(TlsfFitSize, TakesSizesDownToTheirClass) {
    alignas(16) static char memory[4096];
    tlsf_t tlsf = tlsf_create_with_pool(memory, sizeof(memory), 0);
    ASSERT_NE(tlsf, nullptr);
    // Each size is taken down to its class. Below 256 the classes are 8 bytes apart (15 → 8, 255 →
    // 248). From 256 up, each power-of-two range is split into 32 classes, for example 300 → 256 +
    // 5·8 = 296, 1000 → 512 + 30·16 = 992, and 4095 → 2048 + 31·64 = 4032.
    const std::pair<size_t, size_t> cases[] = {
        {0, 0},      {8, 8},       {15, 8},      {255, 248},     {256, 256},         {300, 296},
        {1000, 992}, {1024, 1024}, {4095, 4032}, {65535, 64512}, {1048575, 1032192},
    };
    for (auto [size, fit] : cases) {
        EXPECT_EQ(tlsf_fit_size(tlsf, size), fit) << size;
    }
}

// For pools of many sizes: the fit size of the largest free block can be allocated, and is the
// largest such request (one byte more is refused, since no larger free block exists).
TEST(TlsfFitSize, RoundTripsThroughMalloc) {
    // One buffer is reused for every pool size; each pass builds a new allocator over its start
    // and abandons the previous one.
    static std::vector<char> memory(300 * 1024 + 64);
    // Sizes grow by a quarter plus 13 each pass (600, 763, 966, ...), so the largest free block
    // falls at many different offsets within its size class.
    for (size_t pool = 600; pool <= 300 * 1024; pool = pool * 5 / 4 + 13) {
        SCOPED_TRACE(pool);
        tlsf_t tlsf = tlsf_create_with_pool(memory.data(), pool, 0);
        ASSERT_NE(tlsf, nullptr);
        walk_summary s;
        tlsf_walk_pool(tlsf_get_pool(tlsf), summarise, &s);
        size_t fit = tlsf_fit_size(tlsf, s.largest_free);
        ASSERT_GT(fit, 0u);
        EXPECT_LE(fit, s.largest_free);
        // One byte more than the fit size is refused, which shows that fit is the largest request
        // this pool can serve.
        EXPECT_EQ(tlsf_malloc(tlsf, fit + 1), nullptr);
        void *p = tlsf_malloc(tlsf, fit);
        ASSERT_NE(p, nullptr);
        EXPECT_GE(tlsf_block_size(p), fit);
        EXPECT_EQ(tlsf_check(tlsf), 0);
    }
}

// Null memory and a 16-byte pool are refused. The third argument sizes the index for the largest
// pool expected, so an index for 1 MiB cannot fit in 1 KiB.
TEST(TlsfPools, TooLittleMemoryIsRefused) {
    alignas(16) static char memory[8192];
    EXPECT_EQ(tlsf_create_with_pool(nullptr, 4096, 0), nullptr);
    EXPECT_EQ(tlsf_create_with_pool(memory, 16, 0), nullptr);
    // An index sized for 1 MiB does not fit in 1 KiB.
    EXPECT_EQ(tlsf_create_with_pool(memory, 1024, 1 << 20), nullptr);
    tlsf_t tlsf = tlsf_create_with_pool(memory, 4096, 0);
    ASSERT_NE(tlsf, nullptr);
    // An 8-byte pool cannot hold even one block, so adding it fails.
    EXPECT_EQ(tlsf_add_pool(tlsf, memory + 4096, 8), nullptr);
    // A pool larger than the index was sized for is refused.
    static std::vector<char> big(1 << 20);
    EXPECT_EQ(tlsf_add_pool(tlsf, big.data(), big.size()), nullptr);
}

// The index is sized for the 16 KiB buffer up front through the third argument, so that buffer can
// be added later. 8000 bytes cannot come from the 2 KiB first pool, so the allocation must land in
// the second.
TEST(TlsfPools, AFurtherPoolServesRequestsTheFirstCannot) {
    alignas(16) static char first[2048];
    alignas(16) static char second[16384];
    tlsf_t tlsf = tlsf_create_with_pool(first, sizeof(first), sizeof(second));
    ASSERT_NE(tlsf, nullptr);
    EXPECT_EQ(tlsf_malloc(tlsf, 8000), nullptr);
    pool_t pool = tlsf_add_pool(tlsf, second, sizeof(second));
    ASSERT_NE(pool, nullptr);
    char *p = static_cast<char *>(tlsf_malloc(tlsf, 8000));
    ASSERT_NE(p, nullptr);
    EXPECT_GE(p, second);
    EXPECT_LT(p, second + sizeof(second));
    EXPECT_EQ(tlsf_check_pool(pool), 0);
    tlsf_free(tlsf, p);
    EXPECT_EQ(tlsf_check(tlsf), 0);
}

// After a (100), b (200) and a 300-byte block are allocated and b is freed, the pool is used,
// free, used and the free tail. That gives two of each kind, in address order.
TEST(TlsfWalk, VisitsEveryBlockInAddressOrderUntilTheVisitorStops) {
    alignas(16) static char memory[8192];
    tlsf_t tlsf = tlsf_create_with_pool(memory, sizeof(memory), 0);
    ASSERT_NE(tlsf, nullptr);
    void *a = tlsf_malloc(tlsf, 100);
    void *b = tlsf_malloc(tlsf, 200);
    tlsf_malloc(tlsf, 300);
    tlsf_free(tlsf, b);
    walk_summary s;
    tlsf_walk_pool(tlsf_get_pool(tlsf), summarise, &s);
    EXPECT_TRUE(s.in_order);
    EXPECT_EQ(s.used_blocks, 2u);
    EXPECT_EQ(s.free_blocks, 2u);
    int visited = 0;
    // This visitor returns false at the first block, so the walk must stop after exactly one
    // visit.
    tlsf_walk_pool(
        tlsf_get_pool(tlsf),
        [](void *ptr, size_t, bool, void *user) {
            ++*static_cast<int *>(user);
            return false;
        },
        &visited);
    EXPECT_EQ(visited, 1);
    (void)a;
}

// Random allocation, reallocation and freeing with a pattern in every block: the structure stays
// consistent, no block is overwritten by another, and freeing everything restores one block.
TEST(TlsfStress, RandomOperationsKeepTheHeapConsistent) {
    // The 256 KiB pool and the fixed seed make any failure repeat exactly from run to run.
    static std::vector<char> memory(256 * 1024);
    tlsf_t tlsf = tlsf_create_with_pool(memory.data(), memory.size(), 0);
    ASSERT_NE(tlsf, nullptr);
    // p and size describe the bytes whose contents are known. tag seeds the pattern tag + i, so a
    // block overwritten by a neighbour fails verify.
    struct live {
        unsigned char *p;
        size_t size;
        unsigned char tag;
    };
    std::vector<live> blocks;
    std::mt19937 rng(12345);
    auto verify = [](const live &b) {
        for (size_t i = 0; i < b.size; ++i) {
            if (b.p[i] != static_cast<unsigned char>(b.tag + i)) {
                return false;
            }
        }
        return true;
    };
    auto fill = [](live &b) {
        for (size_t i = 0; i < b.size; ++i) {
            b.p[i] = static_cast<unsigned char>(b.tag + i);
        }
    };
    for (int op = 0; op < 4000; ++op) {
        // kind 0 allocates, 1 reallocates and 2 frees; when no block is live, any kind allocates.
        unsigned kind = rng() % 3;
        // One request in four may be up to 19999 bytes and the rest stay under 300, so large
        // requests start failing as the pool fills. A failed malloc or realloc simply changes
        // nothing.
        size_t size = rng() % 4 == 0 ? rng() % 20000 : rng() % 300;
        if (kind == 0 || blocks.empty()) {
            auto *p = static_cast<unsigned char *>(tlsf_malloc(tlsf, size));
            if (p) {
                blocks.push_back({p, size, static_cast<unsigned char>(rng())});
                fill(blocks.back());
            }
        } else {
            size_t i = rng() % blocks.size();
            ASSERT_TRUE(verify(blocks[i])) << "op " << op;
            if (kind == 1) {
                auto *p = static_cast<unsigned char *>(tlsf_realloc(tlsf, blocks[i].p, size));
                if (p) {
                    // After a successful realloc only min(old, new) bytes are defined. size is
                    // narrowed to that for verify, then set to the new size and the whole block is
                    // refilled.
                    size_t kept = std::min(size, blocks[i].size);
                    blocks[i].p = p;
                    blocks[i].size = kept;
                    ASSERT_TRUE(verify(blocks[i])) << "realloc lost contents at op " << op;
                    blocks[i].size = size;
                    fill(blocks[i]);
                }
            } else {
                tlsf_free(tlsf, blocks[i].p);
                blocks.erase(blocks.begin() + long(i));
            }
        }
        // The full structure checks run every 50 operations, starting with op 0.
        if (op % 50 == 0) {
            ASSERT_EQ(tlsf_check(tlsf), 0) << "op " << op;
            ASSERT_EQ(tlsf_check_pool(tlsf_get_pool(tlsf)), 0) << "op " << op;
        }
    }
    // Every surviving block is verified before it is freed, after which the pool must be one free
    // block with no used ones.
    for (const live &b : blocks) {
        ASSERT_TRUE(verify(b));
        tlsf_free(tlsf, b.p);
    }
    walk_summary s;
    tlsf_walk_pool(tlsf_get_pool(tlsf), summarise, &s);
    EXPECT_EQ(s.free_blocks, 1u);
    EXPECT_EQ(s.used_blocks, 0u);
}

} // namespace
