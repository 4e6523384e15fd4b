// busio.I2C on the I2C emulator bus "i2c@100": pin claims through the broker, the bus lock, and the
// three transfer shapes, each ending with a stop.
#include "common-hal/busio/I2C.h"

#include <errno.h>

#include "ports/zephyr-lk/os/device.h"
#include "ports/zephyr-lk/os/i2c.h"
#include "ports/zephyr-lk/os/printk.h"

namespace {

// Only construct() looks up this controller by name; construct_from_device() is handed its device
// instead.
const char *const controller_name = "i2c@100";

int setup_controller(const device *dev, uint32_t frequency) {
    int result = i2c_init(dev);
    // -EALREADY is accepted, so a controller that was already initialised, for example by an
    // earlier bus, is still reconfigured.
    if (result != 0 && result != -EALREADY) {
        return result;
    }
    return i2c_configure(dev, I2C_SPEED_SET(common_hal_busio_i2c_speed_code(frequency)) | I2C_MODE_CONTROLLER);
}

// Failures other than "not supported" and "busy" all read as an I/O error.
int transfer_result(int result) {
    // Every other failure code becomes -EIO; for example, -ETIMEDOUT comes back as -5.
    if (result == 0 || result == -EOPNOTSUPP || result == -EBUSY) {
        return result;
    }
    return -EIO;
}

int transfer(busio_i2c_obj_t *self, i2c_msg *msgs, uint8_t count, uint16_t address) {
    // Only the last message carries a stop. In write_read the write therefore ends without one,
    // and the read follows with a restart. count must be at least 1.
    msgs[count - 1].flags |= I2C_MSG_STOP;
    return transfer_result(i2c_transfer(self->i2c_device, msgs, count, address));
}

void release_pins(busio_i2c_obj_t *self) {
    const device *port;
    uint8_t line;
    for (const mcu_pin_obj_t *pin : {self->scl, self->sda}) {
        // Null pins and pins that do not split into a port and line are skipped. Clearing both
        // pins afterwards makes a second call do nothing.
        if (pin != nullptr && iobroker_gpio_split(pin->package_pin, &port, &line) == 0) {
            iobroker_gpio_release(port, line);
        }
    }
    self->scl = nullptr;
    self->sda = nullptr;
}

} // namespace

uint32_t common_hal_busio_i2c_speed_code(uint32_t frequency) {
    // Frequencies up to 100000 map to standard, 100001 to 400000 map to fast, and anything above,
    // such as 1000000, maps to fast-plus.
    if (frequency <= 100000) {
        return I2C_SPEED_STANDARD;
    }
    return frequency <= 400000 ? I2C_SPEED_FAST : I2C_SPEED_FAST_PLUS;
}

int common_hal_busio_i2c_construct(busio_i2c_obj_t *self, const mcu_pin_obj_t *scl, const mcu_pin_obj_t *sda,
                                   uint32_t frequency, uint32_t timeout) {
    (void)timeout;
    // Fields are reset first, so every early return leaves a null device, which means a
    // deinitialised object with no pins recorded.
    self->i2c_device = nullptr;
    self->scl = nullptr;
    self->sda = nullptr;
    self->mutex = 0;
    self->has_lock = false;
    self->dynamic = true;
    // Passing the same pin object for both lines, or a not-connected pin, yields -EINVAL before
    // anything is claimed.
    if (scl == sda || scl->package_pin == MCU_PIN_NOT_CONNECTED || sda->package_pin == MCU_PIN_NOT_CONNECTED) {
        return -EINVAL;
    }
    const device *controller = device_get_binding(controller_name);
    if (controller == nullptr) {
        return BUSIO_I2C_NO_CONTROLLER;
    }
    const device *port;
    uint8_t line;
    int result = iobroker_gpio_allocate(scl->package_pin, &port, &line);
    if (result != 0) {
        return result;
    }
    // SCL is recorded before SDA is claimed, so a busy SDA lets release_pins free the SCL line
    // that was already taken.
    self->scl = scl;
    result = iobroker_gpio_allocate(sda->package_pin, &port, &line);
    if (result != 0) {
        release_pins(self);
        return result;
    }
    self->sda = sda;
    result = setup_controller(controller, frequency);
    if (result != 0) {
        printk("i2c: setting up %s failed: %d\n", controller_name, result);
        release_pins(self);
        return result;
    }
    // The device is stored last, so the object only stops reading as deinitialised after every
    // step has succeeded.
    self->i2c_device = controller;
    return 0;
}

int common_hal_busio_i2c_construct_from_device(busio_i2c_obj_t *self, const device *i2c_device) {
    self->scl = nullptr;
    self->sda = nullptr;
    self->mutex = 0;
    self->has_lock = false;
    // With dynamic false, deinit ignores this object; the board bus keeps its device and runs at a
    // fixed 100 kHz.
    self->dynamic = false;
    int result = setup_controller(i2c_device, 100000);
    // After a failed set-up the device stays null, so the object reads as deinitialised.
    self->i2c_device = result == 0 ? i2c_device : nullptr;
    return result;
}

bool common_hal_busio_i2c_deinited(const busio_i2c_obj_t *self) {
    return self->i2c_device == nullptr;
}

void common_hal_busio_i2c_deinit(busio_i2c_obj_t *self) {
    // Deinit on a board bus is a no-op, so the object stays usable.
    if (common_hal_busio_i2c_deinited(self) || !self->dynamic) {
        return;
    }
    release_pins(self);
    self->i2c_device = nullptr;
    self->has_lock = false;
    self->mutex = 0;
}

bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self) {
    if (common_hal_busio_i2c_deinited(self)) {
        return false;
    }
    int expected = 0;
    // The compare-exchange moves the lock from 0 to 1 with acquire ordering. It fails whenever the
    // lock is already taken, including when the caller itself holds it.
    bool taken = __atomic_compare_exchange_n(&self->mutex, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
    // A failed attempt by the holder itself must not make it forget that it holds the lock.
    if (taken) {
        self->has_lock = true;
    }
    return taken;
}

bool common_hal_busio_i2c_has_lock(const busio_i2c_obj_t *self) {
    return self->has_lock;
}

void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self) {
    // Unlock does not check who holds the lock, which lets board_i2c_reset free a lock left held
    // by an ended program.
    self->has_lock = false;
    __atomic_store_n(&self->mutex, 0, __ATOMIC_RELEASE);
}

bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t address) {
    // A probe is a zero-length write. Any nonzero result, including busy, counts as "no device".
    i2c_msg msg = {nullptr, 0, I2C_MSG_WRITE};
    return transfer(self, &msg, 1, address) == 0;
}

int common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t address, const uint8_t *data, size_t length) {
    i2c_msg msg = {const_cast<uint8_t *>(data), (uint32_t)length, I2C_MSG_WRITE};
    return transfer(self, &msg, 1, address);
}

int common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t address, uint8_t *data, size_t length) {
    // A zero-length read returns 0 without touching the bus.
    if (length == 0) {
        return 0;
    }
    i2c_msg msg = {data, (uint32_t)length, I2C_MSG_READ};
    return transfer(self, &msg, 1, address);
}

int common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t address, uint8_t *out_data, size_t out_length,
                                    uint8_t *in_data, size_t in_length) {
    // The write and the read go out as one transfer: restart, then read, and a stop only after the
    // read.
    i2c_msg msgs[2] = {
        {out_data, (uint32_t)out_length, I2C_MSG_WRITE},
        {in_data, (uint32_t)in_length, (uint8_t)(I2C_MSG_READ | I2C_MSG_RESTART)},
    };
    return transfer(self, msgs, 2, address);
}
