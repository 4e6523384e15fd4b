// The I2C emulator bus: finds the device at a transfer's address and lets it (or the hook in front
// of it) answer.
#include "ports/zephyr-lk/os/i2c.h"

#include <cerrno>

#include "ports/zephyr-lk/os/device.h"
#include "ports/zephyr-lk/os/emul.h"

namespace {

// The first target_count entries of targets are the attached devices, in attach order, with at
// most 8 of them.
struct i2c_emul_bus : device {
    uint32_t config;
    emul *targets[8];
    int target_count;
};

// Starts not ready and with configuration 0, which i2c_get_config returns until i2c_configure
// succeeds.
i2c_emul_bus board_i2c = {{"i2c@100", false, nullptr}, 0, {}, 0};

struct i2c_registration {
    i2c_registration() { device_register(&board_i2c); }
} i2c_registered;

// The cast is unchecked; only the bus device may be passed to these functions.
i2c_emul_bus *as_bus(const device *dev) {
    return static_cast<i2c_emul_bus *>(const_cast<device *>(dev));
}

} // namespace

int i2c_init(const device *dev) {
    i2c_emul_bus *bus = as_bus(dev);
    if (bus->ready) {
        return -EALREADY;
    }
    bus->ready = true;
    return 0;
}

int i2c_configure(const device *dev, uint32_t dev_config) {
    uint32_t speed = I2C_SPEED_GET(dev_config);
    // The speed field is 3 bits wide, so codes 0 and 4..7 are refused; I2C_SPEED_SET(2) gives 4,
    // which reads back as 2 and is accepted.
    if (speed < I2C_SPEED_STANDARD || speed > I2C_SPEED_FAST_PLUS) {
        return -EINVAL;
    }
    as_bus(dev)->config = dev_config;
    return 0;
}

uint32_t i2c_get_config(const device *dev) {
    return as_bus(dev)->config;
}

int i2c_transfer(const device *dev, i2c_msg *msgs, uint8_t num_msgs, uint16_t addr) {
    i2c_emul_bus *bus = as_bus(dev);
    // The first attached device with a matching address answers; any later one at the same address
    // is never reached.
    for (int i = 0; i < bus->target_count; i++) {
        emul *target = bus->targets[i];
        if (target->addr != addr) {
            continue;
        }
        if (target->hook != nullptr) {
            int result = target->hook(target, msgs, num_msgs, addr, target->hook_data);
            // -ENOSYS from the hook passes the transfer on to the device; any other result,
            // including 0, is final.
            if (result != -ENOSYS) {
                return result;
            }
        }
        return target->transfer(target, msgs, num_msgs, addr);
    }
    // Nobody acknowledged the address.
    return -EIO;
}

void i2c_bus_attach(const device *dev, emul *target) {
    i2c_emul_bus *bus = as_bus(dev);
    for (int i = 0; i < bus->target_count; i++) {
        // Attaching the same device twice is ignored, and once 8 devices are attached, further
        // ones are not added.
        if (bus->targets[i] == target) {
            return;
        }
    }
    if (bus->target_count < (int)(sizeof bus->targets / sizeof bus->targets[0])) {
        bus->targets[bus->target_count++] = target;
    }
}
