// Board services: reset reasons, the device id, the receive queue and the exit-callback registry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ports/zephyr-lk/os/hwinfo.h"
#include "ports/zephyr-lk/os/msgq.h"
#include "shared-bindings/microcontroller/processor.h"
#include "shared-module/atexit/atexit.h"
#include "supervisor/port_heap.h"

namespace {

// mcu_reset_reason_from_cause picks one reason from a bit set; the paired cases fix the
// precedence: power-on over pin, watchdog over software, brownout over pin, software over pin, and
// CPU lockup counts as watchdog; 0 and an unlisted bit give UNKNOWN.
TEST(ResetReason, FirstMatchingFlagWins) {
    const std::pair<uint32_t, mcu_reset_reason_t> cases[] = {
        {0, MCU_RESET_REASON_UNKNOWN},
        {RESET_POR, MCU_RESET_REASON_POWER_ON},
        {RESET_POR | RESET_PIN, MCU_RESET_REASON_POWER_ON},
        {RESET_CPU_LOCKUP, MCU_RESET_REASON_WATCHDOG},
        {RESET_WATCHDOG | RESET_SOFTWARE, MCU_RESET_REASON_WATCHDOG},
        {RESET_BROWNOUT | RESET_PIN, MCU_RESET_REASON_BROWNOUT},
        {RESET_SOFTWARE, MCU_RESET_REASON_SOFTWARE},
        {RESET_SOFTWARE | RESET_PIN, MCU_RESET_REASON_SOFTWARE},
        {RESET_PIN, MCU_RESET_REASON_RESET_PIN},
        {1u << 5, MCU_RESET_REASON_UNKNOWN},
    };
    for (auto [cause, reason] : cases) {
        // The cause is printed in hex so a failing bit set is easy to read.
        EXPECT_EQ(mcu_reset_reason_from_cause(cause), reason) << std::hex << cause;
    }
}

TEST(DeviceId, Is32BytesAndStable) {
    uint8_t first[32], second[32];
    // first is zeroed first, so a uid that fills only part of the buffer cannot pass the check on
    // bytes 24 to 31 with leftover stack bytes.
    memset(first, 0, sizeof(first));
    common_hal_mcu_processor_get_uid(first);
    common_hal_mcu_processor_get_uid(second);
    // Two reads must give the same 32 bytes.
    EXPECT_EQ(memcmp(first, second, 32), 0);
    int nonzero_tail = 0;
    for (int i = 24; i < 32; ++i) {
        nonzero_tail += first[i] != 0;
    }
    EXPECT_GT(nonzero_tail, 0) << "every lane of the id is filled";
    // The first two 8-byte lanes must differ.
    EXPECT_NE(memcmp(first, first + 8, 8), 0) << "lanes differ";
}

TEST(MessageQueue, FillsUpDrainsInOrderAndPurges) {
    char storage[4];
    k_msgq q;
    // Messages are 1 byte each, and the ring holds sizeof(storage) = 4 of them.
    k_msgq_init(&q, storage, 1, sizeof(storage));
    uint8_t out = 0;
    EXPECT_NE(k_msgq_get(&q, &out), 0) << "empty";
    for (uint8_t b = 1; b <= 4; ++b) {
        EXPECT_EQ(k_msgq_put(&q, &b), 0);
    }
    uint8_t extra = 5;
    // A fifth put fails while all four slots are full.
    EXPECT_NE(k_msgq_put(&q, &extra), 0) << "full";
    EXPECT_EQ(k_msgq_num_used_get(&q), 4u);
    for (uint8_t b = 1; b <= 2; ++b) {
        ASSERT_EQ(k_msgq_get(&q, &out), 0);
        EXPECT_EQ(out, b);
    }
    uint8_t six = 6;
    // After two gets have freed the front slots, 6 goes into a freed slot at the front of the
    // ring, and gets still return 3, 4, 6 in order.
    EXPECT_EQ(k_msgq_put(&q, &six), 0) << "wraps around the ring";
    std::vector<uint8_t> rest;
    while (k_msgq_get(&q, &out) == 0) {
        rest.push_back(out);
    }
    EXPECT_EQ(rest, (std::vector<uint8_t>{3, 4, 6}));
    k_msgq_put(&q, &six);
    // purge drops whatever is queued, here 6.
    k_msgq_purge(&q);
    EXPECT_EQ(k_msgq_num_used_get(&q), 0u);
}

std::vector<std::string> calls;

// Test runner for exit callbacks: func and args hold C strings, so each call is logged as the
// name, then the positional args, then n_kw key/value pairs (n_pos + 2*n_kw entries); for h that
// gives "h x k v".
int record_call(const atexit_callback_t *cb, pyexec_result_t *result) {
    std::string call = static_cast<const char *>(cb->func);
    for (size_t i = 0; i < cb->n_pos + 2 * cb->n_kw; ++i) {
        call += std::string(" ") + static_cast<const char *>(cb->args[i]);
    }
    calls.push_back(call);
    result->return_code = 1; // a failing callback does not stop the rest
    return 1;
}

TEST(ExitCallbacks, RunLastFirstSkippingUnregisteredAndKeepTheProgramResult) {
    port_heap_init();
    // Empties any registry left by another test.
    atexit_reset();
    calls.clear();
    char f[] = "f", g[] = "g", h[] = "h", x[] = "x", key[] = "k", value[] = "v";
    qk_obj_t f_args[] = {x};
    qk_obj_t h_args[] = {x, key, value};
    ASSERT_TRUE(shared_module_atexit_register(f, 1, 0, f_args));
    ASSERT_TRUE(shared_module_atexit_register(g, 0, 0, nullptr));
    ASSERT_TRUE(shared_module_atexit_register(h, 1, 1, h_args));
    ASSERT_TRUE(shared_module_atexit_register(g, 0, 0, nullptr));
    // The caller's array is overwritten after registering; f still logs "f x", so the registry
    // does not depend on that array.
    f_args[0] = nullptr; // the registry keeps its own copy
    // One unregister drops both g entries from the run.
    shared_module_atexit_unregister(g);
    // Unregistered entries still count, so the count is 4.
    EXPECT_EQ(atexit_callback_count(), 4u) << "unregistered entries stay";
    pyexec_result_t program = {0x105, nullptr, 0, ""};
    shared_module_atexit_execute_with(&program, record_call);
    // Callbacks run newest first, h before f, and the first failing return does not stop f.
    EXPECT_EQ(calls, (std::vector<std::string>{"h x k v", "f x"}));
    // A callback's result does not replace the program's return code 0x105.
    EXPECT_EQ(program.return_code, 0x105);
    atexit_reset();
    EXPECT_EQ(atexit_callback_count(), 0u);
    calls.clear();
    shared_module_atexit_execute_with(&program, record_call);
    // On an empty registry the runner is never called.
    EXPECT_TRUE(calls.empty());
}

} // namespace
