// The heap's allocation, free and reallocation paths, flags, free-search hints, and gc_info figures.
#include <gtest/gtest.h>

#include <vector>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/qkstate.h"
#include "tests/unit/gc/heap_fixture.h"

using namespace heap_test;

namespace {

constexpr size_t HEAP_SIZE = 16 * 1024;
using GcAlloc = HeapTest<HEAP_SIZE>;

size_t blocks_used() {
    gc_info_t info;
    gc_info(&info);
    return info.used / BYTES_PER_BLOCK;
}

TEST_F(GcAlloc, AreaLayoutFollowsTheTableFormula) {
    const qk_state_mem_area_t &a = QK_STATE_MEM(area);
    size_t atb = (HEAP_SIZE * 8 - 8) / 528;
    EXPECT_EQ(a.gc_alloc_table_byte_len, atb);
    EXPECT_EQ(a.gc_alloc_table_start, heap);
    EXPECT_EQ(a.gc_finaliser_table_start, heap + atb + 1);
    EXPECT_EQ(a.gc_collect_table_start, a.gc_finaliser_table_start + (4 * atb + 7) / 8);
    EXPECT_EQ(a.gc_pool_end, heap + HEAP_SIZE);
    EXPECT_EQ(a.gc_pool_start, heap + HEAP_SIZE - 64 * atb);
    EXPECT_LE(a.gc_collect_table_start + (4 * atb + 7) / 8, a.gc_pool_start);
    EXPECT_EQ(QK_STATE_MEM(area_pool_min), a.gc_pool_start);
    EXPECT_EQ(QK_STATE_MEM(area_pool_max), a.gc_pool_end);
    EXPECT_TRUE(gc_alloc_possible());
}

TEST_F(GcAlloc, SizesRoundUpToBlocks) {
    struct {
        size_t bytes;
        size_t blocks;
    } cases[] = {{1, 1}, {15, 1}, {16, 1}, {17, 2}, {32, 2}, {33, 3}, {48, 3}, {49, 4}, {64, 4}, {65, 5}, {1000, 63}};
    for (auto c : cases) {
        SCOPED_TRACE(c.bytes);
        size_t before = blocks_used();
        void *p = gc_alloc(c.bytes, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((uintptr_t)p % BYTES_PER_BLOCK, 0u);
        EXPECT_EQ(gc_nbytes(p), c.blocks * BYTES_PER_BLOCK);
        EXPECT_EQ(blocks_used(), before + c.blocks);
        gc_free(p);
        EXPECT_EQ(blocks_used(), before);
    }
}

TEST_F(GcAlloc, ZeroBytesIsNullEvenForRaisingWrappers) {
    EXPECT_EQ(gc_alloc(0, 0), nullptr);
    EXPECT_EQ(m_malloc(0), nullptr);
    EXPECT_EQ(m_malloc0(0), nullptr);
    EXPECT_EQ(m_malloc_without_collect(0), nullptr);
    EXPECT_EQ(blocks_used(), 0u);
}

TEST_F(GcAlloc, SeventeenBytesIsHeadAndTailFreedTogether) {
    uint8_t *p = (uint8_t *)gc_alloc(17, 0);
    ASSERT_NE(p, nullptr);
    size_t block = (size_t)(p - QK_STATE_MEM(area).gc_pool_start) / BYTES_PER_BLOCK;
    auto kind = [&](size_t b) { return (QK_STATE_MEM(area).gc_alloc_table_start[b / 4] >> (2 * (b % 4))) & 3; };
    EXPECT_EQ(kind(block), 1);     // head
    EXPECT_EQ(kind(block + 1), 2); // tail
    EXPECT_EQ(kind(block + 2), 0);
    gc_free(p);
    EXPECT_EQ(kind(block), 0);
    EXPECT_EQ(kind(block + 1), 0);
}

// Every length from every position within a table byte: a head, exactly the right tails, and the
// blocks on either side untouched; freeing leaves all of them free.
TEST_F(GcAlloc, TailsCoverExactlyTheAllocation) {
    QK_STATE_MEM(gc_auto_collect_enabled) = 0;
    auto kind = [](size_t b) { return (QK_STATE_MEM(area).gc_alloc_table_start[b / 4] >> (2 * (b % 4))) & 3; };
    for (size_t off = 0; off < 4; off++) {
        for (size_t n = 1; n <= 140; n++) {
            SCOPED_TRACE(testing::Message() << "offset " << off << ", " << n << " blocks");
            gc_sweep_all();
            for (size_t i = 0; i < off; i++) {
                gc_alloc(16, 0);
            }
            uint8_t *p = (uint8_t *)gc_alloc(n * BYTES_PER_BLOCK, 0);
            ASSERT_EQ(p, QK_STATE_MEM(area).gc_pool_start + off * BYTES_PER_BLOCK);
            for (size_t b = 0; b < off; b++) {
                ASSERT_EQ(kind(b), 1u) << "block " << b;
            }
            ASSERT_EQ(kind(off), 1u);
            for (size_t b = off + 1; b < off + n; b++) {
                ASSERT_EQ(kind(b), 2u) << "block " << b;
            }
            for (size_t b = off + n; b < off + n + 8; b++) {
                ASSERT_EQ(kind(b), 0u) << "block " << b;
            }
            ASSERT_EQ(gc_nbytes(p), n * BYTES_PER_BLOCK);
            gc_free(p);
            for (size_t b = off; b < off + n + 8; b++) {
                ASSERT_EQ(kind(b), 0u) << "block " << b;
            }
        }
    }
}

TEST_F(GcAlloc, BlocksComeZeroed) {
    uint8_t *p = (uint8_t *)gc_alloc(64, 0);
    memset(p, 0xA5, 64);
    gc_free(p);
    uint8_t *q = (uint8_t *)gc_alloc(64, 0);
    ASSERT_EQ(q, p); // the same blocks again
    for (size_t i = 0; i < 64; i++) {
        ASSERT_EQ(q[i], 0) << i;
    }
}

TEST_F(GcAlloc, OneBlockAllocationsAdvanceTheFreeHint) {
    qk_state_mem_area_t &a = QK_STATE_MEM(area);
    std::vector<void *> ps;
    for (size_t i = 0; i < 40; i++) {
        ps.push_back(gc_alloc(16, 0));
        // No free block lies before the hint: the next search starts after this block's byte.
        EXPECT_EQ(a.gc_last_free_atb_index, (i + 1) / BLOCKS_PER_ATB) << i;
    }
    // A two-block allocation leaves the hint alone.
    gc_alloc(32, 0);
    EXPECT_EQ(a.gc_last_free_atb_index, 40 / BLOCKS_PER_ATB);
    // Freeing lowers it to the freed block's ATB byte, and the next one-block allocation reuses it.
    gc_free(ps[5]);
    EXPECT_EQ(a.gc_last_free_atb_index, 5 / BLOCKS_PER_ATB);
    EXPECT_EQ(gc_alloc(16, 0), ps[5]);
}

TEST_F(GcAlloc, SeveralBlockAllocationsSkipSingleFreeBlocks) {
    qk_state_mem_area_t &a = QK_STATE_MEM(area);
    QK_STATE_MEM(gc_auto_collect_enabled) = 0;
    uint8_t *pool = a.gc_pool_start;
    // 64 one-block allocations with every other one freed: single free blocks that no allocation
    // of two or more blocks can use.
    std::vector<void *> ps;
    for (size_t i = 0; i < 64; i++) {
        ps.push_back(gc_alloc(16, 0));
        ASSERT_EQ(ps[i], pool + i * BYTES_PER_BLOCK);
    }
    for (size_t i = 0; i < 64; i += 2) {
        gc_free(ps[i]);
    }
    EXPECT_EQ(a.gc_last_free_atb_index, 0u);
    // The first run of two lies after them; the search remembers where it met it.
    void *two = gc_alloc(32, 0);
    EXPECT_EQ(two, pool + 64 * BYTES_PER_BLOCK);
    EXPECT_EQ(a.gc_last_free_run_atb_index[0], 64 / BLOCKS_PER_ATB);
    // Three blocks from 66 cross into the next ATB byte; the byte of blocks 64 to 67 is then full,
    // so no run of two begins before the next one.
    void *three = gc_alloc(48, 0);
    EXPECT_EQ(three, pool + 66 * BYTES_PER_BLOCK);
    EXPECT_EQ(a.gc_last_free_run_atb_index[0], 68 / BLOCKS_PER_ATB);
    // Requests of 4 to 7 blocks have a hint of their own.
    EXPECT_EQ(gc_alloc(80, 0), pool + 69 * BYTES_PER_BLOCK);
    EXPECT_EQ(a.gc_last_free_run_atb_index[1], 69 / BLOCKS_PER_ATB);
    EXPECT_EQ(a.gc_last_free_run_atb_index[0], 68 / BLOCKS_PER_ATB);
    // One-block allocations still fill the single free blocks from the bottom.
    EXPECT_EQ(gc_alloc(16, 0), ps[0]);
    // Freeing block 11 joins it to free block 10 (and 12): the run search must see it again,
    // first fit, although it lies far below the hint.
    gc_free(ps[11]);
    EXPECT_EQ(a.gc_last_free_run_atb_index[0], 10 / BLOCKS_PER_ATB);
    EXPECT_EQ(a.gc_last_free_run_atb_index[1], 69 / BLOCKS_PER_ATB) << "a run of 3 serves no request of 4";
    EXPECT_EQ(gc_alloc(40, 0), ps[10]); // blocks 10, 11 and 12
    // Once no run of two is left, a run search marks the area as having none (the allocation then
    // comes from an added area), and a free that makes one lowers the hint again.
    auto in_first_area = [&](void *p) { return (uint8_t *)p >= a.gc_pool_start && (uint8_t *)p < a.gc_pool_end; };
    void *p;
    while ((p = gc_alloc(32, 0)) != nullptr && in_first_area(p)) {
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(a.gc_last_free_run_atb_index[0], a.gc_alloc_table_byte_len);
    gc_free(ps[15]); // blocks 14, 15 and 16 are free now
    EXPECT_EQ(a.gc_last_free_run_atb_index[0], 14 / BLOCKS_PER_ATB);
    EXPECT_EQ(gc_alloc(32, 0), ps[14]);
}

// Whether block b of the first area is free.
bool block_is_free(size_t b) {
    const qk_state_mem_area_t &a = QK_STATE_MEM(area);
    return ((a.gc_alloc_table_start[b / 4] >> (2 * (b % 4))) & 3) == 0;
}

// The first block of the first free run of n blocks in the first area, as a scan of the whole table
// from block 0 finds it (SIZE_MAX: none).
size_t first_fit_block(size_t n) {
    size_t total = QK_STATE_MEM(area).gc_alloc_table_byte_len * BLOCKS_PER_ATB;
    size_t run = 0;
    for (size_t b = 0; b < total; b++) {
        run = block_is_free(b) ? run + 1 : 0;
        if (run == n) {
            return b + 1 - n;
        }
    }
    return SIZE_MAX;
}

TEST_F(GcAlloc, HintsNeverChangeTheFirstFit) {
    // Random allocations of 1 to 255 blocks and frees: each allocation must land on the first run
    // of free blocks long enough, as a scan of the whole table from block 0 finds it.
    qk_state_mem_area_t &a = QK_STATE_MEM(area);
    QK_STATE_MEM(gc_auto_collect_enabled) = 0;
    std::vector<void *> live;
    uint32_t seed = 12345;
    auto next = [&]() { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
    size_t checked = 0;
    for (int step = 0; step < 4000; step++) {
        if (!live.empty() && next() % 5 < 2) {
            size_t i = next() % live.size();
            gc_free(live[i]);
            live[i] = live.back();
            live.pop_back();
            continue;
        }
        size_t n = next() % 4 == 0 ? 1 + next() % 255 : 1 + next() % 6;
        size_t expect = first_fit_block(n);
        if (expect == SIZE_MAX) {
            continue; // it would come from an added area
        }
        void *p = gc_alloc(n * BYTES_PER_BLOCK, 0);
        ASSERT_EQ(p, a.gc_pool_start + expect * BYTES_PER_BLOCK) << "step " << step << ", " << n << " blocks";
        live.push_back(p);
        checked++;
    }
    EXPECT_GT(checked, 1000u);
}

TEST_F(GcAlloc, LargeAllocationsFitNextThenFirst) {
    qk_state_mem_area_t &a = QK_STATE_MEM(area);
    QK_STATE_MEM(gc_auto_collect_enabled) = 0;
    uint8_t *pool = a.gc_pool_start;
    const size_t big = 256 * BYTES_PER_BLOCK;
    void *p0 = gc_alloc(big, 0);
    void *p1 = gc_alloc(16, 0);
    void *p2 = gc_alloc(big, 0);
    ASSERT_EQ(p0, pool);
    ASSERT_EQ(p2, pool + 257 * BYTES_PER_BLOCK);
    EXPECT_EQ(a.gc_next_large_atb_index, 513 / BLOCKS_PER_ATB);
    // The hole at block 0 is passed over while room lies beyond the last large allocation ...
    gc_free(p0);
    void *p3 = gc_alloc(big, 0);
    EXPECT_EQ(p3, pool + 513 * BYTES_PER_BLOCK);
    // ... and is used once there is none there (the 16K area has fewer than 1025 blocks); a smaller
    // request still fits first.
    ASSERT_LT(a.gc_alloc_table_byte_len * BLOCKS_PER_ATB, 769u + 256u);
    EXPECT_EQ(gc_alloc(big, 0), pool);
    EXPECT_EQ(a.gc_next_large_atb_index, 256 / BLOCKS_PER_ATB);
    EXPECT_EQ(gc_alloc(100 * BYTES_PER_BLOCK, 0), pool + 769 * BYTES_PER_BLOCK);
    (void)p1;
}

TEST_F(GcAlloc, FullAreaIsSkippedByOneBlockSearches) {
    qk_state_mem_area_t &a = QK_STATE_MEM(area);
    QK_STATE_MEM(gc_auto_collect_enabled) = 0;
    size_t total = a.gc_alloc_table_byte_len * BLOCKS_PER_ATB;
    // Fill the area exactly with two-block allocations, which leave the hint alone.
    for (size_t n = 0; n < total; n += 2) {
        ASSERT_TRUE(gc_ptr_on_heap(gc_alloc(32, 0)));
    }
    EXPECT_EQ(a.gc_last_free_atb_index, 0u);
    EXPECT_EQ(blocks_used(), total);
    // The failing one-block search marks the area as having no free block (whether or not the port
    // heap then supplies a further area for this allocation), so later searches skip it.
    gc_alloc(16, 0);
    EXPECT_EQ(a.gc_last_free_atb_index, a.gc_alloc_table_byte_len);
    // A free makes it searchable again from the freed block.
    void *last = a.gc_pool_end - 2 * BYTES_PER_BLOCK;
    gc_free(last);
    EXPECT_EQ(a.gc_last_free_atb_index, (total - 2) / BLOCKS_PER_ATB);
}

TEST_F(GcAlloc, SearchesSkipGroupsFoundFullUntilAFreeReopensThem) {
    qk_state_mem_area_t &a = QK_STATE_MEM(area);
    QK_STATE_MEM(gc_auto_collect_enabled) = 0;
    size_t total = a.gc_alloc_table_byte_len * BLOCKS_PER_ATB;
    uint8_t *pool = a.gc_pool_start;
    size_t group_blocks = (BLOCKS_PER_ATB << a.gc_full_group_shift);
    ASSERT_GE(total, 12 * group_blocks);
    auto group_full = [&](size_t block) {
        size_t g = block / group_blocks;
        return ((a.gc_full_groups[g / 32] >> (g % 32)) & 1) != 0;
    };
    for (size_t n = 0; n < total; n++) {
        ASSERT_EQ(gc_alloc(16, 0), pool + n * BYTES_PER_BLOCK);
    }
    // Two holes far apart: the search from the first to the second walks the packed groups between
    // them and records them as full.
    size_t low = group_blocks + 3;
    size_t high = 10 * group_blocks + 5;
    gc_free(pool + high * BYTES_PER_BLOCK);
    gc_free(pool + low * BYTES_PER_BLOCK);
    EXPECT_EQ(gc_alloc(16, 0), pool + low * BYTES_PER_BLOCK);
    EXPECT_EQ(gc_alloc(16, 0), pool + high * BYTES_PER_BLOCK);
    for (size_t g = 2; g < 10; g++) {
        EXPECT_TRUE(group_full(g * group_blocks)) << "group " << g;
    }
    // A free inside a group recorded as full reopens it for every kind of search.
    size_t mid = 5 * group_blocks + 7;
    gc_free(pool + mid * BYTES_PER_BLOCK);
    gc_free(pool + (mid + 1) * BYTES_PER_BLOCK);
    EXPECT_FALSE(group_full(mid));
    EXPECT_EQ(gc_alloc(32, 0), pool + mid * BYTES_PER_BLOCK);
    gc_free(pool + (3 * group_blocks + 1) * BYTES_PER_BLOCK);
    EXPECT_EQ(gc_alloc(16, 0), pool + (3 * group_blocks + 1) * BYTES_PER_BLOCK);
    // A collection frees blocks anywhere: it forgets every group it recorded.
    gc_collect();
    for (size_t g = 0; g * group_blocks < total; g++) {
        EXPECT_FALSE(group_full(g * group_blocks)) << "group " << g;
    }
}

// An area whose table length is no multiple of four bytes: its last table word is partial.
constexpr size_t ODD_HEAP_SIZE = 16 * 1024 + 2 * 66;
using GcSearch = HeapTest<ODD_HEAP_SIZE>;

size_t block_of(const void *p) {
    return (size_t)((const uint8_t *)p - QK_STATE_MEM(area).gc_pool_start) / BYTES_PER_BLOCK;
}

// Whether the hints of the first area hold: no free block before the one-block hint, no free run of
// 2 << c blocks beginning before the hint of class c, and none of the length that class c's longer
// requests last asked for before their own hint.
::testing::AssertionResult hints_hold() {
    const qk_state_mem_area_t &a = QK_STATE_MEM(area);
    size_t total = a.gc_alloc_table_byte_len * BLOCKS_PER_ATB;
    for (size_t b = 0; b < total && b / BLOCKS_PER_ATB < a.gc_last_free_atb_index; b++) {
        if (block_is_free(b)) {
            return ::testing::AssertionFailure() << "free block " << b << " below the one-block hint";
        }
    }
    for (size_t c = 0; c < GC_RUN_HINT_CLASSES; c++) {
        size_t k = (size_t)2 << c;
        size_t run = 0;
        for (size_t b = 0; b < total; b++) {
            run = block_is_free(b) ? run + 1 : 0;
            if (run == k && (b + 1 - k) / BLOCKS_PER_ATB < a.gc_last_free_run_atb_index[c]) {
                return ::testing::AssertionFailure()
                    << "run of " << k << " at block " << (b + 1 - k) << " below its class's hint";
            }
        }
        size_t len = a.gc_long_run_len[c];
        run = 0;
        for (size_t b = 0; len != 0 && b < total; b++) {
            run = block_is_free(b) ? run + 1 : 0;
            if (run == len && (b + 1 - len) / BLOCKS_PER_ATB < a.gc_long_run_atb_index[c]) {
                return ::testing::AssertionFailure() << "run of " << len << " at block " << (b + 1 - len)
                                                     << " below the hint of class " << c << "'s longer requests";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_F(GcSearch, RunsAcrossAndInsideTableWordsFitFirst) {
    // Each case packs the area with one-block allocations, frees the listed ranges of blocks, then
    // makes the requests in turn: each lands on the block given (SIZE_MAX: not in this area); a
    // request of no blocks frees the one-block allocation at the block given instead. A table word
    // covers sixteen blocks.
    qk_state_mem_area_t &a = QK_STATE_MEM(area);
    QK_STATE_MEM(gc_auto_collect_enabled) = 0;
    const size_t total = a.gc_alloc_table_byte_len * BLOCKS_PER_ATB;
    ASSERT_NE(a.gc_alloc_table_byte_len % 4, 0u) << "the last table word should be partial";
    struct range {
        size_t first, last;
    };
    struct request {
        size_t blocks, at;
    };
    struct {
        const char *what;
        std::vector<range> free;
        std::vector<request> requests;
    } cases[] = {
        {"a run across a word boundary", {{14, 17}}, {{4, 14}}},
        {"shorter runs before a long enough one inside a word",
         {{3, 4}, {20, 22}, {35, 39}},
         {{5, 35}, {3, 20}, {2, 3}, {2, SIZE_MAX}}},
        {"a run of sixteen not aligned to a word", {{1, 1}, {5, 20}}, {{16, 5}, {1, 1}}},
        {"whole free words after a mixed one", {{30, 63}}, {{20, 30}, {14, 50}}},
        {"a run continued over several words",
         {{40, 119}, {130, 400}},
         {{100, 130}, {80, 40}, {171, 230}, {1, SIZE_MAX}}},
        {"the same size twice from a hint inside a word", {{8, 11}, {13, 15}}, {{3, 8}, {3, 13}, {2, SIZE_MAX}}},
        {"one block between used ones", {{77, 77}, {300, 301}}, {{2, 300}, {1, 77}, {1, SIZE_MAX}}},
        {"a run ending at the area's last block", {{total - 5, total - 1}}, {{6, SIZE_MAX}, {5, total - 5}}},
        {"a run of the largest class inside the partial word", {{total - 300, total - 1}}, {{300, total - 300}}},
        // Longer requests of a class pass its shorter runs; requests of the class's shortest length
        // still take them, and a free that joins two runs lowers where the longer ones start.
        {"longer requests pass the shorter runs of their class",
         {{10, 29}, {40, 59}, {70, 99}, {120, 139}, {141, 160}},
         {{24, 70}, {24, SIZE_MAX}, {16, 10}, {20, 40}, {17, 120}, {17, 141}, {3, 26}, {5, 94}}},
        {"a free joining two runs below the longer requests' start",
         {{10, 29}, {31, 50}, {60, 99}},
         {{30, 60}, {30, SIZE_MAX}, {0, 30}, {30, 10}, {8, 40}}},
        {"a request shorter than the last longer one starts at the class hint",
         {{8, 27}, {40, 69}, {80, 99}},
         {{28, 40}, {20, 8}, {18, 80}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        gc_sweep_all(); // every allocation of the previous case goes
        std::vector<void *> blocks(total);
        for (size_t b = 0; b < total; b++) {
            blocks[b] = gc_alloc(16, 0);
            ASSERT_EQ(block_of(blocks[b]), b);
        }
        for (const range &r : c.free) {
            for (size_t b = r.first; b <= r.last; b++) {
                gc_free(blocks[b]);
            }
        }
        for (const request &r : c.requests) {
            SCOPED_TRACE(r.blocks);
            if (r.blocks == 0) {
                gc_free(blocks[r.at]);
                EXPECT_TRUE(hints_hold());
                continue;
            }
            void *p = gc_alloc(r.blocks * BYTES_PER_BLOCK, 0);
            ASSERT_NE(p, nullptr);
            bool in_area = (uint8_t *)p >= a.gc_pool_start && (uint8_t *)p < a.gc_pool_end;
            if (r.at == SIZE_MAX) {
                EXPECT_FALSE(in_area) << "at block " << block_of(p);
            } else {
                ASSERT_TRUE(in_area);
                EXPECT_EQ(block_of(p), r.at);
                EXPECT_EQ(gc_nbytes(p), r.blocks * BYTES_PER_BLOCK);
            }
            EXPECT_TRUE(hints_hold());
        }
    }
}

TEST_F(GcSearch, FragmentedTableKeepsFirstFitAndHints) {
    // Many short runs: most table words mix free and used blocks. Every allocation must land on the
    // first run long enough, and the hints must stay below every run they promise.
    QK_STATE_MEM(gc_auto_collect_enabled) = 0;
    std::vector<void *> live;
    uint32_t seed = 777;
    auto next = [&]() { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
    size_t checked = 0;
    for (int step = 0; step < 6000; step++) {
        if (!live.empty() && next() % 2 == 0) {
            size_t i = next() % live.size();
            gc_free(live[i]);
            live[i] = live.back();
            live.pop_back();
        } else {
            size_t r = next() % 16;
            size_t n = r < 10 ? 1 + next() % 4 : r < 15 ? 5 + next() % 28 : 33 + next() % 400;
            size_t expect = first_fit_block(n);
            if (expect == SIZE_MAX) {
                continue;
            }
            void *p = gc_alloc(n * BYTES_PER_BLOCK, 0);
            // Requests of 256 blocks and more fit next first: only the smaller ones are pinned.
            if (n < 256) {
                ASSERT_EQ(block_of(p), expect) << "step " << step << ", " << n << " blocks";
                checked++;
            }
            live.push_back(p);
        }
        ASSERT_TRUE(hints_hold()) << "step " << step;
    }
    EXPECT_GT(checked, 2000u);
}

// An area of a few hundred groups: its summary of full groups spans several words.
using GcWideSearch = HeapTest<256 * 1024>;

TEST_F(GcWideSearch, LongStretchesOfFullGroupsAreSkippedAndReopened) {
    qk_state_mem_area_t &a = QK_STATE_MEM(area);
    QK_STATE_MEM(gc_auto_collect_enabled) = 0;
    size_t total = a.gc_alloc_table_byte_len * BLOCKS_PER_ATB;
    size_t group_blocks = BLOCKS_PER_ATB << a.gc_full_group_shift;
    size_t n_groups = total / group_blocks;
    ASSERT_GE(n_groups, 200u);
    auto group_full = [&](size_t g) { return ((a.gc_full_groups[g / 32] >> (g % 32)) & 1) != 0; };
    std::vector<void *> blocks(total);
    for (size_t b = 0; b < total; b++) {
        blocks[b] = gc_alloc(16, 0);
        ASSERT_EQ(block_of(blocks[b]), b);
    }
    // A hole in group 1 and one in group 150: the second search walks groups 2 to 149 and records
    // them as full.
    size_t low = group_blocks + 5;
    size_t high = 150 * group_blocks + 9;
    gc_free(blocks[high]);
    gc_free(blocks[low]);
    EXPECT_EQ(block_of(gc_alloc(16, 0)), low);
    EXPECT_EQ(block_of(gc_alloc(16, 0)), high);
    for (size_t g = 2; g < 150; g++) {
        ASSERT_TRUE(group_full(g)) << "group " << g;
    }
    // Holes after the recorded stretch and inside it (at a summary word's edges and in its middle):
    // each search from group 1 on lands on the lowest of them.
    size_t holes[] = {190 * group_blocks + 3, 96 * group_blocks, 63 * group_blocks + 63, 64 * group_blocks,
                      32 * group_blocks + 1};
    for (size_t h : holes) {
        gc_free(blocks[h]);
    }
    gc_free(blocks[low]);
    EXPECT_EQ(block_of(gc_alloc(16, 0)), low);
    size_t expect[] = {32 * group_blocks + 1, 63 * group_blocks + 63, 64 * group_blocks, 96 * group_blocks,
                       190 * group_blocks + 3};
    for (size_t e : expect) {
        // Each free lowered the one-block hint; the search starts again below the holes left.
        gc_free(blocks[low]);
        EXPECT_EQ(block_of(gc_alloc(16, 0)), low);
        EXPECT_EQ(block_of(gc_alloc(16, 0)), e);
    }
    // A two-block request finds no run of two among the packed blocks, skipping the same stretches:
    // it comes from an added area.
    void *two = gc_alloc(32, 0);
    ASSERT_NE(two, nullptr);
    EXPECT_FALSE((uint8_t *)two >= a.gc_pool_start && (uint8_t *)two < a.gc_pool_end);
    // A run of two freed in the middle of a recorded stretch is found.
    gc_free(blocks[120 * group_blocks + 7]);
    gc_free(blocks[120 * group_blocks + 8]);
    EXPECT_EQ(block_of(gc_alloc(32, 0)), 120 * group_blocks + 7);
}

TEST_F(GcAlloc, ReallocInPlaceAndMoving) {
    uint8_t *p = (uint8_t *)gc_alloc(16, 0);
    memset(p, 7, 16);
    // Growing into the free blocks after it keeps the pointer and zeroes the new bytes.
    uint8_t *q = (uint8_t *)gc_realloc(p, 48, false);
    ASSERT_EQ(q, p);
    EXPECT_EQ(gc_nbytes(q), 48u);
    EXPECT_EQ(q[15], 7);
    EXPECT_EQ(q[16], 0);
    EXPECT_EQ(q[47], 0);
    // The same block count returns the pointer unchanged.
    EXPECT_EQ(gc_realloc(q, 40, false), q);
    // Shrinking frees the tail blocks.
    EXPECT_EQ(gc_realloc(q, 16, false), q);
    EXPECT_EQ(gc_nbytes(q), 16u);
    EXPECT_EQ(blocks_used(), 1u);

    // With a neighbour in the way: no move allowed -> null and the block is intact.
    uint8_t *wall = (uint8_t *)gc_alloc(16, 0);
    ASSERT_EQ(wall, q + 16);
    EXPECT_EQ(gc_realloc(q, 64, false), nullptr);
    EXPECT_EQ(gc_nbytes(q), 16u);
    EXPECT_EQ(q[0], 7);
    // With a move allowed the contents travel and the old block is freed.
    uint8_t *moved = (uint8_t *)gc_realloc(q, 64, true);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, q);
    EXPECT_EQ(moved[0], 7);
    EXPECT_EQ(moved[15], 7);
    EXPECT_EQ(moved[16], 0);
    EXPECT_EQ(gc_nbytes(q), 0u);
    EXPECT_EQ(blocks_used(), 1u + 4u);

    // Null pointer allocates, size 0 frees.
    void *r = gc_realloc(nullptr, 20, true);
    EXPECT_EQ(gc_nbytes(r), 32u);
    EXPECT_EQ(gc_realloc(r, 0, true), nullptr);
    EXPECT_EQ(gc_nbytes(r), 0u);
}

TEST_F(GcAlloc, InfoFigures) {
    void *a = gc_alloc(16, 0);
    void *b = gc_alloc(16, 0);
    void *c = gc_alloc(32, 0);
    void *d = gc_alloc(80, 0);
    (void)a;
    (void)c;
    (void)d;
    gc_free(b); // a one-block hole after a
    gc_info_t info;
    gc_info(&info);
    size_t total_blocks = QK_STATE_MEM(area).gc_alloc_table_byte_len * BLOCKS_PER_ATB;
    EXPECT_EQ(info.total, total_blocks * BYTES_PER_BLOCK);
    EXPECT_EQ(info.used, (1 + 2 + 5) * BYTES_PER_BLOCK);
    EXPECT_EQ(info.free, info.total - info.used);
    EXPECT_EQ(info.num_1block, 1u);
    EXPECT_EQ(info.num_2block, 1u);
    EXPECT_EQ(info.max_block, 5u);
    // The longest free run is everything after d.
    EXPECT_EQ(info.max_free, total_blocks - 9);
    EXPECT_EQ(info.max_new_split, gc_get_max_new_split());
}

TEST_F(GcAlloc, LockedHeapYieldsNullAndFreesAreIgnored) {
    void *p = gc_alloc(16, 0);
    gc_lock();
    EXPECT_TRUE(gc_is_locked());
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    EXPECT_EQ(gc_realloc(p, 64, true), nullptr);
    gc_free(p);
    EXPECT_EQ(gc_nbytes(p), 16u);
    gc_lock();
    gc_unlock();
    EXPECT_TRUE(gc_is_locked());
    gc_unlock();
    EXPECT_FALSE(gc_is_locked());
    EXPECT_NE(gc_alloc(16, 0), nullptr);
}

TEST_F(GcAlloc, DeinitLeavesNoHeap) {
    gc_alloc(100, 0);
    gc_deinit();
    EXPECT_FALSE(gc_alloc_possible());
    // The fixture's TearDown tolerates a heap that is already gone.
}

TEST_F(GcAlloc, PtrOnHeap) {
    void *p = gc_alloc(16, 0);
    int local = 0;
    EXPECT_TRUE(gc_ptr_on_heap(p));
    EXPECT_TRUE(gc_ptr_on_heap((uint8_t *)p + 5));
    EXPECT_FALSE(gc_ptr_on_heap(&local));
    EXPECT_FALSE(gc_ptr_on_heap(QK_STATE_MEM(area).gc_pool_end));
    EXPECT_EQ(gc_nbytes((uint8_t *)p + 16), 0u); // a free block is no allocation
}

} // namespace
