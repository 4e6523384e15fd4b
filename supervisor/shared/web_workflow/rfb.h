// The display stream's protocol engine: the RFB handshake, client messages fed a byte at a time,
// change tracking in 64x16 blocks and framebuffer updates in the viewer's pixel format.
//
// The engine knows nothing of sockets or WebSocket frames: its owner feeds it the bytes a viewer
// sent, takes the bytes it queued, and answers its questions about the display through a host
// record. Everything lives in the session record and one fixed work block, so a session needs no
// other memory.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The RFB PIXEL_FORMAT fields.
struct rfb_pixel_format_t {
    uint8_t bits_per_pixel;
    uint8_t depth;
    uint8_t big_endian;
    uint8_t true_colour;
    uint16_t max[3]; // red, green, blue
    uint8_t shift[3];
};

enum rfb_state_t : uint8_t {
    RFB_STATE_VERSION = 0,
    RFB_STATE_SECURITY = 1,
    RFB_STATE_CLIENT_INIT = 2,
    RFB_STATE_MESSAGE = 3,
    RFB_STATE_ENCODINGS = 4,
    RFB_STATE_SKIP = 5,
    RFB_STATE_CLOSING = 6,
};

// How the streamed display keeps its pixels in memory.
enum rfb_display_format_t : uint8_t {
    RFB_FORMAT_NONE = 0,
    RFB_FORMAT_BGRX8888 = 1,
    RFB_FORMAT_BGR888 = 2,
    RFB_FORMAT_RGB565LE = 3,
    RFB_FORMAT_RGB565BE = 4,
    RFB_FORMAT_RGB332 = 5,
    RFB_FORMAT_GRAY8 = 6,
    RFB_FORMAT_RGBD4 = 7,
    RFB_FORMAT_GRAY = 8,
};

// The work block: the output message (with room for a WebSocket frame header in front), one block
// of pixels, and the mask the display core fills while rendering an area.
constexpr size_t RFB_WORK_SIZE = 12420;
constexpr size_t RFB_OUT_RESERVED = 4;
constexpr size_t RFB_OUT_MAX = 8188;
constexpr size_t RFB_BLOCK_OFFSET = 8192;
constexpr size_t RFB_MASK_OFFSET = 12288;
constexpr size_t RFB_MASK_SIZE = 132;
static_assert(RFB_OUT_RESERVED + RFB_OUT_MAX == RFB_BLOCK_OFFSET);
static_assert(RFB_MASK_OFFSET + RFB_MASK_SIZE == RFB_WORK_SIZE);

constexpr uint16_t RFB_BLOCK_WIDTH = 64;
constexpr uint16_t RFB_BLOCK_HEIGHT = 16;
constexpr uint16_t RFB_BLOCK_COLUMNS = 16; // bits of a change-map word
constexpr uint16_t RFB_BLOCK_ROWS = 64;    // words of the change map
static_assert((RFB_MASK_OFFSET - RFB_BLOCK_OFFSET) == RFB_BLOCK_WIDTH * RFB_BLOCK_HEIGHT * 4);
// The largest rectangle: its header and one block of 32-bit pixels, or four Hextile tiles that
// each fell back to Raw.
constexpr size_t RFB_RECT_WORST = 12 + 4 * (1 + 16 * 16 * 4);
static_assert(RFB_RECT_WORST == 4112);
// Displays larger than this in either direction are not streamed.
constexpr uint16_t RFB_MAX_SIDE = 1024;

constexpr int32_t RFB_ENCODING_RAW = 0;
constexpr int32_t RFB_ENCODING_HEXTILE = 5;
constexpr int32_t RFB_ENCODING_DESKTOP_SIZE = -223;

struct rfb_session_t;

// What the engine asks of its owner.
struct rfb_host_t {
    // Chooses the display again (at ClientInit and before every update): sets `width`, `height`
    // and `format` of the session, and marks everything dirty when something changed.
    void (*check_display)(rfb_session_t *s);
    // Reads a rectangle of the display into `rgb` as 0xRRGGBB words, row by row.
    void (*read_pixels)(rfb_session_t *s, uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint32_t *rgb);
    // One console byte produced by a key event.
    void (*key_byte)(rfb_session_t *s, uint8_t byte);
    uint64_t (*now_ms)(void);
};

struct rfb_session_t {
    const rfb_host_t *host;
    void *host_data;
    uint8_t *work; // RFB_WORK_SIZE bytes
    rfb_state_t state;
    uint8_t minor_version;
    // A protocol error: the owner drops the viewer.
    bool failed;
    // Key events are turned into console input.
    bool keys_allowed;
    uint8_t input[20];
    uint8_t input_len;
    uint8_t input_needed;
    uint32_t to_read;
    uint32_t out_len; // bytes queued after the reserved header room
    rfb_pixel_format_t pf;
    rfb_pixel_format_t next_pf;
    bool next_pf_set;
    uint8_t channel_bits[3];
    uint8_t pixel_bytes;
    bool use_hextile;
    bool raw_listed;
    bool desktop_size;
    bool update_requested;
    bool control_down;
    uint16_t client_width;
    uint16_t client_height;
    // The display, as the host last described it.
    uint16_t width;
    uint16_t height;
    rfb_display_format_t format;
    uint16_t dirty[RFB_BLOCK_ROWS];
    uint16_t pending[RFB_BLOCK_ROWS];
    uint16_t rects_left;
    uint16_t next_block_row;
};

// Starts a session on `work`: resets every protocol field and queues the server's version.
void rfb_session_start(rfb_session_t *s, uint8_t *work, const rfb_host_t *host, void *host_data, bool keys_allowed);
// One byte from the viewer. Ignored once the session failed or is closing.
void rfb_session_feed(rfb_session_t *s, uint8_t byte);
// The queued output: `s->out_len` bytes from here, with RFB_OUT_RESERVED bytes free in front.
uint8_t *rfb_session_output(rfb_session_t *s);
// Builds more of an update (only once the handshake is done): true when something was queued.
// Rectangles after the first stop once `deadline_ms` has passed.
bool rfb_session_build(rfb_session_t *s, uint64_t deadline_ms);
// Whether an update is under way (rectangles announced but not yet queued).
bool rfb_session_busy(const rfb_session_t *s);
// Marks the blocks an area (x2 and y2 exclusive) touches; an empty area marks nothing.
void rfb_session_mark_dirty(rfb_session_t *s, int x1, int y1, int x2, int y2);
// Forgets earlier marks and marks the whole display.
void rfb_session_mark_all(rfb_session_t *s);

// The console bytes of a key symbol pressed (up to 4 written to `out`); 0 for keys that give none.
size_t rfb_key_bytes(uint32_t keysym, bool control_down, uint8_t *out);

// Pixel formats and encodings (rfb_pixels.cpp).

// Whether the engine can serve a viewer's format: true colour, 8, 16 or 32 bits per pixel,
// maxima 2^k - 1 between 1 and 255, every channel inside the pixel.
bool rfb_pixel_format_usable(const rfb_pixel_format_t *pf);
// The bits per channel and bytes per pixel of a usable format.
void rfb_pixel_format_prepare(const rfb_pixel_format_t *pf, uint8_t channel_bits[3], uint8_t *pixel_bytes);
// 0xRRGGBB as a pixel value of the format.
uint32_t rfb_pixel_value(const rfb_pixel_format_t *pf, const uint8_t channel_bits[3], uint32_t rgb);
// Writes a pixel value in `bytes` bytes, in the format's byte order.
void rfb_put_pixel(uint8_t *out, uint32_t value, uint8_t bytes, bool big_endian);
// Converts `count` pixels of one row of a display's memory to 0xRRGGBB; `first` is the index of
// the first pixel in the row (packed formats share bytes between pixels).
void rfb_unpack_pixels(rfb_display_format_t format, uint8_t depth, bool lsb_first, const uint8_t *row, uint32_t first,
                       uint32_t count, uint32_t *rgb);
// Encodes w x h pixel values as Hextile; returns the byte count. `out` must have room for
// 4 tiles of 1 + 16 x 16 x `bytes` bytes.
size_t rfb_encode_hextile(const uint32_t *values, uint16_t w, uint16_t h, uint8_t bytes, bool big_endian, uint8_t *out);
