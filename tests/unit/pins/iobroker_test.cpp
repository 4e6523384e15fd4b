// The I/O broker: one claim per pin, the full registry, release and reset between runs.
#include <gtest/gtest.h>

#include <cerrno>

#include "common-hal/microcontroller/Pin.h"
#include "ports/zephyr-lk/os/gpio.h"

namespace {

// Fixture whose TearDown releases every pin from 0 up to MCU_PIN_COUNT, so claims made by one test
// do not leave pins busy for the next; as ResetKeepsOnlyNeverResetClaims shows, this explicit
// reset also ends never_reset marks.
class Broker : public ::testing::Test {
  protected:
    void TearDown() override {
        for (int i = 0; i < MCU_PIN_COUNT; i++) {
            common_hal_reset_pin(mcu_pin_by_number(i));
        }
    }
};

TEST_F(Broker, ClaimsOncePerPin) {
    const device *port = nullptr;
    uint8_t line = 0;
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P_05));
    ASSERT_EQ(iobroker_gpio_allocate(5, &port, &line), 0);
    EXPECT_EQ(port, gpio_emul_device());
    EXPECT_EQ(line, 5);
    EXPECT_FALSE(common_hal_mcu_pin_is_free(&pin_P_05));
    EXPECT_TRUE(iobroker_pin_in_use(5));
    EXPECT_EQ(iobroker_gpio_allocate(5, &port, &line), -EBUSY);
    // Invalid numbers give -EINVAL rather than -EBUSY: MCU_PIN_NOT_CONNECTED, and 32, for which
    // mcu_pin_by_number also returns null.
    EXPECT_EQ(iobroker_gpio_allocate(MCU_PIN_NOT_CONNECTED, &port, &line), -EINVAL);
    EXPECT_EQ(iobroker_gpio_allocate(32, &port, &line), -EINVAL);
    EXPECT_FALSE(iobroker_pin_in_use(MCU_PIN_NOT_CONNECTED));
    // A null pin is reported as free rather than rejected.
    EXPECT_TRUE(common_hal_mcu_pin_is_free(nullptr));
    iobroker_gpio_release(gpio_emul_device(), 5);
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P_05));
    iobroker_gpio_release(gpio_emul_device(), 5); // releasing again does nothing
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P_05));
}

// Release must leave the line deconfigured: a line driven high reads back as GPIO_DISCONNECTED
// with level 0.
TEST_F(Broker, ReleaseDeconfiguresTheLine) {
    const device *port = nullptr;
    uint8_t line = 0;
    ASSERT_EQ(iobroker_gpio_allocate(9, &port, &line), 0);
    ASSERT_EQ(gpio_pin_configure(port, line, GPIO_OUTPUT_HIGH), 0);
    iobroker_gpio_release(port, line);
    gpio_emul_line_t state;
    ASSERT_EQ(gpio_emul_line_get(port, line, &state), 0);
    EXPECT_EQ(state.flags, GPIO_DISCONNECTED);
    EXPECT_EQ(state.level, 0);
}

// An entry written straight into iobroker_analog_claims makes pin 12 busy for pin_in_use, is_free
// and GPIO allocation alike; clearing the entry frees the pin again.
TEST_F(Broker, AnalogClaimsCount) {
    iobroker_analog_claims[0] = {12, true, 3};
    EXPECT_TRUE(iobroker_pin_in_use(12));
    EXPECT_FALSE(common_hal_mcu_pin_is_free(&pin_P_12));
    const device *port = nullptr;
    uint8_t line = 0;
    EXPECT_EQ(iobroker_gpio_allocate(12, &port, &line), -EBUSY);
    iobroker_analog_claims[0] = {};
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P_12));
}

TEST_F(Broker, RegistryHoldsThirtyTwoClaims) {
    const device *port = nullptr;
    uint8_t line = 0;
    for (int i = 0; i < 32; i++) {
        // Streaming i into the assertion names the pin that failed.
        ASSERT_EQ(iobroker_gpio_allocate(uint16_t(i), &port, &line), 0) << i;
    }
    // Every pin is taken, so a further claim is refused as busy before the registry is asked.
    EXPECT_EQ(iobroker_gpio_allocate(31, &port, &line), -EBUSY);
}

// reset_all_pins frees ordinary claims, here 3 and 4, and keeps pins marked never_reset, here 0.
TEST_F(Broker, ResetKeepsOnlyNeverResetClaims) {
    const device *port = nullptr;
    uint8_t line = 0;
    ASSERT_EQ(iobroker_gpio_allocate(0, &port, &line), 0);
    common_hal_never_reset_pin(&pin_P_00);
    ASSERT_EQ(iobroker_gpio_allocate(3, &port, &line), 0);
    ASSERT_EQ(iobroker_gpio_allocate(4, &port, &line), 0);
    reset_all_pins();
    EXPECT_FALSE(common_hal_mcu_pin_is_free(&pin_P_00));
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P_03));
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P_04));
    // An explicit release ends never_reset too.
    common_hal_reset_pin(&pin_P_00);
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P_00));
    // After the explicit reset, pin 0 is claimed again without the mark, so the second
    // reset_all_pins frees it.
    ASSERT_EQ(iobroker_gpio_allocate(0, &port, &line), 0);
    reset_all_pins();
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P_00));
}

// mcu_pin_by_number returns pins in package order, so pin i has package_pin i; 32 and -1 give
// null.
TEST(Pins, PackageOrder) {
    for (int i = 0; i < MCU_PIN_COUNT; i++) {
        ASSERT_NE(mcu_pin_by_number(i), nullptr);
        EXPECT_EQ(mcu_pin_by_number(i)->package_pin, i);
    }
    EXPECT_EQ(mcu_pin_by_number(32), nullptr);
    EXPECT_EQ(mcu_pin_by_number(-1), nullptr);
}

} // namespace
