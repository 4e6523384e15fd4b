// Tile grids: a grid of tiles cut from a bitmap, placed on the display through its parent group.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/area.h"

// One layer's state: the source bitmap and shader, the grid's position, how the bitmap is cut into
// tiles, the tile index array, the transform it is drawn with, and the areas and one-bit flags
// kept between refreshes.
typedef struct {
    qk_obj_base_t base;
    qk_obj_t bitmap;
    qk_obj_t pixel_shader;
    // Signed, like the values set_x and set_y take, so a position left of or above the origin can
    // be stored; the construct functions take x and y as uint16_t.
    int16_t x;
    int16_t y;
    uint16_t pixel_width;
    uint16_t pixel_height;
    // bitmap_width_in_tiles and tiles_in_bitmap describe how the bitmap is cut; set_tile checks
    // tile indices against tiles_in_bitmap.
    uint16_t bitmap_width_in_tiles;
    uint16_t tiles_in_bitmap;
    uint16_t width_in_tiles;
    uint16_t height_in_tiles;
    uint16_t tile_width;
    uint16_t tile_height;
    // Set together through set_top_left, and unsigned unlike x and y.
    uint16_t top_left_x;
    uint16_t top_left_y;
    uint8_t *tiles; // or the indices themselves when inline_tiles is set
    // Only a pointer is kept, so the transform it refers to lives outside this struct and must
    // stay valid while the grid draws with it.
    const displayio_buffer_transform_t *absolute_transform;
    // Each of these areas has exclusive x2 and y2, and its `next` field lets it be linked into the
    // list that get_refresh_areas extends from `tail`.
    displayio_area_t dirty_area;
    displayio_area_t previous_area;
    displayio_area_t current_area;
    // All eleven flags are one-bit fields, so they pack into a few bytes of the struct.
    bool partial_change : 1;
    bool full_change : 1;
    bool moved : 1;
    bool inline_tiles : 1;
    bool in_group : 1;
    bool flip_x : 1;
    bool flip_y : 1;
    bool transpose_xy : 1;
    // hidden is the grid's own setting from set_hidden, while hidden_by_parent is written only
    // through set_hidden_by_parent, so the group can hide the grid without overwriting the grid's
    // own flag.
    bool hidden : 1;
    bool hidden_by_parent : 1;
    // Read back through get_rendered_hidden.
    bool rendered_hidden : 1;
} displayio_tilegrid_t;

extern const qk_obj_type_t displayio_tilegrid_type;

// bitmap_width_in_tiles and bitmap_height_in_tiles give how the bitmap is cut, while width and
// height give the grid's size in tiles.
void common_hal_displayio_tilegrid_construct(displayio_tilegrid_t *self, qk_obj_t bitmap,
                                             uint16_t bitmap_width_in_tiles, uint16_t bitmap_height_in_tiles,
                                             qk_obj_t pixel_shader, uint16_t width, uint16_t height,
                                             uint16_t tile_width, uint16_t tile_height, uint16_t x, uint16_t y,
                                             uint16_t default_tile);
// The same over caller-owned tile storage (width x height indices), for grids that outlive the GC heap.
void displayio_tilegrid_construct_over(displayio_tilegrid_t *self, qk_obj_t bitmap, uint16_t bitmap_width_in_tiles,
                                       uint16_t bitmap_height_in_tiles, qk_obj_t pixel_shader, uint16_t width,
                                       uint16_t height, uint16_t tile_width, uint16_t tile_height, uint16_t x,
                                       uint16_t y, uint16_t default_tile, uint8_t *tile_storage);
bool common_hal_displayio_tilegrid_get_hidden(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_hidden(displayio_tilegrid_t *self, bool hidden);
int16_t common_hal_displayio_tilegrid_get_x(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_x(displayio_tilegrid_t *self, int16_t x);
int16_t common_hal_displayio_tilegrid_get_y(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_y(displayio_tilegrid_t *self, int16_t y);
void common_hal_displayio_tilegrid_set_top_left(displayio_tilegrid_t *self, uint16_t x, uint16_t y);
qk_obj_t common_hal_displayio_tilegrid_get_pixel_shader(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_pixel_shader(displayio_tilegrid_t *self, qk_obj_t pixel_shader);
qk_obj_t common_hal_displayio_tilegrid_get_bitmap(displayio_tilegrid_t *self);
// The caller has checked that the new bitmap has the old one's size.
void common_hal_displayio_tilegrid_set_bitmap(displayio_tilegrid_t *self, qk_obj_t bitmap);
bool common_hal_displayio_tilegrid_get_flip_x(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_flip_x(displayio_tilegrid_t *self, bool flip_x);
bool common_hal_displayio_tilegrid_get_flip_y(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_flip_y(displayio_tilegrid_t *self, bool flip_y);
bool common_hal_displayio_tilegrid_get_transpose_xy(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_transpose_xy(displayio_tilegrid_t *self, bool transpose_xy);
bool common_hal_displayio_tilegrid_contains(displayio_tilegrid_t *self, uint16_t x, uint16_t y);
uint16_t common_hal_displayio_tilegrid_get_width(displayio_tilegrid_t *self);
uint16_t common_hal_displayio_tilegrid_get_height(displayio_tilegrid_t *self);
uint16_t common_hal_displayio_tilegrid_get_tile_width(displayio_tilegrid_t *self);
uint16_t common_hal_displayio_tilegrid_get_tile_height(displayio_tilegrid_t *self);
uint16_t common_hal_displayio_tilegrid_get_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y);
// Raises IndexError "Tile index out of bounds" for an index not below tiles_in_bitmap.
void common_hal_displayio_tilegrid_set_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y, uint16_t tile_index);

void displayio_tilegrid_update_transform(displayio_tilegrid_t *self,
                                         const displayio_buffer_transform_t *absolute_transform);
void displayio_tilegrid_set_hidden_by_parent(displayio_tilegrid_t *self, bool hidden);
bool displayio_tilegrid_get_previous_area(displayio_tilegrid_t *self, displayio_area_t *area);
bool displayio_tilegrid_get_rendered_hidden(displayio_tilegrid_t *self);
void displayio_tilegrid_mark_tile_dirty(displayio_tilegrid_t *self, uint16_t x, uint16_t y);
// Draws the part of the grid that falls in `area` into the caller's buffer, in the display's
// colorspace, using the caller's mask array alongside it.
bool displayio_tilegrid_fill_area(displayio_tilegrid_t *self, const _displayio_colorspace_t *colorspace,
                                  const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
// Takes the current list tail and returns an area pointer, so refresh areas are chained through
// their `next` fields.
displayio_area_t *displayio_tilegrid_get_refresh_areas(displayio_tilegrid_t *self, displayio_area_t *tail);
void displayio_tilegrid_finish_refresh(displayio_tilegrid_t *self);

// Writes one converted pixel into a display buffer at pixel offset `offset` of an area `width`
// pixels wide (shared with other layers that draw into the same buffers).
void displayio_write_pixel(const _displayio_colorspace_t *colorspace, uint32_t *buffer, uint32_t offset, uint16_t width,
                           uint32_t pixel);
