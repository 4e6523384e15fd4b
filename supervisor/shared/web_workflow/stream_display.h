// The display the display stream shows: choosing it, reading its pixels in the frame a viewer
// sees (rotation applied), and mapping the panel areas a refresh wrote into that frame.
#pragma once

#include <stdint.h>

#include "shared-module/displayio/display_core.h"
#include "supervisor/shared/web_workflow/rfb.h"

struct stream_display_t {
    displayio_display_core_t *target; // null when nothing can be streamed
    rfb_display_format_t format;
    uint16_t width; // the frame the viewer sees
    uint16_t height;
    uint8_t depth;
    bool lsb_first;
};

// Chooses the first display again; true when the target, format or size changed.
bool stream_display_check(stream_display_t *d);
// Reads a rectangle of the frame into `rgb` (0xRRGGBB, row by row); black without a display.
// `mask` has room for one bit per pixel of the largest block.
void stream_display_read(const stream_display_t *d, uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint32_t *rgb,
                         uint32_t *mask);
// The area of the frame that a panel area of `core` covers; false when `core` is not streamed.
bool stream_display_frame_area(const stream_display_t *d, const displayio_display_core_t *core,
                               const displayio_area_t *panel, displayio_area_t *frame);
