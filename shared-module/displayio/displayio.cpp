// The display stack's supervisor hooks: background refresh, reset between runs, GC roots, and the
// terminal's group, which outlives every program run.
#include "shared-module/displayio/displayio.h"

#include "py/gc.h"
#include "py/objlist.h"

namespace {

// The terminal group's member list: static, so the collector never frees it between runs.
qk_obj_t terminal_items[2];
// Starts empty with room for two items; set_members changes only its length and its two slots.
qk_obj_list_t terminal_members = {{&qk_type_list}, 2, 0, terminal_items};

} // namespace

displayio_group_t displayio_terminal_group = {{&displayio_group_type},
                                              QK_OBJ_FROM_PTR(&terminal_members),
                                              {},
                                              {0, 0, 0, 0, nullptr},
                                              0,
                                              0,
                                              1,
                                              false,
                                              false,
                                              false,
                                              false,
                                              false,
                                              true};

// Clears both slots and then packs the non-null members in order, so with no status bar the scroll
// area sits at index 0. The group's transform is then reapplied so the new members take the
// current placement; while the group is inactive they get nullptr instead.
void displayio_terminal_group_set_members(qk_obj_t status_bar, qk_obj_t scroll_area) {
    terminal_members.len = 0;
    terminal_items[0] = QK_OBJ_NULL;
    terminal_items[1] = QK_OBJ_NULL;
    if (status_bar != QK_OBJ_NULL) {
        terminal_items[terminal_members.len++] = status_bar;
    }
    if (scroll_area != QK_OBJ_NULL) {
        terminal_items[terminal_members.len++] = scroll_area;
    }
    const displayio_buffer_transform_t *t =
        displayio_terminal_group.active ? &displayio_terminal_group.absolute_transform : nullptr;
    displayio_group_update_transform(&displayio_terminal_group, t);
}

// This hook and the three below each forward to the board's display driver.
void displayio_background(void) {
    zephyr_display_background();
}

void reset_displays(void) {
    zephyr_display_reset();
}

void displayio_gc_collect(void) {
    zephyr_display_collect();
}

void common_hal_displayio_release_displays(void) {
    zephyr_display_release();
}
