// Colour conversion from 24-bit RGB into a display's format, and the ColorConverter shader.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/area.h"

// Input colour spaces of a ColorConverter (the values of displayio.Colorspace).
enum displayio_colorspace_t : uint8_t {
    // The values are numbered 0 to 9 with no gaps and COUNT is one past the last, so a value v
    // names a colour space exactly when v < DISPLAYIO_COLORSPACE_COUNT.
    DISPLAYIO_COLORSPACE_RGB888 = 0,
    DISPLAYIO_COLORSPACE_RGB565 = 1,
    DISPLAYIO_COLORSPACE_RGB555 = 2,
    DISPLAYIO_COLORSPACE_RGB565_SWAPPED = 3,
    DISPLAYIO_COLORSPACE_RGB555_SWAPPED = 4,
    DISPLAYIO_COLORSPACE_BGR565 = 5,
    DISPLAYIO_COLORSPACE_BGR555 = 6,
    DISPLAYIO_COLORSPACE_BGR565_SWAPPED = 7,
    DISPLAYIO_COLORSPACE_BGR555_SWAPPED = 8,
    DISPLAYIO_COLORSPACE_L8 = 9,
    DISPLAYIO_COLORSPACE_COUNT = 10,
};

// No transparent colour: one past the largest RGB888 value.
constexpr uint32_t DISPLAYIO_NO_TRANSPARENT_COLOR = 0x1000000;

// State of one ColorConverter shader. TileGrid rendering passes it to
// displayio_colorconverter_convert once per pixel, and reads and clears its refresh flag through
// needs_refresh and finish_refresh.
typedef struct {
    qk_obj_base_t base;
    displayio_colorspace_t input_colorspace;
    bool dither;
    // Holds either an RGB888 value or DISPLAYIO_NO_TRANSPARENT_COLOR, which no 24-bit colour can
    // equal.
    uint32_t transparent_color;
    const _displayio_colorspace_t *cached_colorspace;
    uint32_t cached_input_pixel;
    uint32_t cached_output_color;
    _displayio_colorspace_t output_colorspace;
} displayio_colorconverter_t;

extern const qk_obj_type_t displayio_colorconverter_type;

// The measures colour conversion is built on (exposed for tests).
uint8_t displayio_colorconverter_compute_luma(uint32_t rgb888);
uint8_t displayio_colorconverter_compute_chroma(uint32_t rgb888);
uint8_t displayio_colorconverter_compute_hue(uint32_t rgb888);
uint16_t displayio_colorconverter_compute_rgb565(uint32_t rgb888);
uint8_t displayio_colorconverter_compute_rgb332(uint32_t rgb888);
uint8_t displayio_colorconverter_compute_rgbd(uint32_t rgb888);
uint8_t displayio_colorconverter_compute_sixcolor(uint32_t rgb888);
uint8_t displayio_colorconverter_compute_sevencolor(uint32_t rgb888);
uint32_t displayio_colorconverter_dither_noise_2(uint32_t x, uint32_t y);
// Widens a value stored in `colorspace` to RGB888.
uint32_t displayio_colorconverter_convert_pixel(displayio_colorspace_t colorspace, uint32_t pixel);

// Palette lookups call this with the entry's RGB888 value in input_pixel->pixel. The rest of
// input_pixel (position, tile) is passed through unchanged, and Palette keeps the result in its
// cache only when dither is false.
void displayio_convert_color(const _displayio_colorspace_t *colorspace, bool dither,
                             const displayio_input_pixel_t *input_pixel, displayio_output_pixel_t *output_color);

void common_hal_displayio_colorconverter_construct(displayio_colorconverter_t *self, bool dither,
                                                   displayio_colorspace_t input_colorspace);
uint32_t common_hal_displayio_colorconverter_convert(displayio_colorconverter_t *self,
                                                     const _displayio_colorspace_t *colorspace, uint32_t color);
void common_hal_displayio_colorconverter_set_dither(displayio_colorconverter_t *self, bool dither);
bool common_hal_displayio_colorconverter_get_dither(displayio_colorconverter_t *self);
// Raises when a transparent colour is already set.
void common_hal_displayio_colorconverter_make_transparent(displayio_colorconverter_t *self, uint32_t transparent_color);
void common_hal_displayio_colorconverter_make_opaque(displayio_colorconverter_t *self, uint32_t transparent_color);

// Called by TileGrid with the raw bitmap value in input_pixel->pixel and output_color->opaque
// already set to true. If opaque comes back false, the pixel is left for lower layers.
void displayio_colorconverter_convert(displayio_colorconverter_t *self, const _displayio_colorspace_t *colorspace,
                                      const displayio_input_pixel_t *input_pixel,
                                      displayio_output_pixel_t *output_color);
// TileGrid ORs this into its full_change flag, so a true result makes every grid using this
// converter redraw its whole area.
bool displayio_colorconverter_needs_refresh(displayio_colorconverter_t *self);
// Called from displayio_tilegrid_finish_refresh once the refresh that read needs_refresh is done.
void displayio_colorconverter_finish_refresh(displayio_colorconverter_t *self);
