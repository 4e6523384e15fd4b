// A text terminal drawn with tile grids: a scrolling area and a one-line status bar, fed bytes with
// a few VT100 sequences; the window-title sequence writes the status bar.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared-module/displayio/TileGrid.h"

typedef struct {
    displayio_tilegrid_t *scroll_area;
    displayio_tilegrid_t *status_bar; // may be null
    uint16_t cursor_x;
    uint16_t cursor_y; // row of the scroll area as shown (0 at the top)
    uint16_t status_x;
    uint16_t status_y;
    uint8_t state; // escape-sequence parser state
    uint8_t param_count;
    uint16_t params[4];
    uint32_t codepoint; // UTF-8 sequence being decoded
    uint8_t utf8_remaining;
} terminalio_terminal_obj_t;

void common_hal_terminalio_terminal_construct(terminalio_terminal_obj_t *self, displayio_tilegrid_t *scroll_area,
                                              displayio_tilegrid_t *status_bar);
// Interprets and draws `len` bytes; returns the count taken (all of them).
size_t common_hal_terminalio_terminal_write(terminalio_terminal_obj_t *self, const uint8_t *data, size_t len);
// The glyph tile of a code point in the built-in font, or -1 when the font lacks it.
int terminalio_glyph_index(uint32_t codepoint);
