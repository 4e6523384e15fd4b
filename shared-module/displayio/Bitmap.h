// Bitmaps: rows of packed values of 1 to 32 bits, with one dirty rectangle for refreshes.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/area.h"

typedef struct {
    qk_obj_base_t base;
    uint16_t width;
    uint16_t height;
    uint32_t *data;
    uint16_t stride; // words per row
    uint8_t bits_per_value;
    uint8_t x_shift; // log2 of the values per byte
    uint16_t x_mask; // values per byte - 1
    displayio_area_t dirty_area;
    uint16_t bitmask;
    bool read_only;
    bool data_alloc;
} displayio_bitmap_t;

extern const qk_obj_type_t displayio_bitmap_type;

// Raises NotImplementedError for a width other than 1, 2, 4, 8, 16 or 32.
void common_hal_displayio_bitmap_construct(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                           uint32_t bits_per_value);
void common_hal_displayio_bitmap_construct_from_buffer(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                                       uint32_t bits_per_value, uint32_t *data, bool read_only);
void common_hal_displayio_bitmap_deinit(displayio_bitmap_t *self);
bool common_hal_displayio_bitmap_deinited(displayio_bitmap_t *self);
uint16_t common_hal_displayio_bitmap_get_width(displayio_bitmap_t *self);
uint16_t common_hal_displayio_bitmap_get_height(displayio_bitmap_t *self);
uint32_t common_hal_displayio_bitmap_get_bits_per_value(displayio_bitmap_t *self);
uint32_t common_hal_displayio_bitmap_get_pixel(displayio_bitmap_t *self, int16_t x, int16_t y);
void common_hal_displayio_bitmap_set_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value);
void common_hal_displayio_bitmap_fill(displayio_bitmap_t *self, uint32_t value);
void common_hal_displayio_bitmap_blit(displayio_bitmap_t *self, int16_t x, int16_t y, displayio_bitmap_t *source,
                                      int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint32_t skip_index,
                                      bool skip_index_none);
// Raises RuntimeError "Read-only" for a read-only bitmap.
void displayio_bitmap_set_dirty_area(displayio_bitmap_t *self, const displayio_area_t *dirty_area);
// Writes without marking anything dirty (the caller marks the union).
void displayio_bitmap_write_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value);
displayio_area_t *displayio_bitmap_get_refresh_areas(displayio_bitmap_t *self, displayio_area_t *tail);
void displayio_bitmap_finish_refresh(displayio_bitmap_t *self);
