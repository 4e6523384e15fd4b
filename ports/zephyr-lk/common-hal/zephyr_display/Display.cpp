// The board's display: refreshes changed areas from the display core into the display device.
#include "ports/zephyr-lk/common-hal/zephyr_display/Display.h"

#include <cstring>

#include "ports/zephyr-lk/os/display_device.h"
#include "py/gc.h"
#include "py/runtime.h"
#include "shared-module/displayio/displayio.h"
#include "supervisor/shared/display.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/web_workflow/display_stream.h"

namespace {

// The panel size is given to both the display device and the display core. The buffers below are
// sized from it, so the two must stay in step.
constexpr uint16_t PANEL_WIDTH = 320;
constexpr uint16_t PANEL_HEIGHT = 240;
// Automatic refresh aims at 60 frames per second.
constexpr uint64_t AUTO_REFRESH_PERIOD_MS = 16;

// One area's pixels and coverage mask; the largest area is the whole panel.
uint16_t render_buffer[PANEL_WIDTH * PANEL_HEIGHT];
// Holds one coverage bit per pixel, so a full panel needs 320 × 240 / 32 = 2400 words.
uint32_t render_mask[PANEL_WIDTH * PANEL_HEIGHT / 32];

// Records the areas written by the latest refresh for zephyr_display_last_refresh_areas. After 16,
// a refresh still draws its areas but stops recording them.
constexpr size_t MAX_RECORDED_AREAS = 16;
displayio_area_t recorded_areas[MAX_RECORDED_AREAS];
size_t recorded_count;

// Enables or disables the supervisor tick only when tick_enabled actually changes. Repeated calls
// with the same value therefore leave the tick count balanced.
void hold_tick(zephyr_display_obj_t *self, bool hold) {
    if (hold && !self->tick_enabled) {
        supervisor_enable_tick();
        self->tick_enabled = true;
    } else if (!hold && self->tick_enabled) {
        supervisor_disable_tick();
        self->tick_enabled = false;
    }
}

// Clips the area to the panel and skips it if nothing is left. It then renders the area, writes it
// to the device, reports it to the display stream and records it. Only the slices the area uses
// are cleared: a 10×10 area clears 100 pixels and (100 + 31) / 32 = 4 mask words.
void refresh_area(zephyr_display_obj_t *self, const displayio_area_t *area) {
    displayio_area_t clipped;
    if (!displayio_display_core_clip_area(&self->core, area, &clipped)) {
        return;
    }
    uint32_t pixels = displayio_area_size(&clipped);
    // Clearing first means any pixel or mask bit the fill leaves untouched reads as zero instead
    // of a previous area's data.
    memset(render_buffer, 0, pixels * sizeof(uint16_t));
    memset(render_mask, 0, (pixels + 31) / 32 * sizeof(uint32_t));
    displayio_display_core_fill_area(&self->core, &clipped, render_mask, (uint32_t *)render_buffer);
    display_device_write(clipped.x1, clipped.y1, clipped.x2, clipped.y2, render_buffer);
    display_stream_area_updated(&self->core, &clipped);
    if (recorded_count < MAX_RECORDED_AREAS) {
        recorded_areas[recorded_count++] = clipped;
    }
}

// Puts every field into its power-on state and starts the terminal at the core's size before
// showing the terminal group. Auto refresh is set last, after active is true, so that hold_tick
// actually takes the tick.
void make_board_display(zephyr_display_obj_t *self) {
    self->base.type = &zephyr_display_display_type;
    displayio_display_core_construct(&self->core, PANEL_WIDTH, PANEL_HEIGHT, 0, 16, false, false, 1, false, false);
    self->brightness = 1.0f;
    display_device_set_brightness(1.0f);
    self->active = true;
    self->root_group = qk_const_none;
    supervisor_start_terminal(displayio_display_core_get_width(&self->core),
                              displayio_display_core_get_height(&self->core));
    common_hal_zephyr_display_set_root_group(self, &displayio_terminal_group,
                                             QK_OBJ_FROM_PTR(&displayio_terminal_group));
    common_hal_zephyr_display_set_auto_refresh(self, true);
}

} // namespace

// Typed from the start so that a board without a display still answers with a clear error.
zephyr_display_obj_t zephyr_display_board_display = {
    {&zephyr_display_display_type}, {}, QK_OBJ_NULL, 1.0f, false, false, false};

// Does nothing if the display is already active or the device cannot be opened. In that case the
// display stays typed but inactive, and refresh returns false.
void zephyr_display_board_init(void) {
    if (zephyr_display_board_display.active || !display_device_init(PANEL_WIDTH, PANEL_HEIGHT)) {
        return;
    }
    make_board_display(&zephyr_display_board_display);
}

bool common_hal_zephyr_display_refresh(zephyr_display_obj_t *self) {
    if (!self->active || !displayio_display_core_start_refresh(&self->core)) {
        return false;
    }
    // Reset here so the recorded areas describe only this refresh.
    recorded_count = 0;
    // A full refresh draws the whole panel as a single area instead of walking the change list.
    if (self->core.full_refresh) {
        displayio_area_t whole;
        displayio_display_core_panel_area(&self->core, &whole);
        refresh_area(self, &whole);
        // The tree's own change records still need collecting so that they are cleared.
        displayio_display_core_get_refresh_areas(&self->core);
    } else {
        for (displayio_area_t *a = displayio_display_core_get_refresh_areas(&self->core); a != nullptr; a = a->next) {
            refresh_area(self, a);
        }
    }
    // Reached on both paths once start_refresh has succeeded.
    displayio_display_core_finish_refresh(&self->core);
    return true;
}

// Copies at most max areas but returns the full recorded count. With 5 recorded and max 3, it
// copies three and returns 5.
size_t zephyr_display_last_refresh_areas(displayio_area_t *out, size_t max) {
    size_t n = recorded_count < max ? recorded_count : max;
    for (size_t i = 0; i < n; i++) {
        out[i] = recorded_areas[i];
    }
    return recorded_count;
}

bool common_hal_zephyr_display_set_root_group(zephyr_display_obj_t *self, displayio_group_t *group,
                                              qk_obj_t group_obj) {
    // If the core already shows this group, only the Python object is replaced, without asking the
    // core again.
    if (group == self->core.current_group) {
        self->root_group = group_obj;
        return true;
    }
    if (!displayio_display_core_set_root_group(&self->core, group)) {
        return false;
    }
    // A null group is stored as None. If the core refuses the group, root_group is left as it was.
    self->root_group = group == nullptr ? qk_const_none : group_obj;
    return true;
}

qk_obj_t common_hal_zephyr_display_get_root_group(zephyr_display_obj_t *self) {
    return self->root_group;
}

void common_hal_zephyr_display_set_auto_refresh(zephyr_display_obj_t *self, bool auto_refresh) {
    self->auto_refresh = auto_refresh;
    // The tick is held only while both auto refresh and active are true. Turning auto refresh on
    // for a released display just records the setting.
    hold_tick(self, auto_refresh && self->active);
}

void common_hal_zephyr_display_set_brightness(zephyr_display_obj_t *self, float brightness) {
    self->brightness = brightness;
    display_device_set_brightness(brightness);
}

void common_hal_zephyr_display_set_rotation(zephyr_display_obj_t *self, int rotation) {
    displayio_display_core_set_rotation(&self->core, rotation);
    // The terminal follows the display's new shape.
    bool shows_terminal = self->core.current_group == &displayio_terminal_group;
    // The terminal is restarted at the core's width and height after rotation.
    supervisor_stop_terminal();
    supervisor_start_terminal(displayio_display_core_get_width(&self->core),
                              displayio_display_core_get_height(&self->core));
    if (shows_terminal) {
        displayio_group_update_transform(&displayio_terminal_group, &self->core.transform);
    }
}

void zephyr_display_background(void) {
    zephyr_display_obj_t *self = &zephyr_display_board_display;
    // Refreshes once at least 16 ms have passed since the core's last refresh. The device is
    // polled on every call, whether or not a refresh happens.
    if (self->active && self->auto_refresh &&
        supervisor_ticks_ms64() - self->core.last_refresh >= AUTO_REFRESH_PERIOD_MS) {
        common_hal_zephyr_display_refresh(self);
    }
    display_device_poll();
}

void zephyr_display_reset(void) {
    zephyr_display_obj_t *self = &zephyr_display_board_display;
    if (!display_device_ready()) {
        return;
    }
    // Back to the power-on state: unrotated, full brightness, showing the terminal.
    if (!self->active || self->core.rotation != 0) {
        bool was_active = self->active;
        if (was_active) {
            displayio_display_core_set_root_group(&self->core, nullptr);
        }
        hold_tick(self, false);
        supervisor_stop_terminal();
        make_board_display(self);
        return;
    }
    // Otherwise only the group, brightness and auto refresh are restored.
    common_hal_zephyr_display_set_root_group(self, &displayio_terminal_group,
                                             QK_OBJ_FROM_PTR(&displayio_terminal_group));
    common_hal_zephyr_display_set_brightness(self, 1.0f);
    common_hal_zephyr_display_set_auto_refresh(self, true);
}

void zephyr_display_collect(void) {
    zephyr_display_obj_t *self = &zephyr_display_board_display;
    // The board display is not on the GC heap, so its root group must be marked here explicitly to
    // keep it alive.
    if (self->active && qk_obj_is_obj(self->root_group) && self->root_group != qk_const_none) {
        gc_collect_ptr(QK_OBJ_TO_PTR(self->root_group));
    }
}

void zephyr_display_release(void) {
    zephyr_display_obj_t *self = &zephyr_display_board_display;
    // A second release finds active false and does nothing.
    if (!self->active) {
        return;
    }
    displayio_display_core_set_root_group(&self->core, nullptr);
    self->root_group = qk_const_none;
    hold_tick(self, false);
    self->active = false;
    supervisor_stop_terminal();
}
