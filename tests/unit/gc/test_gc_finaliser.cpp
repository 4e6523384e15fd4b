// Finalisers (run with the heap locked, a raising one reported and survived) and the `gc` module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/qkhal.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "tests/unit/gc/heap_fixture.h"

using namespace heap_test;

namespace {

// An object whose __del__ records its call and then behaves as `mode` says.
enum class on_del { record, raise, allocate, free_other };

// The object layout starts with qk_obj_base_t, so a pointer to it can be used as an object of
// fin_type. mode, id and other are filled in by new_fin after allocation.
struct fin_obj_t {
    qk_obj_base_t base;
    on_del mode;
    int id;
    void *other; // freed by free_other
};

// fin_del appends ids here in the order it is called, and the tests compare against that order.
// SetUp clears it so that records from one test never reach the next.
std::vector<int> g_finalised;
std::string g_alloc_result;

// The id is recorded before the mode is acted on, so a finaliser that raises or fails to allocate
// is still counted.
qk_obj_t fin_del(qk_obj_t self_in) {
    fin_obj_t *self = (fin_obj_t *)QK_OBJ_TO_PTR(self_in);
    g_finalised.push_back(self->id);
    switch (self->mode) {
        case on_del::raise:
            qk_raise_ValueError(QK_ERROR_TEXT("math domain error"));
        case on_del::allocate: {
            nlr_buf_t nlr;
            // The nlr guard catches anything m_malloc raises. The nonzero branch prints that
            // exception into g_alloc_result, which HeapIsLockedWhileFinalisersRun expects to read
            // "MemoryError: ".
            if (nlr_push(&nlr) == 0) {
                m_malloc(16);
                nlr_pop();
                g_alloc_result = "allocated";
            } else {
                string_print p;
                qk_obj_print_helper(&p.print, (qk_obj_t)nlr.ret_val, PRINT_EXC);
                g_alloc_result = p.out;
            }
            break;
        }
        case on_del::free_other:
            // The freed block may still be reachable from a root; AFinaliserMayFreeAnotherBlock
            // relies on this.
            m_free(self->other);
            break;
        case on_del::record:
            break;
    }
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(fin_del_obj, fin_del);

// This table is the only difference between fin_type and plain_type. The first test shows that a
// block flagged for finalisation but typed plain_type is freed without any call.
const qk_rom_map_elem_t fin_locals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___del__), QK_ROM_PTR(&fin_del_obj)},
};
QK_DEFINE_CONST_DICT(fin_locals_dict, fin_locals_table);
QK_DEFINE_CONST_OBJ_TYPE(fin_type, QK_QSTR_object, 0, locals_dict, (qk_obj_dict_t *)&fin_locals_dict);

// A type without __del__: the finaliser bit alone calls nothing.
QK_DEFINE_CONST_OBJ_TYPE(plain_type, QK_QSTR_object, 0);

// Allocates with the finaliser flag set, so the object's __del__ is called when its block is
// swept. The handle is returned as a hidden_ptr, the form the tests give to alive().
hidden_ptr new_fin(on_del mode, int id, void *other = nullptr) {
    fin_obj_t *o = (fin_obj_t *)qk_obj_malloc_with_finaliser_helper(sizeof(fin_obj_t), &fin_type);
    o->mode = mode;
    o->id = id;
    o->other = other;
    return hidden_ptr(o);
}

// Uses a 16 KiB heap. The globals are cleared after the base SetUp so every test starts with no
// records.
class Finalisers : public HeapTest<16 * 1024> {
  protected:
    void SetUp() override {
        HeapTest::SetUp();
        g_finalised.clear();
        g_alloc_result.clear();
    }
};

// A collection from the state roots alone.
void collect_without_stack() {
    gc_collect_start();
    gc_collect_end();
}

// a and plain have no root, while b is rooted through cwd_path. The first collection records only
// 1, because plain has no __del__. After the root is cleared, the second collection records 2, and
// the third adds nothing because b is already gone.
TEST_F(Finalisers, UnreachableObjectsAreFinalisedOnceThenFreed) {
    hidden_ptr a, b, plain;
    [&]() __attribute__((noinline)) {
        a = new_fin(on_del::record, 1);
        b = new_fin(on_del::record, 2);
        plain = hidden_ptr(qk_obj_malloc_with_finaliser_helper(16, &plain_type));
        QK_STATE_VM(cwd_path) = b.get(); // b stays reachable
    }
    ();
    collect_without_stack();
    EXPECT_EQ(g_finalised, std::vector<int>({1}));
    EXPECT_FALSE(alive(a));
    EXPECT_FALSE(alive(plain));
    EXPECT_TRUE(alive(b));
    // Not again for a survivor that later dies: once, when it goes.
    QK_STATE_VM(cwd_path) = nullptr;
    collect_without_stack();
    EXPECT_EQ(g_finalised, std::vector<int>({1, 2}));
    collect_without_stack();
    EXPECT_EQ(g_finalised, std::vector<int>({1, 2}));
}

// Blocks that held finalisable objects, freed by a sweep or explicitly, and then given to objects
// without a finaliser: those are freed without any call, however the blocks were freed.
TEST_F(Finalisers, ReusedBlocksDoNotInheritAFinaliser) {
    // The scenario runs twice. When the sweep frees the blocks, all 40 finalisers run; when m_free
    // frees them, the expected count of 0 shows that an explicit free calls no __del__.
    for (bool explicit_free : {false, true}) {
        SCOPED_TRACE(explicit_free ? "explicit free" : "sweep");
        g_finalised.clear();
        std::vector<hidden_ptr> first;
        [&]() __attribute__((noinline)) {
            for (int i = 0; i < 40; i++) {
                first.push_back(new_fin(on_del::record, i));
            }
            if (explicit_free) {
                for (auto &p : first) {
                    m_free(p.get());
                }
            }
        }
        ();
        collect_without_stack();
        EXPECT_EQ(g_finalised.size(), explicit_free ? 0u : 40u);
        g_finalised.clear();
        // The same blocks again, as objects of a type with __del__ but allocated without a finaliser.
        size_t reused = 0;
        [&]() __attribute__((noinline)) {
            for (int i = 0; i < 40; i++) {
                // These objects are allocated without the finaliser flag. reused compares every
                // new address with all 40 old ones, so a total of 40 means each new object took
                // one of the old blocks. The later empty record shows that no old flag survived.
                fin_obj_t *o = (fin_obj_t *)qk_obj_malloc_helper(sizeof(fin_obj_t), &fin_type);
                o->mode = on_del::record;
                o->id = 100 + i;
                for (auto &p : first) {
                    reused += p.get() == (void *)o;
                }
            }
        }
        ();
        EXPECT_EQ(reused, 40u);
        collect_without_stack();
        EXPECT_TRUE(g_finalised.empty());
    }
}

// The object with id 2 raises, yet ids 1 and 3 still run. All three blocks are freed, used drops
// to 0, and the lock is released, so the sweep continues past the exception.
TEST_F(Finalisers, ARaisingFinaliserIsReportedAndTheCollectionCompletes) {
    hidden_ptr objs[3];
    [&]() __attribute__((noinline)) {
        objs[0] = new_fin(on_del::record, 1);
        objs[1] = new_fin(on_del::raise, 2);
        objs[2] = new_fin(on_del::record, 3);
    }
    ();
    // The report goes to the interpreter's console (standard output here).
    testing::internal::CaptureStdout();
    collect_without_stack();
    std::string report = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_finalised.size(), 3u);
    for (auto &o : objs) {
        EXPECT_FALSE(alive(o));
    }
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.used, 0u);
    EXPECT_FALSE(gc_is_locked());
    // The heap is locked while finalisers run, so the exception is the emergency object and has
    // no room for its message: the report names the type.
    EXPECT_EQ(report, "ValueError: \r\n");
}

// The finaliser's m_malloc fails with MemoryError because the heap is locked. used of 0 afterwards
// shows that neither the object nor any new block remains. The final m_malloc succeeds only
// because the lock has been released.
TEST_F(Finalisers, HeapIsLockedWhileFinalisersRun) {
    [&]() __attribute__((noinline)) {
        new_fin(on_del::allocate, 1);
    }
    ();
    collect_without_stack();
    ASSERT_EQ(g_finalised.size(), 1u);
    EXPECT_EQ(g_alloc_result, "MemoryError: ");
    // Nothing was allocated on the locked heap, and it is unlocked afterwards.
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.used, 0u);
    EXPECT_FALSE(gc_is_locked());
    EXPECT_NE(m_malloc(16), nullptr);
}

// buf stays rooted through cwd_path but is freed by the finaliser. Clearing the root at the end
// keeps the freed address out of the state for later tests.
TEST_F(Finalisers, AFinaliserMayFreeAnotherBlock) {
    hidden_ptr buf;
    [&]() __attribute__((noinline)) {
        void *b = m_malloc(64);
        buf = hidden_ptr(b);
        QK_STATE_VM(cwd_path) = b; // reachable, yet freed by the finaliser
        new_fin(on_del::free_other, 1, b);
    }
    ();
    collect_without_stack();
    EXPECT_EQ(g_finalised.size(), 1u);
    EXPECT_FALSE(alive(buf));
    QK_STATE_VM(cwd_path) = nullptr;
}

// gc_sweep_all ignores roots, so the rooted id 7 is finalised as well, and the raising id 8 does
// not stop it. The call order is not fixed, so the ids are sorted before comparing.
TEST_F(Finalisers, SweepAllFinalisesReachableObjectsToo) {
    [&]() __attribute__((noinline)) {
        QK_STATE_VM(cwd_path) = new_fin(on_del::record, 7).get();
        new_fin(on_del::raise, 8);
    }
    ();
    gc_sweep_all();
    std::vector<int> got = g_finalised;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, std::vector<int>({7, 8}));
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.used, 0u);
    QK_STATE_VM(cwd_path) = nullptr;
}

// gc_deinit runs the finaliser of an object that is still rooted. Afterwards gc_alloc_possible
// reports false.
TEST_F(Finalisers, DeinitRunsPendingFinalisers) {
    [&]() __attribute__((noinline)) {
        QK_STATE_VM(cwd_path) = new_fin(on_del::record, 3).get();
    }
    ();
    gc_deinit();
    EXPECT_EQ(g_finalised, std::vector<int>({3}));
    EXPECT_FALSE(gc_alloc_possible());
}

// The 16-byte block allocated after the object stops it growing in place, so the realloc to 256
// bytes must move it. The moved block is still finalised with id 5, so the flag travels with the
// data.
TEST_F(Finalisers, MovingReallocKeepsTheFinaliser) {
    hidden_ptr moved;
    [&]() __attribute__((noinline)) {
        fin_obj_t *o = (fin_obj_t *)QK_OBJ_TO_PTR(new_fin(on_del::record, 5).get());
        m_malloc(16); // in the way
        moved = hidden_ptr(m_realloc(o, 256));
        EXPECT_NE(moved.get(), (void *)o);
    }
    ();
    collect_without_stack();
    EXPECT_EQ(g_finalised, std::vector<int>({5}));
    EXPECT_FALSE(alive(moved));
}

// ---- The gc module ----

qk_obj_t call_gc(qstr name) {
    // If the name is missing, the EXPECT_NE reports it and QK_OBJ_NULL is returned without a call,
    // so the test fails rather than crashing.
    qk_map_elem_t *e = qk_map_lookup(&qk_module_gc.globals->map, QK_OBJ_NEW_QSTR(name), QK_MAP_LOOKUP);
    EXPECT_NE(e, nullptr) << qstr_str(name);
    return e == nullptr ? QK_OBJ_NULL : qk_call_function_n_kw(e->value, 0, 0, nullptr);
}

using GcModule = HeapTest<16 * 1024>;

// The test toggles enabled and checks the raw state flag between calls. mem_alloc matches
// info.used, and mem_free matches free plus max_new_split.
TEST_F(GcModule, Operations) {
    EXPECT_EQ(call_gc(QK_QSTR_isenabled), qk_const_true);
    EXPECT_EQ(call_gc(QK_QSTR_disable), qk_const_none);
    EXPECT_EQ(call_gc(QK_QSTR_isenabled), qk_const_false);
    EXPECT_EQ(QK_STATE_MEM(gc_auto_collect_enabled), 0);
    EXPECT_EQ(call_gc(QK_QSTR_enable), qk_const_none);
    EXPECT_EQ(call_gc(QK_QSTR_isenabled), qk_const_true);

    // volatile keeps the block's address in memory while the figures are read. 100 bytes round up
    // to 112, which is 7 multiples of 16.
    void *volatile keep = m_malloc(100);
    ASSERT_NE(keep, nullptr);
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(call_gc(QK_QSTR_mem_alloc), QK_OBJ_NEW_SMALL_INT(info.used));
    EXPECT_EQ(call_gc(QK_QSTR_mem_free), QK_OBJ_NEW_SMALL_INT(info.free + info.max_new_split));
    EXPECT_EQ(info.used, 112u);

    keep = nullptr;
}

TEST_F(GcModule, CollectFreesGarbage) {
    hidden_ptr garbage;
    [&]() __attribute__((noinline)) {
        garbage = hidden_ptr(m_malloc(200));
    }
    ();
    // gc.collect, unlike collect_without_stack, goes through the usual collection, so the stack is
    // clobbered first to leave no stale copy of the address.
    clobber_stack();
    EXPECT_EQ(call_gc(QK_QSTR_collect), qk_const_none);
    EXPECT_FALSE(alive(garbage));
}

TEST_F(GcModule, DumpInfoPrintsTheFigures) {
    void *volatile keep = m_malloc(40);
    ASSERT_NE(keep, nullptr);
    gc_info_t info;
    gc_info(&info);
    testing::internal::CaptureStdout();
    gc_dump_info();
    std::string out = testing::internal::GetCapturedStdout();
    // 40 bytes are reported as used: 48, three 16-byte units, which matches max blk sz: 3. The
    // other figures are taken from gc_info so that only the format is fixed.
    EXPECT_EQ(out,
              "GC: total: " + std::to_string(info.total) + ", used: 48, free: " + std::to_string(info.free) +
                  ", max new split: " + std::to_string(info.max_new_split) +
                  "\r\n No. of 1-blocks: 0, 2-blocks: 0, max blk sz: 3, max free sz: " + std::to_string(info.max_free) +
                  "\r\n");
    keep = nullptr;
}

} // namespace
