// The display terminal: the built-in 6x12 font, the two tile grids of the status bar and the scroll
// area, their tile array on the port heap, and the terminal that draws into them.
#include "supervisor/shared/display.h"

#include "terminal_font.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/fontio/BuiltinFont.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/displayio.h"
#include "shared-module/terminalio/Terminal.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/settings.h"

namespace {

// The white-on-black palette and grids are static: they outlive every program run.
_displayio_color_t terminal_colors[2] = {{0x000000, nullptr, 0, 0, false, false},
                                         {0xffffff, nullptr, 0, 0, false, false}};
displayio_palette_t terminal_palette = {{&displayio_palette_type}, terminal_colors, 2, false, false};
displayio_tilegrid_t scroll_area_grid;
displayio_tilegrid_t status_bar_grid;
terminalio_terminal_obj_t supervisor_terminal;
// Non-null exactly while the terminal is started, and every entry point below tests it as the
// started flag. It holds columns*rows one-byte tile indices: the first row is the status bar, the
// rest the scroll area.
uint8_t *tilegrid_tiles;
// Reported by supervisor_terminal_size; stopping zeroes columns and rows but leaves the scale.
uint16_t terminal_columns;
uint16_t terminal_rows;
uint16_t terminal_scale;

} // namespace

void supervisor_start_terminal(uint16_t width_px, uint16_t height_px) {
    // Starting while started changes nothing; supervisor_reset_terminal stops first to apply a new
    // size.
    if (tilegrid_tiles != nullptr) {
        return;
    }
    uint16_t glyph_width = terminal_font_glyph_width;
    uint16_t glyph_height = terminal_font_glyph_height;
    // Example with 6-pixel glyphs: a 320-pixel width gives 53 columns, so scale 1; an 800-pixel
    // width gives 133 > 120, so scale 2.
    int32_t scale = width_px / glyph_width <= 120 ? 1 : 2;
    int32_t setting;
    // A missing setting or one outside 1..127 keeps the computed scale.
    if (settings_get_int("CANOPY_TERMINAL_SCALE", &setting) == SETTINGS_OK && setting >= 1 && setting <= 127) {
        scale = setting;
    }
    uint16_t columns = uint16_t(width_px / (scale * glyph_width));
    uint16_t rows = uint16_t(height_px / (scale * glyph_height));
    // At least one column, and two rows: one for the status bar and one for the scroll area.
    if (columns < 1) {
        columns = 1;
    }
    if (rows < 2) {
        rows = 2;
    }
    // Example: 53 columns by 20 rows is 1060 tiles, all zeroed.
    size_t total = size_t(columns) * rows;
    tilegrid_tiles = (uint8_t *)port_malloc_zero(total, false);
    if (tilegrid_tiles == nullptr) {
        // On failure the terminal stays stopped and the size fields keep their old values.
        return;
    }
    terminal_columns = columns;
    terminal_rows = rows;
    terminal_scale = uint16_t(scale);
    uint16_t glyphs = terminal_font_glyph_count;
    // The status bar ends at the right edge; the scroll area sits at the bottom right.
    uint16_t screen_width = uint16_t(width_px / scale);
    uint16_t screen_height = uint16_t(height_px / scale);
    // Positions are in unscaled pixels, since the group applies the scale. Example: 320 px at
    // scale 1 with 53 columns of 6 px leaves 2, so the grids start at x 2 and end flush right.
    uint16_t left = uint16_t(screen_width > columns * glyph_width ? screen_width - columns * glyph_width : 0);
    // Example: 240 px high, 20 rows of 12 px; the 19 scroll rows take 228, so top is 12. When they
    // fill the height or more, top falls back to one glyph height, just below the status bar.
    uint16_t top =
        uint16_t(screen_height > (rows - 1) * glyph_height ? screen_height - (rows - 1) * glyph_height : glyph_height);
    status_bar_grid.base.type = &displayio_tilegrid_type;
    scroll_area_grid.base.type = &displayio_tilegrid_type;
    // One row at y 0 over the first `columns` tiles.
    displayio_tilegrid_construct_over(&status_bar_grid, QK_OBJ_FROM_PTR(&fontio_terminal_font_bitmap), glyphs, 1,
                                      QK_OBJ_FROM_PTR(&terminal_palette), columns, 1, glyph_width, glyph_height, left,
                                      0, 0, tilegrid_tiles);
    // The same allocation, starting after the status bar's row, so both grids are freed together.
    displayio_tilegrid_construct_over(&scroll_area_grid, QK_OBJ_FROM_PTR(&fontio_terminal_font_bitmap), glyphs, 1,
                                      QK_OBJ_FROM_PTR(&terminal_palette), columns, uint16_t(rows - 1), glyph_width,
                                      glyph_height, left, top, 0, tilegrid_tiles + columns);
    displayio_terminal_group.scale = uint16_t(scale);
    displayio_terminal_group_set_members(QK_OBJ_FROM_PTR(&status_bar_grid), QK_OBJ_FROM_PTR(&scroll_area_grid));
    common_hal_terminalio_terminal_construct(&supervisor_terminal, &scroll_area_grid, &status_bar_grid);
}

void supervisor_stop_terminal(void) {
    if (tilegrid_tiles == nullptr) {
        return;
    }
    // The grids are detached from the group before their shared tile array is freed.
    displayio_terminal_group_set_members(QK_OBJ_NULL, QK_OBJ_NULL);
    port_free(tilegrid_tiles);
    tilegrid_tiles = nullptr;
    terminal_columns = 0;
    terminal_rows = 0;
}

bool supervisor_display_terminal_started(void) {
    return tilegrid_tiles != nullptr;
}

void supervisor_reset_terminal(uint16_t width_px, uint16_t height_px) {
    supervisor_stop_terminal();
    supervisor_start_terminal(width_px, height_px);
}

size_t supervisor_display_terminal_write(const char *text, size_t length) {
    if (tilegrid_tiles == nullptr) {
        return 0;
    }
    return common_hal_terminalio_terminal_write(&supervisor_terminal, (const uint8_t *)text, length);
}

void supervisor_terminal_size(uint16_t *columns, uint16_t *rows, uint16_t *scale) {
    *columns = terminal_columns;
    *rows = terminal_rows;
    *scale = terminal_scale;
}
