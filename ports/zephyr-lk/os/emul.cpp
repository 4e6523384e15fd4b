// The registry of emulated peripherals, looked up by name.
#include "ports/zephyr-lk/os/emul.h"

#include <cstring>

namespace {

// Registrations beyond 16 are dropped without notice.
constexpr int max_emulators = 16;
emul *emulators[max_emulators];
int emulator_count = 0;

} // namespace

// Registering the same pointer again does nothing; a second device with an existing name is added,
// but lookups return the first.
void emul_register(emul *device) {
    for (int i = 0; i < emulator_count; i++) {
        if (emulators[i] == device) {
            return;
        }
    }
    if (emulator_count < max_emulators) {
        emulators[emulator_count++] = device;
    }
}

// `name` must not be null, since it goes straight to strcmp.
emul *emul_get_binding(const char *name) {
    for (int i = 0; i < emulator_count; i++) {
        if (strcmp(emulators[i]->name, name) == 0) {
            return emulators[i];
        }
    }
    return nullptr;
}

void i2c_emul_set_transfer_hook(emul *target, i2c_emul_transfer_hook_t hook, void *hook_data) {
    target->hook = hook;
    target->hook_data = hook_data;
}
