// The terminal: cursor movement, scrolling by the scroll area's top-left offset, erase sequences,
// UTF-8 decoding and the status bar fed by the window-title sequence.
#include "shared-module/terminalio/Terminal.h"

#include "terminal_font.h"

namespace {

// The parser states of take_byte: text, after ESC, inside a CSI sequence, reading an OSC number,
// title text, ESC inside an OSC awaiting its terminator, and an ignored OSC.
enum : uint8_t { PLAIN, ESCAPE, CSI, OSC, OSC_TITLE, OSC_ESCAPE, OSC_OTHER };

// Maps a logical row to a tile row of the rotated grid. For example, height 10, top_left_y 3 and
// row 9 give tile row 2.
uint16_t shown_row(displayio_tilegrid_t *grid, uint16_t row) {
    return uint16_t((row + grid->top_left_y) % grid->height_in_tiles);
}

// Writes outside the grid are dropped, and a tile already holding the glyph is not set again.
void put_tile(displayio_tilegrid_t *grid, uint16_t x, uint16_t y, uint16_t tile) {
    if (x < grid->width_in_tiles && y < grid->height_in_tiles &&
        common_hal_displayio_tilegrid_get_tile(grid, x, y) != tile) {
        common_hal_displayio_tilegrid_set_tile(grid, x, y, tile);
    }
}

// row is a tile row, so callers clearing a logical row first pass it through shown_row.
void clear_row(displayio_tilegrid_t *grid, uint16_t row, uint16_t from) {
    for (uint16_t x = from; x < grid->width_in_tiles; x++) {
        put_tile(grid, x, row, 0);
    }
}

void new_line(terminalio_terminal_obj_t *self) {
    displayio_tilegrid_t *grid = self->scroll_area;
    if (self->cursor_y + 1 < grid->height_in_tiles) {
        self->cursor_y++;
        return;
    }
    // Scroll: the top row becomes the new, empty bottom row.
    uint16_t top = shown_row(grid, 0);
    clear_row(grid, top, 0);
    // Advancing top_left_y makes the cleared row the last logical row, while cursor_y stays on the
    // bottom row.
    common_hal_displayio_tilegrid_set_top_left(grid, 0, uint16_t((grid->top_left_y + 1) % grid->height_in_tiles));
}

void put_char(terminalio_terminal_obj_t *self, uint32_t codepoint) {
    int glyph = terminalio_glyph_index(codepoint);
    if (self->state == OSC_TITLE) {
        displayio_tilegrid_t *bar = self->status_bar;
        // Glyphs the font lacks (such as the emoji at the start of the title) are left out.
        if (bar != nullptr && glyph >= 0 && self->status_x < bar->width_in_tiles) {
            put_tile(bar, self->status_x, self->status_y, uint16_t(glyph));
            self->status_x++;
        }
        return;
    }
    displayio_tilegrid_t *grid = self->scroll_area;
    // The cursor may sit at width after filling the last column. The wrap happens only when
    // another glyph arrives, so a full line followed by CR LF leaves no blank line.
    if (self->cursor_x >= grid->width_in_tiles) {
        self->cursor_x = 0;
        new_line(self);
    }
    if (glyph < 0) {
        glyph = terminalio_glyph_index('?');
    }
    put_tile(grid, self->cursor_x, shown_row(grid, self->cursor_y), uint16_t(glyph));
    self->cursor_x++;
}

void run_csi(terminalio_terminal_obj_t *self, uint8_t final) {
    displayio_tilegrid_t *grid = self->scroll_area;
    // A missing first parameter counts as 0. The moves below treat 0 as 1.
    uint16_t n = self->param_count > 0 ? self->params[0] : 0;
    switch (final) {
        case 'K': // erase in line: 0 to the end, 1 to the start, 2 all
            if (n == 0) {
                clear_row(grid, shown_row(grid, self->cursor_y), self->cursor_x);
            } else {
                // With n = 1 this clears columns 0 through cursor_x inclusive. With 2 it clears
                // the whole line.
                for (uint16_t x = 0; x < grid->width_in_tiles && (n == 2 || x <= self->cursor_x); x++) {
                    put_tile(grid, x, shown_row(grid, self->cursor_y), 0);
                }
            }
            break;
        case 'J': // erase the screen
            if (n == 2) {
                // These are tile rows, but every row is cleared, so the rotation does not matter.
                for (uint16_t y = 0; y < grid->height_in_tiles; y++) {
                    clear_row(grid, y, 0);
                }
            }
            break;
        case 'G': // cursor to column n (1-based)
            self->cursor_x = uint16_t(n > 0 ? n - 1 : 0);
            break;
        case 'D':
            self->cursor_x = uint16_t(self->cursor_x > (n ? n : 1) ? self->cursor_x - (n ? n : 1) : 0);
            break;
        case 'C':
            self->cursor_x = uint16_t(self->cursor_x + (n ? n : 1));
            if (self->cursor_x > grid->width_in_tiles) {
                // The limit is width rather than width - 1: the pending-wrap column used by
                // put_char.
                self->cursor_x = grid->width_in_tiles;
            }
            break;
        case 'H': { // cursor to row;column (1-based)
            uint16_t row = uint16_t(n > 0 ? n - 1 : 0);
            // Both coordinates are 1-based. For example, ESC[5;10H moves to row 4, column 9. The
            // row is clamped to the last row and the column to width.
            uint16_t col = uint16_t(self->param_count > 1 && self->params[1] > 0 ? self->params[1] - 1 : 0);
            self->cursor_y = row < grid->height_in_tiles ? row : uint16_t(grid->height_in_tiles - 1);
            self->cursor_x = col < grid->width_in_tiles ? col : grid->width_in_tiles;
            break;
        }
        default:
            break;
    }
}

// Each new title restarts at the left of status bar row 0 and clears that row.
void start_title(terminalio_terminal_obj_t *self) {
    self->state = OSC_TITLE;
    self->status_x = 0;
    self->status_y = 0;
    if (self->status_bar != nullptr) {
        clear_row(self->status_bar, 0, 0);
    }
}

void take_byte(terminalio_terminal_obj_t *self, uint8_t c) {
    switch (self->state) {
        case ESCAPE:
            if (c == '[') {
                self->state = CSI;
                self->param_count = 0;
                self->params[0] = 0;
            } else if (c == ']') {
                self->state = OSC;
                self->params[0] = 0;
            } else {
                self->state = PLAIN;
            }
            return;
        case CSI:
            if (c >= '0' && c <= '9') {
                // A digit with no parameters yet opens the first one, and each digit extends the
                // current parameter in decimal.
                if (self->param_count == 0) {
                    self->param_count = 1;
                    self->params[0] = 0;
                }
                uint16_t &p = self->params[self->param_count - 1];
                p = uint16_t(p * 10 + (c - '0'));
            } else if (c == ';') {
                // A leading ';' counts the omitted first parameter as 0. At most 4 parameters are
                // opened.
                if (self->param_count == 0) {
                    self->param_count = 1;
                }
                if (self->param_count < 4) {
                    self->params[self->param_count++] = 0;
                }
            } else if (c >= 0x40 && c <= 0x7e) {
                run_csi(self, c);
                self->state = PLAIN;
            }
            return;
        case OSC:
            if (c >= '0' && c <= '9') {
                self->params[0] = uint16_t(self->params[0] * 10 + (c - '0'));
            } else if (c == ';') {
                // OSC 0 (including an empty number) feeds the title to the status bar. Any other
                // number is skipped until BEL or ESC.
                if (self->params[0] == 0) {
                    start_title(self);
                } else {
                    self->state = OSC_OTHER;
                }
            } else {
                self->state = c == 0x1b ? OSC_ESCAPE : OSC_OTHER;
            }
            return;
        case OSC_ESCAPE:
            // ESC \ ends the sequence.
            self->state = PLAIN;
            return;
        case OSC_TITLE:
        case OSC_OTHER:
            // Clearing utf8_remaining at the terminator stops a truncated title character from
            // merging with later text.
            if (c == 0x1b) {
                self->state = OSC_ESCAPE;
                self->utf8_remaining = 0;
                return;
            }
            if (c == 0x07) {
                self->state = PLAIN;
                return;
            }
            break;
        default:
            if (c == 0x1b) {
                self->state = ESCAPE;
                self->utf8_remaining = 0;
                return;
            }
            if (c == '\r') {
                self->cursor_x = 0;
                return;
            }
            if (c == '\n') {
                new_line(self);
                return;
            }
            if (c == '\b') {
                if (self->cursor_x > 0) {
                    self->cursor_x--;
                }
                return;
            }
            if (c == '\t') {
                // At least one space is written, then more until the cursor reaches a multiple of
                // 8 or the right edge. For example, column 5 gets 3 spaces.
                do {
                    put_char(self, ' ');
                } while (self->cursor_x % 8 != 0 && self->cursor_x < self->scroll_area->width_in_tiles);
                return;
            }
            if (c < 0x20 || c == 0x7f) {
                return;
            }
            break;
    }
    // Printable bytes, decoded from UTF-8.
    if (self->state == OSC_OTHER) {
        return;
    }
    // An ASCII byte also abandons any unfinished multi-byte sequence.
    if (c < 0x80) {
        self->utf8_remaining = 0;
        put_char(self, c);
    } else if (c >= 0xC0) {
        // The lead byte sets how many continuation bytes follow and keeps its payload bits, 0x3F
        // >> remaining: 5 bits for a 2-byte lead. For example, C3 A9 gives 0x03, then 0x03 << 6 |
        // 0x29 = 0xE9. Continuation bytes with nothing pending are dropped.
        self->utf8_remaining = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        self->codepoint = c & (0x3Fu >> self->utf8_remaining);
    } else if (self->utf8_remaining > 0) {
        self->codepoint = self->codepoint << 6 | (c & 0x3F);
        if (--self->utf8_remaining == 0) {
            put_char(self, self->codepoint);
        }
    }
}

} // namespace

// This is a binary search, so terminal_font_codepoints must be sorted ascending. The returned
// index is the tile number, and -1 means the font lacks the codepoint.
int terminalio_glyph_index(uint32_t codepoint) {
    int lo = 0;
    int hi = terminal_font_glyph_count - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (terminal_font_codepoints[mid] == codepoint) {
            return mid;
        }
        if (terminal_font_codepoints[mid] < codepoint) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return -1;
}

void common_hal_terminalio_terminal_construct(terminalio_terminal_obj_t *self, displayio_tilegrid_t *scroll_area,
                                              displayio_tilegrid_t *status_bar) {
    *self = {};
    self->scroll_area = scroll_area;
    self->status_bar = status_bar;
    self->state = PLAIN;
    // Output starts at the bottom row, as on a terminal that has scrolled.
    self->cursor_y = uint16_t(scroll_area->height_in_tiles - 1);
}

// Every byte goes through the parser, and the full length is always reported as written.
size_t common_hal_terminalio_terminal_write(terminalio_terminal_obj_t *self, const uint8_t *data, size_t len) {
    for (size_t i = 0; i < len; i++) {
        take_byte(self, data[i]);
    }
    return len;
}
