// A UTF-8 checker over two joined pieces, which tells where the last complete character ends.
#include "supervisor/shared/web_workflow/utf8_stream.h"

namespace {

// How many continuation bytes follow `lead`, and the allowed range of the first one; -1 for a
// byte that cannot start a character.
int sequence_length(uint8_t lead, uint8_t *lo, uint8_t *hi) {
    *lo = 0x80;
    *hi = 0xBF;
    if (lead < 0x80) {
        return 0;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 1;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (lead == 0xE0) {
            *lo = 0xA0; // shorter forms are overlong
        } else if (lead == 0xED) {
            *hi = 0x9F; // surrogates
        }
        return 2;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (lead == 0xF0) {
            *lo = 0x90;
        } else if (lead == 0xF4) {
            *hi = 0x8F; // above U+10FFFF
        }
        return 3;
    }
    return -1;
}

} // namespace

utf8_scan_t utf8_scan(const uint8_t *head, size_t head_len, const uint8_t *tail, size_t tail_len) {
    size_t total = head_len + tail_len;
    auto at = [&](size_t i) { return i < head_len ? head[i] : tail[i - head_len]; };
    utf8_scan_t r = {0, true};
    size_t i = 0;
    while (i < total) {
        uint8_t lo, hi;
        int need = sequence_length(at(i), &lo, &hi);
        if (need < 0) {
            r.valid = false;
            i++;
            r.complete = i;
            continue;
        }
        size_t j = i + 1;
        int got = 0;
        bool broken = false;
        while (got < need && j < total) {
            uint8_t c = at(j);
            if (c < lo || c > hi) {
                broken = true;
                break;
            }
            lo = 0x80;
            hi = 0xBF;
            got++;
            j++;
        }
        if (broken) {
            // The bytes so far are a malformed character; the offending byte is looked at again
            // as the start of the next one.
            r.valid = false;
            i = j;
            r.complete = i;
            continue;
        }
        if (got < need) {
            // Cut short by the end of the input: kept for the next piece.
            break;
        }
        i = j;
        r.complete = i;
    }
    return r;
}
