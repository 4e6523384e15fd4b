// The interpreter's fatal ends on the board: a raise with no handler at all, and an allocation with
// no heap, reset the board into safe mode with their own reasons instead of the core's print-and-abort.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include "ports/zephyr-lk/os/process.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/qkstate.h"
#include "supervisor/port.h"
#include "supervisor/shared/safe_mode.h"

namespace {

// Run on the way out of the process (the reset re-executes it): reports the word that the next
// boot reads its safe-mode reason from.
void report_saved_word() {
    char text[40];
    int n = snprintf(text, sizeof(text), "saved word %08x\n", (unsigned)port_get_saved_word());
    ssize_t ignored = write(2, text, (size_t)n);
    (void)ignored;
}

// The saved word of a reset into safe mode for `reason`, as a pattern for the death tests.
std::string saved_word_for(safe_mode_t reason) {
    char text[40];
    snprintf(text, sizeof(text), "saved word %08x", (unsigned)((uint32_t(reason) << 8) | SAFE_MODE_GUARD));
    return text;
}

TEST(FatalEndsDeathTest, RaisingWithNoHandlerResetsIntoSafeMode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            process_on_exit(report_saved_word);
            QK_STATE_THREAD(nlr_top) = nullptr;
            nlr_jump(nullptr);
        },
        ::testing::ExitedWithCode(1), saved_word_for(SAFE_MODE_NLR_JUMP_FAIL));
}

TEST(FatalEndsDeathTest, AllocatingWithNoHeapResetsIntoSafeMode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            process_on_exit(report_saved_word);
            gc_deinit();
            (void)gc_alloc(16, 0);
        },
        ::testing::ExitedWithCode(1), saved_word_for(SAFE_MODE_GC_ALLOC_OUTSIDE_VM));
}

} // namespace
