// The decoder over an explicit set of tables (the build's own, or a test's).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "supervisor/shared/translate/compressed_string.h"

typedef struct _qk_message_tables_t {
    const uint8_t *class_map;      // 7 entries: byte class -> table
    const uint8_t *lengths;        // QK_MESSAGE_MAX_CODE_LEN entries per table
    const uint16_t *values_offset; // first symbol of each table in values
    const uint8_t *values;         // symbols in canonical code order
    const uint8_t *wlencount;      // words of each length, from QK_MESSAGE_WORD_MIN_LEN up
    size_t wlencount_len;
    const char *words; // the words back to back, grouped by length
    // The text of an interned string by id, for the escape symbol; null decodes escapes to nothing.
    const char *(*qstr_text)(uint16_t id, size_t *len);
} qk_message_tables_t;

// Decodes msg into buf (capacity msg->data + 1) with the given tables; returns buf.
char *qk_decompress_with_tables(const qk_message_tables_t *tables, qk_rom_error_text_t msg, char *buf);
