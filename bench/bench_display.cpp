// Benchmark of the display stack: frames per second of a full-screen 320x240 RGB565 refresh of a
// moving sprite over a tiled background, and of a refresh of only the areas the move changed.
#include <stdio.h>

#include "bench/bench_support.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/TileGrid.h"
#include "shared-module/displayio/display_core.h"

namespace {

// Static storage for the VM heap given to start_vm; every make<> and construct call below
// allocates from it.
constexpr size_t HEAP_SIZE = 512 * 1024;
alignas(16) uint8_t heap[HEAP_SIZE];
// One 16-bit entry per pixel of the full 320x240 frame (76,800 entries), so render may be given at
// most a whole-screen area.
uint16_t buffer[320 * 240];
// One mask bit per pixel: 320*240/32 = 2400 words.
uint32_t mask[320 * 240 / 32];

// Zero-allocates a T from the VM heap and sets its base type, so the object is typed before its
// construct call.
template <typename T>
T *make(const qk_obj_type_t *type) {
    T *o = (T *)m_malloc0(sizeof(T));
    o->base.type = type;
    return o;
}

// Clears only the part of buffer and mask the area uses before filling it. For example, a 32x35
// area gives n = 1120: 2240 bytes of pixels and (1120+31)/32 = 35 mask words, or 140 bytes. The
// rounding up also clears a partly used last word.
void render(displayio_display_core_t *core, displayio_area_t area) {
    uint32_t n = displayio_area_size(&area);
    memset(buffer, 0, n * 2);
    memset(mask, 0, (n + 31) / 32 * 4);
    displayio_display_core_fill_area(core, &area, mask, (uint32_t *)buffer);
}

} // namespace

int main() {
    bench::start_vm(heap, sizeof(heap));

    // Background: a sheet of four 16x16 tiles (4-bit values) repeated over 20x15 cells.
    auto *sheet = make<displayio_bitmap_t>(&displayio_bitmap_type);
    // 64x16 pixels at 4 bits per value: four 16x16 tiles side by side. The values (x/4 + y/4) % 16
    // always fit in 4 bits.
    common_hal_displayio_bitmap_construct(sheet, 64, 16, 4);
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 64; x++) {
            common_hal_displayio_bitmap_set_pixel(sheet, int16_t(x), int16_t(y), uint32_t((x / 4 + y / 4) % 16));
        }
    }
    auto *bg_palette = make<displayio_palette_t>(&displayio_palette_type);
    common_hal_displayio_palette_construct(bg_palette, 16, false);
    for (uint32_t i = 0; i < 16; i++) {
        // A grey ramp: i = 15 gives 15 * 0x0f0f0f = 0xe1e1e1.
        common_hal_displayio_palette_set_color(bg_palette, i, i * 0x0f0f0f);
    }
    auto *background = make<displayio_tilegrid_t>(&displayio_tilegrid_type);
    // 20 by 15 cells of 16x16 pixels cover exactly the 320x240 screen.
    common_hal_displayio_tilegrid_construct(background, QK_OBJ_FROM_PTR(sheet), 4, 1, QK_OBJ_FROM_PTR(bg_palette), 20,
                                            15, 16, 16, 0, 0, 0);
    for (uint16_t y = 0; y < 15; y++) {
        for (uint16_t x = 0; x < 20; x++) {
            // (x + y) % 4 stays within the sheet's four tiles.
            common_hal_displayio_tilegrid_set_tile(background, x, y, uint16_t((x + y) % 4));
        }
    }
    // Sprite: 32x32, 8-bit values, a circle with a transparent surround.
    auto *sprite_bitmap = make<displayio_bitmap_t>(&displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(sprite_bitmap, 32, 32, 8);
    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 32; x++) {
            // d is the squared distance from the centre, so d < 256 lies inside radius 16. The
            // value 1 + d/32 runs from 1 to 8, and 0 outside is made transparent below.
            int d = (x - 16) * (x - 16) + (y - 16) * (y - 16);
            common_hal_displayio_bitmap_set_pixel(sprite_bitmap, int16_t(x), int16_t(y),
                                                  d < 256 ? uint32_t(1 + d / 32) : 0);
        }
    }
    auto *sprite_palette = make<displayio_palette_t>(&displayio_palette_type);
    common_hal_displayio_palette_construct(sprite_palette, 16, false);
    for (uint32_t i = 1; i < 16; i++) {
        // Shifting binds tighter than |, so i = 15 gives 0xff0000 | 0xf000. Index 0 gets no colour
        // because it is transparent.
        common_hal_displayio_palette_set_color(sprite_palette, i, 0xff0000 | (i * 16) << 8);
    }
    common_hal_displayio_palette_make_transparent(sprite_palette, 0);
    auto *sprite = make<displayio_tilegrid_t>(&displayio_tilegrid_type);
    common_hal_displayio_tilegrid_construct(sprite, QK_OBJ_FROM_PTR(sprite_bitmap), 1, 1,
                                            QK_OBJ_FROM_PTR(sprite_palette), 1, 1, 32, 32, 0, 0, 0);

    auto *root = make<displayio_group_t>(&displayio_group_type);
    common_hal_displayio_group_construct(root, 1, 0, 0);
    // Background at index 0 and sprite at index 1, so the sprite is drawn over the tiles.
    common_hal_displayio_group_insert(root, 0, QK_OBJ_FROM_PTR(background));
    common_hal_displayio_group_insert(root, 1, QK_OBJ_FROM_PTR(sprite));

    static displayio_display_core_t core;
    displayio_display_core_construct(&core, 320, 240, 0, 16, false, false, 1, false, false);
    displayio_display_core_set_root_group(&core, root);

    const int frames = 300;
    // The whole screen as a single area (next is nullptr).
    displayio_area_t whole = {0, 0, 320, 240, nullptr};
    auto t0 = bench::clock_type::now();
    for (int f = 0; f < frames; f++) {
        // The wrap points 288 = 320-32 and 208 = 240-32 keep the 32x32 sprite on screen. For
        // example, f = 100 gives x = 12 and y = 200.
        common_hal_displayio_tilegrid_set_x(sprite, int16_t((f * 3) % 288));
        common_hal_displayio_tilegrid_set_y(sprite, int16_t((f * 2) % 208));
        displayio_display_core_start_refresh(&core);
        render(&core, whole);
        displayio_display_core_get_refresh_areas(&core);
        displayio_display_core_finish_refresh(&core);
    }
    // Per-frame nanoseconds divided by 1e6 give milliseconds per frame.
    double full_ms = bench::ns_since(t0, frames) / 1e6;
    // Reading a pixel into the volatile sink keeps the rendering from being optimised away.
    bench::sink = buffer[1000];

    t0 = bench::clock_type::now();
    size_t areas = 0;
    // Same sprite path as the full pass, so the two per-frame figures compare like for like.
    for (int f = 0; f < frames; f++) {
        common_hal_displayio_tilegrid_set_x(sprite, int16_t((f * 3) % 288));
        common_hal_displayio_tilegrid_set_y(sprite, int16_t((f * 2) % 208));
        displayio_display_core_start_refresh(&core);
        // Walks the linked list of areas through next until nullptr.
        for (displayio_area_t *a = displayio_display_core_get_refresh_areas(&core); a != nullptr; a = a->next) {
            displayio_area_t clipped;
            // Only areas the clip accepts are rendered and counted.
            if (displayio_display_core_clip_area(&core, a, &clipped)) {
                render(&core, clipped);
                // Counts areas over all frames; the report divides by frames for the per-frame
                // average.
                areas++;
            }
        }
        displayio_display_core_finish_refresh(&core);
    }
    double changed_ms = bench::ns_since(t0, frames) / 1e6;
    bench::sink = buffer[10];

    // Frames per second are 1000 / ms per frame; for example, 4 ms gives 250.
    printf("full-screen 320x240 refresh, sprite over tiled background: %.2f ms/frame, %.0f frames/s\n", full_ms,
           1000.0 / full_ms);
    printf("changed areas only (%.1f areas/frame):                     %.3f ms/frame, %.0f frames/s\n",
           double(areas) / frames, changed_ms, 1000.0 / changed_ms);
    return 0;
}
