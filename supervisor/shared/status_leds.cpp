// The single-colour status indicator: a digital output on the board's LED pin (P_00).
//
// The supervisor holds the pin only while it shows something itself (the waiting phase after a
// program, the safe-mode window); otherwise the pin is free for programs, and a colour set meanwhile
// is only remembered.
#include "supervisor/shared/status_leds.h"

#include "shared-bindings/digitalio/DigitalInOut.h"

namespace {

constexpr uint32_t COLOR_INVALID = 0x1000000;

uint32_t _current_status_color;
uint8_t rgb_status_brightness = 255;
bool status_led_init_in_progress;
digitalio_digitalinout_obj_t single_color_led;

uint32_t color_brightness(uint32_t rgb, uint8_t brightness) {
    uint32_t r = ((rgb >> 16) & 0xFF) * brightness / 255;
    uint32_t g = ((rgb >> 8) & 0xFF) * brightness / 255;
    uint32_t b = (rgb & 0xFF) * brightness / 255;
    return (r << 16) | (g << 8) | b;
}

bool led_held() {
    return single_color_led.pin != nullptr;
}

} // namespace

void status_led_init(void) {
    if (status_led_init_in_progress || led_held()) {
        return;
    }
    status_led_init_in_progress = true;
    single_color_led.base.type = &digitalio_digitalinout_type;
    // A program may hold the pin (after a soft reboot from its own code, say): then nothing shows.
    if (common_hal_mcu_pin_is_free(CANOPY_STATUS_LED) &&
        common_hal_digitalio_digitalinout_construct(&single_color_led, CANOPY_STATUS_LED) == DIGITALINOUT_OK) {
        common_hal_digitalio_digitalinout_never_reset(&single_color_led);
        common_hal_digitalio_digitalinout_switch_to_output(&single_color_led, false, DRIVE_MODE_PUSH_PULL);
        uint32_t color = _current_status_color;
        _current_status_color = COLOR_INVALID;
        new_status_color(color);
    }
    status_led_init_in_progress = false;
}

void status_led_deinit(void) {
    common_hal_digitalio_digitalinout_deinit(&single_color_led);
}

void new_status_color(uint32_t rgb) {
    if (rgb == _current_status_color) {
        return;
    }
    _current_status_color = rgb;
    if (led_held()) {
        common_hal_digitalio_digitalinout_set_value(&single_color_led,
                                                    color_brightness(rgb, rgb_status_brightness) != 0);
    }
}

uint32_t current_status_color(void) {
    return _current_status_color;
}

void set_status_brightness(uint8_t level) {
    rgb_status_brightness = level;
}

uint8_t get_status_brightness(void) {
    return rgb_status_brightness;
}
