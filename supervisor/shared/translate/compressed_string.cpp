// Decoder of the compressed messages. A leaf: it knows only the tables it is given, so every layer
// (the core, the supervisor, tests) can use it without pulling in anything else.
#include "supervisor/shared/translate/compressed_string.h"

#include <string.h>

#include "supervisor/shared/translate/decompress.h"

namespace {

// Reads the bit stream most-significant bit first.
struct bit_reader {
    const uint8_t *byte;
    uint8_t mask;

    unsigned next() {
        unsigned bit = (*byte & mask) != 0;
        mask >>= 1;
        if (mask == 0) {
            byte++;
            mask = 0x80;
        }
        return bit;
    }
};

unsigned byte_class(int last) {
    if (last < 0 || last == ' ') {
        return 0;
    }
    if (last >= 'a' && last <= 'z') {
        return 1;
    }
    if (last >= 'A' && last <= 'Z') {
        return 2;
    }
    if (last >= '0' && last <= '9') {
        return 3;
    }
    if (last == '%') {
        return 5;
    }
    if (last >= 0x80) {
        return 6;
    }
    return 4;
}

// Appends at most `room` bytes; the encoder guarantees the text ends at exactly its length, the
// bound only keeps corrupt input from writing past the buffer.
inline size_t append(char *buf, size_t len, size_t cap, const char *src, size_t n) {
    if (n > cap - len) {
        n = cap - len;
    }
    memcpy(buf + len, src, n);
    return len + n;
}

} // namespace

char *qk_decompress_with_tables(const qk_message_tables_t *t, qk_rom_error_text_t msg, char *buf) {
    size_t length = msg->data;
    size_t len = 0;
    bit_reader bits = {msg->tail, 0x80};
    while (len < length) {
        unsigned table = t->class_map[byte_class(len == 0 ? -1 : (uint8_t)buf[len - 1])];
        const uint8_t *lengths = t->lengths + table * QK_MESSAGE_MAX_CODE_LEN;
        // Canonical decode: after k bits, codes below `count` are complete; `index` counts the
        // symbols with codes of at most k bits.
        unsigned code = 0;
        unsigned count = lengths[0];
        unsigned index = lengths[0];
        size_t k = 0;
        for (;;) {
            code = 2 * code + bits.next();
            k++;
            if (code < count) {
                break;
            }
            if (k >= QK_MESSAGE_MAX_CODE_LEN) {
                // Not a code of this table: corrupt input. Stop with what was decoded.
                buf[len] = '\0';
                return buf;
            }
            count = 2 * count + lengths[k];
            index += lengths[k];
        }
        uint8_t symbol = t->values[t->values_offset[table] + code + index - count];
        if (symbol == 1) {
            uint16_t q = 0;
            for (int i = 0; i < 11; i++) {
                q = (uint16_t)(2 * q + bits.next());
            }
            if (t->qstr_text != nullptr) {
                size_t n;
                const char *data = t->qstr_text(q, &n);
                len = append(buf, len, length, data, n);
            }
        } else if (symbol < 128) {
            buf[len++] = (char)symbol;
        } else if (symbol < 235) {
            // Word n: walk the length groups from QK_MESSAGE_WORD_MIN_LEN up.
            size_t n = symbol - 128;
            size_t word_len = QK_MESSAGE_WORD_MIN_LEN;
            const char *group = t->words;
            for (size_t i = 0; i < t->wlencount_len && n >= t->wlencount[i]; i++) {
                n -= t->wlencount[i];
                group += t->wlencount[i] * word_len;
                word_len++;
            }
            len = append(buf, len, length, group + word_len * n, word_len);
        } else {
            char utf8[2] = {(char)(0xC0 | (symbol >> 6)), (char)(0x80 | (symbol & 0x3F))};
            len = append(buf, len, length, utf8, 2);
        }
    }
    buf[len] = '\0';
    return buf;
}

size_t decompress_length(qk_rom_error_text_t msg) {
    return (size_t)msg->data + 1;
}
