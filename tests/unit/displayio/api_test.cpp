// The Python view of displayio: bad input raises the documented errors and never crashes, and the
// objects behave as containers and records should.
#include "tests/unit/displayio/display_fixture.h"

#include "py/nlr.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/displayio.h"

namespace display_test {
namespace {

// Python run after the palette helper in both tests below. The sizes drive the expected messages.
// b is 10 by 1 with 2 values, so indices are 0-9 and values are 0-1. sheet is 4 by 4 cut into 2 by
// 2 tiles, which gives tiles 0-3. tg is 2 tiles wide and 3 high, so its flat indices are 0-5. p
// has two colours, so palette_index is 0-1.
const char *setup = "p = palette(0, 0xffffff)\n"
                    "b = displayio.Bitmap(10, 1, 2)\n"
                    "sheet = displayio.Bitmap(4, 4, 4)\n"
                    "tg = displayio.TileGrid(sheet, pixel_shader=p, width=2, height=3, tile_width=2, tile_height=2)\n"
                    "g = displayio.Group()\n"
                    "g2 = displayio.Group()\n";

TEST_F(DisplayTest, BadInputRaisesTheDocumentedErrors) {
    // A null message means only the exception type is compared. Those are TypeErrors raised by
    // argument checks, whose text is not pinned.
    const struct {
        const char *code;
        const char *type;
        const char *message;
    } cases[] = {
        {"displayio.Bitmap(1, 1, 65537)", "ValueError", "value_count must be 1-65536"},
        {"displayio.Bitmap(1, 1, 0)", "ValueError", "value_count must be 1-65536"},
        {"displayio.Bitmap(32768, 1, 2)", "ValueError", "width must be 0-32767"},
        {"displayio.Bitmap(1, -1, 2)", "ValueError", "height must be 0-32767"},
        {"displayio.Bitmap(1, 1)", "TypeError", nullptr},
        {"b[10, 0]", "IndexError", "x must be 0-9"},
        {"b[0, 1]", "IndexError", "y must be 0-0"},
        {"b[10]", "IndexError", "index must be 0-9"},
        {"b[-1]", "IndexError", "index must be 0-9"},
        {"b[0] = 2", "ValueError", "value must be 0-1"},
        {"b[0] = -1", "ValueError", "value must be 0-1"},
        {"del b[0]", "TypeError", "Cannot delete values"},
        {"b[0:2]", "NotImplementedError", "Slices not supported"},
        {"b.fill(3)", "ValueError", "value must be 0-1"},
        {"p[0] = 2 ** 24", "ValueError", "color must be between 0x000000 and 0xffffff"},
        {"p[0] = -1", "ValueError", "color must be between 0x000000 and 0xffffff"},
        {"p[0] = (1, 2)", "ValueError", "color buffer must be 3 bytes (RGB) or 4 bytes (RGB + pad byte)"},
        {"p[0] = 'abc'", "TypeError", "color buffer must be a buffer, tuple, list, or int"},
        {"import array\np[0] = array.array('h', [1, 2, 3])", "ValueError",
         "color buffer must be a bytearray or array of type 'b' or 'B'"},
        {"p[2] = 0", "ValueError", "palette_index must be 0-1"},
        {"p[0:1]", "NotImplementedError", "Slices not supported"},
        {"p.make_transparent(5)", "ValueError", "palette_index must be 0-1"},
        {"displayio.Palette(0)", "ValueError", "color_count must be 1-32767"},
        {"displayio.TileGrid(displayio.Bitmap(10, 10, 2), pixel_shader=p, tile_width=3)", "ValueError",
         "Tile width must exactly divide bitmap width"},
        {"displayio.TileGrid(displayio.Bitmap(10, 10, 2), pixel_shader=p, tile_height=4)", "ValueError",
         "Tile height must exactly divide bitmap height"},
        {"displayio.TileGrid(5, pixel_shader=p)", "TypeError", "unsupported bitmap type"},
        {"displayio.TileGrid(b, pixel_shader=5)", "TypeError", "unsupported pixel_shader type"},
        {"displayio.TileGrid(b)", "TypeError", nullptr},
        {"displayio.TileGrid(sheet, pixel_shader=p, tile_width=2, tile_height=2, default_tile=4)", "ValueError",
         "default_tile must be 0-3"},
        {"tg[6]", "IndexError", "Tile index out of bounds"},
        {"tg[2, 0]", "IndexError", "Tile index out of bounds"},
        {"tg[0, 3] = 1", "IndexError", "Tile index out of bounds"},
        {"tg[0] = 4", "ValueError", "tile must be 0-3"},
        {"tg[0:1]", "NotImplementedError", "Slices not supported"},
        {"tg.bitmap = displayio.Bitmap(5, 5, 2)", "ValueError", "New bitmap must be same size as old bitmap"},
        {"tg.bitmap = p", "TypeError", "unsupported bitmap type"},
        {"tg.pixel_shader = b", "TypeError", "unsupported pixel_shader type"},
        {"g.append(tg)\ng2.append(tg)", "ValueError", "Layer already in a group"},
        {"g.append(g)", "ValueError", "Layer already in a group"},
        {"g.append(g2)\ng2.append(g)", "ValueError", "Layer already in a group"},
        {"g.append(g2)\ng3 = displayio.Group()\ng2.append(g3)\ng3.append(g)", "ValueError", "Layer already in a group"},
        {"g.append(5)", "ValueError", "Layer must be a Group or TileGrid subclass"},
        {"g.append(b)", "ValueError", "Layer must be a Group or TileGrid subclass"},
        {"g[0]", "IndexError", "Group index out of range"},
        {"g.pop()", "IndexError", "Group index out of range"},
        {"g.remove(tg)", "ValueError", "object not in sequence"},
        {"g[0:1]", "NotImplementedError", "Slices not supported"},
        {"displayio.Group(scale=0)", "ValueError", "scale must be 1-32767"},
        {"g.scale = 40000", "ValueError", "scale must be 1-32767"},
        {"g.x = 40000", "ValueError", "x must be -32768-32767"},
        {"cc = displayio.ColorConverter()\ncc.make_transparent(1)\ncc.make_transparent(2)", "RuntimeError",
         "Only one color can be transparent at a time"},
        {"displayio.ColorConverter(input_colorspace=3)", "TypeError", nullptr},
        {"display.rotation = 45", "ValueError", "Display rotation must be in 90 degree increments"},
        {"g.append(g2)\ndisplay.root_group = g2", "ValueError", "Group already used"},
        {"display.root_group = b", "TypeError", nullptr},
        {"display.brightness = 2", "ValueError", "brightness must be 0-1"},
        {"displayio.LARKSPUR_TERMINAL.append(g)", "RuntimeError", "Read-only"},
        {"displayio.LARKSPUR_TERMINAL.x = 3", "RuntimeError", "Read-only"},
        {"display.root_group = g\ndisplayio.release_displays()\ndisplay.refresh()", "ValueError",
         "Object has been deinitialized and can no longer be used. Create a new object."},
    };
    // Every case runs as its own program with a new prelude, so objects built or changed by one
    // case, such as the groups g and g2, are rebuilt for the next.
    for (const auto &c : cases) {
        // Failures are tagged with the Python snippet, because a single test body covers every
        // case.
        SCOPED_TRACE(c.code);
        // Called before every case so that each one starts from the same display state. Some cases
        // change that state, through display.root_group or release_displays.
        zephyr_display_reset();
        // The program is the imports, a palette helper that sizes a Palette to its arguments and
        // fills it in order, setup, and then the case's code. The case's error is therefore the
        // first one raised, as long as setup itself succeeds.
        engine_test::outcome o =
            engine_test::run(std::string("import displayio, zephyr_display\ndisplay = zephyr_display.DISPLAY\n"
                                         "def palette(*colours):\n"
                                         "    p = displayio.Palette(len(colours))\n"
                                         "    for i, c in enumerate(colours):\n"
                                         "        p[i] = c\n"
                                         "    return p\n") +
                             setup + c.code + "\n");
        // EXPECT rather than ASSERT, so that one wrong case still lets the rest of the table run.
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.type, c.type);
        if (c.message != nullptr) {
            EXPECT_EQ(o.message, c.message);
        }
    }
}

TEST_F(DisplayTest, ObjectsBehaveAsDocumented) {
    // Trace of the group operations. append(tg) and insert(0, layer) give [layer, tg], and
    // append(s) gives [layer, tg, s], so order is [1, 0, 2, 3]. pop(0) returns layer, and g[0] =
    // layer then replaces tg, leaving [layer, s]. Replacing tg frees it, so tg_free.append(tg)
    // does not raise "Layer already in a group". Sorting by x in reverse puts layer (x=3) before s
    // (x=0), and remove(s) leaves a length of 1.
    run_ok(
        std::string(setup) +
        "import array\n"
        "class Sprite(displayio.TileGrid):\n"
        "    pass\n"
        "class Layer(displayio.Group):\n"
        "    pass\n"
        "p2 = displayio.Palette(2)\n"
        "p2[0] = (255, 0, 0)\n"
        "p2[1] = bytearray(b'\\x01\\x02\\x03\\x00')\n"
        "s = Sprite(sheet, pixel_shader=p)\n"
        "layer = Layer(x=3)\n"
        "g.append(tg)\n"
        "g.insert(0, layer)\n"
        "g.append(s)\n"
        "order = [g.index(tg), g.index(layer), g.index(s), len(g)]\n"
        "popped = g.pop(0) is layer\n"
        "g[0] = layer\n"
        "tg_free = displayio.Group()\n"
        "tg_free.append(tg)\n"
        "g.sort(key=lambda l: l.x, reverse=True)\n"
        "sorted_first = g[0] is layer\n"
        "g.remove(s)\n"
        "cc = displayio.ColorConverter(input_colorspace=displayio.Colorspace.RGB565)\n"
        "cc555 = displayio.ColorConverter(input_colorspace=displayio.Colorspace.RGB555)\n"
        "b.fill(1)\n"
        "tg[1, 2] = 3\n"
        "tg.x = 7\n"
        "result = [hex(p2[0]), hex(p2[1]), order, popped, sorted_first, len(g), hex(cc.convert(0xffff)),\n"
        "          hex(cc555.convert(0x7fff)), b.bits_per_value, displayio.Bitmap(3, 3, 256).bits_per_value,\n"
        "          displayio.Bitmap(3, 3, 257).bits_per_value, tg[5], tg[1, 2], tg.width, tg.height, tg.tile_width,\n"
        "          tg.contains((7, 0, 0)), tg.contains((6, 0, 0)), tg.contains((10, 5, 0)), tg.contains((11, 0, 0)),\n"
        "          p.is_transparent(0), str(displayio.Colorspace.BGR555), isinstance(displayio.LARKSPUR_TERMINAL, displayio.Group)]\n");
    // The remaining values traced. p2[1] comes from the bytes 01 02 03 plus a pad byte, giving
    // 0x010203, which hex prints as '0x10203'. Bitmaps with 2, 256 and 257 values use 1, 8 and 16
    // bits per value. tg[1, 2] is flat index 2*2+1 = 5. With tg.x = 7 and 2 tiles of 2 pixels
    // each, x covers 7 to 10. With 3 tiles of 2 pixels, y covers 0 to 5. That is why (10, 5) is
    // inside and (6, 0) and (11, 0) are not.
    EXPECT_EQ(engine_test::global_str("result"),
              "['0xff0000', '0x10203', [1, 0, 2, 3], True, True, 1, '0xffff', '0xffff', 1, 8, 16, 3, 3, 2, 3, 2, "
              "True, False, True, False, False, 'displayio.Colorspace.BGR555', True]");
}

// Expected strides are counted in 32-bit words. Ten 1-bit values fit in one word, and three 8-bit
// values take 24 bits, which also fit in one.
TEST_F(DisplayTest, BitmapStorageAndReadOnlyBitmaps) {
    run_ok("b1 = displayio.Bitmap(10, 1, 2)\nb8 = displayio.Bitmap(3, 3, 256)\nb1.fill(1)\n");
    const struct {
        const char *name;
        uint16_t stride;
        uint8_t bits;
    } cases[] = {{"b1", 1, 1}, {"b8", 1, 8}};
    for (const auto &c : cases) {
        // Running "x = name" and asserting success confirms that the global exists before it is
        // loaded directly and cast to the bitmap struct.
        engine_test::outcome o = engine_test::run(std::string("x = ") + c.name + "\n");
        ASSERT_TRUE(o.ok);
        qk_obj_t obj = qk_load_global(qstr_from_str(c.name));
        auto *bm = (displayio_bitmap_t *)QK_OBJ_TO_PTR(obj);
        EXPECT_EQ(bm->stride, c.stride) << c.name;
        EXPECT_EQ(bm->bits_per_value, c.bits) << c.name;
    }
    auto *b1 = (displayio_bitmap_t *)QK_OBJ_TO_PTR(qk_load_global(qstr_from_str("b1")));
    // The word holds the ten 1-bit values of b1 plus 22 bits past its width, and all 32 bits are
    // expected set.
    EXPECT_EQ(b1->data[0], 0xffffffffu) << "fill(1) sets every bit of every word";

    // A read-only bitmap over fixed data: no refresh areas, and writes are refused.
    static uint32_t data[2] = {0x00000001u, 0}; // byte 0 is 0x01: value 7 of the row is set
    // A bitmap built in place on the stack instead of through Python, so its type pointer is set
    // by hand before constructing it.
    displayio_bitmap_t ro = {};
    ro.base.type = &displayio_bitmap_type;
    // The test expects the bitmap to be 32 values wide, given that x = 40 reads as outside below,
    // and read-only, given that fill raises below. It reads from the two words of data.
    common_hal_displayio_bitmap_construct_from_buffer(&ro, 32, 2, 1, data, true);
    EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(&ro, 7, 0), 1u);
    EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(&ro, 0, 0), 0u);
    EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(&ro, 40, 0), 0u) << "outside reads as 0";
    // A read-only bitmap contributes no refresh areas, so passing a null tail still yields null.
    EXPECT_EQ(displayio_bitmap_get_refresh_areas(&ro, nullptr), nullptr);
    // nlr_push returns 0 on the first pass. If fill raises, control comes back here with a nonzero
    // result and the exception in nlr.ret_val. nlr_pop is needed only on the path that did not
    // raise, because the buffer is on this frame and must be unlinked before the frame ends.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        common_hal_displayio_bitmap_fill(&ro, 1);
        nlr_pop();
        ADD_FAILURE() << "fill on a read-only bitmap did not raise";
    } else {
        EXPECT_EQ(engine_test::str_of(QK_OBJ_FROM_PTR(nlr.ret_val)), "Read-only");
    }
    // The data is unchanged, so the refused fill wrote nothing before raising.
    EXPECT_EQ(data[0], 0x00000001u);
}

} // namespace
} // namespace display_test

namespace display_test {
namespace {

// The font's bitmap works as a tile sheet. tile_width=6 must divide its width of 1146, giving 191
// tiles, and tile_height=12 matches its height. The glyph index looked up for 'H' is stored into
// grid[0] and read back as 40. A code point the font lacks gives None. The write to the font
// bitmap is caught, so its message ends up inside result instead of failing the run.
TEST_F(DisplayTest, TheTerminalFontIsReachableAndReadOnly) {
    run_ok("import terminalio, fontio\n"
           "f = terminalio.FONT\n"
           "grid = displayio.TileGrid(f.bitmap, pixel_shader=palette(0, 0xffffff), width=2, height=1,\n"
           "                          tile_width=6, tile_height=12)\n"
           "grid[0] = f.glyph_index(ord('H'))\n"
           "try:\n"
           "    f.bitmap[0] = 1\n"
           "    error = None\n"
           "except RuntimeError as e:\n"
           "    error = str(e)\n"
           "result = [isinstance(f, fontio.BuiltinFont), f.get_bounding_box(), f.bitmap.width, f.bitmap.height,\n"
           "          f.glyph_index(ord(' ')), f.glyph_index(ord('A')), f.glyph_index(0xe9), f.glyph_index(0x1f40d),\n"
           "          grid[0], error]\n");
    EXPECT_EQ(engine_test::global_str("result"), "[True, (6, 12), 1146, 12, 0, 33, 168, None, 40, 'Read-only']");
}

} // namespace
} // namespace display_test
