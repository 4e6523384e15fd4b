// Test support for the display stack (see display_fixture.h).
#include "tests/unit/displayio/display_fixture.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>

#include "ports/zephyr-lk/common-hal/zephyr_display/Display.h"
#include "ports/zephyr-lk/os/display_device.h"
#include "shared-module/displayio/displayio.h"
#include "supervisor/shared/board_modules.h"
#include "supervisor/shared/run_state.h"

// The run loop's records belong to the board's main program, which the unit tests do not link; the
// supervisor module, installed with the board's modules, refers to them.
supervisor_next_code_info_t *next_code_configuration;
// With no main program linked there is never an earlier run, so the supervisor module always hears
// that no traceback exists.
const char *supervisor_previous_traceback(void) {
    return nullptr;
}

namespace display_test {

namespace {

// Prepended to every run_ok source. Auto refresh is off, so the panel changes only at an explicit
// display.refresh(), and refreshed() reports exactly that call. palette() gives index i the i-th
// argument, so palette(0, 0xff0000) puts red at 1.
const char *prelude = "import displayio\n"
                      "import zephyr_display\n"
                      "display = zephyr_display.DISPLAY\n"
                      "display.auto_refresh = False\n"
                      "def palette(*colours):\n"
                      "    p = displayio.Palette(len(colours))\n"
                      "    for i, c in enumerate(colours):\n"
                      "        p[i] = c\n"
                      "    return p\n";

// Built on LARKSPUR_SOURCE_DIR, so the reference images live in the source tree, and update mode
// writes them there.
std::string reference_path(const std::string &name) {
    return std::string(LARKSPUR_SOURCE_DIR) + "/tests/unit/displayio/ref/" + name + ".png";
}

} // namespace

// Runs in this order: the base interpreter, then the board modules, then the headless device
// selected before the board display is initialised and reset to power-on state. If the display is
// not active, the test stops here instead of comparing an empty panel.
void DisplayTest::SetUp() {
    engine_test::EngineTest::SetUp();
    supervisor_install_board_modules();
    display_device_select("headless");
    zephyr_display_board_init();
    zephyr_display_reset();
    ASSERT_TRUE(zephyr_display_board_display.active);
}

// The display is reset before the interpreter is torn down, so the next test starts from the
// power-on state.
void DisplayTest::TearDown() {
    zephyr_display_reset();
    engine_test::EngineTest::TearDown();
}

// The failure message shows the exception type and message and only the test's own source, without
// the prelude.
void DisplayTest::run_ok(const std::string &src) {
    engine_test::outcome o = engine_test::run(std::string(prelude) + src);
    ASSERT_TRUE(o.ok) << o.type << ": " << o.message << "\n" << src;
}

// At most 16 areas are copied. The returned count is clamped to 16 before the vector is built, so
// a larger count never reads past the array.
std::vector<displayio_area_t> DisplayTest::refreshed() {
    displayio_area_t areas[16];
    size_t n = zephyr_display_last_refresh_areas(areas, 16);
    return std::vector<displayio_area_t>(areas, areas + (n < 16 ? n : 16));
}

std::vector<uint8_t> panel_rgb(int *width, int *height) {
    *width = display_device_width();
    *height = display_device_height();
    // Three bytes per pixel, rows top to bottom. The size is computed in size_t so that width *
    // height * 3 is not done in int.
    std::vector<uint8_t> rgb(size_t(*width) * *height * 3);
    for (int y = 0; y < *height; y++) {
        for (int x = 0; x < *width; x++) {
            // The panel pixel is RGB565: red in bits 15 to 11, green in bits 10 to 5, blue in bits
            // 4 to 0.
            uint16_t p = display_device_get_pixel(x, y);
            uint32_t r = (p >> 11) & 0x1f, g = (p >> 5) & 0x3f, b = p & 0x1f;
            uint8_t *out = &rgb[(size_t(y) * *width + x) * 3];
            // Each channel is widened to 8 bits by copying its top bits into the low bits, so full
            // scale stays full. For example, r = 31 gives 248 | 7 = 255, r = 16 gives 128 | 4 =
            // 132, and g = 63 gives 252 | 3 = 255.
            out[0] = uint8_t((r << 3) | (r >> 2));
            out[1] = uint8_t((g << 2) | (g >> 4));
            out[2] = uint8_t((b << 3) | (b >> 2));
        }
    }
    return rgb;
}

bool read_png(const std::string &path, std::vector<uint8_t> *rgb, int *width, int *height) {
    // The libpng simplified API needs a zeroed png_image with its version set before the header is
    // read.
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return false;
    }
    // Whatever the file holds, it is decoded as 8-bit RGB without alpha to match panel_rgb's
    // layout. The buffer is sized after the format is set because PNG_IMAGE_SIZE depends on it.
    image.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows. There is no background colour and no colour
    // map.
    bool ok = png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) != 0;
    *width = int(image.width);
    *height = int(image.height);
    // The width and height come from the header even when decoding fails, but callers use them
    // only when the result is true.
    return ok;
}

::testing::AssertionResult panel_matches_reference(const std::string &name) {
    std::string path = reference_path(name);
    // In update mode the panel is written first and then read back like any reference, so the
    // comparison below also checks the written file.
    if (getenv("LARKSPUR_UPDATE_REFERENCES") != nullptr) {
        if (!display_device_save_png(path.c_str())) {
            return ::testing::AssertionFailure() << "cannot write " << path;
        }
    }
    int w, h, rw, rh;
    std::vector<uint8_t> panel = panel_rgb(&w, &h);
    std::vector<uint8_t> ref;
    if (!read_png(path, &ref, &rw, &rh)) {
        return ::testing::AssertionFailure() << "cannot read " << path;
    }
    if (w != rw || h != rh) {
        return ::testing::AssertionFailure() << name << ": size " << w << "x" << h << ", reference " << rw << "x" << rh;
    }
    int differing = 0;
    int first_x = -1, first_y = -1;
    // The three bytes of each pixel are compared. The first difference is turned back into
    // coordinates: with w = 320, i = 645 gives (5, 2). Every differing pixel is counted.
    for (int i = 0; i < w * h; i++) {
        if (panel[i * 3] != ref[i * 3] || panel[i * 3 + 1] != ref[i * 3 + 1] || panel[i * 3 + 2] != ref[i * 3 + 2]) {
            if (differing++ == 0) {
                first_x = i % w;
                first_y = i / w;
            }
        }
    }
    if (differing != 0) {
        // The differing panel goes to the build directory for inspection. A failure to save it is
        // not reported.
        std::string out = std::string(LARKSPUR_BINARY_DIR) + "/" + name + ".actual.png";
        display_device_save_png(out.c_str());
        return ::testing::AssertionFailure() << name << ": " << differing << " pixels differ, first at (" << first_x
                                             << ", " << first_y << "); the panel is saved as " << out;
    }
    return ::testing::AssertionSuccess();
}

} // namespace display_test
