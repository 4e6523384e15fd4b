// The digital I/O hardware layer over the emulated controller: claims, levels, and open drain on a
// controller that lacks it.
#include <gtest/gtest.h>

#include "ports/zephyr-lk/os/gpio.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

namespace {

// SetUp and TearDown both unwire the emulated port, and TearDown also restores open-drain support,
// which one test turns off, so no wiring or capability change reaches the next test; d is zeroed
// for each test and deinitialised in TearDown.
class DigitalInOutHal : public ::testing::Test {
  protected:
    digitalio_digitalinout_obj_t d = {};
    const device *port = gpio_emul_device();
    void SetUp() override { gpio_emul_unwire(port); }
    void TearDown() override {
        common_hal_digitalio_digitalinout_deinit(&d);
        gpio_emul_set_open_drain_supported(port, true);
        gpio_emul_unwire(port);
    }
    // Snapshots a line's emulated state; l starts zeroed, so fields not filled in read as zero.
    gpio_emul_line_t line(int pin) {
        gpio_emul_line_t l = {};
        gpio_emul_line_get(port, gpio_pin_t(pin), &l);
        return l;
    }
};

// Construct claims the pin and leaves it an input; a second object on the same pin gets
// DIGITALINOUT_PIN_BUSY and stays deinitialised, and deinit frees the pin and disconnects the
// line.
TEST_F(DigitalInOutHal, ConstructClaimsAndDeinitReleases) {
    ASSERT_EQ(common_hal_digitalio_digitalinout_construct(&d, &pin_P_06), DIGITALINOUT_OK);
    EXPECT_FALSE(common_hal_mcu_pin_is_free(&pin_P_06));
    EXPECT_EQ(line(6).flags, GPIO_INPUT);
    digitalio_digitalinout_obj_t other = {};
    EXPECT_EQ(common_hal_digitalio_digitalinout_construct(&other, &pin_P_06), DIGITALINOUT_PIN_BUSY);
    EXPECT_TRUE(common_hal_digitalio_digitalinout_deinited(&other));
    common_hal_digitalio_digitalinout_deinit(&d);
    EXPECT_TRUE(common_hal_digitalio_digitalinout_deinited(&d));
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P_06));
    EXPECT_EQ(line(6).flags, GPIO_DISCONNECTED);
}

TEST_F(DigitalInOutHal, OutputsDriveAndInputsRead) {
    ASSERT_EQ(common_hal_digitalio_digitalinout_construct(&d, &pin_P_06), DIGITALINOUT_OK);
    gpio_emul_input_set(port, 6, 1);
    EXPECT_TRUE(common_hal_digitalio_digitalinout_get_value(&d));
    // With the host no longer driving, only the pull-up decides the read, so a 1 here comes from
    // set_pull.
    gpio_emul_input_set(port, 6, GPIO_EMUL_HOST_NONE);
    EXPECT_EQ(common_hal_digitalio_digitalinout_set_pull(&d, PULL_UP), DIGITALINOUT_OK);
    EXPECT_TRUE(common_hal_digitalio_digitalinout_get_value(&d));
    common_hal_digitalio_digitalinout_switch_to_output(&d, true, DRIVE_MODE_PUSH_PULL);
    EXPECT_EQ(gpio_emul_output_get(port, 6), 1);
    common_hal_digitalio_digitalinout_set_value(&d, false);
    EXPECT_EQ(gpio_emul_output_get(port, 6), 0);
    // While an output the value written is reported, even when the host fights it.
    gpio_emul_input_set(port, 6, 1);
    // The read reports the written 0 although the host drives 1, and the emulator flags the clash
    // as contention.
    EXPECT_FALSE(common_hal_digitalio_digitalinout_get_value(&d));
    EXPECT_TRUE(line(6).contention);
}

// With the controller's open drain withdrawn, construct and switch_to_output still succeed and set
// fake_open_drain, while the drive mode still reads back as open drain.
TEST_F(DigitalInOutHal, OpenDrainIsEmulatedWhereTheControllerLacksIt) {
    gpio_emul_set_open_drain_supported(port, false);
    ASSERT_EQ(common_hal_digitalio_digitalinout_construct(&d, &pin_P_06), DIGITALINOUT_OK);
    EXPECT_EQ(common_hal_digitalio_digitalinout_switch_to_output(&d, true, DRIVE_MODE_OPEN_DRAIN), DIGITALINOUT_OK);
    EXPECT_TRUE(d.fake_open_drain);
    EXPECT_EQ(common_hal_digitalio_digitalinout_get_drive_mode(&d), DRIVE_MODE_OPEN_DRAIN);
    EXPECT_TRUE(common_hal_digitalio_digitalinout_get_value(&d));
    // Released: an input until a 0 is written, then driven low.
    EXPECT_EQ(line(6).flags, GPIO_INPUT);
    // -1 means the board is not driving: a written 1 leaves the line a released input, a 0 drives
    // it low, and writing 1 again releases it.
    EXPECT_EQ(gpio_emul_output_get(port, 6), -1);
    common_hal_digitalio_digitalinout_set_value(&d, false);
    EXPECT_EQ(gpio_emul_output_get(port, 6), 0);
    EXPECT_FALSE(common_hal_digitalio_digitalinout_get_value(&d));
    common_hal_digitalio_digitalinout_set_value(&d, true);
    EXPECT_EQ(gpio_emul_output_get(port, 6), -1);
    // Where the controller has it, open drain is the controller's own.
    gpio_emul_set_open_drain_supported(port, true);
    // Setting the drive mode again, now with support, clears fake_open_drain and sets the
    // controller's GPIO_OPEN_DRAIN flag on the line.
    EXPECT_EQ(common_hal_digitalio_digitalinout_set_drive_mode(&d, DRIVE_MODE_OPEN_DRAIN), DIGITALINOUT_OK);
    EXPECT_FALSE(d.fake_open_drain);
    EXPECT_EQ(line(6).flags & GPIO_OPEN_DRAIN, GPIO_OPEN_DRAIN);
}

} // namespace
