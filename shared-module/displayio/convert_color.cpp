// Conversion of one RGB888 colour into a display's colour space, with optional ordered noise.
#include <algorithm>

#include "shared-module/displayio/ColorConverter.h"

namespace {

// Integer hash of n using wrapping 32-bit unsigned arithmetic; m is below 2^31, so the scaled
// result lies in 0..254.
uint32_t noise(uint32_t n) {
    n = (n >> 13) ^ n;
    uint32_t m = (n * (n * n * 60493u + 19990303u) + 1376312589u) & 0x7fffffffu;
    // floor(m / 2^31 * 255) without floating point.
    return uint32_t((uint64_t(m) * 255u) >> 31);
}

// Hue h is near `ref` when the difference is within 10 units, going either way round the circle.
bool hue_near(uint8_t hue, uint8_t ref) {
    // Example: a hue of 235 against a ref of 5 gives a diff of -230, which is past -219, so the
    // two count as near across the wrap.
    int diff = int(ref) - int(hue);
    return (diff < 10 && diff > -10) || diff < -219 || diff > 219;
}

} // namespace

// Combines the two coordinates into one seed. The product with y wraps in 32 bits for large y.
uint32_t displayio_colorconverter_dither_noise_2(uint32_t x, uint32_t y) {
    return noise(x + y * 0xFFFFu);
}

uint8_t displayio_colorconverter_compute_luma(uint32_t rgb888) {
    uint32_t r = (rgb888 >> 16) & 0xff;
    uint32_t g = (rgb888 >> 8) & 0xff;
    uint32_t b = rgb888 & 0xff;
    // The weights sum to 255, so white (0xFFFFFF) gives exactly 255 and the result always fits in
    // a byte.
    return uint8_t((r * 19 + g * 182 + b * 54) / 255);
}

uint8_t displayio_colorconverter_compute_chroma(uint32_t rgb888) {
    uint32_t r = (rgb888 >> 16) & 0xff;
    uint32_t g = (rgb888 >> 8) & 0xff;
    uint32_t b = rgb888 & 0xff;
    // The spread between the largest and smallest channel is 0 for any gray.
    return uint8_t(std::max({r, g, b}) - std::min({r, g, b}));
}

// Hue on a 0..239 circle with 40 units per sixth: red 0, yellow 40, green 80, cyan 120, blue 160,
// magenta 200 (its -40 is moved up by 240); grays return 0.
uint8_t displayio_colorconverter_compute_hue(uint32_t rgb888) {
    int r = (rgb888 >> 16) & 0xff;
    int g = (rgb888 >> 8) & 0xff;
    int b = rgb888 & 0xff;
    int max = std::max({r, g, b});
    int min = std::min({r, g, b});
    int c = max - min;
    if (c == 0) {
        return 0;
    }
    int hue;
    if (max == r) {
        hue = 40 * (g - b) / c;
        if (hue < 0) {
            hue += 240;
        }
    } else if (max == g) {
        hue = 40 * (b - r + 2 * c) / c;
    } else {
        hue = 40 * (r - g + 4 * c) / c;
    }
    return uint8_t(hue);
}

// Keeps the top 5, 6 and 5 bits of each channel, e.g. 0xFF8000 gives r5 = 31, g6 = 0x20, b5 = 0
// and packs to 0xFC00.
uint16_t displayio_colorconverter_compute_rgb565(uint32_t rgb888) {
    uint32_t r5 = rgb888 >> 19;
    uint32_t g6 = (rgb888 >> 10) & 0x3f;
    uint32_t b5 = (rgb888 >> 3) & 0x1f;
    return uint16_t(r5 << 11 | g6 << 5 | b5);
}

uint8_t displayio_colorconverter_compute_rgb332(uint32_t rgb888) {
    uint32_t r3 = (rgb888 >> 21) & 0x7;
    uint32_t g3 = (rgb888 >> 13) & 0x7;
    uint32_t b2 = (rgb888 >> 6) & 0x3;
    return uint8_t(r3 << 5 | g3 << 2 | b2);
}

// Only the top bit of each channel survives, placed at bits 3, 2 and 1; bit 0 is always 0.
uint8_t displayio_colorconverter_compute_rgbd(uint32_t rgb888) {
    uint32_t r1 = (rgb888 >> 23) & 1;
    uint32_t g1 = (rgb888 >> 15) & 1;
    uint32_t b1 = (rgb888 >> 7) & 1;
    return uint8_t(r1 << 3 | g1 << 2 | b1 << 1);
}

uint8_t displayio_colorconverter_compute_sixcolor(uint32_t rgb888) {
    // Colours with low chroma become 0 or 1 from the top luma bit; the rest are picked by hue
    // band, e.g. pure green (hue 80) returns 6.
    if (displayio_colorconverter_compute_chroma(rgb888) < 64) {
        return uint8_t(displayio_colorconverter_compute_luma(rgb888) >> 7);
    }
    uint8_t hue = displayio_colorconverter_compute_hue(rgb888);
    if (hue < 10) {
        return 3;
    } else if (hue < 63) {
        return 2;
    } else if (hue < 127) {
        return 6;
    } else if (hue < 212) {
        return 5;
    }
    return 3;
}

uint8_t displayio_colorconverter_compute_sevencolor(uint32_t rgb888) {
    // Same low-chroma rule as the six-colour case; pure blue (hue 160) falls in the band up to 211
    // and returns 3.
    if (displayio_colorconverter_compute_chroma(rgb888) < 64) {
        return uint8_t(displayio_colorconverter_compute_luma(rgb888) >> 7);
    }
    uint8_t hue = displayio_colorconverter_compute_hue(rgb888);
    if (hue < 10) {
        return 4;
    } else if (hue <= 30) {
        return 6;
    } else if (hue < 63) {
        return 5;
    } else if (hue < 127) {
        return 2;
    } else if (hue <= 211) {
        return 3;
    }
    return 4;
}

void displayio_convert_color(const _displayio_colorspace_t *colorspace, bool dither,
                             const displayio_input_pixel_t *input_pixel, displayio_output_pixel_t *output_color) {
    uint32_t pixel = input_pixel->pixel;
    // Noise is keyed by tile_x and tile_y, and the +33 offsets give each channel its own noise
    // value.
    if (dither) {
        uint32_t r = (pixel >> 16) & 0xff;
        uint32_t g = (pixel >> 8) & 0xff;
        uint32_t b = pixel & 0xff;
        uint32_t x = input_pixel->tile_x;
        uint32_t y = input_pixel->tile_y;
        uint32_t nr = displayio_colorconverter_dither_noise_2(x, y);
        uint32_t ng = displayio_colorconverter_dither_noise_2(x + 33, y);
        uint32_t nb = displayio_colorconverter_dither_noise_2(x, y + 33);
        // The noise added matches the bits truncation drops: up to 7 for red and blue and 3 for
        // green in RGB565; otherwise 255 >> depth, e.g. up to 15 at depth 4. Sums are clamped to
        // 255.
        if (colorspace->depth == 16) {
            r += nr & 7;
            g += ng & 3;
            b += nb & 7;
        } else {
            uint32_t bits = 255u >> colorspace->depth;
            r += nr & bits;
            g += ng & bits;
            b += nb & bits;
        }
        pixel = std::min(r, 255u) << 16 | std::min(g, 255u) << 8 | std::min(b, 255u);
    }

    output_color->opaque = true;
    if (colorspace->depth == 16) {
        uint16_t packed = displayio_colorconverter_compute_rgb565(pixel);
        // The swap turns 0xFC00 into 0x00FC.
        if (colorspace->reverse_bytes_in_word) {
            packed = uint16_t(packed << 8 | packed >> 8);
        }
        output_color->pixel = packed;
        return;
    }
    if (colorspace->tricolor || colorspace->fourcolor) {
        // Luma is cut to the top `depth` bits, e.g. depth 1 keeps only bit 7.
        uint8_t luma = uint8_t(displayio_colorconverter_compute_luma(pixel) >> (8 - colorspace->depth));
        uint8_t chroma = displayio_colorconverter_compute_chroma(pixel);
        uint8_t hue = displayio_colorconverter_compute_hue(pixel);
        if (colorspace->tricolor) {
            if (chroma > 16 && hue_near(hue, colorspace->tricolor_hue)) {
                output_color->pixel = colorspace->grayscale ? 0 : 1;
            } else {
                output_color->pixel = colorspace->grayscale ? luma : 0;
            }
        } else {
            output_color->pixel = uint32_t(luma >> 1);
            if (chroma > 16) {
                if (hue_near(hue, colorspace->tricolor_hue)) {
                    output_color->pixel = 2;
                } else if (hue_near(hue, colorspace->fourcolor_hue)) {
                    output_color->pixel = 3;
                }
            }
        }
        return;
    }
    // Example: luma 200 with grayscale_bit 6 at depth 2 gives 200 >> 6 = 3, then masked to 3.
    if (colorspace->grayscale && colorspace->depth <= 8) {
        uint8_t luma = displayio_colorconverter_compute_luma(pixel);
        output_color->pixel = uint32_t(luma >> colorspace->grayscale_bit) & ((1u << colorspace->depth) - 1);
        return;
    }
    if (colorspace->depth == 32 || colorspace->depth == 24) {
        output_color->pixel = pixel;
        return;
    }
    if (colorspace->depth == 8) {
        output_color->pixel = displayio_colorconverter_compute_rgb332(pixel);
        return;
    }
    if (colorspace->depth == 4) {
        if (colorspace->sixcolor) {
            output_color->pixel = displayio_colorconverter_compute_sixcolor(pixel);
        } else if (colorspace->sevencolor) {
            output_color->pixel = displayio_colorconverter_compute_sevencolor(pixel);
        } else {
            output_color->pixel = displayio_colorconverter_compute_rgbd(pixel);
        }
        return;
    }
    // Any depth not handled above ends here marked not opaque, and output_color->pixel is left
    // unwritten.
    output_color->opaque = false;
}
