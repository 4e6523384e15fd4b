// Pixels for the display stream: reading a display's memory formats, converting to the viewer's
// pixel format, and the Hextile encoding of a rectangle.
#include <string.h>

#include "supervisor/shared/web_workflow/rfb.h"

namespace {

// Hextile subencoding bits.
constexpr uint8_t HEXTILE_RAW = 1;
constexpr uint8_t HEXTILE_BACKGROUND = 2;
constexpr uint8_t HEXTILE_FOREGROUND = 4;
constexpr uint8_t HEXTILE_ANY_SUBRECTS = 8;
constexpr uint8_t HEXTILE_SUBRECTS_COLOURED = 16;
// Tiles are cut only across the width, so the whole height `h` goes into each tile. The 4-bit y
// positions and heights written for subrectangles therefore need `h` of at most 16, which holds
// for one block row.
constexpr uint16_t TILE = 16;

// For a maximum of the form 2^k - 1 this gives k, the channel's width in bits: 31 gives 5 and 255
// gives 8. A maximum of 0 gives 0.
uint8_t bits_of_max(uint16_t max) {
    uint8_t bits = 0;
    while (max != 0) {
        bits++;
        max >>= 1;
    }
    return bits;
}

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
    return (r << 16) | (g << 8) | b;
}

// The pixel at `index` of a row where pixels of `depth` bits share bytes.
uint8_t packed_value(const uint8_t *row, uint32_t index, uint8_t depth, bool lsb_first) {
    // For example, depth 4 and index 3 give bit 12, which is byte 1 at position 4. LSB-first takes
    // `byte >> 4`; MSB-first takes `byte >> 0`. The depth must divide 8, so that no pixel
    // straddles two bytes.
    uint32_t bit = index * depth;
    uint8_t byte = row[bit / 8];
    uint32_t pos = bit % 8;
    uint8_t mask = uint8_t((1u << depth) - 1);
    if (lsb_first) {
        return uint8_t((byte >> pos) & mask);
    }
    return uint8_t((byte >> (8 - depth - pos)) & mask);
}

// Each channel's top bits are copied into its empty low bits, so full scale becomes 255. Red 31
// gives 248 | 7 = 255, and green 63 gives 252 | 3 = 255.
uint32_t widen565(uint16_t v) {
    uint32_t r = (v >> 11) & 0x1f;
    uint32_t g = (v >> 5) & 0x3f;
    uint32_t b = v & 0x1f;
    return rgb(r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2);
}

// `byte` and `pixel` never check `limit`. Callers ask `room` first wherever a write could pass the
// tile's Raw size.
struct tile_writer {
    uint8_t *out;
    size_t len;
    size_t limit;
    uint8_t bytes;
    bool big_endian;

    bool room(size_t n) const { return len + n <= limit; }
    void byte(uint8_t b) { out[len++] = b; }
    void pixel(uint32_t value) {
        rfb_put_pixel(out + len, value, bytes, big_endian);
        len += bytes;
    }
};

// The majority colour by pairwise cancelling votes: the colour that fills more than half of the
// tile when there is one, else some colour of the tile.
uint32_t majority(const uint32_t *values, uint16_t stride, uint16_t w, uint16_t h) {
    // For example, A, B, A: A takes one vote, B cancels it to zero, and the last A takes over with
    // one vote. The result is A.
    uint32_t candidate = values[0];
    uint32_t votes = 0;
    for (uint16_t y = 0; y < h; y++) {
        for (uint16_t x = 0; x < w; x++) {
            uint32_t v = values[y * stride + x];
            if (votes == 0) {
                candidate = v;
                votes = 1;
            } else if (v == candidate) {
                votes++;
            } else {
                votes--;
            }
        }
    }
    return candidate;
}

// Encodes the subrectangles of a tile after its count byte; false when they would not fit.
bool encode_subrects(tile_writer &w, const uint32_t *values, uint16_t stride, uint16_t tw, uint16_t th,
                     uint32_t background, bool coloured, uint8_t *count) {
    // One bit per column for each row marks the pixels already sent in a subrectangle, so they are
    // skipped. Each new subrectangle grows right along its first row, then down while every pixel
    // under its width matches.
    uint16_t covered[TILE] = {};
    *count = 0;
    for (uint16_t y = 0; y < th; y++) {
        for (uint16_t x = 0; x < tw; x++) {
            uint32_t c = values[y * stride + x];
            if (c == background || (covered[y] & (1u << x)) != 0) {
                continue;
            }
            uint16_t sw = 1;
            while (x + sw < tw && values[y * stride + x + sw] == c) {
                sw++;
            }
            uint16_t sh = 1;
            while (y + sh < th) {
                const uint32_t *row = values + (y + sh) * stride + x;
                uint16_t i = 0;
                while (i < sw && row[i] == c) {
                    i++;
                }
                if (i < sw) {
                    break;
                }
                sh++;
            }
            // A subrectangle needs its colour (only when coloured), then one position byte and one
            // size byte.
            if (!w.room((coloured ? w.bytes : 0) + 2u)) {
                return false;
            }
            if (coloured) {
                w.pixel(c);
            }
            // A 3x2 subrectangle at (5, 1) is written as 0x51 then 0x21.
            w.byte(uint8_t(x << 4 | y));
            w.byte(uint8_t((sw - 1) << 4 | (sh - 1)));
            // With sw = 3 and x = 5 this gives 0b111 << 5 = 0xE0. A full-width run of 16 gives
            // 0xFFFF, which still fits in 16 bits.
            uint16_t bits = uint16_t(((1u << sw) - 1) << x);
            for (uint16_t r = y; r < y + sh; r++) {
                covered[r] |= bits;
            }
            (*count)++;
        }
    }
    return true;
}

} // namespace

bool rfb_pixel_format_usable(const rfb_pixel_format_t *pf) {
    if (!pf->true_colour || (pf->bits_per_pixel != 8 && pf->bits_per_pixel != 16 && pf->bits_per_pixel != 32)) {
        return false;
    }
    for (int i = 0; i < 3; i++) {
        uint16_t max = pf->max[i];
        // `max & (max + 1)` is zero only for 2^k - 1: 31 & 32 = 0, while 30 & 31 = 30.
        if (max < 1 || max > 255 || (max & (max + 1)) != 0) {
            return false;
        }
        // A channel shifted out of the pixel could not be shown, and could not be computed safely.
        if (pf->shift[i] + bits_of_max(max) > pf->bits_per_pixel) {
            return false;
        }
    }
    return true;
}

void rfb_pixel_format_prepare(const rfb_pixel_format_t *pf, uint8_t channel_bits[3], uint8_t *pixel_bytes) {
    for (int i = 0; i < 3; i++) {
        channel_bits[i] = bits_of_max(pf->max[i]);
    }
    *pixel_bytes = uint8_t(pf->bits_per_pixel / 8);
}

// Each channel keeps the top `channel_bits` of its 8 bits and moves them to its shift. For
// example, red 0xFF with a maximum of 31 and shift 11 gives 0xFF >> 3 = 31 << 11. The loop takes
// red, green, then blue from bits 16, 8, then 0.
uint32_t rfb_pixel_value(const rfb_pixel_format_t *pf, const uint8_t channel_bits[3], uint32_t rgb888) {
    uint32_t value = 0;
    for (int i = 0; i < 3; i++) {
        uint32_t c = (rgb888 >> (16 - 8 * i)) & 0xff;
        value |= ((c >> (8 - channel_bits[i])) & pf->max[i]) << pf->shift[i];
    }
    return value;
}

// A value of 0x1234 in 2 bytes is written as 12 34 when big-endian and as 34 12 otherwise.
void rfb_put_pixel(uint8_t *out, uint32_t value, uint8_t bytes, bool big_endian) {
    for (uint8_t i = 0; i < bytes; i++) {
        uint8_t shift = uint8_t(8 * (big_endian ? bytes - 1 - i : i));
        out[i] = uint8_t(value >> shift);
    }
}

// BGR formats keep blue in the lowest byte. RGB332 scales 3-bit channels by 255/7 and its 2-bit
// blue by 85 (3 x 85 = 255). RGBD4 reads bits 8, 4 and 2 as red, green and blue. A format it
// cannot read yields black.
void rfb_unpack_pixels(rfb_display_format_t format, uint8_t depth, bool lsb_first, const uint8_t *row, uint32_t first,
                       uint32_t count, uint32_t *out) {
    for (uint32_t i = 0; i < count; i++) {
        uint32_t n = first + i;
        uint32_t v = 0;
        switch (format) {
            case RFB_FORMAT_BGRX8888:
                v = rgb(row[4 * n + 2], row[4 * n + 1], row[4 * n]);
                break;
            case RFB_FORMAT_BGR888:
                v = rgb(row[3 * n + 2], row[3 * n + 1], row[3 * n]);
                break;
            case RFB_FORMAT_RGB565LE:
                v = widen565(uint16_t(row[2 * n] | row[2 * n + 1] << 8));
                break;
            case RFB_FORMAT_RGB565BE:
                v = widen565(uint16_t(row[2 * n] << 8 | row[2 * n + 1]));
                break;
            case RFB_FORMAT_RGB332: {
                uint8_t p = row[n];
                v = rgb((p >> 5) * 255u / 7, ((p >> 2) & 7) * 255u / 7, (p & 3) * 85u);
                break;
            }
            case RFB_FORMAT_GRAY8:
                v = rgb(row[n], row[n], row[n]);
                break;
            case RFB_FORMAT_RGBD4: {
                uint8_t p = packed_value(row, n, 4, lsb_first);
                v = rgb(p & 8 ? 255 : 0, p & 4 ? 255 : 0, p & 2 ? 255 : 0);
                break;
            }
            case RFB_FORMAT_GRAY: {
                // A depth that does not divide 8 would make `packed_value` straddle bytes, so the
                // pixel stays black.
                if (depth == 0 || depth > 8 || 8 % depth != 0) {
                    break;
                }
                // At depth 2 a value of 3 gives 3 x 255 / 3 = 255, which is white.
                uint32_t g = packed_value(row, n, depth, lsb_first) * 255u / ((1u << depth) - 1);
                v = rgb(g, g, g);
                break;
            }
            case RFB_FORMAT_NONE:
                break;
        }
        out[i] = v;
    }
}

size_t rfb_encode_hextile(const uint32_t *values, uint16_t w, uint16_t h, uint8_t bytes, bool big_endian,
                          uint8_t *out) {
    // The limit is set per tile below, before anything is written.
    tile_writer wr = {out, 0, 0, bytes, big_endian};
    // These track the colours the viewer holds from earlier tiles of this rectangle. A tile leaves
    // out the background or foreground when it is unchanged.
    bool have_background = false;
    bool have_foreground = false;
    uint32_t background = 0;
    uint32_t foreground = 0;
    for (uint16_t tx = 0; tx < w; tx += TILE) {
        // For example, w = 40 gives tiles of width 16, 16 and 8.
        uint16_t tw = uint16_t(w - tx < TILE ? w - tx : TILE);
        const uint32_t *tile = values + tx;
        size_t start = wr.len;
        // With 4-byte pixels, a full 16x16 tile may take 1 + 1024 bytes.
        size_t raw_size = size_t(tw) * h * bytes;
        // The tile may take as much as its Raw form; past that it is sent Raw.
        wr.limit = start + 1 + raw_size;

        uint32_t bg = majority(tile, w, tw, h);
        uint32_t other = bg;
        bool two = false;
        bool many = false;
        // `two` means at least one colour other than the background is present; `many` means two
        // or more. `many` calls for coloured subrectangles.
        for (uint16_t y = 0; y < h && !many; y++) {
            for (uint16_t x = 0; x < tw; x++) {
                uint32_t v = tile[y * w + x];
                if (v == bg) {
                    continue;
                }
                if (!two) {
                    other = v;
                    two = true;
                } else if (v != other) {
                    many = true;
                    break;
                }
            }
        }

        uint8_t sub = 0;
        // This placeholder for the subencoding byte is filled in once the tile is known to fit.
        // Writing the background needs no check, since 1 + bytes is never more than the Raw size.
        wr.byte(0);
        if (!have_background || bg != background) {
            sub |= HEXTILE_BACKGROUND;
            wr.pixel(bg);
        }
        bool fits = true;
        bool fg_sent = false;
        if (two) {
            sub |= HEXTILE_ANY_SUBRECTS;
            if (many) {
                sub |= HEXTILE_SUBRECTS_COLOURED;
            } else if (!have_foreground || other != foreground) {
                sub |= HEXTILE_FOREGROUND;
                fits = wr.room(bytes);
                if (fits) {
                    wr.pixel(other);
                    fg_sent = true;
                }
            }
            // This count byte is filled in after the subrectangles. When they don't fit, the value
            // written here is discarded along with the rest of the tile.
            size_t count_at = wr.len;
            uint8_t count = 0;
            fits = fits && wr.room(1);
            if (fits) {
                wr.byte(0);
                fits = encode_subrects(wr, tile, w, tw, h, bg, many, &count);
                out[count_at] = count;
            }
        }
        if (fits) {
            // Only a tile that fits updates the colours the viewer is known to hold.
            out[start] = sub;
            have_background = true;
            background = bg;
            if (fg_sent) {
                have_foreground = true;
                foreground = other;
            } else if (many) {
                // Some viewers keep the colour of the last coloured subrectangle as the
                // foreground, so after such a tile the next foreground is always sent.
                have_foreground = false;
            }
        } else {
            // Raw leaves the background and foreground undefined for the next tile.
            wr.len = start;
            // The Raw form can always be written, since the limit was sized for exactly this.
            wr.byte(HEXTILE_RAW);
            for (uint16_t y = 0; y < h; y++) {
                for (uint16_t x = 0; x < tw; x++) {
                    wr.pixel(tile[y * w + x]);
                }
            }
            have_background = false;
            have_foreground = false;
        }
    }
    // This is the total length for all the tiles. Raw fallbacks cap it at the tiles' Raw sizes
    // plus one byte each.
    return wr.len;
}
