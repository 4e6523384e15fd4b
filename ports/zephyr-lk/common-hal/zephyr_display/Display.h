// The board's display: a 320x240 RGB565 panel, refreshed from the display core into the display
// device of the platform layer (a window, or memory only).
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/display_core.h"

typedef struct {
    qk_obj_base_t base;
    displayio_display_core_t core;
    qk_obj_t root_group; // the Python object shown (a Group or an instance of a subclass), or None
    float brightness;
    bool auto_refresh;
    bool active;       // constructed and not released
    bool tick_enabled; // holds a supervisor tick for automatic refresh
} zephyr_display_obj_t;

extern const qk_obj_type_t zephyr_display_display_type;
// The board's one display (board.DISPLAY); not on the GC heap.
extern zephyr_display_obj_t zephyr_display_board_display;

// Creates the board's display when the display device is there (start-up).
void zephyr_display_board_init(void);
// Renders every changed area now; false when a refresh is already running or the display is released.
bool common_hal_zephyr_display_refresh(zephyr_display_obj_t *self);
bool common_hal_zephyr_display_set_root_group(zephyr_display_obj_t *self, displayio_group_t *group, qk_obj_t group_obj);
qk_obj_t common_hal_zephyr_display_get_root_group(zephyr_display_obj_t *self);
void common_hal_zephyr_display_set_auto_refresh(zephyr_display_obj_t *self, bool auto_refresh);
void common_hal_zephyr_display_set_brightness(zephyr_display_obj_t *self, float brightness);
void common_hal_zephyr_display_set_rotation(zephyr_display_obj_t *self, int rotation);

// Areas of the panel written by the last refresh (for tests): count and copies.
size_t zephyr_display_last_refresh_areas(displayio_area_t *out, size_t max);
