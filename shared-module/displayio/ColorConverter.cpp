// The ColorConverter shader: widens stored values to RGB888 and converts them for the display.
#include "shared-module/displayio/ColorConverter.h"

#include "py/runtime.h"

namespace {

uint16_t swap_bytes(uint32_t v) {
    // Exchanges the two low bytes and drops anything higher: 0x1234 becomes 0x3412.
    return uint16_t((v & 0xff) << 8 | ((v >> 8) & 0xff));
}

} // namespace

// Byte-swapped colorspaces are first brought into normal byte order, then every case widens to
// 0xRRGGBB.
uint32_t displayio_colorconverter_convert_pixel(displayio_colorspace_t colorspace, uint32_t pixel) {
    switch (colorspace) {
        case DISPLAYIO_COLORSPACE_RGB565_SWAPPED:
        case DISPLAYIO_COLORSPACE_RGB555_SWAPPED:
        case DISPLAYIO_COLORSPACE_BGR565_SWAPPED:
        case DISPLAYIO_COLORSPACE_BGR555_SWAPPED:
            pixel = swap_bytes(pixel);
            break;
        default:
            break;
    }
    switch (colorspace) {
        case DISPLAYIO_COLORSPACE_RGB565:
        case DISPLAYIO_COLORSPACE_RGB565_SWAPPED: {
            uint32_t r8 = (pixel >> 11) << 3;
            uint32_t g8 = ((pixel >> 5) & 0x3f) << 2;
            uint32_t b8 = (pixel & 0x1f) << 3;
            // Each channel is shifted to the top of its byte without filling the low bits, so
            // full-scale red 0x1f becomes 0xf8 and 0xf800 gives 0xf80000; the mask drops any bits
            // above the 16-bit value.
            return (r8 & 0xff) << 16 | g8 << 8 | b8;
        }
        case DISPLAYIO_COLORSPACE_BGR565:
        case DISPLAYIO_COLORSPACE_BGR565_SWAPPED: {
            uint32_t b8 = ((pixel >> 11) & 0x1f) << 3;
            uint32_t g8 = ((pixel >> 5) & 0x3f) << 2;
            uint32_t r8 = (pixel & 0x1f) << 3;
            return r8 << 16 | g8 << 8 | b8;
        }
        case DISPLAYIO_COLORSPACE_RGB555:
        case DISPLAYIO_COLORSPACE_RGB555_SWAPPED: {
            uint32_t r5 = (pixel >> 10) & 0x1f;
            uint32_t g5 = (pixel >> 5) & 0x1f;
            uint32_t b5 = pixel & 0x1f;
            // Each 5-bit channel repeats its top bits in the low bits, so 0x1f becomes 0xf8 | 0x07
            // = 0xff and full scale reaches 255.
            return (r5 << 3 | r5 >> 2) << 16 | (g5 << 3 | g5 >> 2) << 8 | (b5 << 3 | b5 >> 2);
        }
        case DISPLAYIO_COLORSPACE_BGR555:
        case DISPLAYIO_COLORSPACE_BGR555_SWAPPED: {
            uint32_t b5 = (pixel >> 10) & 0x1f;
            uint32_t g5 = (pixel >> 5) & 0x1f;
            uint32_t r5 = pixel & 0x1f;
            return (r5 << 3 | r5 >> 2) << 16 | (g5 << 3 | g5 >> 2) << 8 | (b5 << 3 | b5 >> 2);
        }
        case DISPLAYIO_COLORSPACE_L8: {
            uint32_t l = pixel & 0xff;
            // The one gray level is copied into all three channels.
            return l << 16 | l << 8 | l;
        }
        default:
            // Any other colorspace is taken to be RGB888 already and passes through.
            return pixel;
    }
}

void common_hal_displayio_colorconverter_construct(displayio_colorconverter_t *self, bool dither,
                                                   displayio_colorspace_t input_colorspace) {
    self->dither = dither;
    self->transparent_color = DISPLAYIO_NO_TRANSPARENT_COLOR;
    self->input_colorspace = input_colorspace;
    // No cached colorspace means the first conversion always misses the cache.
    self->cached_colorspace = nullptr;
    self->cached_input_pixel = 0;
    self->cached_output_color = 0;
    self->output_colorspace = {};
    // The output colorspace starts empty except for a depth of 16.
    self->output_colorspace.depth = 16;
}

uint32_t common_hal_displayio_colorconverter_convert(displayio_colorconverter_t *self,
                                                     const _displayio_colorspace_t *colorspace, uint32_t color) {
    displayio_input_pixel_t in = {};
    in.pixel = color;
    displayio_output_pixel_t out = {};
    displayio_colorconverter_convert(self, colorspace, &in, &out);
    return out.pixel;
}

void common_hal_displayio_colorconverter_set_dither(displayio_colorconverter_t *self, bool dither) {
    self->dither = dither;
}

bool common_hal_displayio_colorconverter_get_dither(displayio_colorconverter_t *self) {
    return self->dither;
}

void common_hal_displayio_colorconverter_make_transparent(displayio_colorconverter_t *self,
                                                          uint32_t transparent_color) {
    // Only one transparent color is held, so a second one is refused until make_opaque clears it.
    if (self->transparent_color != DISPLAYIO_NO_TRANSPARENT_COLOR) {
        qk_raise_RuntimeError(QK_ERROR_TEXT("Only one color can be transparent at a time"));
    }
    self->transparent_color = transparent_color;
}

void common_hal_displayio_colorconverter_make_opaque(displayio_colorconverter_t *self, uint32_t transparent_color) {
    (void)transparent_color;
    self->transparent_color = DISPLAYIO_NO_TRANSPARENT_COLOR;
}

void displayio_colorconverter_convert(displayio_colorconverter_t *self, const _displayio_colorspace_t *colorspace,
                                      const displayio_input_pixel_t *input_pixel,
                                      displayio_output_pixel_t *output_color) {
    uint32_t pixel = input_pixel->pixel;
    // Transparency is tested on the raw stored value, before any widening or caching.
    if (self->transparent_color == pixel) {
        output_color->opaque = false;
        return;
    }
    // The cache holds one conversion, reused only when the same raw value arrives for the same
    // display colorspace and dithering is off, because dithered output can differ between pixels
    // with equal values.
    if (!self->dither && self->cached_colorspace == colorspace && self->cached_input_pixel == pixel) {
        output_color->pixel = self->cached_output_color;
        output_color->opaque = true;
        return;
    }
    displayio_input_pixel_t widened = *input_pixel;
    // The stored value is widened to RGB888 in the converter's input colorspace before being
    // converted for the display.
    widened.pixel = displayio_colorconverter_convert_pixel(self->input_colorspace, pixel);
    displayio_convert_color(colorspace, self->dither, &widened, output_color);
    // With dithering on, the cache is neither read nor written.
    if (!self->dither) {
        self->cached_colorspace = colorspace;
        self->cached_input_pixel = pixel;
        self->cached_output_color = output_color->pixel;
    }
}

bool displayio_colorconverter_needs_refresh(displayio_colorconverter_t *self) {
    (void)self;
    // The converter never reports that it needs a redraw.
    return false;
}

void displayio_colorconverter_finish_refresh(displayio_colorconverter_t *self) {
    (void)self;
}
