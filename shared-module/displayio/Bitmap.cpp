// Bitmap storage, pixel access, fills, blits and the dirty rectangle.
#include "shared-module/displayio/Bitmap.h"

#include <cstring>

#include "py/malloc.h"
#include "py/runtime.h"

namespace {

// Every mutating call below checks read_only before touching data or the dirty area.
[[noreturn]] void raise_read_only() {
    qk_raise_RuntimeError(QK_ERROR_TEXT("Read-only"));
}

} // namespace

void common_hal_displayio_bitmap_construct(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                           uint32_t bits_per_value) {
    common_hal_displayio_bitmap_construct_from_buffer(self, width, height, bits_per_value, nullptr, false);
}

void common_hal_displayio_bitmap_construct_from_buffer(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                                       uint32_t bits_per_value, uint32_t *data, bool read_only) {
    // stride is whole 32-bit words per row, so each row starts on a word boundary; for example,
    // width 10 at 4 bits gives (40 + 31) / 32 = 2 words.
    self->width = uint16_t(width);
    self->height = uint16_t(height);
    self->stride = uint16_t((bits_per_value * width + 31) / 32);
    self->read_only = read_only;
    self->bits_per_value = uint8_t(bits_per_value);
    // The width is checked after the fields are set but before any memory is taken, so a rejected
    // width allocates nothing.
    if (bits_per_value > 8 && bits_per_value != 16 && bits_per_value != 32) {
        qk_raise_NotImplementedError(QK_ERROR_TEXT("Invalid bits per value"));
    }
    if (data != nullptr) {
        self->data = data;
        self->data_alloc = false;
    } else {
        size_t words = size_t(self->stride) * height;
        // An empty bitmap still gets 4 bytes so that data is not null, since a null data pointer
        // is what marks a deinitialised bitmap.
        self->data = (uint32_t *)m_malloc_without_collect(words == 0 ? 4 : words * 4);
        memset(self->data, 0, words * 4);
        self->data_alloc = true;
    }
    // Bytes of packed values below 8 bits: value x lies in byte x >> x_shift.
    self->x_shift = 0;
    // For 2 bits per value the loop runs twice: x_shift becomes 2 and x_mask 3, four values per
    // byte; at 8 bits or more it does not run and both stay 0.
    self->x_mask = 0;
    uint32_t power_of_two = 1;
    while (power_of_two < 8 / bits_per_value) {
        self->x_shift++;
        power_of_two <<= 1;
        self->x_mask = uint16_t((self->x_mask << 1) | 1);
    }
    // The mask is capped at 16 bits, so a 32-bit bitmap gets 0xffff, and callers writing 32-bit
    // values skip it.
    self->bitmask = uint16_t((1u << (bits_per_value < 16 ? bits_per_value : 16)) - 1);
    // A new bitmap starts with the whole area dirty so its first refresh draws all of it.
    self->dirty_area = {0, 0, int16_t(width), int16_t(height), nullptr};
}

void common_hal_displayio_bitmap_deinit(displayio_bitmap_t *self) {
    // Only memory allocated here is freed; a caller's buffer is left alone.
    if (self->data_alloc && self->data != nullptr) {
        m_free(self->data);
    }
    self->data = nullptr;
}

bool common_hal_displayio_bitmap_deinited(displayio_bitmap_t *self) {
    return self->data == nullptr;
}

uint16_t common_hal_displayio_bitmap_get_width(displayio_bitmap_t *self) {
    return self->width;
}

uint16_t common_hal_displayio_bitmap_get_height(displayio_bitmap_t *self) {
    return self->height;
}

uint32_t common_hal_displayio_bitmap_get_bits_per_value(displayio_bitmap_t *self) {
    return self->bits_per_value;
}

uint32_t common_hal_displayio_bitmap_get_pixel(displayio_bitmap_t *self, int16_t x, int16_t y) {
    // Reads outside the bitmap return 0 rather than raising, which lets blit read past a source's
    // edge.
    if (x >= self->width || x < 0 || y >= self->height || y < 0) {
        return 0;
    }
    int32_t row_start = y * self->stride;
    uint32_t bytes_per_value = self->bits_per_value / 8;
    if (bytes_per_value < 1) {
        // Within a byte the first value sits in the most significant bits.
        const uint8_t *bytes = (const uint8_t *)&self->data[row_start];
        uint8_t byte = bytes[x >> self->x_shift];
        // For 2 bits at x = 5: byte 5 >> 2 = 1, shift 2 * (3 - 1) = 4, so the value is (byte >> 4)
        // & 3.
        uint32_t shift = self->bits_per_value * (self->x_mask - (x & self->x_mask));
        return (byte >> shift) & self->bitmask;
    }
    if (bytes_per_value == 1) {
        return ((const uint8_t *)&self->data[row_start])[x];
    }
    if (bytes_per_value == 2) {
        return ((const uint16_t *)&self->data[row_start])[x];
    }
    return self->data[row_start + x];
}

// No bounds or read-only check: callers must clip coordinates and mark the dirty area first.
void displayio_bitmap_write_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value) {
    int32_t row_start = y * self->stride;
    uint32_t bytes_per_value = self->bits_per_value / 8;
    if (bytes_per_value < 1) {
        uint8_t *bytes = (uint8_t *)&self->data[row_start];
        uint32_t shift = self->bits_per_value * (self->x_mask - (x & self->x_mask));
        // Only this value's bits of the shared byte are replaced; its neighbours keep theirs.
        uint8_t mask = uint8_t(self->bitmask << shift);
        uint8_t &b = bytes[x >> self->x_shift];
        b = uint8_t((b & ~mask) | ((value << shift) & mask));
    } else if (bytes_per_value == 1) {
        ((uint8_t *)&self->data[row_start])[x] = uint8_t(value);
    } else if (bytes_per_value == 2) {
        ((uint16_t *)&self->data[row_start])[x] = uint16_t(value);
    } else {
        self->data[row_start + x] = value;
    }
}

void displayio_bitmap_set_dirty_area(displayio_bitmap_t *self, const displayio_area_t *dirty_area) {
    if (self->read_only) {
        raise_read_only();
    }
    displayio_area_t area = *dirty_area;
    // The request is normalised and combined with the current dirty rectangle, then clipped to the
    // bitmap; if nothing remains inside it, the dirty area is reset to empty.
    displayio_area_canon(&area);
    displayio_area_union(&area, &self->dirty_area, &area);
    displayio_area_t whole = {0, 0, int16_t(self->width), int16_t(self->height), nullptr};
    if (!displayio_area_compute_overlap(&whole, &area, &self->dirty_area)) {
        self->dirty_area = {0, 0, 0, 0, nullptr};
    }
}

void common_hal_displayio_bitmap_set_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value) {
    if (self->read_only) {
        raise_read_only();
    }
    // A single pixel dirties a 1-by-1 rectangle whose end coordinates are exclusive.
    displayio_area_t a = {x, y, int16_t(x + 1), int16_t(y + 1), nullptr};
    displayio_bitmap_set_dirty_area(self, &a);
    // Values are masked to the bitmap's width, except at 32 bits, where the capped bitmask would
    // drop the upper half.
    displayio_bitmap_write_pixel(self, x, y, self->bits_per_value == 32 ? value : (value & self->bitmask));
}

void common_hal_displayio_bitmap_fill(displayio_bitmap_t *self, uint32_t value) {
    if (self->read_only) {
        raise_read_only();
    }
    displayio_area_t a = {0, 0, int16_t(self->width), int16_t(self->height), nullptr};
    displayio_bitmap_set_dirty_area(self, &a);
    // One byte pattern repeated: the first value of each byte sits in its most significant bits.
    uint32_t word = 0;
    if (self->bits_per_value == 32) {
        word = value;
    } else if (self->bits_per_value == 16) {
        // Two copies of the 16-bit value fill one word.
        word = (value & 0xffff) | (value & 0xffff) << 16;
    } else {
        uint32_t v = value & self->bitmask;
        uint32_t byte = 0;
        // Values are packed into one byte, then copied into all four bytes of the word; a 2-bit
        // value 1 gives the byte 0x55 and the word 0x55555555.
        for (uint32_t i = 0; i < 8u / self->bits_per_value; i++) {
            byte = (byte << self->bits_per_value) | v;
        }
        word = byte * 0x01010101u;
    }
    // Whole words are written, padding bits at the end of each row included.
    for (uint32_t i = 0; i < uint32_t(self->stride) * self->height; i++) {
        self->data[i] = word;
    }
}

void common_hal_displayio_bitmap_blit(displayio_bitmap_t *self, int16_t x, int16_t y, displayio_bitmap_t *source,
                                      int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint32_t skip_index,
                                      bool skip_index_none) {
    if (self->read_only) {
        raise_read_only();
    }
    // Clip the destination to this bitmap, moving the source window with it.
    if (x < 0) {
        // For example, x = -3 with x1 = 0 moves the source start to 3 and the destination to 0,
        // dropping the three columns that would fall off the left edge.
        x1 = int16_t(x1 - x);
        x = 0;
    }
    if (y < 0) {
        y1 = int16_t(y1 - y);
        y = 0;
    }
    if (x + (x2 - x1) > self->width) {
        // The right and bottom edges are clipped by shortening the source window; the source
        // itself is not clipped, and pixels outside it read as 0.
        x2 = int16_t(x1 + self->width - x);
    }
    if (y + (y2 - y1) > self->height) {
        y2 = int16_t(y1 + self->height - y);
    }
    // Nothing is left to copy, so the dirty area is not touched.
    if (x1 >= x2 || y1 >= y2) {
        return;
    }
    displayio_area_t a = {x, y, int16_t(x + x2 - x1), int16_t(y + y2 - y1), nullptr};
    displayio_bitmap_set_dirty_area(self, &a);
    // Copy row by row in the direction that is safe when source and destination are one bitmap.
    bool backwards = source == self && (y > y1 || (y == y1 && x > x1));
    int16_t h = int16_t(y2 - y1);
    int16_t w = int16_t(x2 - x1);
    for (int16_t j = 0; j < h; j++) {
        int16_t jj = backwards ? int16_t(h - 1 - j) : j;
        for (int16_t i = 0; i < w; i++) {
            int16_t ii = backwards ? int16_t(w - 1 - i) : i;
            uint32_t v = common_hal_displayio_bitmap_get_pixel(source, int16_t(x1 + ii), int16_t(y1 + jj));
            // Source values equal to skip_index leave the destination pixel as it was, unless
            // skip_index_none says no value is skipped.
            if (skip_index_none || v != skip_index) {
                displayio_bitmap_write_pixel(self, int16_t(x + ii), int16_t(y + jj),
                                             v & (self->bits_per_value == 32 ? 0xffffffffu : self->bitmask));
            }
        }
    }
}

// The dirty rectangle is put at the head of the caller's list in front of tail; a read-only bitmap
// or a clean one adds nothing.
displayio_area_t *displayio_bitmap_get_refresh_areas(displayio_bitmap_t *self, displayio_area_t *tail) {
    if (self->read_only || displayio_area_empty(&self->dirty_area)) {
        return tail;
    }
    self->dirty_area.next = tail;
    return &self->dirty_area;
}

void displayio_bitmap_finish_refresh(displayio_bitmap_t *self) {
    if (self->read_only) {
        return;
    }
    // Clearing after a refresh means the next refresh only sees changes made since.
    self->dirty_area = {0, 0, 0, 0, nullptr};
}
