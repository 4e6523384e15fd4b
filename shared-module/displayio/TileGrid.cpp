// Tile grids: tile storage, placement, change tracking and rendering of an area.
#include "shared-module/displayio/TileGrid.h"

#include <algorithm>
#include <cstring>

#include "py/malloc.h"
#include "py/runtime.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/Palette.h"

namespace {

// Indices take two bytes once the bitmap holds 256 or more tiles. For example, a bitmap of 16 by
// 16 tiles holds 256, one more than a byte can index.
bool wide_indices(const displayio_tilegrid_t *self) {
    return self->tiles_in_bitmap >= 256;
}

// With inline storage, the index bytes live in the tiles pointer field itself rather than in a
// separate allocation.
uint8_t *tile_bytes(displayio_tilegrid_t *self) {
    return self->inline_tiles ? (uint8_t *)&self->tiles : self->tiles;
}

// The grid's area on the display from its position, size and the parent's transform.
void update_current_area(displayio_tilegrid_t *self) {
    // A detached grid keeps its last current_area.
    const displayio_buffer_transform_t *t = self->absolute_transform;
    if (t == nullptr) {
        return;
    }
    // The grid's own transpose swaps its footprint. Example: with parent dx 2 and x 10, a grid at
    // x 3 that is 8 pixels wide spans 3*2+10 = 16 to 11*2+10 = 32. A negative step reverses the
    // pair, which is why min and max pick the corners.
    int16_t width = int16_t(self->transpose_xy ? self->pixel_height : self->pixel_width);
    int16_t height = int16_t(self->transpose_xy ? self->pixel_width : self->pixel_height);
    int16_t a1, a2, b1, b2;
    if (t->transpose_xy) {
        a1 = int16_t(self->x * t->dy + t->y);
        a2 = int16_t((self->x + width) * t->dy + t->y);
        b1 = int16_t(self->y * t->dx + t->x);
        b2 = int16_t((self->y + height) * t->dx + t->x);
        self->current_area.y1 = std::min(a1, a2);
        self->current_area.y2 = std::max(a1, a2);
        self->current_area.x1 = std::min(b1, b2);
        self->current_area.x2 = std::max(b1, b2);
    } else {
        a1 = int16_t(self->x * t->dx + t->x);
        a2 = int16_t((self->x + width) * t->dx + t->x);
        b1 = int16_t(self->y * t->dy + t->y);
        b2 = int16_t((self->y + height) * t->dy + t->y);
        self->current_area.x1 = std::min(a1, a2);
        self->current_area.x2 = std::max(a1, a2);
        self->current_area.y1 = std::min(b1, b2);
        self->current_area.y2 = std::max(b1, b2);
    }
}

} // namespace

void common_hal_displayio_tilegrid_construct(displayio_tilegrid_t *self, qk_obj_t bitmap,
                                             uint16_t bitmap_width_in_tiles, uint16_t bitmap_height_in_tiles,
                                             qk_obj_t pixel_shader, uint16_t width, uint16_t height,
                                             uint16_t tile_width, uint16_t tile_height, uint16_t x, uint16_t y,
                                             uint16_t default_tile) {
    displayio_tilegrid_construct_over(self, bitmap, bitmap_width_in_tiles, bitmap_height_in_tiles, pixel_shader, width,
                                      height, tile_width, tile_height, x, y, default_tile, nullptr);
}

// Caller-supplied tile_storage is used as given and is filled with default_tile. Without it,
// indices are stored inline when they fit in a pointer: for example 2 by 2 one-byte indices take 4
// bytes, which fits a 4-byte pointer. Otherwise they are heap-allocated.
void displayio_tilegrid_construct_over(displayio_tilegrid_t *self, qk_obj_t bitmap, uint16_t bitmap_width_in_tiles,
                                       uint16_t bitmap_height_in_tiles, qk_obj_t pixel_shader, uint16_t width,
                                       uint16_t height, uint16_t tile_width, uint16_t tile_height, uint16_t x,
                                       uint16_t y, uint16_t default_tile, uint8_t *tile_storage) {
    self->bitmap_width_in_tiles = bitmap_width_in_tiles;
    self->tiles_in_bitmap = uint16_t(bitmap_width_in_tiles * bitmap_height_in_tiles);
    uint32_t total = uint32_t(width) * height;
    uint32_t bytes_per_index = wide_indices(self) ? 2 : 1;
    self->inline_tiles = tile_storage == nullptr && total * bytes_per_index <= sizeof(uint8_t *);
    if (tile_storage != nullptr) {
        self->tiles = tile_storage;
    } else if (self->inline_tiles) {
        self->tiles = nullptr;
    } else {
        self->tiles = (uint8_t *)m_malloc_without_collect(total * bytes_per_index);
    }
    uint8_t *tiles = tile_bytes(self);
    for (uint32_t i = 0; i < total; i++) {
        if (bytes_per_index == 2) {
            ((uint16_t *)tiles)[i] = default_tile;
        } else {
            tiles[i] = uint8_t(default_tile);
        }
    }
    self->width_in_tiles = width;
    self->height_in_tiles = height;
    self->x = int16_t(x);
    self->y = int16_t(y);
    self->pixel_width = uint16_t(width * tile_width);
    self->pixel_height = uint16_t(height * tile_height);
    self->tile_width = tile_width;
    self->tile_height = tile_height;
    self->bitmap = bitmap;
    self->pixel_shader = pixel_shader;
    self->in_group = false;
    self->hidden = false;
    self->hidden_by_parent = false;
    self->rendered_hidden = false;
    self->previous_area = {0, 0, 0, 0, nullptr};
    // Until a transform arrives, current_area is the grid's unscaled size at the origin.
    self->current_area = {0, 0, int16_t(self->pixel_width), int16_t(self->pixel_height), nullptr};
    self->dirty_area = {0, 0, 0, 0, nullptr};
    self->absolute_transform = nullptr;
    self->flip_x = false;
    self->flip_y = false;
    self->transpose_xy = false;
    self->top_left_x = 0;
    self->top_left_y = 0;
    self->partial_change = false;
    // full_change starts true so the first refresh draws the whole grid.
    self->full_change = true;
    self->moved = false;
}

bool common_hal_displayio_tilegrid_get_hidden(displayio_tilegrid_t *self) {
    return self->hidden;
}

// A change of hidden state clears rendered_hidden, so the grid is visited once more by its group's
// get_refresh_areas and can report the area to erase or repaint. Becoming visible forces a full
// redraw.
void common_hal_displayio_tilegrid_set_hidden(displayio_tilegrid_t *self, bool hidden) {
    if (hidden != self->hidden) {
        self->rendered_hidden = false;
    }
    self->hidden = hidden;
    if (!hidden) {
        self->full_change = true;
    }
}

void displayio_tilegrid_set_hidden_by_parent(displayio_tilegrid_t *self, bool hidden) {
    if (hidden != self->hidden_by_parent) {
        self->rendered_hidden = false;
    }
    self->hidden_by_parent = hidden;
    if (!hidden) {
        self->full_change = true;
    }
}

// An empty previous_area means the grid has not been drawn since it was last hidden, removed or
// constructed.
bool displayio_tilegrid_get_previous_area(displayio_tilegrid_t *self, displayio_area_t *area) {
    if (displayio_area_empty(&self->previous_area)) {
        return false;
    }
    displayio_area_copy(&self->previous_area, area);
    return true;
}

bool displayio_tilegrid_get_rendered_hidden(displayio_tilegrid_t *self) {
    return self->rendered_hidden;
}

// A null transform clears in_group but keeps current_area and does not set moved.
void displayio_tilegrid_update_transform(displayio_tilegrid_t *self,
                                         const displayio_buffer_transform_t *absolute_transform) {
    self->in_group = absolute_transform != nullptr;
    self->absolute_transform = absolute_transform;
    if (absolute_transform != nullptr) {
        self->moved = true;
        update_current_area(self);
    }
}

int16_t common_hal_displayio_tilegrid_get_x(displayio_tilegrid_t *self) {
    return self->x;
}

// moved makes the next refresh cover both the old and the new place. update_current_area does
// nothing while the grid is detached.
void common_hal_displayio_tilegrid_set_x(displayio_tilegrid_t *self, int16_t x) {
    if (self->x == x) {
        return;
    }
    self->moved = true;
    self->x = x;
    update_current_area(self);
}

int16_t common_hal_displayio_tilegrid_get_y(displayio_tilegrid_t *self) {
    return self->y;
}

void common_hal_displayio_tilegrid_set_y(displayio_tilegrid_t *self, int16_t y) {
    if (self->y == y) {
        return;
    }
    self->moved = true;
    self->y = y;
    update_current_area(self);
}

// Offsets are not reduced here; fill_area and mark_tile_dirty wrap them modulo the grid size.
// Every call forces a full redraw, even with unchanged values.
void common_hal_displayio_tilegrid_set_top_left(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    self->top_left_x = x;
    self->top_left_y = y;
    self->full_change = true;
}

qk_obj_t common_hal_displayio_tilegrid_get_pixel_shader(displayio_tilegrid_t *self) {
    return self->pixel_shader;
}

void common_hal_displayio_tilegrid_set_pixel_shader(displayio_tilegrid_t *self, qk_obj_t pixel_shader) {
    self->pixel_shader = pixel_shader;
    self->full_change = true;
}

qk_obj_t common_hal_displayio_tilegrid_get_bitmap(displayio_tilegrid_t *self) {
    return self->bitmap;
}

void common_hal_displayio_tilegrid_set_bitmap(displayio_tilegrid_t *self, qk_obj_t bitmap) {
    self->bitmap = bitmap;
    self->full_change = true;
}

uint16_t common_hal_displayio_tilegrid_get_width(displayio_tilegrid_t *self) {
    return self->width_in_tiles;
}

uint16_t common_hal_displayio_tilegrid_get_height(displayio_tilegrid_t *self) {
    return self->height_in_tiles;
}

uint16_t common_hal_displayio_tilegrid_get_tile_width(displayio_tilegrid_t *self) {
    return self->tile_width;
}

uint16_t common_hal_displayio_tilegrid_get_tile_height(displayio_tilegrid_t *self) {
    return self->tile_height;
}

// Indices are row-major. x and y must lie within width_in_tiles and height_in_tiles; only set_tile
// checks anything, and it checks the tile index alone.
uint16_t common_hal_displayio_tilegrid_get_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    uint8_t *tiles = tile_bytes(self);
    uint32_t i = uint32_t(y) * self->width_in_tiles + x;
    return wide_indices(self) ? ((uint16_t *)tiles)[i] : tiles[i];
}

void common_hal_displayio_tilegrid_set_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y, uint16_t tile_index) {
    if (tile_index >= self->tiles_in_bitmap) {
        qk_raise_IndexError(QK_ERROR_TEXT("Tile index out of bounds"));
    }
    uint8_t *tiles = tile_bytes(self);
    uint32_t i = uint32_t(y) * self->width_in_tiles + x;
    if (wide_indices(self)) {
        ((uint16_t *)tiles)[i] = tile_index;
    } else {
        tiles[i] = uint8_t(tile_index);
    }
    displayio_tilegrid_mark_tile_dirty(self, x, y);
}

// Areas are in the grid's own unflipped pixel coordinates; get_refresh_areas maps them onto the
// display.
void displayio_tilegrid_mark_tile_dirty(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    // The tile's place on screen moves with the scroll offset.
    uint16_t shown_x =
        uint16_t((x + self->width_in_tiles - self->top_left_x % self->width_in_tiles) % self->width_in_tiles);
    // Adding the grid size before subtracting keeps the unsigned sum non-negative. Example: with
    // width 4 and top_left_x 1, tile column 0 is shown in column (0+4-1)%4 = 3, which with tile
    // width 8 is pixels 24 to 32.
    uint16_t shown_y =
        uint16_t((y + self->height_in_tiles - self->top_left_y % self->height_in_tiles) % self->height_in_tiles);
    displayio_area_t area = {int16_t(shown_x * self->tile_width), int16_t(shown_y * self->tile_height),
                             int16_t((shown_x + 1) * self->tile_width), int16_t((shown_y + 1) * self->tile_height),
                             nullptr};
    displayio_area_union(&self->dirty_area, &area, &self->dirty_area);
    self->partial_change = true;
}

bool common_hal_displayio_tilegrid_get_flip_x(displayio_tilegrid_t *self) {
    return self->flip_x;
}

void common_hal_displayio_tilegrid_set_flip_x(displayio_tilegrid_t *self, bool flip_x) {
    if (self->flip_x == flip_x) {
        return;
    }
    self->flip_x = flip_x;
    self->full_change = true;
}

bool common_hal_displayio_tilegrid_get_flip_y(displayio_tilegrid_t *self) {
    return self->flip_y;
}

void common_hal_displayio_tilegrid_set_flip_y(displayio_tilegrid_t *self, bool flip_y) {
    if (self->flip_y == flip_y) {
        return;
    }
    self->flip_y = flip_y;
    self->full_change = true;
}

bool common_hal_displayio_tilegrid_get_transpose_xy(displayio_tilegrid_t *self) {
    return self->transpose_xy;
}

// A square grid keeps its footprint, so only its content needs redrawing. Any other grid changes
// its footprint, so its area is recomputed and it is treated as moved.
void common_hal_displayio_tilegrid_set_transpose_xy(displayio_tilegrid_t *self, bool transpose_xy) {
    if (self->transpose_xy == transpose_xy) {
        return;
    }
    self->transpose_xy = transpose_xy;
    if (self->pixel_width == self->pixel_height) {
        self->full_change = true;
        return;
    }
    update_current_area(self);
    self->moved = true;
}

// Tests in the parent's units against the unscaled position and footprint. The absolute transform
// is not used.
bool common_hal_displayio_tilegrid_contains(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    int16_t width = int16_t(self->transpose_xy ? self->pixel_height : self->pixel_width);
    int16_t height = int16_t(self->transpose_xy ? self->pixel_width : self->pixel_height);
    return x >= self->x && x < self->x + width && y >= self->y && y < self->y + height;
}

// Depths of 8, 16, 24 and 32 bits are written directly, with 24-bit values stored low byte first.
// Smaller depths are packed into bytes and ORed into place, so each byte must start cleared and
// the pixel must fit in depth bits. Example: at depth 2 there are 4 pixels per byte, so offset 6
// goes into byte 1 at position 2, which is shift 4 (shift 2 when reversed).
void displayio_write_pixel(const _displayio_colorspace_t *colorspace, uint32_t *buffer, uint32_t offset, uint16_t width,
                           uint32_t pixel) {
    switch (colorspace->depth) {
        case 16:
            ((uint16_t *)buffer)[offset] = uint16_t(pixel);
            return;
        case 32:
            buffer[offset] = pixel;
            return;
        case 24: {
            uint8_t *b = (uint8_t *)buffer + offset * 3;
            b[0] = uint8_t(pixel);
            b[1] = uint8_t(pixel >> 8);
            b[2] = uint8_t(pixel >> 16);
            return;
        }
        case 8:
            ((uint8_t *)buffer)[offset] = uint8_t(pixel);
            return;
        default:
            break;
    }
    uint32_t depth = colorspace->depth;
    uint32_t pixels_per_byte = 8 / depth;
    if (!colorspace->pixels_in_byte_share_row) {
        // Pixels of one byte lie in one column: gather them from consecutive rows.
        uint32_t row = offset / width;
        uint32_t col = offset % width;
        offset = (row / pixels_per_byte) * width * pixels_per_byte + col * pixels_per_byte + row % pixels_per_byte;
    }
    uint32_t position = offset % pixels_per_byte;
    uint32_t shift = colorspace->reverse_pixels_in_byte ? depth * (pixels_per_byte - position - 1) : position * depth;
    ((uint8_t *)buffer)[offset / pixels_per_byte] |= uint8_t(pixel << shift);
}

// Returns true only when the grid's overlap equals the whole area and every pixel in it was
// opaque. Pixels whose mask bit is already set are skipped, and each pixel written sets its bit,
// so lower layers leave it alone. The mask needs one bit per area pixel.
bool displayio_tilegrid_fill_area(displayio_tilegrid_t *self, const _displayio_colorspace_t *colorspace,
                                  const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    const displayio_buffer_transform_t *t = self->absolute_transform;
    if (t == nullptr || self->width_in_tiles == 0 || self->height_in_tiles == 0 || self->hidden ||
        self->hidden_by_parent) {
        return false;
    }
    displayio_area_t overlap;
    if (!displayio_area_compute_overlap(area, &self->current_area, &overlap)) {
        return false;
    }
    bool full_coverage = displayio_area_equal(area, &overlap);

    // A bitmap object that is not a displayio Bitmap draws nothing.
    displayio_bitmap_t *bitmap = qk_obj_is_type(self->bitmap, &displayio_bitmap_type)
        ? (displayio_bitmap_t *)QK_OBJ_TO_PTR(self->bitmap)
        : nullptr;
    if (bitmap == nullptr || bitmap->data == nullptr) {
        return false;
    }
    // With neither a palette nor a converter as shader, the raw bitmap value is written as the
    // pixel.
    displayio_palette_t *palette = nullptr;
    displayio_colorconverter_t *converter = nullptr;
    if (qk_obj_is_type(self->pixel_shader, &displayio_palette_type)) {
        palette = (displayio_palette_t *)QK_OBJ_TO_PTR(self->pixel_shader);
    } else if (qk_obj_is_type(self->pixel_shader, &displayio_colorconverter_type)) {
        converter = (displayio_colorconverter_t *)QK_OBJ_TO_PTR(self->pixel_shader);
    }

    uint16_t area_width = displayio_area_width(area);
    int32_t cur_w = displayio_area_width(&self->current_area);
    int32_t cur_h = displayio_area_height(&self->current_area);
    // A scale of 0 is treated as 1 so that the divisions below stay defined.
    int32_t scale = t->scale == 0 ? 1 : t->scale;
    // Along each display axis: which grid axis it carries and in which direction.
    bool display_x_is_u = !t->transpose_xy;
    int8_t step_x = t->transpose_xy ? t->dx : t->dx;
    int8_t step_y = t->dy;
    uint8_t *tiles = tile_bytes(self);
    bool wide = wide_indices(self);
    uint8_t *bytes = (uint8_t *)bitmap->data;

    displayio_input_pixel_t in = {};
    displayio_output_pixel_t out = {};
    for (int16_t py = overlap.y1; py < overlap.y2; py++) {
        int32_t oy = py - self->current_area.y1;
        // A negative step counts from the far edge. Example: cur_h 32, scale 2 and oy 0 with
        // negative step_y give (32-1-0)/2 = 15, the grid's last row.
        int32_t ay = (step_y > 0 ? oy : cur_h - 1 - oy) / scale;
        uint32_t row_offset = uint32_t(py - area->y1) * area_width;
        for (int16_t px = overlap.x1; px < overlap.x2; px++) {
            uint32_t offset = row_offset + uint32_t(px - area->x1);
            if (mask[offset / 32] & (1u << (offset % 32))) {
                continue;
            }
            int32_t ox = px - self->current_area.x1;
            int32_t ax = (step_x > 0 ? ox : cur_w - 1 - ox) / scale;
            // (u, v): the placed grid's own axes; then undo the grid's transpose and flips.
            int32_t u = display_x_is_u ? ax : ay;
            int32_t v = display_x_is_u ? ay : ax;
            int32_t gx = self->transpose_xy ? v : u;
            int32_t gy = self->transpose_xy ? u : v;
            if (self->flip_x) {
                gx = self->pixel_width - 1 - gx;
            }
            if (self->flip_y) {
                gy = self->pixel_height - 1 - gy;
            }
            // Scroll offsets wrap around the grid. Example: 4 tiles wide with top_left_x 3, grid
            // column 2 shows tile column (2+3)%4 = 1.
            uint32_t tile_col = uint32_t((gx / self->tile_width + self->top_left_x) % self->width_in_tiles);
            uint32_t tile_row = uint32_t((gy / self->tile_height + self->top_left_y) % self->height_in_tiles);
            uint32_t tile_i = tile_row * self->width_in_tiles + tile_col;
            uint16_t tile = wide ? ((uint16_t *)tiles)[tile_i] : tiles[tile_i];
            in.tile = tile;
            // Tiles are laid out row-major in the bitmap. Example: bitmap_width_in_tiles 4, tile
            // 6, tile_width 8 and gx%8 = 2 give tile_x = 2*8+2 = 18, with tile_y taken from row 1.
            in.tile_x = uint16_t((tile % self->bitmap_width_in_tiles) * self->tile_width + gx % self->tile_width);
            in.tile_y = uint16_t((tile / self->bitmap_width_in_tiles) * self->tile_height + gy % self->tile_height);
            in.x = uint16_t(gx);
            in.y = uint16_t(gy);
            uint32_t value;
            // Row offsets use stride*4 bytes, so stride counts 32-bit words. Depths other than 8
            // and 16 bits go through get_pixel.
            switch (bitmap->bits_per_value) {
                case 8:
                    value = bytes[in.tile_y * bitmap->stride * 4 + in.tile_x];
                    break;
                case 16:
                    value = ((uint16_t *)(bytes + in.tile_y * bitmap->stride * 4))[in.tile_x];
                    break;
                default:
                    value = common_hal_displayio_bitmap_get_pixel(bitmap, int16_t(in.tile_x), int16_t(in.tile_y));
                    break;
            }
            in.pixel = value;
            // Reset for each pixel so that a transparent result for one pixel does not carry over
            // to the next.
            out.opaque = true;
            if (palette != nullptr) {
                displayio_palette_get_color(palette, colorspace, &in, &out);
            } else if (converter != nullptr) {
                displayio_colorconverter_convert(converter, colorspace, &in, &out);
            } else {
                out.pixel = value;
            }
            // A transparent pixel leaves its mask bit clear for lower layers, and the area no
            // longer counts as fully covered.
            if (!out.opaque) {
                full_coverage = false;
                continue;
            }
            mask[offset / 32] |= 1u << (offset % 32);
            displayio_write_pixel(colorspace, buffer, offset, area_width, out.pixel);
        }
    }
    return full_coverage;
}

// Prepends this grid's refresh areas to tail and returns the new head. A hidden grid reports its
// previous area once, for erasing, and sets rendered_hidden so its group stops visiting it.
displayio_area_t *displayio_tilegrid_get_refresh_areas(displayio_tilegrid_t *self, displayio_area_t *tail) {
    if (self->hidden || self->hidden_by_parent) {
        self->rendered_hidden = true;
        if (!displayio_area_empty(&self->previous_area)) {
            self->previous_area.next = tail;
            return &self->previous_area;
        }
        return tail;
    }
    // A moved grid refreshes the union of its old and new places when that union is no more than
    // twice the grid's scaled size. Otherwise it refreshes the two places separately. Example: a
    // 10 by 10 grid at scale 1 moved 5 pixels gives a union of 150 ≤ 200, so one area is used;
    // moved 50 pixels it gives 600, so two areas are used.
    if (self->moved && !displayio_area_empty(&self->previous_area)) {
        displayio_area_t u;
        displayio_area_union(&self->previous_area, &self->current_area, &u);
        if (displayio_area_size(&u) <= 2u * self->pixel_width * self->pixel_height *
                (self->absolute_transform ? self->absolute_transform->scale * self->absolute_transform->scale : 1)) {
            displayio_area_copy(&u, &self->dirty_area);
            self->dirty_area.next = tail;
            return &self->dirty_area;
        }
        self->previous_area.next = tail;
        self->current_area.next = &self->previous_area;
        return &self->current_area;
    }

    // A changed bitmap: a grid showing the bitmap once as its only tile refreshes the bitmap's dirty
    // part; any other grid (a repeated tile would change in several places) refreshes everything.
    if (qk_obj_is_type(self->bitmap, &displayio_bitmap_type)) {
        displayio_bitmap_t *bitmap = (displayio_bitmap_t *)QK_OBJ_TO_PTR(self->bitmap);
        // The call is made only to see whether the bitmap has changes: a non-null result is taken
        // to mean it does, and the list itself is not used.
        displayio_area_t *refresh = displayio_bitmap_get_refresh_areas(bitmap, nullptr);
        if (refresh != nullptr) {
            if (self->tiles_in_bitmap == 1 && self->width_in_tiles == 1 && self->height_in_tiles == 1 &&
                !self->full_change) {
                displayio_area_union(&self->dirty_area, &bitmap->dirty_area, &self->dirty_area);
                self->partial_change = true;
            } else {
                self->full_change = true;
            }
        }
    }
    // A changed palette or converter recolours every pixel, so it forces a full redraw.
    if (qk_obj_is_type(self->pixel_shader, &displayio_palette_type)) {
        self->full_change = self->full_change ||
            displayio_palette_needs_refresh((displayio_palette_t *)QK_OBJ_TO_PTR(self->pixel_shader));
    } else if (qk_obj_is_type(self->pixel_shader, &displayio_colorconverter_type)) {
        self->full_change = self->full_change ||
            displayio_colorconverter_needs_refresh((displayio_colorconverter_t *)QK_OBJ_TO_PTR(self->pixel_shader));
    }

    // A first draw (empty previous_area) always refreshes the whole current area.
    if (self->full_change || displayio_area_empty(&self->previous_area)) {
        self->current_area.next = tail;
        return &self->current_area;
    }
    // Maps the dirty grid rectangle onto the display. Flips and transpose are applied within the
    // whole grid, the result is shifted by the grid's position, and then it is scaled by the
    // parent's steps. Example: parent dx 2 and x 0, grid x 5 and dirty pixels 8 to 16 become 13 to
    // 21 and then 26 to 42. displayio_area_canon reorders corners that a negative step swapped.
    if (self->partial_change && self->absolute_transform != nullptr) {
        const displayio_buffer_transform_t *t = self->absolute_transform;
        displayio_area_t whole = {0, 0, int16_t(self->pixel_width), int16_t(self->pixel_height), nullptr};
        displayio_area_t d;
        displayio_area_transform_within(self->flip_x, self->flip_y, self->transpose_xy, &self->dirty_area, &whole, &d);
        // Grid pixels to the parent's axes, then onto the display.
        displayio_area_shift(&d, self->x, self->y);
        displayio_area_t mapped;
        if (t->transpose_xy) {
            mapped.x1 = int16_t(d.y1 * t->dx + t->x);
            mapped.x2 = int16_t(d.y2 * t->dx + t->x);
            mapped.y1 = int16_t(d.x1 * t->dy + t->y);
            mapped.y2 = int16_t(d.x2 * t->dy + t->y);
        } else {
            mapped.x1 = int16_t(d.x1 * t->dx + t->x);
            mapped.x2 = int16_t(d.x2 * t->dx + t->x);
            mapped.y1 = int16_t(d.y1 * t->dy + t->y);
            mapped.y2 = int16_t(d.y2 * t->dy + t->y);
        }
        displayio_area_canon(&mapped);
        displayio_area_copy(&mapped, &self->dirty_area);
        self->dirty_area.next = tail;
        return &self->dirty_area;
    }
    return tail;
}

// Must follow the refresh that used get_refresh_areas. A hidden grid forgets its previous area, so
// showing it again counts as a first draw. A moved or newly drawn grid records where it now is.
// The shader's and bitmap's change flags are cleared here as well.
void displayio_tilegrid_finish_refresh(displayio_tilegrid_t *self) {
    bool first_draw = displayio_area_empty(&self->previous_area);
    bool hidden = self->hidden || self->hidden_by_parent;
    if (hidden) {
        self->previous_area = {0, 0, 0, 0, nullptr};
    } else if (self->moved || first_draw) {
        displayio_area_copy(&self->current_area, &self->previous_area);
    }
    self->moved = false;
    self->full_change = false;
    self->partial_change = false;
    self->dirty_area = {0, 0, 0, 0, nullptr};
    if (qk_obj_is_type(self->pixel_shader, &displayio_palette_type)) {
        displayio_palette_finish_refresh((displayio_palette_t *)QK_OBJ_TO_PTR(self->pixel_shader));
    } else if (qk_obj_is_type(self->pixel_shader, &displayio_colorconverter_type)) {
        displayio_colorconverter_finish_refresh((displayio_colorconverter_t *)QK_OBJ_TO_PTR(self->pixel_shader));
    }
    if (qk_obj_is_type(self->bitmap, &displayio_bitmap_type)) {
        displayio_bitmap_finish_refresh((displayio_bitmap_t *)QK_OBJ_TO_PTR(self->bitmap));
    }
}
