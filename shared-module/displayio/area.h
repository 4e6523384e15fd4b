// Rectangles on a display, the placement of a layer, and the pixel records passed to shaders.
#pragma once

#include <cstdint>

// x2 and y2 are exclusive; `next` chains areas into a list of refresh areas.
typedef struct _displayio_area_t {
    int16_t x1;
    int16_t y1;
    int16_t x2;
    int16_t y2;
    struct _displayio_area_t *next;
} displayio_area_t;

// Where a layer lands on the display: origin, per-pixel step (sign and accumulated scale) and the
// axis changes of the rotation.
typedef struct {
    int16_t x;
    int16_t y;
    int8_t dx;
    int8_t dy;
    uint8_t scale;
    uint16_t width;
    uint16_t height;
    bool mirror_x;
    bool mirror_y;
    bool transpose_xy;
} displayio_buffer_transform_t;

// A display's pixel format.
typedef struct {
    uint8_t depth;
    uint8_t bytes_per_cell;
    uint8_t tricolor_hue;
    uint8_t fourcolor_hue;
    uint8_t grayscale_bit;
    bool grayscale;
    bool tricolor;
    bool fourcolor;
    bool sixcolor;
    bool sevencolor;
    bool pixels_in_byte_share_row;
    bool reverse_pixels_in_byte;
    bool reverse_bytes_in_word;
    bool dither;
} _displayio_colorspace_t;

typedef struct {
    uint32_t pixel;
    uint16_t x;
    uint16_t y;
    uint16_t tile;
    uint16_t tile_x;
    uint16_t tile_y;
} displayio_input_pixel_t;

typedef struct {
    uint32_t pixel;
    bool opaque;
} displayio_output_pixel_t;

void displayio_area_copy(const displayio_area_t *src, displayio_area_t *dst);
void displayio_area_shift(displayio_area_t *area, int16_t dx, int16_t dy);
bool displayio_area_compute_overlap(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *overlap);
bool displayio_area_empty(const displayio_area_t *a);
void displayio_area_canon(displayio_area_t *a);
void displayio_area_union(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *u);
uint16_t displayio_area_width(const displayio_area_t *a);
uint16_t displayio_area_height(const displayio_area_t *a);
uint32_t displayio_area_size(const displayio_area_t *a);
bool displayio_area_equal(const displayio_area_t *a, const displayio_area_t *b);
void displayio_area_transform_within(bool mirror_x, bool mirror_y, bool transpose_xy, const displayio_area_t *original,
                                     const displayio_area_t *whole, displayio_area_t *transformed);
