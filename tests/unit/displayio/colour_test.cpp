// Colour conversion into every display colour space, widening of every input colour space, and the
// ordered noise of dithering.
#include <gtest/gtest.h>

#include <set>

#include "shared-module/displayio/ColorConverter.h"

namespace {

// Only depth and grayscale_bit are set; every flag starts false. For the grayscale depths 1, 4 and
// 8, grayscale_bit is 7, 4 and 0. This matches the luma being shifted right by that many bits: in
// gray1, luma 128 gives 1 and 127 gives 0, and in gray4, green's luma 182 gives 182 >> 4.
_displayio_colorspace_t space(uint8_t depth) {
    _displayio_colorspace_t cs = {};
    cs.depth = depth;
    cs.grayscale_bit = uint8_t(8 - depth);
    return cs;
}

// Runs one conversion with an input pixel at tile position (x, y), which matters only when
// dithering. The output starts zeroed, so opaque reads false unless the conversion sets it.
displayio_output_pixel_t convert(const _displayio_colorspace_t &cs, uint32_t rgb, bool dither = false, uint16_t x = 0,
                                 uint16_t y = 0) {
    displayio_input_pixel_t in = {};
    in.pixel = rgb;
    in.tile_x = x;
    in.tile_y = y;
    displayio_output_pixel_t out = {};
    displayio_convert_color(&cs, dither, &in, &out);
    return out;
}

// The luma weights follow from the primaries: red 19, green 182 and blue 54, which sum to white's
// 255. Grays have chroma 0. Hue runs on a 240-step circle, with yellow at 40, green at 80, blue at
// 160 and magenta at 200.
TEST(ColourMeasures, LumaChromaAndHue) {
    const struct {
        uint32_t rgb;
        uint8_t luma, chroma, hue;
    } cases[] = {
        {0x000000, 0, 0, 0},      {0xffffff, 255, 0, 0},    {0xff0000, 19, 255, 0},   {0x00ff00, 182, 255, 80},
        {0x0000ff, 54, 255, 160}, {0xffff00, 201, 255, 40}, {0xff00ff, 73, 255, 200}, {0x808080, 128, 0, 0},
        {0xff0080, 46, 255, 220}, // red largest, G - B negative: wraps to 240 - 20
    };
    for (const auto &c : cases) {
        EXPECT_EQ(displayio_colorconverter_compute_luma(c.rgb), c.luma) << std::hex << c.rgb;
        EXPECT_EQ(displayio_colorconverter_compute_chroma(c.rgb), c.chroma) << std::hex << c.rgb;
        EXPECT_EQ(displayio_colorconverter_compute_hue(c.rgb), c.hue) << std::hex << c.rgb;
    }
}

// Worked packings. In rgb565 mixed, 0x12 >> 3 = 2, 0x34 >> 2 = 13 and 0x56 >> 3 = 10, which give
// 0x1000 | 0x1a0 | 0xa = 0x11aa. Swapping the bytes of red 0xf800 gives 0x00f8. In rgb332 mixed,
// 0xa0 >> 5 = 5, 0xc0 >> 5 = 6 and 0x40 >> 6 = 1, which give 0xb9.
TEST(ColourConversion, EveryDisplayColourSpace) {
    _displayio_colorspace_t rgb565 = space(16);
    _displayio_colorspace_t rgb565_swapped = space(16);
    rgb565_swapped.reverse_bytes_in_word = true;
    _displayio_colorspace_t gray1 = space(1);
    gray1.grayscale = true;
    _displayio_colorspace_t gray4 = space(4);
    gray4.grayscale = true;
    _displayio_colorspace_t gray8 = space(8);
    gray8.grayscale = true;
    _displayio_colorspace_t rgb332 = space(8);
    _displayio_colorspace_t rgbd = space(4);
    _displayio_colorspace_t six = space(4);
    six.sixcolor = true;
    _displayio_colorspace_t seven = space(4);
    seven.sevencolor = true;
    _displayio_colorspace_t rgb888 = space(24);
    _displayio_colorspace_t xrgb = space(32);
    _displayio_colorspace_t tri = space(1);
    tri.tricolor = true;
    tri.tricolor_hue = 0;
    _displayio_colorspace_t tri_gray = tri;
    tri_gray.grayscale = true;
    _displayio_colorspace_t four = space(2);
    four.fourcolor = true;
    four.tricolor_hue = 0;
    four.fourcolor_hue = 40;
    // A depth of 12 matches none of the packings, and its case expects the pixel to come out
    // non-opaque.
    _displayio_colorspace_t odd = space(12);

    const struct {
        const char *name;
        const _displayio_colorspace_t *cs;
        uint32_t rgb;
        uint32_t expected;
        bool opaque;
    } cases[] = {
        {"rgb565 white", &rgb565, 0xffffff, 0xffff, true},
        {"rgb565 red", &rgb565, 0xff0000, 0xf800, true},
        {"rgb565 green", &rgb565, 0x00ff00, 0x07e0, true},
        {"rgb565 mixed", &rgb565, 0x123456, (0x12 >> 3) << 11 | (0x34 >> 2) << 5 | (0x56 >> 3), true},
        {"rgb565 swapped red", &rgb565_swapped, 0xff0000, 0x00f8, true},
        {"gray1 mid", &gray1, 0x808080, 1, true},
        {"gray1 just below", &gray1, 0x7f7f7f, 0, true},
        {"gray4 white", &gray4, 0xffffff, 15, true},
        {"gray4 green", &gray4, 0x00ff00, 182 >> 4, true},
        {"gray8 blue", &gray8, 0x0000ff, 54, true},
        {"rgb332 white", &rgb332, 0xffffff, 0xff, true},
        {"rgb332 mixed", &rgb332, 0xa0c040, (0xa0 >> 5) << 5 | (0xc0 >> 5) << 2 | (0x40 >> 6), true},
        {"rgbd white", &rgbd, 0xffffff, 0xe, true},
        {"rgbd green", &rgbd, 0x00ff00, 0x4, true},
        {"six red", &six, 0xff0000, 3, true},
        {"six white", &six, 0xffffff, 1, true},
        {"six black", &six, 0x000000, 0, true},
        {"six yellow", &six, 0xffff00, 2, true},
        {"six green", &six, 0x00ff00, 6, true},
        {"six blue", &six, 0x0000ff, 5, true},
        {"seven red", &seven, 0xff0000, 4, true},
        {"seven orange", &seven, 0xff8000, 6, true},
        {"seven yellow", &seven, 0xffff00, 5, true},
        {"seven green", &seven, 0x00ff00, 2, true},
        {"seven blue", &seven, 0x0000ff, 3, true},
        {"seven gray", &seven, 0x909090, 1, true},
        {"rgb888", &rgb888, 0x123456, 0x123456, true},
        {"xrgb8888", &xrgb, 0xabcdef, 0xabcdef, true},
        {"tricolour red", &tri, 0xff0000, 1, true},
        {"tricolour white", &tri, 0xffffff, 0, true},
        {"tricolour grayscale plane red", &tri_gray, 0xff0000, 0, true},
        {"tricolour grayscale plane white", &tri_gray, 0xffffff, 1, true},
        {"fourcolour red", &four, 0xff0000, 2, true},
        {"fourcolour yellow", &four, 0xffff00, 3, true},
        {"fourcolour white", &four, 0xffffff, 1, true},
        {"other depth", &odd, 0xffffff, 0, false},
    };
    // A pixel value is compared only for opaque results, since the other-depth case makes no
    // promise about it.
    for (const auto &c : cases) {
        displayio_output_pixel_t out = convert(*c.cs, c.rgb);
        EXPECT_EQ(out.opaque, c.opaque) << c.name;
        if (c.opaque) {
            EXPECT_EQ(out.pixel, c.expected) << c.name;
        }
    }
}

// The 5-bit and 6-bit fields widen differently. In RGB565, 0xffff gives 0xf8fcf8, because 31 << 3
// = 0xf8 and 63 << 2 = 0xfc, with no low bits filled. In RGB555, each field also gets its own top
// bits in the low bits. A field of 16 gives 0x80 | 0x04 = 0x84, and 31 gives 0xff.
TEST(ColourConversion, EveryInputColourSpaceWidensToRgb888) {
    const struct {
        displayio_colorspace_t space;
        uint32_t value;
        uint32_t rgb888;
    } cases[] = {
        {DISPLAYIO_COLORSPACE_RGB888, 0x123456, 0x123456},
        {DISPLAYIO_COLORSPACE_RGB565, 0xffff, 0xf8fcf8},
        {DISPLAYIO_COLORSPACE_RGB565, 0xf800, 0xf80000},
        {DISPLAYIO_COLORSPACE_RGB565_SWAPPED, 0x00f8, 0xf80000},
        {DISPLAYIO_COLORSPACE_BGR565, 0xf800, 0x0000f8},
        {DISPLAYIO_COLORSPACE_BGR565_SWAPPED, 0x1f00, 0xf80000},
        {DISPLAYIO_COLORSPACE_RGB555, 0x7fff, 0xffffff},
        {DISPLAYIO_COLORSPACE_RGB555, 0x4210, 0x848484},
        {DISPLAYIO_COLORSPACE_RGB555_SWAPPED, 0x007c, 0xff0000},
        {DISPLAYIO_COLORSPACE_BGR555, 0x7c00, 0x0000ff},
        {DISPLAYIO_COLORSPACE_BGR555_SWAPPED, 0x1f00, 0xff0000},
        {DISPLAYIO_COLORSPACE_L8, 0x80, 0x808080},
        {DISPLAYIO_COLORSPACE_L8, 0x1ff, 0xffffff},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(displayio_colorconverter_convert_pixel(c.space, c.value), c.rgb888)
            << int(c.space) << " " << std::hex << c.value;
    }
}

// The converter is built for RGB565 input, so 0xffff converts to white and becomes the cached
// input. The output is preset opaque before the transparent convert, to show that the call clears
// it, and make_opaque then undoes make_transparent for the same value.
TEST(ColourConversion, ConverterTransparencyAndCache) {
    _displayio_colorspace_t rgb565 = space(16);
    displayio_colorconverter_t cc = {};
    common_hal_displayio_colorconverter_construct(&cc, false, DISPLAYIO_COLORSPACE_RGB565);
    EXPECT_EQ(common_hal_displayio_colorconverter_convert(&cc, &rgb565, 0xffff), 0xffffu);
    EXPECT_EQ(cc.cached_input_pixel, 0xffffu);
    common_hal_displayio_colorconverter_make_transparent(&cc, 0x1234);
    displayio_input_pixel_t in = {};
    in.pixel = 0x1234;
    displayio_output_pixel_t out = {};
    out.opaque = true;
    displayio_colorconverter_convert(&cc, &rgb565, &in, &out);
    EXPECT_FALSE(out.opaque);
    common_hal_displayio_colorconverter_make_opaque(&cc, 0x1234);
    displayio_colorconverter_convert(&cc, &rgb565, &in, &out);
    EXPECT_TRUE(out.opaque);
    // A new input colour space after construction: the cached value is for the old value only.
    EXPECT_EQ(common_hal_displayio_colorconverter_convert(&cc, &rgb565, 0x0000), 0u);
}

TEST(ColourConversion, DitheringIsDeterministicPerPosition) {
    _displayio_colorspace_t rgb565 = space(16);
    _displayio_colorspace_t gray2 = space(2);
    gray2.grayscale = true;
    // Each channel just below a step of its packed field, so small noise moves it up.
    const uint32_t colour = 0x474747;
    int differing = 0;
    std::set<uint32_t> seen;
    for (uint16_t y = 0; y < 8; y++) {
        for (uint16_t x = 0; x < 8; x++) {
            uint32_t first = convert(rgb565, colour, true, x, y).pixel;
            EXPECT_EQ(convert(rgb565, colour, true, x, y).pixel, first) << x << "," << y;
            EXPECT_EQ(convert(gray2, colour, true, x, y).pixel, convert(gray2, colour, true, x, y).pixel);
            // The noise only ever adds up to 7 (red, blue) or 3 (green) before packing.
            uint32_t plain = convert(rgb565, colour).pixel;
            // Noise only adds, so the dithered pixel is never below the plain one, and red moves
            // at most one step.
            EXPECT_GE(first, plain);
            EXPECT_LE(first >> 11, (plain >> 11) + 1);
            differing += first != plain;
            seen.insert(first);
        }
    }
    EXPECT_GT(differing, 0) << "the noise changes some pixels";
    EXPECT_GE(seen.size(), 3u) << "by amounts that depend on the position";
    // The noise itself, from the formula, at a few positions.
    const struct { uint32_t x, y; } noise_cases[] = {{0, 0}, {1, 0}, {0, 1}, {33, 0}, {1000, 2000}};
    for (const auto &c : noise_cases) {
        uint32_t n = c.x + c.y * 65535u;
        n = (n >> 13) ^ n;
        uint32_t m = (n * (n * n * 60493u + 19990303u) + 1376312589u) & 0x7fffffffu;
        uint32_t reference = uint32_t(double(m) / 2147483648.0 * 255.0);
        EXPECT_EQ(displayio_colorconverter_dither_noise_2(c.x, c.y), reference) << c.x << "," << c.y;
    }
    // White stays white: channels clamp at 255.
    EXPECT_EQ(convert(rgb565, 0xffffff, true, 3, 5).pixel, 0xffffu);
}

} // namespace
