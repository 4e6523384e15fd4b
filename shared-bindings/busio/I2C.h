// busio.I2C: an I2C controller for programs, with a lock, probing, scanning and three transfer
// shapes.
#pragma once

#include "common-hal/busio/I2C.h"

extern const qk_obj_type_t busio_i2c_type;

// The board's bus object over a device, made by board.I2C() (raises like busio.I2C on failure).
void busio_i2c_construct_board_bus(busio_i2c_obj_t *self, const struct device *i2c_device);
