// Test support for the display stack: an interpreter with the board's modules, the board's display
// headless and back in its power-on state, and comparison of the panel with reference images.
#pragma once

#include <string>
#include <vector>

#include "shared-module/displayio/area.h"
#include "tests/unit/engine/engine_support.h"

namespace display_test {

class DisplayTest : public engine_test::EngineTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Runs Python source with `displayio`, `display` (the board's display) and the helpers of the
    // prelude defined; fails the test when it raises.
    void run_ok(const std::string &src);
    // The areas of the panel written by the last refresh.
    std::vector<displayio_area_t> refreshed();
};

// The panel as RGB888 rows, as the screenshot writes it.
std::vector<uint8_t> panel_rgb(int *width, int *height);
// Decodes a PNG file into RGB888 rows; false when it cannot be read.
bool read_png(const std::string &path, std::vector<uint8_t> *rgb, int *width, int *height);
// Compares the panel with tests/unit/displayio/ref/<name>.png pixel for pixel; with
// LARKSPUR_UPDATE_REFERENCES set in the environment, writes the reference instead.
::testing::AssertionResult panel_matches_reference(const std::string &name);

} // namespace display_test
