// Key scanning internals: the debouncer's counting and the event queue's ring and overflow.
#include <gtest/gtest.h>

#include <vector>

#include "shared-module/keypad/keypad.h"

namespace {

struct fixture_scanner {
    keypad_scanner_obj_t scanner;
    int8_t counters[4];
};

// Feeds readings of key 0 and returns the positions (1-based) at which a change was reported.
std::vector<int> changes(uint8_t threshold, int8_t start, const char *readings) {
    fixture_scanner f = {};
    f.scanner.debounce_counter = f.counters;
    f.scanner.debounce_threshold = threshold;
    f.counters[0] = start;
    std::vector<int> at;
    for (int i = 0; readings[i]; i++) {
        if (keypad_debounce(&f.scanner, 0, readings[i] == 'P')) {
            at.push_back(i + 1);
        }
    }
    return at;
}

TEST(KeypadDebounce, CountsConsecutiveReadings) {
    struct {
        uint8_t threshold;
        int8_t start;
        const char *readings; // P pressed, r released
        std::vector<int> changes;
    } cases[] = {
        {1, -1, "PPrr", {1, 3}},   {3, -3, "PPP", {3}}, // from a settled release, the third pressed scan
        {3, -3, "PrPrPrP", {}},                         // a flicker never settles
        {3, -3, "PPrPPP", {5}},                         // a bounce takes one step back, so the press comes later
        {3, -3, "PPPrrr", {3, 6}}, {1, 0, "PPP", {}},   // held at construction: no press...
        {1, 0, "Pr", {2}},                              // ...but its release is reported
        {2, 0, "rrPP", {4}},       {127, -127, "P", {}},
    };
    for (auto &c : cases) {
        EXPECT_EQ(changes(c.threshold, c.start, c.readings), c.changes)
            << int(c.threshold) << " " << int(c.start) << " " << c.readings;
    }
}

TEST(KeypadEventQueue, HoldsExactlyMaxEventsAndKeepsTheOldest) {
    uint8_t buffer[12];
    keypad_eventqueue_obj_t q = {};
    q.buffer = buffer;
    q.size = sizeof(buffer);
    EXPECT_TRUE(keypad_eventqueue_record(&q, 5, true, QK_OBJ_NEW_SMALL_INT(100)));
    EXPECT_TRUE(keypad_eventqueue_record(&q, 0x7FFF, false, QK_OBJ_NEW_SMALL_INT(-2)));
    EXPECT_FALSE(q.overflowed);
    EXPECT_FALSE(keypad_eventqueue_record(&q, 6, true, QK_OBJ_NEW_SMALL_INT(300)));
    EXPECT_TRUE(q.overflowed);
    EXPECT_EQ(keypad_eventqueue_length(&q), 2u);
    // The key word is stored high byte first with bit 15 for a press.
    EXPECT_EQ(buffer[0], 0x80);
    EXPECT_EQ(buffer[1], 5);
    uint16_t key;
    bool pressed;
    qk_obj_t ts;
    ASSERT_TRUE(keypad_eventqueue_take(&q, &key, &pressed, &ts));
    EXPECT_EQ(key, 5);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(ts, QK_OBJ_NEW_SMALL_INT(100));
    // Room again: the next event wraps around the ring.
    EXPECT_TRUE(keypad_eventqueue_record(&q, 7, false, QK_OBJ_NEW_SMALL_INT(400)));
    ASSERT_TRUE(keypad_eventqueue_take(&q, &key, &pressed, &ts));
    EXPECT_EQ(key, 0x7FFF);
    EXPECT_FALSE(pressed);
    EXPECT_EQ(ts, QK_OBJ_NEW_SMALL_INT(-2));
    ASSERT_TRUE(keypad_eventqueue_take(&q, &key, &pressed, &ts));
    EXPECT_EQ(key, 7);
    EXPECT_EQ(ts, QK_OBJ_NEW_SMALL_INT(400));
    EXPECT_FALSE(keypad_eventqueue_take(&q, &key, &pressed, &ts));
    EXPECT_TRUE(q.overflowed) << "only clear() resets the flag";
    keypad_eventqueue_clear(&q);
    EXPECT_FALSE(q.overflowed);
}

TEST(KeypadTimestamp, IsASmallIntegerBelowTwoToThe29) {
    qk_obj_t t = keypad_timestamp_now();
    ASSERT_TRUE(qk_obj_is_small_int(t));
    EXPECT_GE(QK_OBJ_SMALL_INT_VALUE(t), 0);
    EXPECT_LT(QK_OBJ_SMALL_INT_VALUE(t), 1 << 29);
}

} // namespace
