// The built-in terminal font, generated at build time from the 6x12 fixed font.
#include "shared-module/fontio/BuiltinFont.h"

#include "terminal_font.h"

// The sheet's size, glyph height, pixel data and stride all come from the generated terminal_font
// header.
displayio_bitmap_t fontio_terminal_font_bitmap = {{&displayio_bitmap_type},
                                                  terminal_font_bitmap_width,
                                                  terminal_font_glyph_height,
                                                  terminal_font_bitmap,
                                                  terminal_font_bitmap_stride,
                                                  1,
                                                  3,
                                                  7,
                                                  {0, 0, 0, 0, nullptr},
                                                  1,
                                                  true,
                                                  false};

// Pairs the sheet above with the generated glyph cell width and height.
const fontio_builtin_font_t fontio_terminal_font = {
    {&fontio_builtinfont_type}, &fontio_terminal_font_bitmap, terminal_font_glyph_width, terminal_font_glyph_height};
