// Devices by name: every driver's instances start with this record and register themselves, so that
// the firmware finds a device ("uart", "gpio_emul", ...) without knowing which driver serves it.
#pragma once

struct device {
    const char *name;
    bool ready;              // set by the driver once the device can be used
    device *next_registered; // the registry's link; null until registered
};

// Makes `dev` findable by its name. Registering the same record again does nothing.
void device_register(device *dev);
// The registered device named `name`, or null.
const device *device_get_binding(const char *name);
bool device_is_ready(const device *dev);
