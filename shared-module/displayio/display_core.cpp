// The display core: rotation, the root group and the collection and rendering of refresh areas.
//
// Refresh areas and rendered buffers are in the panel's own (unrotated) pixel frame: the rotation
// transform maps layer coordinates straight onto the panel, so drivers copy buffers as they come.
#include "shared-module/displayio/display_core.h"

#include "supervisor/shared/tick.h"

// Fills the colour space and bookkeeping fields, then derives the rotated size and transform
// through set_rotation, which must come last because it reads width and height.
void displayio_display_core_construct(displayio_display_core_t *self, uint16_t width, uint16_t height,
                                      uint16_t rotation, uint16_t color_depth, bool grayscale,
                                      bool pixels_in_byte_share_row, uint8_t bytes_per_cell,
                                      bool reverse_pixels_in_byte, bool reverse_bytes_in_word) {
    self->colorspace = {};
    self->colorspace.depth = uint8_t(color_depth);
    self->colorspace.grayscale = grayscale;
    // grayscale_bit is 8 minus the depth: depth 4 gives 4 and depth 1 gives 7.
    self->colorspace.grayscale_bit = uint8_t(8 - color_depth);
    self->colorspace.pixels_in_byte_share_row = pixels_in_byte_share_row;
    self->colorspace.bytes_per_cell = bytes_per_cell;
    self->colorspace.reverse_pixels_in_byte = reverse_pixels_in_byte;
    self->colorspace.reverse_bytes_in_word = reverse_bytes_in_word;
    self->colorspace.dither = false;
    // Cleared before set_rotation runs, so that call finds no group to update.
    self->current_group = nullptr;
    self->last_refresh = 0;
    self->width = width;
    self->height = height;
    // A new display starts with a full refresh pending.
    self->full_refresh = true;
    self->refresh_in_progress = false;
    displayio_display_core_set_rotation(self, rotation);
}

// Normalises the angle, rebuilds the transform from the panel size and pushes it to the shown
// group. After normalising, any angle other than 90, 180 or 270 keeps the identity transform,
// though it is still stored in rotation.
void displayio_display_core_set_rotation(displayio_display_core_t *self, int rotation) {
    // Brings any int into 0..359: -90 stays -90 here and then becomes 270, and 450 becomes 90.
    rotation %= 360;
    if (rotation < 0) {
        rotation += 360;
    }
    self->rotation = uint16_t(rotation);
    displayio_buffer_transform_t &t = self->transform;
    t.x = 0;
    t.y = 0;
    t.scale = 1;
    t.dx = 1;
    t.dy = 1;
    t.mirror_x = false;
    t.mirror_y = false;
    t.transpose_xy = false;
    // 180 mirrors both axes, while 90 and 270 swap the axes and mirror one each.
    if (rotation == 180) {
        t.mirror_x = true;
        t.mirror_y = true;
    } else if (rotation == 90) {
        t.transpose_xy = true;
        t.mirror_x = true;
    } else if (rotation == 270) {
        t.transpose_xy = true;
        t.mirror_y = true;
    }
    // area is the display's size as layers see it. Swapped axes make it height by width, so a
    // 320x240 panel at 90 becomes 240x320.
    self->area = {0, 0, int16_t(self->width), int16_t(self->height), nullptr};
    if (t.transpose_xy) {
        self->area.x2 = int16_t(self->height);
        self->area.y2 = int16_t(self->width);
    }
    t.width = uint16_t(self->area.x2);
    t.height = uint16_t(self->area.y2);
    // The transform lands on the panel: mirroring starts from the panel's far edge.
    if (t.mirror_x) {
        // Example: at 90 on a 320x240 panel, x starts at 320 and steps by -1.
        t.x = int16_t(self->width);
        t.dx = -1;
    }
    if (t.mirror_y) {
        t.y = int16_t(self->height);
        t.dy = -1;
    }
    // Only a shown group needs the new transform; set_root_group applies the current one to a
    // group attached later.
    if (self->current_group != nullptr) {
        displayio_group_update_transform(self->current_group, &self->transform);
    }
    // Every pixel moves, so the next refresh redraws everything.
    self->full_refresh = true;
}

// Returns false for a group with in_group set, including the group already shown here. Otherwise
// it detaches the old root by giving it a null transform, attaches the new one and marks a full
// refresh. Passing nullptr empties the display.
bool displayio_display_core_set_root_group(displayio_display_core_t *self, displayio_group_t *root_group) {
    if (root_group != nullptr && root_group->in_group) {
        return false;
    }
    if (self->current_group != nullptr) {
        self->current_group->in_group = false;
        displayio_group_update_transform(self->current_group, nullptr);
        self->current_group->in_group = false;
    }
    if (root_group != nullptr) {
        displayio_group_update_transform(root_group, &self->transform);
        root_group->in_group = true;
    }
    self->current_group = root_group;
    self->full_refresh = true;
    return true;
}

// Size in the rotated frame, so rotations of 90 and 270 swap width and height.
uint16_t displayio_display_core_get_width(displayio_display_core_t *self) {
    return uint16_t(self->area.x2);
}

uint16_t displayio_display_core_get_height(displayio_display_core_t *self) {
    return uint16_t(self->area.y2);
}

// Returns false while a refresh is running, so only one caller owns the refresh until
// finish_refresh. last_refresh holds the start time.
bool displayio_display_core_start_refresh(displayio_display_core_t *self) {
    if (self->refresh_in_progress) {
        return false;
    }
    self->refresh_in_progress = true;
    self->last_refresh = supervisor_ticks_ms64();
    return true;
}

// Lets the group finish its refresh, clears the pending full refresh and the busy flag, and stamps
// the end time.
void displayio_display_core_finish_refresh(displayio_display_core_t *self) {
    if (self->current_group != nullptr) {
        displayio_group_finish_refresh(self->current_group);
    }
    self->full_refresh = false;
    self->refresh_in_progress = false;
    self->last_refresh = supervisor_ticks_ms64();
}

void displayio_display_core_panel_area(displayio_display_core_t *self, displayio_area_t *area) {
    *area = {0, 0, int16_t(self->width), int16_t(self->height), nullptr};
}

// Returns nullptr when there is no root group. Removal walks a pointer to the previous next field,
// so the head can be dropped as easily as any other area.
displayio_area_t *displayio_display_core_get_refresh_areas(displayio_display_core_t *self) {
    if (self->current_group == nullptr) {
        return nullptr;
    }
    displayio_area_t *list = displayio_group_get_refresh_areas(self->current_group, nullptr);
    // Drop areas that another area of the list contains.
    displayio_area_t **link = &list;
    while (*link != nullptr) {
        displayio_area_t *a = *link;
        bool contained = false;
        for (displayio_area_t *b = list; b != nullptr; b = b->next) {
            // a is dropped when another area covers it. Among equal areas, one goes only while a
            // lower-address copy is still in the list, so the lowest-address copy survives unless
            // a larger area covers it. Example: (0,0,10,10) removes (2,2,5,5).
            if (b != a && b->x1 <= a->x1 && b->y1 <= a->y1 && b->x2 >= a->x2 && b->y2 >= a->y2 &&
                !(displayio_area_equal(a, b) && b > a)) {
                contained = true;
                break;
            }
        }
        if (contained) {
            *link = a->next;
        } else {
            // Advances only when a stays; after an unlink, *link already holds the next candidate.
            link = &a->next;
        }
    }
    return list;
}

bool displayio_display_core_fill_area(displayio_display_core_t *self, displayio_area_t *area, uint32_t *mask,
                                      uint32_t *buffer) {
    // Without a root group nothing is rendered and the call returns false.
    if (self->current_group == nullptr) {
        return false;
    }
    return displayio_group_fill_area(self->current_group, &self->colorspace, area, mask, buffer);
}

// Clips area to the panel and, for depths under 8 bits, widens the result outward to whole bytes.
// Returns false when area misses the panel.
bool displayio_display_core_clip_area(displayio_display_core_t *self, const displayio_area_t *area,
                                      displayio_area_t *clipped) {
    displayio_area_t panel;
    displayio_display_core_panel_area(self, &panel);
    if (!displayio_area_compute_overlap(&panel, area, clipped)) {
        return false;
    }
    const _displayio_colorspace_t &cs = self->colorspace;
    if (cs.depth < 8) {
        // Whole bytes only: widen along the axis whose pixels share a byte.
        int16_t pixels_per_byte = int16_t(8 / cs.depth * cs.bytes_per_cell);
        if (cs.pixels_in_byte_share_row) {
            clipped->x1 = int16_t(clipped->x1 / pixels_per_byte * pixels_per_byte);
            clipped->x2 = int16_t((clipped->x2 + pixels_per_byte - 1) / pixels_per_byte * pixels_per_byte);
        } else {
            clipped->y1 = int16_t(clipped->y1 / pixels_per_byte * pixels_per_byte);
            clipped->y2 = int16_t((clipped->y2 + pixels_per_byte - 1) / pixels_per_byte * pixels_per_byte);
        }
    }
    return true;
}
