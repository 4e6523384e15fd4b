// The single-colour status indicator.
//
// The pin behind the indicator comes with digital I/O; until then only the colour is kept.
#include "supervisor/shared/status_leds.h"

namespace {
uint32_t _current_status_color;
uint8_t _status_brightness = 255;
}

void status_led_init(void) {
}

void status_led_deinit(void) {
}

void new_status_color(uint32_t rgb) {
    _current_status_color = rgb;
}

uint32_t current_status_color(void) {
    return _current_status_color;
}

void set_status_brightness(uint8_t level) {
    _status_brightness = level;
}

uint8_t get_status_brightness(void) {
    return _status_brightness;
}
