// The display stack's supervisor hooks: background refresh, reset between runs, GC roots, and the
// board's displays.
#pragma once

#include "shared-module/displayio/Group.h"

// Refreshes displays that are due; main thread.
void displayio_background(void);
// Returns every display to its power-on state after a run.
void reset_displays(void);
// Marks the display stack's roots.
void displayio_gc_collect(void);
// Releases every display (displayio.release_displays).
void common_hal_displayio_release_displays(void);

// The supervisor terminal's group (displayio.LARKSPUR_TERMINAL): lives outside the GC heap.
extern displayio_group_t displayio_terminal_group;
// Sets the terminal group's two members (the status line and the scroll area grids), or none.
void displayio_terminal_group_set_members(qk_obj_t status_bar, qk_obj_t scroll_area);

// Supplied by the board's display driver.
void zephyr_display_background(void);
void zephyr_display_reset(void);
void zephyr_display_collect(void);
void zephyr_display_release(void);
