// The simulated display device: panel memory, an optional SDL window, PNG screenshots.
#include "ports/zephyr-lk/os/display_device.h"

#include <SDL.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ports/zephyr-lk/os/cmdline.h"
#include "ports/zephyr-lk/os/process.h"

namespace {

// automatic is resolved from the environment by display_device_init.
enum class Mode { automatic, window, headless, none };

const char *display_option = nullptr;
const char *screenshot_path = nullptr;
Mode mode = Mode::automatic;
// Set by display_device_init and never cleared; until then every other function does nothing or
// returns 0 or false.
bool ready;
uint16_t panel_width;
uint16_t panel_height;
// Row-major RGB565, panel_width x panel_height entries, kept without brightness applied.
std::vector<uint16_t> panel;
float panel_brightness = 1.0f;
// Set by every change to the panel, the brightness or the window; present clears it, so the
// texture is uploaded only when something changed.
bool dirty;
// Keeps the exit hook from writing the PNG twice.
bool screenshot_written;

SDL_Window *window;
SDL_Renderer *renderer;
SDL_Texture *texture;

// Runs after the parser has stored the value; an unknown mode ends the process with status 2.
void check_display_option(const char *value) {
    if (!display_device_select(value)) {
        cmdline_usage_error("--display must be window, headless or none");
    }
}

const args_struct_t display_args[] = {
    {"display", "mode", 's', &display_option, check_display_option,
     "The board's display: window (an SDL window), headless (memory only) or none. "
     "Default: window when a desktop is present (DISPLAY or WAYLAND_DISPLAY set), else headless."},
    {"screenshot-on-exit", "file", 's', &screenshot_path, nullptr,
     "Save the display as a PNG file when the process ends."},
    {nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

// Registered by display_device_init; it does nothing without --screenshot-on-exit or before the
// panel exists.
void save_screenshot_on_exit() {
    if (screenshot_path != nullptr && ready && !screenshot_written) {
        screenshot_written = true;
        display_device_save_png(screenshot_path);
    }
}

// On any failure it destroys whatever was created and nulls window and renderer, so
// display_device_poll returns at once and the board runs headless. display_device_init ignores the
// result because the panel in memory is ready either way.
bool open_window() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "display: no window (%s); running headless\n", SDL_GetError());
        return false;
    }
    // The window opens at twice the panel size, e.g. 480x480 for a 240x240 panel; the logical size
    // set below keeps the panel scaled to the window's size when it is resized.
    window = SDL_CreateWindow("Larkspur", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, panel_width * 2,
                              panel_height * 2, SDL_WINDOW_RESIZABLE);
    if (window != nullptr) {
        renderer = SDL_CreateRenderer(window, -1, 0);
    }
    if (renderer != nullptr) {
        SDL_RenderSetLogicalSize(renderer, panel_width, panel_height);
        texture =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, panel_width, panel_height);
    }
    if (texture == nullptr) {
        fprintf(stderr, "display: no window (%s); running headless\n", SDL_GetError());
        if (renderer != nullptr) {
            SDL_DestroyRenderer(renderer);
        }
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        renderer = nullptr;
        window = nullptr;
        SDL_Quit();
        return false;
    }
    // Makes the first poll draw the blank panel.
    dirty = true;
    return true;
}

void present() {
    if (texture == nullptr || !dirty) {
        return;
    }
    dirty = false;
    // The pitch is panel_width * 2 bytes because each RGB565 pixel takes two bytes.
    SDL_UpdateTexture(texture, nullptr, panel.data(), panel_width * 2);
    // Brightness is applied as a colour modulation at draw time, so panel memory keeps the raw
    // pixels. For example, 0.5 gives 0.5 * 255 + 0.5 = 128.
    uint8_t level = uint8_t(panel_brightness * 255.0f + 0.5f);
    SDL_SetTextureColorMod(texture, level, level, level);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
}

} // namespace

// Only sets mode. Once the panel is ready, display_device_init returns before reading it again, so
// a later call has no effect on the window.
bool display_device_select(const char *value) {
    if (strcmp(value, "window") == 0) {
        mode = Mode::window;
    } else if (strcmp(value, "headless") == 0) {
        mode = Mode::headless;
    } else if (strcmp(value, "none") == 0) {
        mode = Mode::none;
    } else {
        return false;
    }
    return true;
}

void display_device_register_cmdline_opts(void) {
    native_add_command_line_opts(display_args);
}

bool display_device_init(uint16_t width, uint16_t height) {
    // A second call with the same size succeeds without reopening anything; any other size gives
    // false.
    if (ready) {
        return width == panel_width && height == panel_height;
    }
    // A desktop counts as present only when DISPLAY or WAYLAND_DISPLAY is set and non-empty.
    if (mode == Mode::automatic) {
        const char *x = getenv("DISPLAY");
        const char *wayland = getenv("WAYLAND_DISPLAY");
        mode =
            ((x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0')) ? Mode::window : Mode::headless;
    }
    // With none, ready stays false, so the panel is never allocated and every later call is a
    // no-op.
    if (mode == Mode::none) {
        return false;
    }
    panel_width = width;
    panel_height = height;
    panel.assign(size_t(width) * height, 0);
    ready = true;
    if (mode == Mode::window) {
        open_window();
    }
    // Registered once, because later calls return before reaching this line.
    process_on_exit(save_screenshot_on_exit);
    return true;
}

bool display_device_ready(void) {
    return ready;
}

uint16_t display_device_width(void) {
    return panel_width;
}

uint16_t display_device_height(void) {
    return panel_height;
}

// x2 and y2 are exclusive: (10, 20, 14, 22) copies 2 rows of 4 pixels, read from `pixels` packed
// at w pixels per row. A rectangle that reaches outside the panel is dropped whole, not clipped.
void display_device_write(int x1, int y1, int x2, int y2, const uint16_t *pixels) {
    if (!ready || x1 < 0 || y1 < 0 || x2 > panel_width || y2 > panel_height || x1 >= x2 || y1 >= y2) {
        return;
    }
    int w = x2 - x1;
    for (int y = y1; y < y2; y++) {
        memcpy(&panel[size_t(y) * panel_width + x1], pixels + size_t(y - y1) * w, size_t(w) * 2);
    }
    dirty = true;
}

void display_device_set_brightness(float brightness) {
    panel_brightness = brightness < 0 ? 0 : brightness > 1 ? 1 : brightness;
    dirty = true;
}

// Events are drained before present, so a resize or expose marks the panel dirty and is redrawn in
// the same call.
void display_device_poll(void) {
    if (window == nullptr) {
        return;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
            // Closing the window switches the board off.
            posix_exit(0);
        }
        if (event.type == SDL_WINDOWEVENT) {
            dirty = true;
        }
    }
    present();
}

uint16_t display_device_get_pixel(int x, int y) {
    // Out of range, or before init, the result is 0, the same as a black pixel.
    if (!ready || x < 0 || y < 0 || x >= panel_width || y >= panel_height) {
        return 0;
    }
    return panel[size_t(y) * panel_width + x];
}

bool display_device_save_png(const char *path) {
    if (!ready) {
        return false;
    }
    FILE *f = fopen(path, "wb");
    if (f == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // libpng jumps back here on any later write error; the structures are freed, the file is
    // closed and false is returned.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, panel_width, panel_height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(panel_width) * 3);
    for (int y = 0; y < panel_height; y++) {
        for (int x = 0; x < panel_width; x++) {
            uint16_t p = panel[size_t(y) * panel_width + x];
            // Widen each field to 8 bits by repeating its top bits, then dim.
            uint32_t r = (p >> 11) & 0x1f, g = (p >> 5) & 0x3f, b = p & 0x1f;
            row[x * 3 + 0] = uint8_t(((r << 3) | (r >> 2)) * panel_brightness + 0.5f);
            row[x * 3 + 1] = uint8_t(((g << 2) | (g >> 4)) * panel_brightness + 0.5f);
            row[x * 3 + 2] = uint8_t(((b << 3) | (b >> 2)) * panel_brightness + 0.5f);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // fclose can still fail while flushing buffered data, so its result decides the return value.
    return fclose(f) == 0;
}
