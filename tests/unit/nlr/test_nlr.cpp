// Non-local return: handler nesting, register and Python-stack restoration, jump callbacks, the
// stack guard.
#include <gtest/gtest.h>

#include "py/nlr.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "tests/unit/gc/heap_fixture.h"

using namespace heap_test;

// The recursive helpers below only ever leave by raising.
#pragma GCC diagnostic ignored "-Winfinite-recursion"

namespace {

using Nlr = HeapTest<8 * 1024>;

// Kept out of line so the jump starts from a frame below the one that called nlr_push, as a real
// raise would.
__attribute__((noinline)) void raise_value(void *v) {
    nlr_jump(v);
}

// Builds depth + 1 nested frames, each with a volatile local, then jumps from the deepest. The
// addition after the recursive call stops it becoming a tail call, so the frames really pile up.
// The return value is never reached.
__attribute__((noinline)) int recurse_then_raise(int depth, void *v) {
    volatile int local = depth;
    if (depth == 0) {
        nlr_jump(v);
    }
    return recurse_then_raise(depth - 1, v) + local;
}

// nlr_push first returns 0 with the buffer as the thread's top handler; the jump makes it return
// again, nonzero, with ret_val set to the raised pointer and the buffer already unlinked.
TEST_F(Nlr, PushReturnsZeroThenOneWithTheValue) {
    nlr_buf_t nlr;
    int token;
    // Volatile because it changes between nlr_push and the jump, and a non-volatile local changed
    // there has no reliable value after control comes back through nlr_push.
    volatile int pushes = 0;
    if (nlr_push(&nlr) == 0) {
        pushes = pushes + 1;
        EXPECT_EQ(QK_STATE_THREAD(nlr_top), &nlr);
        raise_value(&token);
        FAIL() << "nlr_jump returned";
    } else {
        EXPECT_EQ(nlr.ret_val, &token);
        EXPECT_EQ(QK_STATE_THREAD(nlr_top), nullptr); // already unlinked
    }
    // A count of 1 shows the jump resumed in the else branch and did not run the zero branch
    // again.
    EXPECT_EQ(pushes, 1);
}

// On the normal path each nlr_pop unlinks the top buffer and makes the one pushed before it the
// top again.
TEST_F(Nlr, PopOnTheNormalPath) {
    nlr_buf_t outer, inner;
    ASSERT_EQ(nlr_push(&outer), 0u);
    ASSERT_EQ(nlr_push(&inner), 0u);
    EXPECT_EQ(inner.prev, &outer);
    nlr_pop();
    EXPECT_EQ(QK_STATE_THREAD(nlr_top), &outer);
    nlr_pop();
    EXPECT_EQ(QK_STATE_THREAD(nlr_top), nullptr);
}

// The inner handler catches a jump from 51 frames down and unlinks itself, so the second raise,
// made in the outer region, reaches the outer handler.
TEST_F(Nlr, NestedHandlersCatchInnermostFirstThenOuter) {
    int first, second;
    volatile int caught_inner = 0, caught_outer = 0;
    nlr_buf_t outer;
    if (nlr_push(&outer) == 0) {
        nlr_buf_t inner;
        if (nlr_push(&inner) == 0) {
            recurse_then_raise(50, &first);
        } else {
            caught_inner = caught_inner + 1;
            EXPECT_EQ(inner.ret_val, &first);
            EXPECT_EQ(QK_STATE_THREAD(nlr_top), &outer);
        }
        // After the inner catch nlr_top is back to the outer buffer, so this jump lands in the
        // outer else branch.
        raise_value(&second);
    } else {
        caught_outer = caught_outer + 1;
        EXPECT_EQ(outer.ret_val, &second);
    }
    EXPECT_EQ(caught_inner, 1);
    EXPECT_EQ(caught_outer, 1);
    EXPECT_EQ(QK_STATE_THREAD(nlr_top), nullptr);
}

// Values the registering frame keeps in callee-saved registers survive the jump.
__attribute__((noinline)) long sum_across_jump(long a, long b, long c, long d) {
    nlr_buf_t nlr;
    long x = a * 3, y = b * 5, z = c * 7, w = d * 11;
    if (nlr_push(&nlr) == 0) {
        // The jump skips every pending return of recurse_then_raise; control resumes at nlr_push
        // with a nonzero result and falls through to the return, which still needs x, y, z and w
        // as computed before the push.
        recurse_then_raise(10, nullptr);
    }
    return x + y + z + w;
}

TEST_F(Nlr, CalleeSavedValuesSurvive) {
    // Worked: 1*3 + 2*5 + 3*7 + 4*11 = 78, and -5*3 + 100*5 + 7*7 + 0*11 = 534.
    EXPECT_EQ(sum_across_jump(1, 2, 3, 4), 3 + 10 + 21 + 44);
    EXPECT_EQ(sum_across_jump(-5, 100, 7, 0), -15 + 500 + 49);
}

// nlr_push records pystack_cur in the buffer, and the raise puts it back, dropping the 80 bytes of
// Python frames taken inside the region.
TEST_F(Nlr, RaiseRestoresThePythonStackTop) {
    alignas(8) static uint8_t pystack[128];
    QK_STATE_THREAD(pystack_start) = pystack;
    QK_STATE_THREAD(pystack_end) = pystack + sizeof(pystack);
    QK_STATE_THREAD(pystack_cur) = pystack + 16;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        EXPECT_EQ(nlr.pystack, pystack + 16);
        QK_STATE_THREAD(pystack_cur) = pystack + 96; // frames taken inside the region
        raise_value(nullptr);
    }
    EXPECT_EQ(QK_STATE_THREAD(pystack_cur), pystack + 16);
    // Clears the thread's Python-stack fields so they no longer point at this test's static
    // buffer.
    QK_STATE_THREAD(pystack_start) = QK_STATE_THREAD(pystack_end) = QK_STATE_THREAD(pystack_cur) = nullptr;
}

// ---- Jump callbacks ----

struct counting_node {
    // First member, so the node pointer handed to count_run is also a pointer to the whole
    // counting_node.
    nlr_jump_callback_node_t node;
    int *runs;
};

// Receives the registered node pointer and casts it back to the enclosing struct, which works
// because node is its first member.
void count_run(void *node) {
    ++*static_cast<counting_node *>(node)->runs;
}

// The callback node lives in this frame, which the raise unwinds through.
__attribute__((noinline)) void raise_through_callback(int *runs, void *v) {
    counting_node cb{{}, runs};
    nlr_push_jump_callback(&cb.node, count_run);
    raise_value(v);
}

// A protected region in its own frame, below the caller's.
__attribute__((noinline)) void protected_raise_through_callback(int *inside_runs) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        raise_through_callback(inside_runs, nullptr);
    }
}

// A callback pushed inside the protected region runs once when the jump crosses it; one pushed
// before the region's nlr_push is left alone and stays registered.
TEST_F(Nlr, CallbackInsideTheRegionRunsOutsideDoesNot) {
    int outside_runs = 0, inside_runs = 0;
    counting_node outside{{}, &outside_runs};
    nlr_push_jump_callback(&outside.node, count_run);
    protected_raise_through_callback(&inside_runs);
    EXPECT_EQ(inside_runs, 1);
    EXPECT_EQ(outside_runs, 0);
    // The passed callback was popped; the outer one is still registered.
    ASSERT_EQ(QK_STATE_THREAD(nlr_jump_callback_top), &outside.node);
    // Passing false unlinks the callback without running it.
    nlr_pop_jump_callback(false);
    EXPECT_EQ(outside_runs, 0);
    EXPECT_EQ(QK_STATE_THREAD(nlr_jump_callback_top), nullptr);
}

// nlr_pop_jump_callback(true) runs the popped callback and false only unlinks it; nodes link
// through prev, newest on top.
TEST_F(Nlr, PoppingACallbackRunsItOnlyWhenAsked) {
    int runs = 0;
    counting_node a{{}, &runs}, b{{}, &runs};
    nlr_push_jump_callback(&a.node, count_run);
    nlr_push_jump_callback(&b.node, count_run);
    EXPECT_EQ(b.node.prev, &a.node);
    nlr_pop_jump_callback(true);
    EXPECT_EQ(runs, 1);
    nlr_pop_jump_callback(false);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(QK_STATE_THREAD(nlr_jump_callback_top), nullptr);
}

__attribute__((noinline)) void raise_through_two_callbacks(int *order, int *n) {
    struct ordered_node {
        nlr_jump_callback_node_t node;
        int id;
        int *order;
        int *n;
    };
    // A lambda with no captures, so it converts to the plain function pointer the callback push
    // takes.
    auto fun = [](void *p) {
        ordered_node *o = static_cast<ordered_node *>(p);
        o->order[(*o->n)++] = o->id;
    };
    ordered_node first{{}, 1, order, n};
    nlr_push_jump_callback(&first.node, fun);
    ordered_node second{{}, 2, order, n};
    nlr_push_jump_callback(&second.node, fun);
    raise_value(nullptr);
}

// The callback pushed second runs first: order ends as {2, 1}.
TEST_F(Nlr, CallbacksRunNewestFirst) {
    int order[2] = {0, 0};
    int n = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        raise_through_two_callbacks(order, &n);
    }
    ASSERT_EQ(n, 2);
    EXPECT_EQ(order[0], 2);
    EXPECT_EQ(order[1], 1);
}

// ---- Stack guard ----

__attribute__((noinline)) int recurse_checked(int depth) {
    // The 256-byte pad makes each level use at least that much stack, so the 64 KiB headroom is
    // used up within at most about 256 levels.
    volatile char pad[256];
    pad[0] = (char)depth;
    // The only way out of this recursion: once usage passes the limit it raises RuntimeError.
    qk_cstack_check();
    return recurse_checked(depth + 1) + pad[0];
}

TEST_F(Nlr, StackGuardRaisesRecursionDepth) {
    size_t base = qk_stack_usage();
    EXPECT_GT(base, 0u);
    // Gives 64 KiB of headroom above the usage measured here.
    qk_stack_set_limit(base + 64 * 1024);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        recurse_checked(0);
        // Reached only if the guard never raised.
        nlr_pop();
        FAIL() << "no exception";
    } else {
        qk_obj_t exc = (qk_obj_t)nlr.ret_val;
        EXPECT_TRUE(qk_obj_is_exact_type(exc, &qk_type_RuntimeError));
        string_print p;
        qk_obj_print_helper(&p.print, exc, PRINT_EXC);
        EXPECT_EQ(p.out, "RuntimeError: maximum recursion depth exceeded");
    }
    // Usage grows with depth.
    size_t here = qk_stack_usage();
    // A separate out-of-line frame holding 512 bytes must report at least 512 more bytes of usage
    // than its caller.
    [&]() __attribute__((noinline)) {
        volatile char pad[512];
        pad[0] = 1;
        EXPECT_GE(qk_stack_usage(), here + 512);
        (void)pad[0];
    }
    ();
}

} // namespace
