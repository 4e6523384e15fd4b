// The Python stack: rounding, LIFO release with contents kept, exhaustion, and release by raising.
#include <string.h>

#include "tests/unit/engine/engine_support.h"

#include "py/nlr.h"
#include "py/pystack.h"
#include "py/runtime.h"

namespace engine_test {
namespace {

class PyStackTest : public ::testing::Test {
  protected:
    void SetUp() override { start_vm(64 * 1024, 1024); }
    void TearDown() override { stop_vm(); }
};

// Allocates n bytes under a handler; returns the raised object, or null when nothing was raised.
qk_obj_t alloc_raises(size_t n) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_pystack_alloc(n);
        nlr_pop();
        return QK_OBJ_NULL;
    }
    return (qk_obj_t)nlr.ret_val;
}

TEST_F(PyStackTest, BlocksAreRoundedToEightBytes) {
    const struct {
        size_t request;
        size_t used;
    } cases[] = {{1, 8}, {7, 8}, {8, 8}, {9, 16}, {20, 24}, {0, 0}};
    for (const auto &c : cases) {
        void *p = qk_pystack_alloc(c.request);
        EXPECT_EQ(qk_pystack_usage(), c.used) << c.request;
        qk_pystack_free(p);
        EXPECT_EQ(qk_pystack_usage(), 0u);
    }
}

TEST_F(PyStackTest, ReleasingAndRetakingLargerKeepsAddressAndContents) {
    uint8_t *a = (uint8_t *)qk_pystack_alloc(8);
    uint8_t *b = (uint8_t *)qk_pystack_alloc(16);
    EXPECT_EQ(b, a + 8);
    memcpy(b, "0123456789abcdef", 16);
    qk_pystack_free(b);
    uint8_t *c = (uint8_t *)qk_pystack_alloc(64);
    EXPECT_EQ(c, b);
    EXPECT_EQ(memcmp(c, "0123456789abcdef", 16), 0);
    // Releasing an older block releases everything taken after it.
    qk_pystack_free(a);
    EXPECT_EQ(qk_pystack_usage(), 0u);
}

TEST_F(PyStackTest, ExhaustionRaisesRuntimeErrorAndLeavesTheStackAlone) {
    void *a = qk_pystack_alloc(1000);
    qk_obj_t exc = alloc_raises(100);
    ASSERT_NE(exc, QK_OBJ_NULL);
    EXPECT_TRUE(qk_obj_exception_match(exc, &qk_type_RuntimeError));
    EXPECT_EQ(str_of(exc), "pystack exhausted");
    EXPECT_EQ(qk_pystack_usage(), 1000u);
    // What is left can still be had.
    EXPECT_EQ(alloc_raises(24), QK_OBJ_NULL);
    qk_pystack_free(a);
    EXPECT_EQ(qk_pystack_limit(), 1024u);
}

// Takes blocks inside a protected region and raises: the handler finds the stack as it was.
size_t usage_after_raise() {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_pystack_alloc(100);
        qk_pystack_alloc(200);
        nlr_jump((void *)QK_OBJ_NEW_SMALL_INT(1));
    }
    return qk_pystack_usage();
}

TEST_F(PyStackTest, RaisingReleasesBlocksTakenAfterTheHandler) {
    qk_pystack_alloc(16);
    EXPECT_EQ(usage_after_raise(), 16u);
}

} // namespace
} // namespace engine_test
