// The display as the display stream reads it: in the frame programs draw in, at every rotation,
// and the panel areas a refresh wrote mapped back into that frame.
#include "supervisor/shared/web_workflow/stream_display.h"

#include "ports/zephyr-lk/common-hal/zephyr_display/Display.h"
#include "tests/unit/displayio/display_fixture.h"

namespace display_test {
namespace {

// Sixteen colours that stay apart on an RGB565 panel.
const uint32_t COLOURS[16] = {0x000000, 0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0xff00ff, 0x00ffff, 0xffffff,
                              0x808000, 0x800080, 0x008080, 0x804000, 0x400080, 0x008040, 0xc0c0c0, 0x404040};

// Every pixel of the display gets a colour that depends on both coordinates.
std::string scene() {
    // The palette call keeps a trailing comma, which Python accepts.
    std::string palette = "palette(";
    for (uint32_t c : COLOURS) {
        palette += std::to_string(c) + ",";
    }
    palette += ")";
    // Every pixel's index depends on both coordinates: (x * 3 + y * 5 + x / 7) % 16, the same
    // formula the checks below use. Neighbours therefore differ in both directions, so a swapped
    // or mirrored axis shows up.
    return "w, h = display.width, display.height\n"
           "b = displayio.Bitmap(w, h, 16)\n"
           "for yy in range(h):\n"
           "    for xx in range(w):\n"
           "        b[xx, yy] = (xx * 3 + yy * 5 + xx // 7) % 16\n"
           "root = displayio.Group()\n"
           "root.append(displayio.TileGrid(b, pixel_shader=" +
        palette +
        "))\n"
        "display.root_group = root\n"
        "display.refresh()\n";
}

// Models the panel's RGB565 rounding: the top 5, 6 and 5 bits are kept and widened by bit copying.
// For example, 0x808000 gives r = 16 and g = 32, and becomes 0x848200.
uint32_t shown(uint32_t rgb) {
    uint32_t r = rgb >> 19 & 31, g = rgb >> 10 & 63, b = rgb >> 3 & 31;
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

TEST_F(DisplayTest, TheStreamReadsTheFrameProgramsDrawInAtEveryRotation) {
    for (int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        run_ok("display.rotation = " + std::to_string(rotation) + "\n" + scene());
        // Starting from a zeroed state, the first check reports the display as new. The second,
        // with nothing changed, reports nothing.
        stream_display_t d = {};
        EXPECT_TRUE(stream_display_check(&d));
        EXPECT_FALSE(stream_display_check(&d)) << "nothing changed since";
        ASSERT_EQ(d.format, RFB_FORMAT_RGB565LE);
        // The stream's frame has the size programs see, rotated, not the panel's fixed 320x240.
        bool turned = rotation % 180 != 0;
        ASSERT_EQ(d.width, turned ? 240 : 320);
        ASSERT_EQ(d.height, turned ? 320 : 240);
        uint32_t block[64 * 16];
        uint32_t mask[RFB_MASK_SIZE / 4];
        int wrong = 0;
        // Read in blocks of at most 64x16, clipped at the edges. For a width of 240 that is three
        // full blocks and one of 48, and 240 or 320 rows divide into 16s exactly.
        for (uint16_t by = 0; by < d.height; by = uint16_t(by + 16)) {
            for (uint16_t bx = 0; bx < d.width; bx = uint16_t(bx + 64)) {
                uint16_t w = uint16_t(d.width - bx < 64 ? d.width - bx : 64);
                uint16_t h = uint16_t(d.height - by < 16 ? d.height - by : 16);
                stream_display_read(&d, bx, by, w, h, block, mask);
                for (int y = 0; y < h; y++) {
                    for (int x = 0; x < w; x++) {
                        int fx = bx + x, fy = by + y;
                        // The expected colour is computed from frame coordinates, so any error in
                        // mapping frame to panel for the rotation shows up. The block is row-major
                        // with stride w.
                        uint32_t want = shown(COLOURS[(fx * 3 + fy * 5 + fx / 7) % 16]);
                        // Every wrong pixel is counted, but only the first five are reported.
                        if (block[y * w + x] != want && wrong++ < 5) {
                            ADD_FAILURE() << "pixel " << fx << "," << fy << ": " << std::hex << block[y * w + x]
                                          << " instead of " << want;
                        }
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(DisplayTest, RefreshedPanelAreasMapBackToWhatChanged) {
    for (int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        run_ok("display.rotation = " + std::to_string(rotation) + "\n" + scene());
        stream_display_t d = {};
        stream_display_check(&d);
        // The bitmap fills the frame from its origin, so this changes exactly frame pixel (37,
        // 21), whatever the panel's orientation.
        run_ok("b[37, 21] = (b[37, 21] + 1) % 16\ndisplay.refresh()\n");
        std::vector<displayio_area_t> areas = refreshed();
        ASSERT_EQ(areas.size(), 1u);
        displayio_area_t frame;
        // The single panel area is mapped back into the frame and must be the 1x1 area at (37, 21)
        // for each rotation.
        ASSERT_TRUE(stream_display_frame_area(&d, &zephyr_display_board_display.core, &areas[0], &frame));
        EXPECT_EQ(frame.x1, 37);
        EXPECT_EQ(frame.y1, 21);
        EXPECT_EQ(frame.x2, 38);
        EXPECT_EQ(frame.y2, 22);
        // Another display's areas are not this one's.
        displayio_display_core_t other = {};
        // A zeroed core is not the display the stream is following, so its areas are refused.
        EXPECT_FALSE(stream_display_frame_area(&d, &other, &areas[0], &frame));
    }
}

TEST_F(DisplayTest, AReleasedDisplayStreamsBlack) {
    run_ok(scene());
    stream_display_t d = {};
    stream_display_check(&d);
    run_ok("displayio.release_displays()\n");
    EXPECT_TRUE(stream_display_check(&d));
    EXPECT_EQ(d.target, nullptr);
    EXPECT_EQ(d.format, RFB_FORMAT_NONE);
    EXPECT_EQ(d.width, 320) << "the size stays what the viewer knows";
    uint32_t block[64 * 16];
    uint32_t mask[RFB_MASK_SIZE / 4];
    // The block is filled with non-zero first, so the check proves that reading writes black
    // rather than leaving the buffer alone.
    for (uint32_t &p : block) {
        p = 0x123456;
    }
    stream_display_read(&d, 0, 0, 64, 16, block, mask);
    for (uint32_t p : block) {
        ASSERT_EQ(p, 0u);
    }
}

} // namespace
} // namespace display_test
