// The I2C emulator bus: a controller ("i2c@100") whose transfers go to emulated devices in the
// process, each answering at its own 7-bit address.
//
// Transfers run on the caller's thread (the board's main thread); devices keep their own state.
#pragma once

#include <cstddef>
#include <cstdint>

// One message of a transfer.
struct i2c_msg {
    uint8_t *buf;
    uint32_t len;
    uint8_t flags;
};

constexpr uint8_t I2C_MSG_WRITE = 0;
constexpr uint8_t I2C_MSG_READ = 1;
constexpr uint8_t I2C_MSG_STOP = 2;
constexpr uint8_t I2C_MSG_RESTART = 4;

// The speed field of the configuration word: (code << 1).
constexpr uint32_t I2C_SPEED_STANDARD = 1;
constexpr uint32_t I2C_SPEED_FAST = 2;
constexpr uint32_t I2C_SPEED_FAST_PLUS = 3;
constexpr uint32_t I2C_SPEED_SET(uint32_t code) {
    return code << 1;
}
constexpr uint32_t I2C_SPEED_GET(uint32_t config) {
    return (config >> 1) & 7;
}
constexpr uint32_t I2C_MODE_CONTROLLER = 1u << 4;

struct device;
struct emul;

// The controller is the registered device "i2c@100" (device_get_binding); these take it.
// Readies the controller; -EALREADY when it was ready already.
int i2c_init(const device *dev);
// 0, or -EINVAL for a speed the controller does not have.
int i2c_configure(const device *dev, uint32_t dev_config);
// The configuration word last set (0 before any).
uint32_t i2c_get_config(const device *dev);
// Runs the messages against the device at addr: 0, or -EIO when no device answers (or it refuses
// the transfer), or the device's own negative errno.
int i2c_transfer(const device *dev, i2c_msg *msgs, uint8_t num_msgs, uint16_t addr);

// Puts an emulated device on the controller's bus (at start-up, before any transfer).
void i2c_bus_attach(const device *dev, emul *target);
