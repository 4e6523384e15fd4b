// The single-colour status indicator.
#pragma once

#include <cstdint>

#include "common-hal/microcontroller/Pin.h"

// The board's status LED pin.
#define CANOPY_STATUS_LED (&pin_P_00)

constexpr uint32_t STATUS_COLOR_REPL = 0x303030;
constexpr uint32_t STATUS_COLOR_ERROR = 0x300000;
constexpr uint32_t STATUS_COLOR_SAFE_MODE = 0x303000;
constexpr uint32_t STATUS_COLOR_DONE = 0x003000;
constexpr uint32_t STATUS_COLOR_OFF = 0;

// Takes the LED pin (when free) as an output kept across resets and shows the current colour.
void status_led_init(void);
// Gives the pin back.
void status_led_deinit(void);
// Lights the LED for a non-zero colour (scaled by the brightness), darkens it for 0; while the
// pin is not held only remembers the colour.
void new_status_color(uint32_t rgb);
uint32_t current_status_color(void);
// Brightness 0..255, used from the next colour change.
void set_status_brightness(uint8_t level);
uint8_t get_status_brightness(void);
