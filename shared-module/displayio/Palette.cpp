// Palette entries, their transparency and the cache of each entry's converted colour.
#include "shared-module/displayio/Palette.h"

#include <cstring>

#include "py/malloc.h"
#include "shared-module/displayio/ColorConverter.h"

// The zeroed entries are black and opaque, and each has a null cached_colorspace, so the first
// lookup of any entry converts its colour.
void common_hal_displayio_palette_construct(displayio_palette_t *self, uint16_t color_count, bool dither) {
    self->color_count = color_count;
    self->colors = (_displayio_color_t *)m_malloc_without_collect(sizeof(_displayio_color_t) * color_count);
    memset(self->colors, 0, sizeof(_displayio_color_t) * color_count);
    self->dither = dither;
    self->needs_refresh = false;
}

void common_hal_displayio_palette_set_dither(displayio_palette_t *self, bool dither) {
    self->dither = dither;
}

bool common_hal_displayio_palette_get_dither(displayio_palette_t *self) {
    return self->dither;
}

// needs_refresh makes every TileGrid using this palette redraw its whole area on the next refresh.
// The colour cache is kept because transparency is checked before the cache is read.
void common_hal_displayio_palette_make_opaque(displayio_palette_t *self, uint32_t palette_index) {
    self->colors[palette_index].transparent = false;
    self->needs_refresh = true;
}

void common_hal_displayio_palette_make_transparent(displayio_palette_t *self, uint32_t palette_index) {
    self->colors[palette_index].transparent = true;
    self->needs_refresh = true;
}

bool common_hal_displayio_palette_is_transparent(displayio_palette_t *self, uint32_t palette_index) {
    return self->colors[palette_index].transparent;
}

uint32_t common_hal_displayio_palette_get_len(displayio_palette_t *self) {
    return self->color_count;
}

// Setting an entry to the colour it already has returns without flagging a refresh. Clearing
// cached_colorspace stops the next lookup from using the stale converted colour.
void common_hal_displayio_palette_set_color(displayio_palette_t *self, uint32_t palette_index, uint32_t color) {
    _displayio_color_t &entry = self->colors[palette_index];
    if (entry.rgb888 == color) {
        return;
    }
    entry.rgb888 = color;
    entry.cached_colorspace = nullptr;
    self->needs_refresh = true;
}

uint32_t common_hal_displayio_palette_get_color(displayio_palette_t *self, uint32_t palette_index) {
    return self->colors[palette_index].rgb888;
}

// An index at or beyond color_count is treated as transparent, just like a transparent entry. A
// cache hit needs the same colorspace object and the same grayscale settings, because those fields
// can change on the same object between refreshes.
void displayio_palette_get_color(displayio_palette_t *self, const _displayio_colorspace_t *colorspace,
                                 const displayio_input_pixel_t *input_pixel, displayio_output_pixel_t *output_color) {
    uint32_t palette_index = input_pixel->pixel;
    if (palette_index >= self->color_count || self->colors[palette_index].transparent) {
        output_color->opaque = false;
        return;
    }
    _displayio_color_t &entry = self->colors[palette_index];
    output_color->opaque = true;
    if (!self->dither && entry.cached_colorspace == colorspace &&
        entry.cached_colorspace_grayscale_bit == colorspace->grayscale_bit &&
        entry.cached_colorspace_grayscale == colorspace->grayscale) {
        output_color->pixel = entry.cached_color;
        return;
    }
    // Copying input_pixel keeps the position fields that the dithered path receives. Dithered
    // results are not cached, since the dither flag is passed to the conversion along with that
    // position.
    displayio_input_pixel_t rgb = *input_pixel;
    rgb.pixel = entry.rgb888;
    displayio_convert_color(colorspace, self->dither, &rgb, output_color);
    if (!self->dither) {
        entry.cached_colorspace = colorspace;
        entry.cached_color = output_color->pixel;
        entry.cached_colorspace_grayscale = colorspace->grayscale;
        entry.cached_colorspace_grayscale_bit = colorspace->grayscale_bit;
    }
}

bool displayio_palette_needs_refresh(displayio_palette_t *self) {
    return self->needs_refresh;
}

// Called from displayio_tilegrid_finish_refresh after the refresh that read needs_refresh.
void displayio_palette_finish_refresh(displayio_palette_t *self) {
    self->needs_refresh = false;
}
