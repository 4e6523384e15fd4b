// The single-colour status indicator.
#pragma once

#include <cstdint>

constexpr uint32_t STATUS_COLOR_REPL = 0x303030;
constexpr uint32_t STATUS_COLOR_ERROR = 0x300000;
constexpr uint32_t STATUS_COLOR_SAFE_MODE = 0x303000;
constexpr uint32_t STATUS_COLOR_DONE = 0x003000;
constexpr uint32_t STATUS_COLOR_OFF = 0;

void status_led_init(void);
void status_led_deinit(void);
void new_status_color(uint32_t rgb);
uint32_t current_status_color(void);
// Brightness of the indicator, 0 to 255 (255 at start-up); kept across runs.
void set_status_brightness(uint8_t level);
uint8_t get_status_brightness(void);
