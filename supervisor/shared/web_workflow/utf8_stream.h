// Checking console output as UTF-8 when it arrives in arbitrary pieces.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct utf8_scan_t {
    // Bytes of the input up to the end of its last complete character; the rest is the start of
    // a character that the next piece may complete (at most 3 bytes).
    size_t complete;
    // Whether the complete part is well-formed UTF-8 (no stray continuation byte, no overlong
    // form, no surrogate, nothing above U+10FFFF, no sequence cut short by another lead byte).
    bool valid;
};

// Scans `head` followed by `tail` as one piece of text.
utf8_scan_t utf8_scan(const uint8_t *head, size_t head_len, const uint8_t *tail, size_t tail_len);
