// The simulated display device: an RGB565 panel kept in memory and, on a desktop, shown in an SDL
// window; it can be saved as a PNG.
#pragma once

#include <cstdint>

// Registers --display=window|headless|none and --screenshot-on-exit=FILE.
void display_device_register_cmdline_opts(void);

// Chooses how the device shows the panel ("window", "headless" or "none"), as --display does; before
// display_device_init. False for an unknown mode.
bool display_device_select(const char *mode);

// Opens the device (and the window when asked). False when the board has no display (--display=none)
// or the size is not the panel's.
bool display_device_init(uint16_t width, uint16_t height);
bool display_device_ready(void);
uint16_t display_device_width(void);
uint16_t display_device_height(void);

// Copies a rectangle of RGB565 pixels (row by row, width x2 - x1) into the panel.
void display_device_write(int x1, int y1, int x2, int y2, const uint16_t *pixels);
// 0.0 (dark) to 1.0.
void display_device_set_brightness(float brightness);
// Handles window events and shows what changed; main thread. Closing the window ends the process.
void display_device_poll(void);
// The panel's pixel at (x, y) as RGB565, before brightness.
uint16_t display_device_get_pixel(int x, int y);
// Writes the panel as seen (brightness applied) to a PNG file; false on failure.
bool display_device_save_png(const char *path);
