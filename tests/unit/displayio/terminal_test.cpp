// The display terminal: characters land in the scroll area, lines scroll, erase sequences clear,
// and the window-title sequence writes the status bar instead of the scroll area.
#include <gtest/gtest.h>

#include <string>

#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/terminalio/Terminal.h"
#include "terminal_font.h"

namespace {

// A terminal built directly over two tile grids, without an interpreter or display, so the tiles
// it writes can be read back.
class TerminalTest : public ::testing::Test {
  protected:
    static constexpr uint16_t columns = 8;
    static constexpr uint16_t rows = 4; // one status row and three scrolling rows
    // Both grids share this one array: the status grid uses its first row of tiles and the scroll
    // grid the three rows after it.
    uint8_t tiles[columns * rows] = {};
    displayio_tilegrid_t status = {};
    displayio_tilegrid_t scroll = {};
    terminalio_terminal_obj_t term = {};

    void SetUp() override {
        displayio_tilegrid_construct_over(&status, qk_const_none, terminal_font_glyph_count, 1, qk_const_none, columns,
                                          1, 6, 12, 0, 0, 0, tiles);
        displayio_tilegrid_construct_over(&scroll, qk_const_none, terminal_font_glyph_count, 1, qk_const_none, columns,
                                          rows - 1, 6, 12, 0, 12, 0, tiles + columns);
        common_hal_terminalio_terminal_construct(&term, &scroll, &status);
    }

    void write(const std::string &text) {
        common_hal_terminalio_terminal_write(&term, (const uint8_t *)text.data(), text.size());
    }

    // A row as text, as shown (after scrolling); unknown tiles as '#'.
    std::string shown(displayio_tilegrid_t *grid, uint16_t row) {
        std::string out;
        // Rows are counted from the scroll offset and wrap around. With height 3 and top_left_y 1,
        // row 2 reads grid row 0.
        uint16_t y = uint16_t((row + grid->top_left_y) % grid->height_in_tiles);
        for (uint16_t x = 0; x < grid->width_in_tiles; x++) {
            uint16_t tile = common_hal_displayio_tilegrid_get_tile(grid, x, y);
            // The tile index is mapped back to a code point through the font table, and anything
            // above ASCII is shown as '#'.
            uint16_t cp = terminal_font_codepoints[tile];
            out += cp < 0x80 ? char(cp) : '#';
        }
        return out;
    }
};

TEST_F(TerminalTest, TextControlsAndSequences) {
    // The expected rows are listed top to bottom as shown. Output begins on the bottom row, rows
    // wrap at eight columns, and a title longer than eight columns is cut.
    const struct {
        const char *input;
        const char *rows[3];
        const char *status;
    } cases[] = {
        {"ab", {"        ", "        ", "ab      "}, "        "},
        {"ab\r\ncd", {"        ", "ab      ", "cd      "}, "        "},
        {"1\r\n2\r\n3\r\n4", {"2       ", "3       ", "4       "}, "        "},
        {"abcdefghij", {"        ", "abcdefgh", "ij      "}, "        "},
        {"abcdef\b\bX", {"        ", "        ", "abcdXf  "}, "        "},
        {"abcdef\x1b[3G\x1b[K", {"        ", "        ", "ab      "}, "        "},
        {"abcdef\x1b[2K", {"        ", "        ", "        "}, "        "},
        {"x\x1b]0;\xf0\x9f\x90\x8d title\x1b\\y", {"        ", "        ", "xy      "}, " title  "},
        {"\x1b]0;a very long title\x1b\\", {"        ", "        ", "        "}, "a very l"},
        {"\x1b]2;ignored\x07ok", {"        ", "        ", "ok      "}, "        "},
        {"caf\xc3\xa9 \xe2\x82\xac", {"        ", "        ", "caf# ?  "}, "        "},
        {"a\tb", {"        ", "a       ", "b       "}, "        "},
    };
    for (const auto &c : cases) {
        // The grids and terminal are rebuilt before each input, so no case sees the previous one's
        // text or scroll offset.
        SetUp();
        write(c.input);
        SCOPED_TRACE(c.input);
        for (uint16_t r = 0; r < 3; r++) {
            EXPECT_EQ(shown(&scroll, r), c.rows[r]) << "row " << r;
        }
        EXPECT_EQ(shown(&status, 0), c.status);
    }
}

TEST_F(TerminalTest, ScrollingMovesTheGridNotTheTiles) {
    // Output starts on the bottom row, so every new line scrolls.
    write("1\r\n2");
    EXPECT_EQ(scroll.top_left_y, 1);
    // full_change is cleared so that the check below sees only what the next scroll sets.
    scroll.full_change = false;
    // Two more line feeds move the offset from 1 to 2 and then wrap it to 0 in the three-row grid.
    write("\r\n3\r\n4");
    EXPECT_EQ(scroll.top_left_y, 0) << "the offset wraps around the grid";
    EXPECT_TRUE(scroll.full_change) << "a scroll redraws the whole area";
    // The glyph index is the code point minus 0x20 for ASCII. From 0xa0 the index continues after
    // the 95 ASCII glyphs, so 0xe9 gives 95 + 73 = 168. A code point the font lacks gives -1.
    EXPECT_EQ(terminalio_glyph_index('A'), 'A' - 0x20);
    EXPECT_EQ(terminalio_glyph_index(0xe9), 95 + 0xe9 - 0xa0);
    EXPECT_EQ(terminalio_glyph_index(0x1f40d), -1);
}

} // namespace
