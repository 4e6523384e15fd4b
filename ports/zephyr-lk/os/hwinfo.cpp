// Hardware information: the reset cause and the device's unique id.
#include "ports/zephyr-lk/os/hwinfo.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "ports/zephyr-lk/os/process.h"

namespace {

bool cleared;

uint32_t cause_from_environment() {
    const char *cause = getenv(RESET_CAUSE_ENV);
    if (cause == nullptr) {
        return RESET_POR;
    }
    if (strcmp(cause, "software") == 0) {
        return RESET_SOFTWARE;
    }
    if (strcmp(cause, "pin") == 0) {
        return RESET_PIN;
    }
    return 0;
}

// The machine's identity: systemd's machine id, else the host name.
size_t machine_identity(char *out, size_t size) {
    for (const char *path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        if (FILE *f = fopen(path, "re")) {
            size_t n = fread(out, 1, size, f);
            fclose(f);
            if (n > 0) {
                return n;
            }
        }
    }
    if (gethostname(out, size) == 0) {
        return strnlen(out, size);
    }
    return 0;
}

} // namespace

int hwinfo_get_reset_cause(uint32_t *cause) {
    *cause = cleared ? 0 : cause_from_environment();
    return 0;
}

int hwinfo_clear_reset_cause(void) {
    cleared = true;
    unsetenv(RESET_CAUSE_ENV);
    return 0;
}

ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length) {
    char identity[256];
    size_t n = machine_identity(identity, sizeof(identity));
    // Each 8-byte lane is an FNV-1a hash of the identity, seeded with the lane's number.
    for (size_t lane = 0; lane * 8 < length; ++lane) {
        uint64_t h = 0xcbf29ce484222325ull ^ (lane * 0x9E3779B97F4A7C15ull);
        for (size_t i = 0; i < n; ++i) {
            h = (h ^ uint8_t(identity[i])) * 0x100000001b3ull;
        }
        h ^= h >> 29;
        for (size_t b = 0; b < 8 && lane * 8 + b < length; ++b) {
            buffer[lane * 8 + b] = uint8_t(h >> (8 * b));
        }
    }
    return ssize_t(length);
}
