// Collection: marking through the 64-entry stack and its overflow rescans, the scan flag, roots,
// tracked allocations, and areas borrowed from and returned to the port heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/qkstate.h"
#include "tests/unit/gc/heap_fixture.h"

using namespace heap_test;

namespace {

void *g_roots[4];
gc_root_callback_t g_root_node;

void mark_test_roots() {
    gc_collect_root(g_roots, 4);
}

template <size_t Size>
class RootedHeap : public HeapTest<Size> {
  protected:
    void SetUp() override {
        HeapTest<Size>::SetUp();
        memset(g_roots, 0, sizeof(g_roots));
        gc_register_root_callback(&g_root_node, mark_test_roots);
    }
    void TearDown() override {
        gc_unregister_root_callback(&g_root_node);
        HeapTest<Size>::TearDown();
    }
};

using GcCollect = RootedHeap<32 * 1024>;

// How marking from the roots went: the blocks left waiting in the deferred list, and whether they
// overflowed it into a rescan of the heap.
struct marking_t {
    size_t deferred;
    bool overflowed;
};

// A collection from the test roots alone (no machine stack).
marking_t collect_from_test_roots() {
    gc_collect_start();
    gc_collect_root(g_roots, 4);
    marking_t m = {QK_STATE_MEM(gc_deferred_len), QK_STATE_MEM(gc_stack_overflow) != 0};
    gc_collect_end();
    return m;
}

enum class shape {
    chain,           // node[0] -> next
    chain_with_leaf, // node[0] -> leaf, node[1] -> next: the leaves pile up on the mark stack
    wide,            // one block holding `n` pointers to leaves
    wide_of_chains,  // one block holding `n` pointers to chains of `len` nodes
};

// Builds the structure under g_roots[0]; returns every allocation, hidden from the stack scan.
__attribute__((noinline)) std::vector<hidden_ptr> build(shape s, size_t n, size_t len = 1) {
    std::vector<hidden_ptr> all;
    if (s == shape::wide || s == shape::wide_of_chains) {
        void **hub = (void **)m_malloc(n * sizeof(void *));
        g_roots[0] = hub;
        all.emplace_back(hub);
        for (size_t i = 0; i < n; i++) {
            void **next = nullptr;
            for (size_t k = 0; k < (s == shape::wide ? 1 : len); k++) {
                void **node = (void **)m_malloc(16);
                node[0] = next;
                all.emplace_back(node);
                next = node;
            }
            hub[i] = next;
        }
        return all;
    }
    void **next = nullptr;
    for (size_t i = 0; i < n; i++) {
        void **node = (void **)m_malloc(16);
        all.emplace_back(node);
        if (s == shape::chain) {
            node[0] = next;
        } else {
            node[0] = m_malloc(16);
            node[1] = next;
            all.emplace_back(node[0]);
        }
        next = node;
    }
    g_roots[0] = next;
    return all;
}

TEST_F(GcCollect, DeepAndWideStructuresAreFullyMarked) {
    // A child that finds the stack full is scanned at once, and its children too down to two more
    // levels; what lies deeper waits in the deferred list, scanned after the roots, and only when
    // more than GC_DEFERRED_SIZE blocks wait does marking overflow into a rescan of the heap.
    static_assert(GC_DEFERRED_SIZE == 128, "the cases below count on it");
    struct {
        shape s;
        size_t n;
        size_t len;
        size_t deferred;
        bool overflows;
    } cases[] = {
        {shape::chain, 70, 1, 0, false},
        {shape::chain_with_leaf, 60, 1, 0, false},
        {shape::chain_with_leaf, 70, 1, 2, false},
        // each deferred node starts another full stack further down the chain
        {shape::chain_with_leaf, 1000, 1, 2, false},
        {shape::wide, 64, 1, 0, false},
        {shape::wide, 65, 1, 0, false},
        {shape::wide, 2000, 1, 0, false},
        {shape::wide_of_chains, 200, 3, 0, false},
        // the chains past the 64 on the stack each leave their fourth node deferred
        {shape::wide_of_chains, 192, 4, 128, false},
        {shape::wide_of_chains, 193, 4, 128, true},
        {shape::wide_of_chains, 2000, 4, 128, true},
        {shape::wide_of_chains, 64, 40, 0, false},
        {shape::wide_of_chains, 65, 40, 1, false},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << (int)c.s << " n " << c.n << " len " << c.len);
        std::vector<hidden_ptr> all = build(c.s, c.n, c.len);
        marking_t m = collect_from_test_roots();
        EXPECT_EQ(m.deferred, c.deferred);
        EXPECT_EQ(m.overflowed, c.overflows);
        for (size_t i = 0; i < all.size(); i++) {
            ASSERT_TRUE(alive(all[i])) << "allocation " << i;
        }
        // Once unreachable, everything goes.
        g_roots[0] = nullptr;
        collect_from_test_roots();
        for (size_t i = 0; i < all.size(); i++) {
            ASSERT_FALSE(alive(all[i])) << "allocation " << i;
        }
        gc_info_t info;
        gc_info(&info);
        EXPECT_EQ(info.used, 0u);
    }
}

// An object referenced only from a block whose contents are not scanned is collected.
TEST_F(GcCollect, ScanFlagDecidesWhetherContentsKeepObjectsAlive) {
    struct {
        void *(*alloc)(size_t);
        bool scanned;
    } cases[] = {
        {m_malloc, true},
        {m_malloc0, true},
        {m_malloc_maybe, true},
        {m_malloc_with_finaliser, true},
        {m_malloc_without_collect, false},
        {m_malloc_maybe_without_collect, false},
    };
    for (auto c : cases) {
        hidden_ptr holder, child;
        [&]() __attribute__((noinline)) {
            void **h = (void **)c.alloc(32);
            h[1] = m_malloc(16);
            holder = hidden_ptr(h);
            child = hidden_ptr(h[1]);
            g_roots[0] = h;
        }
        ();
        collect_from_test_roots();
        EXPECT_TRUE(alive(holder));
        EXPECT_EQ(alive(child), c.scanned);
        g_roots[0] = nullptr;
        collect_from_test_roots();
        EXPECT_FALSE(alive(holder));
    }
}

TEST_F(GcCollect, InteriorPointersDoNotKeepBlocksAlive) {
    hidden_ptr p;
    [&]() __attribute__((noinline)) {
        uint8_t *b = (uint8_t *)m_malloc(64);
        p = hidden_ptr(b);
        g_roots[0] = b + 16;
        g_roots[1] = b + 4;
    }
    ();
    collect_from_test_roots();
    EXPECT_FALSE(alive(p));
}

TEST_F(GcCollect, ReallocKeepsTheScanFlagWhenMoving) {
    hidden_ptr child;
    [&]() __attribute__((noinline)) {
        void **h = (void **)m_malloc_without_collect(16);
        m_malloc(16); // a neighbour, so that growing must move
        h[0] = m_malloc(16);
        child = hidden_ptr(h[0]);
        h = (void **)m_realloc(h, 128);
        g_roots[0] = h;
    }
    ();
    collect_from_test_roots();
    EXPECT_FALSE(alive(child));
}

TEST_F(GcCollect, MachineStackAndRegistersAreRoots) {
    void *volatile on_stack = m_malloc(48);
    hidden_ptr h(on_stack);
    collect_clean();
    EXPECT_TRUE(alive(h));
    EXPECT_EQ(gc_nbytes(on_stack), 48u);
}

TEST_F(GcCollect, StateRootsAreScanned) {
    hidden_ptr a, b, c;
    [&]() __attribute__((noinline)) {
        QK_STATE_THREAD(qk_pending_exception) = m_malloc(16); // thread state
        QK_STATE_VM(cwd_path) = m_malloc(16);                 // VM state
        QK_STATE_VM(qstr_last_chunk) = (char *)m_malloc(16);  // the words from the mount table
        a = hidden_ptr(QK_STATE_THREAD(qk_pending_exception));
        b = hidden_ptr(QK_STATE_VM(cwd_path));
        c = hidden_ptr(QK_STATE_VM(qstr_last_chunk));
    }
    ();
    // gc_collect_start scans the thread and VM state; the text chunk is only scanned by gc_collect
    // itself (with the mount table).
    collect_from_test_roots();
    EXPECT_TRUE(alive(a));
    EXPECT_TRUE(alive(b));
    EXPECT_FALSE(alive(c));
    QK_STATE_VM(qstr_last_chunk) = (char *)m_malloc(16);
    c = hidden_ptr(QK_STATE_VM(qstr_last_chunk));
    collect_clean();
    EXPECT_TRUE(alive(a));
    EXPECT_TRUE(alive(b));
    EXPECT_TRUE(alive(c));
    QK_STATE_THREAD(qk_pending_exception) = nullptr;
    QK_STATE_VM(cwd_path) = nullptr;
    QK_STATE_VM(qstr_last_chunk) = nullptr;
    collect_from_test_roots();
    EXPECT_FALSE(alive(a));
    EXPECT_FALSE(alive(b));
    EXPECT_FALSE(alive(c));
}

TEST_F(GcCollect, PythonStackIsScannedUpToItsTop) {
    alignas(8) static uint8_t pystack[256];
    hidden_ptr below, above;
    [&]() __attribute__((noinline)) {
        QK_STATE_THREAD(pystack_start) = pystack;
        QK_STATE_THREAD(pystack_end) = pystack + sizeof(pystack);
        QK_STATE_THREAD(pystack_cur) = pystack + 16;
        ((void **)pystack)[1] = m_malloc(16); // in use
        ((void **)pystack)[8] = m_malloc(16); // beyond the top
        below = hidden_ptr(((void **)pystack)[1]);
        above = hidden_ptr(((void **)pystack)[8]);
    }
    ();
    collect_from_test_roots();
    EXPECT_TRUE(alive(below));
    EXPECT_FALSE(alive(above));
    memset(pystack, 0, sizeof(pystack));
}

TEST_F(GcCollect, TrackedAllocationsStayUntilFreed) {
    hidden_ptr t1, t2, t3;
    [&]() __attribute__((noinline)) {
        uint8_t *a = (uint8_t *)m_tracked_calloc(4, 8);
        uint8_t *b = (uint8_t *)m_tracked_calloc(1, 100);
        uint8_t *c = (uint8_t *)m_tracked_calloc(2, 2);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ((uintptr_t)a % 8, 0u);
        EXPECT_EQ(a[31], 0);
        t1 = hidden_ptr(a);
        t2 = hidden_ptr(b);
        t3 = hidden_ptr(c);
    }
    ();
    auto block_of = [](hidden_ptr p) { return hidden_ptr((m_tracked_node_t *)p.get() - 1); };
    collect_from_test_roots();
    EXPECT_TRUE(alive(block_of(t1)));
    EXPECT_TRUE(alive(block_of(t2)));
    EXPECT_TRUE(alive(block_of(t3)));
    // Unlinking from the middle, the head and the tail of the list.
    m_tracked_free(t2.get());
    m_tracked_free(t3.get());
    EXPECT_EQ(QK_STATE_VM(m_tracked_head), (m_tracked_node_t *)t1.get() - 1);
    EXPECT_EQ(QK_STATE_VM(m_tracked_head)->next, nullptr);
    m_tracked_free(t1.get());
    EXPECT_EQ(QK_STATE_VM(m_tracked_head), nullptr);
    m_tracked_free(nullptr);
    EXPECT_FALSE(alive(block_of(t1)));
    // Overflowing sizes fail without raising.
    EXPECT_EQ(m_tracked_calloc(SIZE_MAX / 2, 4), nullptr);
}

// The sweep keeps exactly the reached allocations, whatever the mix of sizes around them: long runs
// of garbage, packed live one-block objects, and live allocations whose tails run on past table
// bytes full of garbage. Kept allocations keep their size and contents; freed blocks serve again.
TEST_F(GcCollect, SweepKeepsExactlyTheReachedAllocations) {
    struct alloc_t {
        size_t blocks;
        bool reached;
    };
    auto pattern = [](int kind) {
        std::vector<alloc_t> v;
        uint32_t seed = 12345;
        auto rnd = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
        for (size_t i = 0; i < 360; i++) {
            switch (kind) {
                case 0:
                    v.push_back({1, false});
                    break; // all garbage
                case 1:
                    v.push_back({1, true});
                    break; // all live
                case 2:
                    v.push_back({1, (i / 40) % 2 == 0});
                    break; // alternating stretches
                case 3:
                    v.push_back({i % 7 == 0 ? (size_t)19 : 1, i % 7 == 0});
                    break; // live tails over garbage
                case 4:
                    v.push_back({i % 5 == 0 ? (size_t)17 : 1, i % 5 != 0});
                    break; // garbage tails over live
                default:
                    v.push_back({1 + rnd() % 9, rnd() % 3 == 0});
                    break;
            }
        }
        return v;
    };
    for (int kind = 0; kind <= 5; kind++) {
        SCOPED_TRACE(testing::Message() << "pattern " << kind);
        std::vector<alloc_t> spec = pattern(kind);
        std::vector<hidden_ptr> ptrs(spec.size());
        size_t live_bytes = 0;
        [&]() __attribute__((noinline)) {
            void **hub = (void **)m_malloc(spec.size() * sizeof(void *));
            g_roots[0] = hub;
            live_bytes += gc_nbytes(hub);
            for (size_t i = 0; i < spec.size(); i++) {
                uint8_t *p = (uint8_t *)m_malloc_without_collect(spec[i].blocks * BYTES_PER_BLOCK);
                ASSERT_NE(p, nullptr);
                memset(p, (int)(i & 0xff), spec[i].blocks * BYTES_PER_BLOCK);
                ptrs[i] = hidden_ptr(p);
                if (spec[i].reached) {
                    hub[i] = p;
                    live_bytes += spec[i].blocks * BYTES_PER_BLOCK;
                }
            }
        }
        ();
        collect_from_test_roots();
        for (size_t i = 0; i < spec.size(); i++) {
            ASSERT_EQ(alive(ptrs[i]), spec[i].reached) << "allocation " << i;
            if (spec[i].reached) {
                const uint8_t *p = (const uint8_t *)ptrs[i].get();
                ASSERT_EQ(gc_nbytes(p), spec[i].blocks * BYTES_PER_BLOCK) << "allocation " << i;
                for (size_t k = 0; k < spec[i].blocks * BYTES_PER_BLOCK; k++) {
                    ASSERT_EQ(p[k], (uint8_t)(i & 0xff)) << "allocation " << i << " byte " << k;
                }
            }
        }
        gc_info_t info;
        gc_info(&info);
        EXPECT_EQ(info.used, live_bytes);
        // A second collection finds the same, and the freed blocks are allocated again.
        collect_from_test_roots();
        gc_info(&info);
        EXPECT_EQ(info.used, live_bytes);
        size_t freed_blocks = 0;
        for (auto &a : spec) {
            freed_blocks += a.reached ? 0 : a.blocks;
        }
        for (size_t i = 0; i < freed_blocks; i++) {
            ASSERT_NE(m_malloc_maybe(16), nullptr);
        }
        g_roots[0] = nullptr;
        collect_from_test_roots();
        gc_info(&info);
        EXPECT_EQ(info.used, 0u);
    }
}

// ---- Areas from the port heap ----

size_t area_count() {
    size_t n = 0;
    for (qk_state_mem_area_t *a = &QK_STATE_MEM(area); a != nullptr; a = a->next) {
        n++;
    }
    return n;
}

using GcAreas = RootedHeap<2 * 1024>;

TEST_F(GcAreas, AddedAreaIsReturnedWhenEmpty) {
    size_t port_free_before = gc_get_max_new_split();
    gc_info_t info;
    gc_info(&info);
    size_t first_total = info.total;

    // More than the first area holds, all reachable: the heap must grow.
    std::vector<hidden_ptr> all;
    [&]() __attribute__((noinline)) {
        void **list = (void **)m_malloc(64 * sizeof(void *));
        g_roots[0] = list;
        for (size_t i = 0; i < 64; i++) {
            list[i] = m_malloc(64);
            all.emplace_back(list[i]);
        }
    }
    ();
    EXPECT_GE(area_count(), 2u);
    gc_info(&info);
    EXPECT_GT(info.total, first_total);
    // The candidate range covers every pool.
    for (qk_state_mem_area_t *x = &QK_STATE_MEM(area); x != nullptr; x = x->next) {
        EXPECT_LE(QK_STATE_MEM(area_pool_min), x->gc_pool_start);
        EXPECT_GE(QK_STATE_MEM(area_pool_max), x->gc_pool_end);
    }
    collect_from_test_roots();
    for (auto &p : all) {
        ASSERT_TRUE(alive(p));
    }

    // Everything unreachable: every added area goes back, the first stays.
    g_roots[0] = nullptr;
    collect_from_test_roots();
    EXPECT_EQ(area_count(), 1u);
    EXPECT_EQ(QK_STATE_MEM(area).next, nullptr);
    EXPECT_EQ(QK_STATE_MEM(area_pool_min), QK_STATE_MEM(area).gc_pool_start);
    EXPECT_EQ(QK_STATE_MEM(area_pool_max), QK_STATE_MEM(area).gc_pool_end);
    EXPECT_EQ(gc_get_max_new_split(), port_free_before);
    gc_info(&info);
    EXPECT_EQ(info.total, first_total);
}

// An area whose only live allocation is its very first block is not empty.
TEST_F(GcAreas, AreaHoldingOnlyItsFirstBlockIsKept) {
    hidden_ptr first_of_added;
    [&]() __attribute__((noinline)) {
        QK_STATE_MEM(gc_auto_collect_enabled) = 0;
        // Fill the first area, then one more allocation lands at block 0 of a new area.
        size_t total = QK_STATE_MEM(area).gc_alloc_table_byte_len * BLOCKS_PER_ATB;
        for (size_t i = 0; i < total; i++) {
            ASSERT_TRUE(gc_ptr_on_heap(gc_alloc(16, 0)));
        }
        void *p = gc_alloc(16, 0);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(area_count(), 2u);
        ASSERT_EQ(p, QK_STATE_MEM(area).next->gc_pool_start);
        g_roots[0] = p;
        first_of_added = hidden_ptr(p);
    }
    ();
    collect_from_test_roots();
    EXPECT_EQ(area_count(), 2u);
    EXPECT_TRUE(alive(first_of_added));
    g_roots[0] = nullptr;
    collect_from_test_roots();
    EXPECT_EQ(area_count(), 1u);
}

// An allocation that has to collect grows the heap at once when more than half of it stays in use,
// and only then; the sweep's count of blocks in use matches the table.
TEST_F(GcAreas, CollectingAllocationGrowsTheHeapWhenMostOfItStaysInUse) {
    struct {
        size_t live_percent;
        bool grows;
    } cases[] = {{10, false}, {40, false}, {60, true}, {85, true}};
    size_t total = QK_STATE_MEM(area).gc_alloc_table_byte_len * BLOCKS_PER_ATB;
    for (auto c : cases) {
        SCOPED_TRACE(c.live_percent);
        size_t keep = total * c.live_percent / 100;
        [&]() __attribute__((noinline)) {
            g_roots[0] = gc_alloc(keep * BYTES_PER_BLOCK, 0);
            // Garbage until the heap has had to collect at least once.
            for (size_t i = 0; i < total; i++) {
                gc_alloc(16, 0);
            }
        }
        ();
        EXPECT_EQ(area_count(), c.grows ? 2u : 1u);
        gc_info_t info;
        gc_info(&info);
        if (c.grows) {
            // Room for twice and a half what stays in use, but at most doubling the heap at once.
            size_t want = std::min(5 * keep / 2, 2 * total);
            EXPECT_GE(info.total / BYTES_PER_BLOCK, want);
            EXPECT_LE(info.total / BYTES_PER_BLOCK, want + 8);
        }
        collect_from_test_roots();
        gc_info(&info);
        EXPECT_EQ(QK_STATE_MEM(gc_live_blocks), info.used / BYTES_PER_BLOCK);
        EXPECT_GE(QK_STATE_MEM(gc_live_blocks), keep);
        g_roots[0] = nullptr;
        collect_from_test_roots();
        ASSERT_EQ(area_count(), 1u);
    }
}

// An empty added area goes back only when the rest of the heap holds four times what stays in use.
TEST_F(GcAreas, EmptyAddedAreaIsKeptWhileTheRestIsSmallForWhatStaysInUse) {
    size_t total = QK_STATE_MEM(area).gc_alloc_table_byte_len * BLOCKS_PER_ATB;
    struct {
        size_t live_percent;
        size_t areas_after;
    } cases[] = {{35, 2}, {10, 1}};
    for (auto c : cases) {
        SCOPED_TRACE(c.live_percent);
        size_t keep = total * c.live_percent / 100;
        [&]() __attribute__((noinline)) {
            g_roots[0] = gc_alloc(keep * BYTES_PER_BLOCK, 0);
            // Garbage over the rest of the first area, and one block more in an added area.
            QK_STATE_MEM(gc_auto_collect_enabled) = 0;
            for (size_t i = keep; i <= total; i++) {
                gc_alloc(16, 0);
            }
            QK_STATE_MEM(gc_auto_collect_enabled) = 1;
        }
        ();
        ASSERT_EQ(area_count(), 2u);
        collect_from_test_roots();
        EXPECT_EQ(area_count(), c.areas_after);
        g_roots[0] = nullptr;
        collect_from_test_roots();
        ASSERT_EQ(area_count(), 1u) << "nothing in use: the added area goes back";
    }
}

// Small requests pass over areas whose hints say that nothing of their size fits there, and come
// back to an earlier area as soon as a free leaves room in it: placements stay the first fit over
// the areas in order. Each step is a request (bytes) or a free of one block of the filled first
// area, and the area (0: first, 1: added) and block where the request must land.
TEST_F(GcAreas, SmallRunsPassFullAreasAndReturnToFreedRoom) {
    struct step_t {
        size_t bytes;      // 0: free block `block` of the first area instead
        size_t area;       // expected area of the allocation
        size_t block;      // expected block in it
    };
    const step_t steps[] = {
        {32, 1, 0},  // the first area is full: the area added for it
        {48, 1, 2},  // and then from its hints in that area
        {64, 1, 5},
        {17, 1, 9},
        {0, 0, 8},   // two adjacent blocks free in the first area
        {0, 0, 9},
        {33, 1, 11}, // three blocks do not fit there
        {64, 1, 14}, // nor four
        {20, 0, 8},  // two do, first fit
        {0, 0, 20},  // a single free block serves no run
        {32, 1, 18},
        {16, 0, 20}, // but the next one-block request
        {16, 1, 20},
        {0, 0, 40},
        {0, 0, 41},
        {0, 0, 42},
        {64, 1, 21}, // three free blocks hold no run of four
        {48, 0, 40},
    };
    QK_STATE_MEM(gc_auto_collect_enabled) = 0; // everything stays, held in `first` alone
    size_t total = QK_STATE_MEM(area).gc_alloc_table_byte_len * BLOCKS_PER_ATB;
    std::vector<void *> first(total);
    for (size_t i = 0; i < total; i++) {
        first[i] = gc_alloc(16, 0);
        ASSERT_EQ(first[i], QK_STATE_MEM(area).gc_pool_start + i * BYTES_PER_BLOCK);
    }
    for (const step_t &s : steps) {
        SCOPED_TRACE(testing::Message() << s.bytes << " bytes, area " << s.area << " block " << s.block);
        if (s.bytes == 0) {
            gc_free(first[s.block]);
            continue;
        }
        uint8_t *p = (uint8_t *)gc_alloc(s.bytes, 0);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(area_count(), 2u);
        const qk_state_mem_area_t *a = s.area == 0 ? &QK_STATE_MEM(area) : QK_STATE_MEM(area).next;
        ASSERT_TRUE(p >= a->gc_pool_start && p < a->gc_pool_end);
        EXPECT_EQ((size_t)(p - a->gc_pool_start) / BYTES_PER_BLOCK, s.block);
        EXPECT_EQ(gc_nbytes(p), (s.bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK * BYTES_PER_BLOCK);
    }
}

TEST_F(GcAreas, WithAutoCollectOffAFailingAllocationAddsAnAreaWithoutCollecting) {
    hidden_ptr garbage;
    [&]() __attribute__((noinline)) {
        // Fill the first area with garbage: a collection would free all of it.
        size_t total = QK_STATE_MEM(area).gc_alloc_table_byte_len * BLOCKS_PER_ATB;
        void *first = gc_alloc(16, 0);
        garbage = hidden_ptr(first);
        for (size_t i = 1; i < total; i++) {
            gc_alloc(16, 0);
        }
        QK_STATE_MEM(gc_auto_collect_enabled) = 0;
        EXPECT_NE(gc_alloc(16, 0), nullptr);
    }
    ();
    EXPECT_EQ(area_count(), 2u);
    EXPECT_TRUE(alive(garbage)); // nothing was collected

    // With auto-collect on, the same situation collects first and needs no new area.
    collect_from_test_roots();
    EXPECT_EQ(area_count(), 1u);
    QK_STATE_MEM(gc_auto_collect_enabled) = 1;
    [&]() __attribute__((noinline)) {
        size_t total = QK_STATE_MEM(area).gc_alloc_table_byte_len * BLOCKS_PER_ATB;
        for (size_t i = 0; i < total; i++) {
            gc_alloc(16, 0);
        }
    }
    ();
    clobber_stack();
    EXPECT_NE(gc_alloc(16, 0), nullptr);
    EXPECT_EQ(area_count(), 1u);
}

} // namespace
