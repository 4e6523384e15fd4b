// Autoreload: the debounce of a burst of triggers, suspension, enabling, and reload requests.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "py/qkstate.h"
#include "py/runtime.h"
#include "supervisor/shared/reload.h"

namespace {

class ReloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // All bits set clears every suspension reason at once, because suspend and resume take
        // OR-able flags (see the WEB | REPL test), so a suspension left over from another test
        // cannot hold a restart back.
        autoreload_resume(0xFFFFFFFF);
        autoreload_enable();
        // Clearing the scheduled exception makes pending() start at QK_OBJ_NULL, so a reload
        // scheduled by an earlier test cannot satisfy the checks below.
        qk_sched_exception(QK_OBJ_NULL);
    }
    void TearDown() override {
        // Triggers and reload requests change the global run reason and pending state, so TearDown
        // puts all of them back to their startup values.
        autoreload_reset();
        autoreload_disable();
        qk_sched_exception(QK_OBJ_NULL);
        supervisor_set_run_reason(RUN_REASON_STARTUP);
    }
    // A trigger or a reload request shows up here: this is the thread slot where the reload
    // exception gets scheduled.
    static qk_obj_t pending() { return QK_STATE_THREAD(qk_pending_exception); }
    // The VM holds one reload exception object, so comparing its address checks that this exact
    // object was scheduled.
    static qk_obj_t reload_exception() { return QK_OBJ_FROM_PTR(&QK_STATE_VM(qk_reload_exception)); }
    static void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

TEST_F(ReloadTest, FirstTriggerStopsTheProgramAndTheLastOneSetsTheRestart) {
    autoreload_trigger();
    EXPECT_EQ(pending(), reload_exception());
    EXPECT_EQ(supervisor_get_run_reason(), RUN_REASON_AUTO_RELOAD);
    EXPECT_TRUE(autoreload_pending());
    EXPECT_FALSE(autoreload_ready());
    // A later trigger of the burst does not stop anything again, but moves the restart.
    qk_sched_exception(QK_OBJ_NULL);
    sleep_ms(500);
    autoreload_trigger();
    EXPECT_EQ(pending(), QK_OBJ_NULL);
    sleep_ms(500);
    // Timeline: first trigger at 0 ms, second at about 500 ms, this check at about 1000 ms (500 ms
    // after the second, still short of 750), the next at about 1400 ms (900 ms after). If the
    // delay counted from the first trigger, this check would already see ready.
    EXPECT_FALSE(autoreload_ready()) << "750 ms count from the latest trigger";
    sleep_ms(400);
    EXPECT_TRUE(autoreload_ready());
    autoreload_reset();
    EXPECT_FALSE(autoreload_pending());
    EXPECT_FALSE(autoreload_ready());
}

TEST_F(ReloadTest, SuspendedOrDisabledTriggersAreIgnored) {
    // While a suspension reason is set, a trigger is not recorded and schedules no exception.
    autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
    autoreload_trigger();
    EXPECT_FALSE(autoreload_pending());
    EXPECT_EQ(pending(), QK_OBJ_NULL);
    autoreload_resume(AUTORELOAD_SUSPEND_REPL);
    // The disabled path is checked on its own, once the suspension has been lifted.
    autoreload_disable();
    autoreload_trigger();
    EXPECT_FALSE(autoreload_pending());
    EXPECT_EQ(pending(), QK_OBJ_NULL);
}

TEST_F(ReloadTest, SuspensionHoldsBackAPendingRestart) {
    autoreload_trigger();
    // The suspension comes after the trigger: the trigger stays pending, but waiting 800 ms, past
    // the 750 ms delay, still does not make it ready.
    autoreload_suspend(AUTORELOAD_SUSPEND_WEB | AUTORELOAD_SUSPEND_REPL);
    sleep_ms(800);
    EXPECT_TRUE(autoreload_pending());
    EXPECT_FALSE(autoreload_ready());
    autoreload_resume(AUTORELOAD_SUSPEND_WEB);
    EXPECT_FALSE(autoreload_ready()) << "one reason still suspends";
    // Ready turns true as soon as the last reason is resumed, with no new wait, because the delay
    // already ran out while suspended.
    autoreload_resume(AUTORELOAD_SUSPEND_REPL);
    EXPECT_TRUE(autoreload_ready());
}

TEST_F(ReloadTest, DisablingKeepsAPendingTriggerAndEnablingForgetsIt) {
    autoreload_trigger();
    autoreload_disable();
    EXPECT_TRUE(autoreload_pending());
    autoreload_enable();
    EXPECT_FALSE(autoreload_pending());
}

TEST_F(ReloadTest, ReloadRequestSetsTheReasonAndThePendingException) {
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    EXPECT_EQ(supervisor_get_run_reason(), RUN_REASON_SUPERVISOR_RELOAD);
    EXPECT_EQ(pending(), reload_exception());
    EXPECT_FALSE(autoreload_pending()) << "a requested reload is not an autoreload";
}

} // namespace
