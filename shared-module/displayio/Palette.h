// Palettes: indexed RGB888 colours with transparency and a per-entry cache of the converted colour.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/area.h"

// One palette entry. The cached_* fields are valid only when cached_colorspace is the colorspace
// being drawn into and the two grayscale fields still match it.
typedef struct {
    uint32_t rgb888;
    const _displayio_colorspace_t *cached_colorspace;
    uint32_t cached_color;
    uint8_t cached_colorspace_grayscale_bit;
    bool cached_colorspace_grayscale;
    // Checked before the cache in displayio_palette_get_color, so changing it never needs to clear
    // the cache.
    bool transparent;
} _displayio_color_t;

// A palette of color_count entries held in one heap array, allocated at construction.
typedef struct {
    qk_obj_base_t base;
    _displayio_color_t *colors;
    uint16_t color_count;
    // Set by any change to a colour or its transparency and cleared by finish_refresh. TileGrid
    // reads it to force a full redraw.
    bool needs_refresh;
    bool dither;
} displayio_palette_t;

extern const qk_obj_type_t displayio_palette_type;

void common_hal_displayio_palette_construct(displayio_palette_t *self, uint16_t color_count, bool dither);
void common_hal_displayio_palette_set_color(displayio_palette_t *self, uint32_t palette_index, uint32_t color);
uint32_t common_hal_displayio_palette_get_color(displayio_palette_t *self, uint32_t palette_index);
uint32_t common_hal_displayio_palette_get_len(displayio_palette_t *self);
void common_hal_displayio_palette_set_dither(displayio_palette_t *self, bool dither);
bool common_hal_displayio_palette_get_dither(displayio_palette_t *self);
void common_hal_displayio_palette_make_opaque(displayio_palette_t *self, uint32_t palette_index);
void common_hal_displayio_palette_make_transparent(displayio_palette_t *self, uint32_t palette_index);
bool common_hal_displayio_palette_is_transparent(displayio_palette_t *self, uint32_t palette_index);

void displayio_palette_get_color(displayio_palette_t *self, const _displayio_colorspace_t *colorspace,
                                 const displayio_input_pixel_t *input_pixel, displayio_output_pixel_t *output_color);
bool displayio_palette_needs_refresh(displayio_palette_t *self);
void displayio_palette_finish_refresh(displayio_palette_t *self);
