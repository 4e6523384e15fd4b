// The record of a digital input/output on this port.
#pragma once

#include <cstdint>

#include "common-hal/microcontroller/Pin.h"
#include "shared-bindings/digitalio/Direction.h"
#include "shared-bindings/digitalio/DriveMode.h"
#include "shared-bindings/digitalio/Pull.h"

struct device;

typedef struct {
    qk_obj_base_t base;
    const mcu_pin_obj_t *pin; // null once deinitialised
    const device *port;       // the pin's GPIO controller
    uint8_t number;           // its line on that controller
    digitalio_direction_t direction;
    bool value; // last value written, reported back while an output
    digitalio_drive_mode_t drive_mode;
    bool fake_open_drain; // the controller lacks open drain: released by switching to input
    digitalio_pull_t pull;
} digitalio_digitalinout_obj_t;
