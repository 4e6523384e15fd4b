// The part every display shares: root group, rotation transform, colour space, refresh bookkeeping.
#pragma once

#include "shared-module/displayio/Group.h"

typedef struct {
    displayio_group_t *current_group;
    uint64_t last_refresh;
    displayio_buffer_transform_t transform;
    displayio_area_t area; // the whole display, in the rotated frame
    uint16_t width;        // the panel's own size
    uint16_t height;
    uint16_t rotation;
    _displayio_colorspace_t colorspace;
    bool full_refresh;
    bool refresh_in_progress;
} displayio_display_core_t;

void displayio_display_core_construct(displayio_display_core_t *self, uint16_t width, uint16_t height,
                                      uint16_t rotation, uint16_t color_depth, bool grayscale,
                                      bool pixels_in_byte_share_row, uint8_t bytes_per_cell,
                                      bool reverse_pixels_in_byte, bool reverse_bytes_in_word);
void displayio_display_core_set_rotation(displayio_display_core_t *self, int rotation);
// False when the group is already shown somewhere else.
bool displayio_display_core_set_root_group(displayio_display_core_t *self, displayio_group_t *root_group);
uint16_t displayio_display_core_get_width(displayio_display_core_t *self);
uint16_t displayio_display_core_get_height(displayio_display_core_t *self);
bool displayio_display_core_start_refresh(displayio_display_core_t *self);
void displayio_display_core_finish_refresh(displayio_display_core_t *self);
// Collects the root group's refresh areas, dropping any that lies inside another.
displayio_area_t *displayio_display_core_get_refresh_areas(displayio_display_core_t *self);
bool displayio_display_core_fill_area(displayio_display_core_t *self, displayio_area_t *area, uint32_t *mask,
                                      uint32_t *buffer);
bool displayio_display_core_clip_area(displayio_display_core_t *self, const displayio_area_t *area,
                                      displayio_area_t *clipped);
// The panel's own bounds (unrotated), the frame refresh areas are given in.
void displayio_display_core_panel_area(displayio_display_core_t *self, displayio_area_t *area);
