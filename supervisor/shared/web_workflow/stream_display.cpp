// The display the display stream shows: the board's display, read by rendering through its core.
//
// The core renders in the panel's own pixel frame while a viewer sees the rotated frame that
// programs draw in, so every read maps the block onto the panel, renders that, and picks each
// pixel back out in the viewer's order.
#include "supervisor/shared/web_workflow/stream_display.h"

#include <string.h>

#include "ports/zephyr-lk/common-hal/zephyr_display/Display.h"

namespace {

// One rendered block in the display's own format (at most 32 bits a pixel).
uint32_t render_buffer[RFB_BLOCK_WIDTH * RFB_BLOCK_HEIGHT];

rfb_display_format_t format_of(const _displayio_colorspace_t &cs) {
    switch (cs.depth) {
        case 16:
            return cs.reverse_bytes_in_word ? RFB_FORMAT_RGB565BE : RFB_FORMAT_RGB565LE;
        case 24:
            return RFB_FORMAT_BGR888;
        case 32:
            return RFB_FORMAT_BGRX8888;
        case 8:
            return cs.grayscale ? RFB_FORMAT_GRAY8 : RFB_FORMAT_RGB332;
        case 4:
            if (cs.pixels_in_byte_share_row) {
                return cs.grayscale ? RFB_FORMAT_GRAY : RFB_FORMAT_RGBD4;
            }
            return RFB_FORMAT_NONE;
        case 1:
        case 2:
            return cs.pixels_in_byte_share_row ? RFB_FORMAT_GRAY : RFB_FORMAT_NONE;
        default:
            return RFB_FORMAT_NONE;
    }
}

// One axis of the rotation: frame coordinates [a1, a2) onto panel coordinates, or back (the
// mapping is its own inverse).
void map_range(int16_t origin, int8_t step, int a1, int a2, int *p1, int *p2) {
    if (step > 0) {
        *p1 = origin + a1;
        *p2 = origin + a2;
    } else {
        *p1 = origin - a2;
        *p2 = origin - a1;
    }
}

// The panel area a frame area lands on.
displayio_area_t frame_to_panel(const displayio_buffer_transform_t &t, int x1, int y1, int x2, int y2) {
    int a1 = t.transpose_xy ? y1 : x1, a2 = t.transpose_xy ? y2 : x2;
    int b1 = t.transpose_xy ? x1 : y1, b2 = t.transpose_xy ? x2 : y2;
    int px1, px2, py1, py2;
    map_range(t.x, t.dx, a1, a2, &px1, &px2);
    map_range(t.y, t.dy, b1, b2, &py1, &py2);
    return {int16_t(px1), int16_t(py1), int16_t(px2), int16_t(py2), nullptr};
}

} // namespace

bool stream_display_check(stream_display_t *d) {
    stream_display_t was = *d;
    zephyr_display_obj_t *display = &zephyr_display_board_display;
    d->target = nullptr;
    d->format = RFB_FORMAT_NONE;
    if (display->active) {
        displayio_display_core_t *core = &display->core;
        const _displayio_colorspace_t &cs = core->colorspace;
        uint16_t w = displayio_display_core_get_width(core);
        uint16_t h = displayio_display_core_get_height(core);
        rfb_display_format_t format = format_of(cs);
        if (w > RFB_MAX_SIDE || h > RFB_MAX_SIDE) {
            format = RFB_FORMAT_NONE;
        }
        d->depth = uint8_t(cs.depth);
        d->lsb_first = !cs.reverse_pixels_in_byte;
        // The board's display is read by rendering, which needs whole bytes per pixel.
        if (format != RFB_FORMAT_NONE && cs.depth >= 8) {
            d->target = core;
            d->format = format;
            d->width = w;
            d->height = h;
        }
    }
    return d->target != was.target || d->format != was.format || d->width != was.width || d->height != was.height;
}

void stream_display_read(const stream_display_t *d, uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint32_t *rgb,
                         uint32_t *mask) {
    uint32_t count = uint32_t(w) * h;
    if (d->target == nullptr || x + w > d->width || y + h > d->height) {
        memset(rgb, 0, count * sizeof(uint32_t));
        return;
    }
    const displayio_buffer_transform_t &t = d->target->transform;
    displayio_area_t panel = frame_to_panel(t, x, y, x + w, y + h);
    uint16_t panel_width = uint16_t(panel.x2 - panel.x1);
    memset(render_buffer, 0, sizeof(render_buffer));
    memset(mask, 0, RFB_MASK_SIZE);
    displayio_display_core_fill_area(d->target, &panel, mask, render_buffer);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(render_buffer);
    uint32_t stride = uint32_t(d->depth) * panel_width / 8;
    for (uint16_t fy = 0; fy < h; fy++) {
        for (uint16_t fx = 0; fx < w; fx++) {
            // The pixel's place inside the rendered panel area.
            int a = t.transpose_xy ? fy : fx;
            int b = t.transpose_xy ? fx : fy;
            int px = t.dx > 0 ? a : panel_width - 1 - a;
            int py = t.dy > 0 ? b : (panel.y2 - panel.y1) - 1 - b;
            rfb_unpack_pixels(d->format, d->depth, d->lsb_first, bytes + uint32_t(py) * stride, uint32_t(px), 1,
                              rgb + fy * w + fx);
        }
    }
}

bool stream_display_frame_area(const stream_display_t *d, const displayio_display_core_t *core,
                               const displayio_area_t *panel, displayio_area_t *frame) {
    if (d->target == nullptr || core != d->target) {
        return false;
    }
    const displayio_buffer_transform_t &t = core->transform;
    int a1, a2, b1, b2;
    map_range(t.x, t.dx, panel->x1, panel->x2, &a1, &a2);
    map_range(t.y, t.dy, panel->y1, panel->y2, &b1, &b2);
    if (t.transpose_xy) {
        *frame = {int16_t(b1), int16_t(a1), int16_t(b2), int16_t(a2), nullptr};
    } else {
        *frame = {int16_t(a1), int16_t(b1), int16_t(a2), int16_t(b2), nullptr};
    }
    return true;
}
