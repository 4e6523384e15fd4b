// Scenes drawn by Python programs on the board's display, compared pixel for pixel with reference
// images, and the areas a refresh rewrites after small changes.
#include "tests/unit/displayio/display_fixture.h"

namespace display_test {
namespace {

// A scene of every bitmap depth: 1, 2, 4, 8 and 16 bits per value, each a pattern that uses the
// top value, side by side.
const char *depths_scene =
    "root = displayio.Group()\n"
    "x = 4\n"
    "for count in (2, 4, 16, 256):\n"
    "    b = displayio.Bitmap(48, 40, count)\n"
    "    colours = [((i * 97) % 256) << 16 | ((i * 53) % 256) << 8 | (255 - i) for i in range(count)]\n"
    "    p = palette(*colours)\n"
    "    for yy in range(40):\n"
    "        for xx in range(48):\n"
    "            b[xx, yy] = (xx + yy * 3) % count\n"
    "    root.append(displayio.TileGrid(b, pixel_shader=p, x=x, y=4))\n"
    "    x += 52\n"
    "b16 = displayio.Bitmap(60, 40, 65536)\n"
    "for yy in range(40):\n"
    "    for xx in range(60):\n"
    "        b16[xx, yy] = (xx // 2) << 11 | (yy + 20) << 5 | ((xx + yy) % 32)\n"
    "root.append(displayio.TileGrid(b16, pixel_shader=displayio.ColorConverter(input_colorspace=displayio.Colorspace.RGB565), x=4, y=60))\n"
    "b8 = displayio.Bitmap(60, 40, 256)\n"
    "for yy in range(40):\n"
    "    for xx in range(60):\n"
    "        b8[xx, yy] = (xx * 4 + yy) % 256\n"
    "root.append(displayio.TileGrid(b8, pixel_shader=displayio.ColorConverter(input_colorspace=displayio.Colorspace.L8), x=70, y=60))\n"
    "display.root_group = root\n"
    "display.refresh()\n";

// Transparent palette entries and a transparent converter colour let the layers below show through.
const char *transparency_scene =
    "root = displayio.Group()\n"
    "bg = displayio.Bitmap(16, 16, 2)\n"
    "for i in range(256):\n"
    "    bg[i] = ((i % 16) // 4 + (i // 64)) % 2\n"
    "root.append(displayio.TileGrid(bg, pixel_shader=palette(0x203040, 0xc0c0c0), width=10, height=8))\n"
    "ring = displayio.Bitmap(40, 40, 3)\n"
    "for yy in range(40):\n"
    "    for xx in range(40):\n"
    "        d = (xx - 20) ** 2 + (yy - 20) ** 2\n"
    "        ring[xx, yy] = 1 if 100 <= d < 300 else (2 if d < 100 else 0)\n"
    "p = palette(0x000000, 0xff8000, 0x0000ff)\n"
    "p.make_transparent(0)\n"
    "root.append(displayio.TileGrid(ring, pixel_shader=p, x=20, y=20))\n"
    "p2 = palette(0x000000, 0xff8000, 0x0000ff)\n"
    "p2.make_transparent(0)\n"
    "p2.make_transparent(2)\n"
    "root.append(displayio.TileGrid(ring, pixel_shader=p2, x=70, y=20))\n"
    "cb = displayio.Bitmap(30, 30, 65536)\n"
    "for i in range(900):\n"
    "    cb[i] = 0xF800 if (i % 30) < 15 else 0x07E0\n"
    "cc = displayio.ColorConverter(input_colorspace=displayio.Colorspace.RGB565)\n"
    "cc.make_transparent(0x07E0)\n"
    "root.append(displayio.TileGrid(cb, pixel_shader=cc, x=120, y=25))\n"
    "display.root_group = root\n"
    "display.refresh()\n";

// Groups inside groups: scales multiply, positions add in the parent's scaled units, hidden groups
// and grids vanish.
const char *nested_scene = "b = displayio.Bitmap(8, 8, 4)\n"
                           "for i in range(64):\n"
                           "    b[i] = (i % 8 + i // 8) % 4\n"
                           "p = palette(0xff0000, 0x00ff00, 0x0000ff, 0xffff00)\n"
                           "root = displayio.Group()\n"
                           "root.append(displayio.TileGrid(b, pixel_shader=p, x=2, y=2))\n"
                           "outer = displayio.Group(scale=2, x=20, y=10)\n"
                           "outer.append(displayio.TileGrid(b, pixel_shader=p))\n"
                           "inner = displayio.Group(scale=3, x=10, y=5)\n"
                           "inner.append(displayio.TileGrid(b, pixel_shader=p, x=1))\n"
                           "outer.append(inner)\n"
                           "root.append(outer)\n"
                           "hidden = displayio.Group(x=200, y=10)\n"
                           "hidden.append(displayio.TileGrid(b, pixel_shader=p))\n"
                           "hidden.hidden = True\n"
                           "root.append(hidden)\n"
                           "g = displayio.TileGrid(b, pixel_shader=p, x=220, y=10)\n"
                           "g.hidden = True\n"
                           "root.append(g)\n"
                           "shown = displayio.Group(scale=4, x=200, y=120)\n"
                           "shown.append(displayio.TileGrid(b, pixel_shader=p))\n"
                           "root.append(shown)\n"
                           "display.root_group = root\n"
                           "display.refresh()\n";

// A sheet of four 6x4 tiles, each with a corner mark, placed with every flip and transpose.
const char *tiles_scene =
    "sheet = displayio.Bitmap(12, 8, 5)\n"
    "for t in range(4):\n"
    "    ox, oy = (t % 2) * 6, (t // 2) * 4\n"
    "    for yy in range(4):\n"
    "        for xx in range(6):\n"
    "            sheet[ox + xx, oy + yy] = t + 1 if xx == 0 or yy == 0 else 0\n"
    "    sheet[ox + 1, oy + 1] = 4 - t\n"
    "p = palette(0x101010, 0xff0000, 0x00ff00, 0x0000ff, 0xffffff)\n"
    "root = displayio.Group(scale=3)\n"
    "x = 2\n"
    "for flip_x, flip_y, transpose in ((0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 1)):\n"
    "    g = displayio.TileGrid(sheet, pixel_shader=p, width=3, height=2, tile_width=6, tile_height=4, x=x, y=2)\n"
    "    for i in range(6):\n"
    "        g[i] = i % 4\n"
    "    g[2, 1] = 3\n"
    "    g.flip_x = bool(flip_x)\n"
    "    g.flip_y = bool(flip_y)\n"
    "    g.transpose_xy = bool(transpose)\n"
    "    root.append(g)\n"
    "    x += 20\n"
    "display.root_group = root\n"
    "display.refresh()\n";

// An asymmetric scene for the rotations: a corner marker, a bar along the top and a scaled group.
std::string rotation_scene(int rotation) {
    // The rotation is set first so that display.width is read in the rotated frame. The bar is
    // width - 40 long and starts at x = 30, so it ends 10 pixels short of the right edge at every
    // rotation.
    return "display.rotation = " + std::to_string(rotation) +
        "\n"
        "b = displayio.Bitmap(20, 10, 3)\n"
        "for i in range(200):\n"
        "    b[i] = 1 if i % 20 < 5 else 2\n"
        "p = palette(0, 0xff0000, 0x0000ff)\n"
        "root = displayio.Group()\n"
        "root.append(displayio.TileGrid(b, pixel_shader=p, x=0, y=0))\n"
        "bar = displayio.Bitmap(display.width - 40, 4, 2)\n"
        "bar.fill(1)\n"
        "root.append(displayio.TileGrid(bar, pixel_shader=palette(0, 0x00ff00), x=30, y=2))\n"
        "s = displayio.Group(scale=2, x=10, y=40)\n"
        "t = displayio.TileGrid(b, pixel_shader=p)\n"
        "t.flip_x = True\n"
        "s.append(t)\n"
        "root.append(s)\n"
        "display.root_group = root\n"
        "display.refresh()\n";
}

// Each scene runs in turn on the same display and is checked against ref/<name>.png.
TEST_F(DisplayTest, ScenesMatchTheirReferenceImages) {
    const struct {
        const char *name;
        std::string src;
    } scenes[] = {
        {"depths", depths_scene},
        {"transparency", transparency_scene},
        {"nested_groups", nested_scene},
        {"tiles_flips_transpose", tiles_scene},
        {"rotation_0", rotation_scene(0)},
        {"rotation_90", rotation_scene(90)},
        {"rotation_180", rotation_scene(180)},
        {"rotation_270", rotation_scene(270)},
    };
    // After each scene the rotation goes back to 0 and the root group is detached, so the next
    // scene does not start rotated or on top of the previous group.
    for (const auto &scene : scenes) {
        SCOPED_TRACE(scene.name);
        run_ok(scene.src);
        // EXPECT instead of ASSERT, so one mismatching scene still lets the others run, each
        // saving its own .actual.png.
        EXPECT_TRUE(panel_matches_reference(scene.name));
        run_ok("display.rotation = 0\ndisplay.root_group = None\ndisplay.refresh()\n");
    }
}

// The panel is 320x240. At 90 and 270 the width and height swap, and 360 behaves like 0.
TEST_F(DisplayTest, RotationSwapsTheDisplaySize) {
    const struct {
        int rotation;
        const char *size;
    } cases[] = {{0, "320 240"}, {90, "240 320"}, {180, "320 240"}, {270, "240 320"}, {360, "320 240"}};
    for (const auto &c : cases) {
        // Each rotation is set on the same display and the size is read back through the
        // interpreter's global `size`.
        run_ok("display.rotation = " + std::to_string(c.rotation) +
               "\nsize = '%d %d' % (display.width, display.height)\n");
        EXPECT_EQ(engine_test::global_str("size"), c.size) << c.rotation;
    }
}

// The corners must match exactly. x2 and y2 are exclusive: a bitmap pixel at (3, 4), scale 2, in a
// group at (10, 20) covers 16 to 18 across and 28 to 30 down, which is the rotation 0 case.
bool same_area(const displayio_area_t &a, int x1, int y1, int x2, int y2) {
    return a.x1 == x1 && a.y1 == y1 && a.x2 == x2 && a.y2 == y2;
}

// A sprite of 10x10 pixels at scale 2 in a group at (10, 20): each bitmap pixel is 2x2 panel pixels.
const char *sprite_scene = "b = displayio.Bitmap(10, 10, 2)\n"
                           "g = displayio.Group(scale=2, x=10, y=20)\n"
                           "t = displayio.TileGrid(b, pixel_shader=palette(0x000080, 0xffff00))\n"
                           "g.append(t)\n"
                           "root = displayio.Group()\n"
                           "root.append(g)\n"
                           "display.root_group = root\n"
                           "display.refresh()\n";

TEST_F(DisplayTest, AOnePixelChangeRefreshesOnlyItsArea) {
    // The changed pixel covers content x 16 to 18 and y 28 to 30. At 90, panel x is 320 minus
    // content y, giving 290 to 292, and panel y is content x, 16 to 18. At 180 both axes flip: x
    // 302 to 304, y 210 to 212.
    const struct {
        int rotation;
        int x1, y1, x2, y2; // on the panel
    } cases[] = {
        {0, 10 + 6, 20 + 8, 10 + 8, 20 + 10},
        // Rotated 90: content y runs right to left along panel x, content x down panel y.
        {90, 320 - 20 - 10, 10 + 6, 320 - 20 - 8, 10 + 8},
        {180, 320 - 10 - 8, 240 - 20 - 10, 320 - 10 - 6, 240 - 20 - 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rotation);
        run_ok("display.rotation = " + std::to_string(c.rotation) + "\n" + sprite_scene);
        // Showing the scene for the first time sends exactly one area. Only its count is checked
        // here.
        ASSERT_EQ(refreshed().size(), 1u);
        run_ok("display.refresh()\n");
        EXPECT_EQ(refreshed().size(), 0u) << "nothing changed, nothing is sent";
        // Only one bitmap value changes, so only its 2x2 panel pixels should be resent.
        run_ok("b[3, 4] = 1\ndisplay.refresh()\n");
        std::vector<displayio_area_t> areas = refreshed();
        ASSERT_EQ(areas.size(), 1u);
        EXPECT_TRUE(same_area(areas[0], c.x1, c.y1, c.x2, c.y2))
            << areas[0].x1 << "," << areas[0].y1 << "-" << areas[0].x2 << "," << areas[0].y2;
    }
}

// The sprite covers panel (10, 20) to (30, 40). t.x = 1 shifts it by one bitmap pixel, which is 2
// panel pixels. Old 10 to 30 and new 12 to 32 overlap, so their union, 10 to 32, is sent as one
// area.
TEST_F(DisplayTest, MovesRefreshTheUnionOrBothPlaces) {
    run_ok(sprite_scene);
    run_ok("t.x = 1\ndisplay.refresh()\n");
    std::vector<displayio_area_t> areas = refreshed();
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_TRUE(same_area(areas[0], 10, 20, 10 + 22, 40));
    // Setting the same x again is no move.
    run_ok("t.x = 1\ndisplay.refresh()\n");
    EXPECT_EQ(refreshed().size(), 0u);
    // Far away: the union would be more than twice the sprite, so both places are sent.
    run_ok("t.x = 60\ndisplay.refresh()\n");
    areas = refreshed();
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_TRUE(same_area(areas[0], 10 + 120, 20, 10 + 140, 40));
    EXPECT_TRUE(same_area(areas[1], 10 + 2, 20, 10 + 22, 40));
}

TEST_F(DisplayTest, RemovingAndHidingRefreshWhereTheLayerWas) {
    run_ok(sprite_scene);
    // Hiding sends the whole area the sprite covered, not the area of any particular pixels.
    run_ok("t.hidden = True\ndisplay.refresh()\n");
    std::vector<displayio_area_t> areas = refreshed();
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_TRUE(same_area(areas[0], 10, 20, 30, 40));
    // refreshed() reports only the last refresh, so this checks the removal's area, not the
    // unhide's.
    run_ok("t.hidden = False\ndisplay.refresh()\ng.remove(t)\ndisplay.refresh()\n");
    areas = refreshed();
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_TRUE(same_area(areas[0], 10, 20, 30, 40));
}

TEST_F(DisplayTest, APaletteChangeRedrawsTheGrid) {
    run_ok(sprite_scene);
    // Changing one palette entry redraws the whole grid, 20x20 panel pixels at (10, 20).
    run_ok("t.pixel_shader[1] = 0x00ff00\ndisplay.refresh()\n");
    std::vector<displayio_area_t> areas = refreshed();
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_TRUE(same_area(areas[0], 10, 20, 30, 40));
    // Storing the colour it already has changes nothing.
    run_ok("t.pixel_shader[1] = 0x00ff00\ndisplay.refresh()\n");
    EXPECT_EQ(refreshed().size(), 0u);
}

} // namespace
} // namespace display_test
