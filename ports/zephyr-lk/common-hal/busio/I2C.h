// The hardware layer of busio.I2C over the I2C emulator bus.
#pragma once

#include <stdint.h>

#include "common-hal/microcontroller/Pin.h"
#include "py/obj.h"

struct device;

typedef struct {
    qk_obj_base_t base;
    const device *i2c_device; // null once deinitialised
    const mcu_pin_obj_t *scl;
    const mcu_pin_obj_t *sda;
    int mutex; // the bus lock: 1 while some user holds it
    bool has_lock;
    bool dynamic; // made by busio.I2C(): deinit gives back its pins
} busio_i2c_obj_t;

// Result codes of construction beyond those of the controller: the pins cannot be claimed.
constexpr int BUSIO_I2C_NO_CONTROLLER = -19; // -ENODEV: every controller in use
// 0, or a negative errno: -22 invalid pins, -19 no controller, -16 a pin busy, other values from
// the controller's set-up (the object is then deinitialised).
int common_hal_busio_i2c_construct(busio_i2c_obj_t *self, const mcu_pin_obj_t *scl, const mcu_pin_obj_t *sda,
                                   uint32_t frequency, uint32_t timeout);
// The board's own bus over a device; it is never given back.
int common_hal_busio_i2c_construct_from_device(busio_i2c_obj_t *self, const device *i2c_device);
void common_hal_busio_i2c_deinit(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_deinited(const busio_i2c_obj_t *self);
bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_has_lock(const busio_i2c_obj_t *self);
void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t address);
// Transfers: 0, -95 (not supported), -16 (busy) or -5 (any other failure).
int common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t address, const uint8_t *data, size_t length);
int common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t address, uint8_t *data, size_t length);
int common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t address, uint8_t *out_data, size_t out_length,
                                    uint8_t *in_data, size_t in_length);
// The speed code the controller was configured with (1 standard, 2 fast, 3 fast-plus).
uint32_t common_hal_busio_i2c_speed_code(uint32_t frequency);
