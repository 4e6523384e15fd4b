// Devices by name: the registry that drivers add their instances to.
#include "ports/zephyr-lk/os/device.h"

#include <cstring>
#include <mutex>

namespace {
// Both constant-initialised, so drivers may register during static initialisation.
device *registered;
std::mutex registry_mutex;
} // namespace

void device_register(device *dev) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    bool known = false;
    for (device *d = registered; d; d = d->next_registered) {
        known = known || d == dev;
    }
    if (!known) {
        dev->next_registered = registered;
        registered = dev;
    }
}

const device *device_get_binding(const char *name) {
    if (name == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(registry_mutex);
    const device *found = nullptr;
    for (device *d = registered; d && !found; d = d->next_registered) {
        if (strcmp(d->name, name) == 0) {
            found = d;
        }
    }
    return found;
}

bool device_is_ready(const device *dev) {
    return dev && dev->ready;
}
