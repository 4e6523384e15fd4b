// Emulated peripherals: named devices that a bus emulator hands its transfers to, with an optional
// hook in front of each device (used to switch devices off).
#pragma once

#include <cstdint>

struct i2c_msg;
struct emul;

enum emul_bus_type {
    EMUL_BUS_TYPE_I2C,
    EMUL_BUS_TYPE_SPI,
};

// A device's handling of one I2C transfer: 0 or a negative errno (-EIO: not acknowledged).
typedef int (*i2c_emul_transfer_t)(const emul *target, i2c_msg *msgs, int num_msgs, int addr);
// A hook run before the device: -ENOSYS lets the device handle the transfer; anything else is the
// transfer's result.
typedef int (*i2c_emul_transfer_hook_t)(const emul *target, i2c_msg *msgs, int num_msgs, int addr, void *hook_data);

struct emul {
    const char *name;
    emul_bus_type bus_type;
    uint16_t addr;
    i2c_emul_transfer_t transfer;
    void *data;
    i2c_emul_transfer_hook_t hook;
    void *hook_data;
};

// Makes a device findable by name (at start-up).
void emul_register(emul *device);
// The device of that name, or null.
emul *emul_get_binding(const char *name);
// Installs (or, with null, removes) the hook in front of a device.
void i2c_emul_set_transfer_hook(emul *target, i2c_emul_transfer_hook_t hook, void *hook_data);
