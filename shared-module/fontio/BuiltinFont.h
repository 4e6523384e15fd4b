// The built-in terminal font: one read-only bitmap of glyph tiles and the glyph cell size.
#pragma once

#include "shared-module/displayio/Bitmap.h"

typedef struct {
    qk_obj_base_t base;
    displayio_bitmap_t *bitmap;
    uint16_t width;
    uint16_t height;
} fontio_builtin_font_t;

extern const qk_obj_type_t fontio_builtinfont_type;
// The font's glyph sheet (outside the GC heap, never written).
extern displayio_bitmap_t fontio_terminal_font_bitmap;
// terminalio.FONT.
extern const fontio_builtin_font_t fontio_terminal_font;
