// Background callbacks and the supervisor tick: queuing, draining, re-entrancy and the enable count.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"

namespace {

// Shared log of the callbacks that ran; record appends to it, so the string shows both order and
// count.
std::string trace;

void record(void *data) {
    // data is the C string given when the record was added, for example "a".
    trace += static_cast<const char *>(data);
}

class BackgroundCallbackTest : public ::testing::Test {
  protected:
    // reset, then a drain, empties anything an earlier test left queued; clearing trace afterwards
    // keeps that leftover output out of this test's checks.
    void SetUp() override {
        background_callback_reset();
        background_callback_run_all();
        trace.clear();
    }
};

TEST_F(BackgroundCallbackTest, RunsInOrderAndOnceHoweverOftenAdded) {
    background_callback_t a = {}, b = {}, c = {};
    background_callback_add(&a, record, const_cast<char *>("a"));
    background_callback_add(&b, record, const_cast<char *>("b"));
    // Adding a record that is already queued neither duplicates it nor moves it, so a still runs
    // before b and the trace is "abc", not "abca" or "bac".
    background_callback_add(&a, record, const_cast<char *>("a"));
    background_callback_add(&c, record, const_cast<char *>("c"));
    background_callback_run_all();
    EXPECT_EQ(trace, "abc");
    background_callback_run_all();
    EXPECT_EQ(trace, "abc") << "a drained queue stays empty";
    // After it runs, a record's links are null, which marks it as no longer queued.
    EXPECT_EQ(a.prev, nullptr);
    EXPECT_EQ(a.next, nullptr);
}

// Global because add_myself queues this same record again from inside its own callback.
background_callback_t self_adding;
int self_adding_runs;
void add_myself(void *) {
    ++self_adding_runs;
    background_callback_add(&self_adding, add_myself, nullptr);
}

// A record added again while the queue drains waits for the next drain, so each run_all runs it
// once and does not loop forever.
TEST_F(BackgroundCallbackTest, ACallbackThatReaddsItselfRunsOncePerDrain) {
    self_adding_runs = 0;
    background_callback_add(&self_adding, add_myself, nullptr);
    background_callback_run_all();
    EXPECT_EQ(self_adding_runs, 1);
    background_callback_run_all();
    EXPECT_EQ(self_adding_runs, 2);
    // The record is still queued after the last drain; reset keeps it from running inside a later
    // test.
    background_callback_reset();
}

background_callback_t later;
// While the outer drain is running, it queues later and then calls run_all again.
void drain_from_inside(void *) {
    trace += "outer(";
    // A queued record must not run from a nested drain.
    background_callback_add(&later, record, const_cast<char *>("later"));
    // The nested drain runs nothing: neither later nor behind, which was queued before it, appears
    // inside "outer(...)".
    background_callback_run_all();
    qk_hal_delay_ms(2);
    trace += ")";
}

TEST_F(BackgroundCallbackTest, ADrainInsideACallbackDoesNotRecurse) {
    background_callback_t outer = {};
    background_callback_t queued_behind = {};
    background_callback_add(&outer, drain_from_inside, nullptr);
    background_callback_add(&queued_behind, record, const_cast<char *>("behind"));
    background_callback_run_all();
    // behind runs after outer returns; later, added during the drain, waits for the next one.
    EXPECT_EQ(trace, "outer()behind");
    background_callback_run_all();
    EXPECT_EQ(trace, "outer()behindlater");
}

TEST_F(BackgroundCallbackTest, PreventionHoldsTheQueueAndResetLiftsIt) {
    background_callback_t a = {};
    background_callback_prevent();
    background_callback_add(&a, record, const_cast<char *>("a"));
    // While prevented, a drain leaves the queue as it is.
    background_callback_run_all();
    EXPECT_EQ(trace, "");
    background_callback_allow();
    background_callback_run_all();
    EXPECT_EQ(trace, "a");

    background_callback_prevent();
    background_callback_prevent();
    background_callback_add(&a, record, const_cast<char *>("a"));
    // Two prevents and a single reset: reset lifts prevention whatever its depth and keeps the
    // queued record, so the next drain adds a second "a".
    background_callback_reset(); // a run ended inside a prevented section
    background_callback_run_all();
    EXPECT_EQ(trace, "aa") << "reset keeps records outside the GC heap";
}

TEST_F(BackgroundCallbackTest, ARecordWithoutFunctionIsSkipped) {
    background_callback_t empty = {};
    background_callback_t a = {};
    // A record queued with no function set is passed over, and records behind it still run.
    background_callback_add_core(&empty);
    background_callback_add(&a, record, const_cast<char *>("a"));
    background_callback_run_all();
    EXPECT_EQ(trace, "a");
}

TEST_F(BackgroundCallbackTest, AddsFromOtherThreadsAreNeitherLostNorDuplicated) {
    constexpr int THREADS = 2;
    constexpr int ROUNDS = 2000;
    // Static, so the thread lambda can reach these arrays without capturing them; count captures
    // nothing either, so it converts to the plain function pointer that background_callback_add
    // takes.
    static background_callback_t records[THREADS];
    static int runs[THREADS];
    static int adds_done[THREADS];
    for (int i = 0; i < THREADS; ++i) {
        runs[i] = 0;
        adds_done[i] = 0;
    }
    auto count = [](void *data) { ++*static_cast<int *>(data); };
    std::thread producers[THREADS];
    for (int t = 0; t < THREADS; ++t) {
        producers[t] = std::thread([t, count] {
            for (int r = 0; r < ROUNDS; ++r) {
                background_callback_add(&records[t], count, &runs[t]);
                __atomic_add_fetch(&adds_done[t], 1, __ATOMIC_SEQ_CST);
            }
        });
    }
    // Drains on the main thread while the producers add, so adds race with removal.
    for (int spins = 0; spins < 100000; ++spins) {
        background_callback_run_all();
    }
    for (auto &p : producers) {
        p.join();
    }
    // A last drain after join picks up an add that landed after the final spin, which is why each
    // record must have run at least once.
    background_callback_run_all();
    for (int t = 0; t < THREADS; ++t) {
        EXPECT_GE(runs[t], 1);
        // Repeated adds of a queued record collapse, so runs can be fewer than ROUNDS but never
        // more.
        EXPECT_LE(runs[t], ROUNDS);
        EXPECT_EQ(records[t].prev, nullptr);
    }
}

// Polls for up to seconds, draining the background queue on each round, and returns true once
// supervisor_last_finished_tick has gone past after; it checks every 5 ms.
bool wait_for_tick(uint64_t after, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        background_callback_run_all();
        if (supervisor_last_finished_tick() > after) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(SupervisorTick, RunsOnlyWhileEnabledAndExtraDisablesAreIgnored) {
    supervisor_enable_tick();
    EXPECT_TRUE(wait_for_tick(supervisor_last_finished_tick(), 10.0)) << "no tick while enabled";
    supervisor_disable_tick();
    // The enable count does not go below zero, so the single enable below is enough to restart the
    // tick.
    supervisor_disable_tick(); // one more than enabled: the count stays at 0
    // The pause and drain let any tick already under way finish before stopped_at is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    background_callback_run_all();
    uint64_t stopped_at = supervisor_last_finished_tick();
    // 0.3 s with no new tick shows the tick has stopped.
    EXPECT_FALSE(wait_for_tick(stopped_at, 0.3)) << "tick after the last disable";
    supervisor_enable_tick(); // one enable is enough to start it again
    EXPECT_TRUE(wait_for_tick(stopped_at, 10.0));
    supervisor_disable_tick();
}

// A held lock, whether taken by try_lock or by acquire_lock, makes try_lock fail until it is
// released.
TEST(SupervisorLock, IsExclusive) {
    static supervisor_lock_t lock = false;
    EXPECT_TRUE(supervisor_try_lock(&lock));
    EXPECT_FALSE(supervisor_try_lock(&lock));
    supervisor_release_lock(&lock);
    supervisor_acquire_lock(&lock);
    EXPECT_FALSE(supervisor_try_lock(&lock));
    supervisor_release_lock(&lock);
}

} // namespace
