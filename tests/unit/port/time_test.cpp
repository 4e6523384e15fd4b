// Port time: raw ticks and subticks, the kernel-tick conversion of idle requests, and idling.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ports/zephyr-lk/os/kernel_time.h"
#include "ports/zephyr-lk/supervisor/port_state.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

namespace {

k_ticks_t fake_uptime;
k_ticks_t fake_clock() {
    return fake_uptime;
}

struct FakeClock {
    explicit FakeClock(k_ticks_t t) {
        fake_uptime = t;
        kernel_time_set_source(fake_clock);
    }
    ~FakeClock() { kernel_time_set_source(nullptr); }
};

constexpr k_ticks_t BIG_UPTIME = k_ticks_t(1) << 40;  // about 348 years
// Whole seconds and the rest apart, so that the expectation itself cannot overflow.
constexpr int64_t BIG_SUBTICKS = (BIG_UPTIME / 100) * 32768 + (BIG_UPTIME % 100) * 32768 / 100;

TEST(RawTicks, FollowTheKernelClock) {
    struct {
        k_ticks_t kernel_ticks;
        uint64_t raw;
        uint8_t subticks;
        uint64_t ms;
    } const cases[] = {
        {0, 0, 0, 0},
        {1, 10, 7, 9},          // 10 ms = 327 subticks = 10 raw ticks + 7
        {50, 512, 0, 500},
        {100, 1024, 0, 1000},   // one second
        {101, 1034, 7, 1009},
        {360000, 3686400, 0, 3600000},  // one hour
        {BIG_UPTIME, uint64_t(BIG_SUBTICKS / 32), uint8_t(BIG_SUBTICKS % 32), 0},  // no overflow
    };
    for (const auto &c : cases) {
        FakeClock clock(c.kernel_ticks);
        uint8_t subticks = 99;
        EXPECT_EQ(port_get_raw_ticks(&subticks), c.raw) << c.kernel_ticks;
        EXPECT_EQ(subticks, c.subticks) << c.kernel_ticks;
        EXPECT_EQ(port_get_raw_ticks(nullptr), c.raw);
        EXPECT_EQ(supervisor_get_subticks(), (c.raw << 5) | c.subticks);
        if (c.ms) {
            EXPECT_EQ(supervisor_ticks_ms64(), c.ms) << c.kernel_ticks;
        }
    }
}

TEST(RawTicks, MillisecondsWrapInTheLow32Bits) {
    // 2^32 ms plus 1 second.
    FakeClock clock(k_ticks_t(4294967296LL / 10 + 100));
    uint64_t ms = supervisor_ticks_ms64();
    EXPECT_GT(ms, 4294967296ull + 990);
    EXPECT_LE(ms, 4294967296ull + 1000);
    EXPECT_EQ(supervisor_ticks_ms32(), uint32_t(ms - 4294967296ull));
}

TEST(IdleRequest, KernelTicksAreComputedIn32Bits) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 0},
        {10, 0},                   // under 11 raw ticks: an immediate wake
        {11, 1},
        {1024, 100},               // one second
        {42949672, 4194303},       // the largest request whose product fits
        {42949673, 0},             // the product wraps past 2^32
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
    port_interrupt_after_ticks(205);  // 200 ms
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
    EXPECT_GE(timed(120), 0.10);  // 12 kernel ticks; a relative sleep may start mid-tick
}

TEST(Delay, ZeroReturnsAtOnceAndOthersLastAtLeastTheirTime) {
    auto timed = [](uint32_t ms) {
        auto start = clock_type::now();
        qk_hal_delay_ms(ms);
        return std::chrono::duration<double>(clock_type::now() - start).count();
    };
    EXPECT_LT(timed(0), 1.0);
    EXPECT_GE(timed(1), 0.0009);
    EXPECT_GE(timed(150), 0.149);
}

}  // namespace
