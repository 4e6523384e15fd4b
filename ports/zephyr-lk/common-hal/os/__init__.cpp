// The hardware layer of the `os` module: random bytes from the board's random source.
#include "shared-bindings/os/__init__.h"

#include "ports/zephyr-lk/os/random.h"

bool common_hal_os_urandom(uint8_t *buffer, qk_uint_t length) {
    return sys_csrand_get(buffer, length) == 0;
}
