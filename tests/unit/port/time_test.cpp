// Port time: raw ticks and subticks, the kernel-tick conversion of idle requests, and idling.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ports/zephyr-lk/os/kernel_time.h"
#include "ports/zephyr-lk/supervisor/port_state.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

namespace {

constexpr uint64_t NS_PER_MS = 1000000;
constexpr uint64_t NS_PER_KERNEL_TICK = 10 * NS_PER_MS;

// A cycle counter (nanoseconds) under the test's control: it reads `now` and then moves on by `step`.
uint64_t fake_now;
uint64_t fake_step;
uint64_t fake_cycles() {
    uint64_t t = fake_now;
    fake_now += fake_step;
    return t;
}

struct FakeClock {
    explicit FakeClock(uint64_t ns, uint64_t step = 0) {
        fake_now = ns;
        fake_step = step;
        kernel_time_set_cycle_source(fake_cycles);
    }
    ~FakeClock() { kernel_time_set_cycle_source(nullptr); }
};

constexpr uint64_t BIG_KERNEL_TICKS = uint64_t(1) << 40; // about 348 years
// Whole seconds and the rest apart, so that the expectation itself cannot overflow.
constexpr uint64_t BIG_SUBTICKS = (BIG_KERNEL_TICKS / 100) * 32768 + (BIG_KERNEL_TICKS % 100) * 32768 / 100;

TEST(RawTicks, FollowTheCycleCounter) {
    struct {
        uint64_t ns;
        uint64_t raw;
        uint8_t subticks;
        uint64_t ms;
    } const cases[] = {
        {0, 0, 0, 0},
        {30517, 0, 0, 0}, // just under one subtick (30517.6 ns)
        {30518, 0, 1, 0},
        {976562, 0, 31, 0}, // just under one raw tick (976562.5 ns)
        {976563, 1, 0, 0},
        {1 * NS_PER_MS, 1, 0, 0},       // 32.77 subticks
        {10 * NS_PER_MS - 1, 10, 7, 9}, // 327.68 subticks: the kernel tick has not come yet
        {500 * NS_PER_MS, 512, 0, 500},
        {1000 * NS_PER_MS, 1024, 0, 1000}, // one second
        {1010 * NS_PER_MS, 1034, 7, 1009},
        {3600000 * NS_PER_MS, 3686400, 0, 3600000},                                                // one hour
        {BIG_KERNEL_TICKS * NS_PER_KERNEL_TICK, BIG_SUBTICKS / 32, uint8_t(BIG_SUBTICKS % 32), 0}, // no overflow
    };
    for (const auto &c : cases) {
        FakeClock clock(c.ns);
        uint8_t subticks = 99;
        EXPECT_EQ(port_get_raw_ticks(&subticks), c.raw) << c.ns;
        EXPECT_EQ(subticks, c.subticks) << c.ns;
        EXPECT_EQ(port_get_raw_ticks(nullptr), c.raw);
        EXPECT_EQ(supervisor_get_subticks(), (c.raw << 5) | c.subticks);
        if (c.ms) {
            EXPECT_EQ(supervisor_ticks_ms64(), c.ms) << c.ns;
        }
        // Kernel ticks stay whole 10 ms steps of the same counter.
        EXPECT_EQ(uint64_t(k_uptime_ticks()), c.ns / NS_PER_KERNEL_TICK) << c.ns;
    }
}

TEST(RawTicks, MillisecondsWrapInTheLow32Bits) {
    // 2^32 ms plus 1 second.
    FakeClock clock((4294967296ull + 1000) * NS_PER_MS);
    uint64_t ms = supervisor_ticks_ms64();
    EXPECT_GT(ms, 4294967296ull + 990);
    EXPECT_LE(ms, 4294967296ull + 1000);
    EXPECT_EQ(supervisor_ticks_ms32(), uint32_t(ms - 4294967296ull));
}

TEST(IdleRequest, KernelTicksAreComputedIn32Bits) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 0},
        {10, 0}, // under 11 raw ticks: an immediate wake
        {11, 1},
        {1024, 100},         // one second
        {42949672, 4194303}, // the largest request whose product fits
        {42949673, 0},       // the product wraps past 2^32
        {0xFFFFFFFFu, 4194303},
    };
    for (auto [raw, kernel] : cases) {
        EXPECT_EQ(port_raw_ticks_to_kernel_ticks(raw), kernel) << raw;
    }
}

using clock_type = std::chrono::steady_clock;

double idle_seconds() {
    auto start = clock_type::now();
    port_idle_until_interrupt();
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Consumes any wake or request left by an earlier test, so that the next idle only sees what the
// test asks for.
void settle() {
    port_interrupt_after_ticks(0);
    port_idle_until_interrupt();
}

TEST(Idle, TheEarliestRequestWins) {
    const std::pair<uint32_t, uint32_t> orders[] = {{2048, 11}, {11, 2048}};
    for (auto [first, second] : orders) {
        settle();
        port_interrupt_after_ticks(first);
        port_interrupt_after_ticks(second);
        EXPECT_LT(idle_seconds(), 1.5) << first << " then " << second;
    }
}

TEST(Idle, ARequestIsHonouredAndThenForgotten) {
    settle();
    port_interrupt_after_ticks(205); // 200 ms
    EXPECT_GE(idle_seconds(), 0.15);
    // The next idle has no request: only a wake ends it.
    std::thread waker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        port_wake_main_task_from_isr();
    });
    EXPECT_GE(idle_seconds(), 0.25);
    waker.join();
}

TEST(Idle, AWrappedRequestWakesAtOnce) {
    settle();
    port_interrupt_after_ticks(42949673);
    EXPECT_LT(idle_seconds(), 1.0);
}

TEST(Idle, AWakeFromAnotherContextEndsALongIdle) {
    settle();
    port_interrupt_after_ticks(30 * 1024);
    std::thread waker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        port_wake_main_task_from_isr();
    });
    EXPECT_LT(idle_seconds(), 20.0);
    waker.join();
}

TEST(Idle, AWakeBeforeTheIdleIsNotLost) {
    settle();
    port_wake_main_task();
    port_interrupt_after_ticks(30 * 1024);
    EXPECT_LT(idle_seconds(), 20.0);
}

TEST(Sleep, TaskSleepRoundsUpToKernelTicks) {
    auto timed = [](int32_t ms) {
        auto start = clock_type::now();
        port_task_sleep_ms(ms);
        return std::chrono::duration<double>(clock_type::now() - start).count();
    };
    EXPECT_LT(timed(-5), 1.0);
    EXPECT_GE(timed(120), 0.10); // 12 kernel ticks; a relative sleep may start mid-tick
}

constexpr double SUBTICK_SECONDS = 1.0 / 32768;

TEST(Delay, NeverEndsAWholeSubtickEarlyOnAFakeClock) {
    // The counter moves on by `step` at every reading. The delay must not end before `ms` have
    // passed since the start of the subtick in which it began, so never a whole subtick short of
    // `ms`; and it ends within the few readings of one pass of its loop after that point.
    struct {
        uint32_t ms;
        uint64_t start_ns;
        uint64_t step_ns;
    } const cases[] = {
        {1, 0, 1000},     // 1 ms is 32.77 subticks: the fraction must not be dropped
        {1, 30517, 1000}, // starts at the end of a subtick
        {1, 30518, 10},   // starts at the beginning of one
        {3, 7777, 20000},     {10, 123456, 5000}, {150, 61035, 20000}, // long enough to idle between readings
        {150, 999999, 30518},
    };
    constexpr uint64_t SUBTICK_NS_CEIL = 30518; // 30517.58 ns
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.ms << " ms from " << c.start_ns << " ns, step " << c.step_ns);
        FakeClock clock(c.start_ns, c.step_ns);
        // The subtick in which the delay starts begins at or just before this nanosecond.
        uint64_t subtick_start = c.start_ns * 32768 / 1000000000 * 1000000000 / 32768;
        qk_hal_delay_ms(c.ms);
        uint64_t end_ns = fake_now - c.step_ns; // the reading that ended the delay
        EXPECT_GE(end_ns - subtick_start, c.ms * NS_PER_MS);
        EXPECT_GT(end_ns - c.start_ns + SUBTICK_NS_CEIL, c.ms * NS_PER_MS);
        EXPECT_LT(end_ns, subtick_start + c.ms * NS_PER_MS + SUBTICK_NS_CEIL + 1 + 3 * c.step_ns);
    }
}

TEST(Delay, ZeroReturnsAtOnceAndOthersLastAtLeastTheirTime) {
    auto timed = [](uint32_t ms) {
        auto start = clock_type::now();
        qk_hal_delay_ms(ms);
        return std::chrono::duration<double>(clock_type::now() - start).count();
    };
    EXPECT_LT(timed(0), 1.0);
    // The measurement starts before the delay reads the clock, so the delay's own guarantee (never a
    // whole subtick short) holds for it however busy the machine is.
    for (uint32_t ms : {1u, 2u, 7u, 15u, 150u}) {
        EXPECT_GE(timed(ms), ms / 1000.0 - SUBTICK_SECONDS) << ms;
    }
}

} // namespace
