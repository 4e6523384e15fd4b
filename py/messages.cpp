// This build's compressed messages: the generated decoding tables joined with the interned strings
// that messages may name.
#include "py/qstr.h"
#include "supervisor/shared/translate/compressed_string.h"
#include "supervisor/shared/translate/decompress.h"

namespace {

const char *message_qstr_text(uint16_t id, size_t *len) {
    return (const char *)qstr_data(id, len);
}

constexpr qk_message_tables_t build_tables = {
    qk_message_class_map, &qk_message_lengths[0][0], qk_message_values_offset, qk_message_values,
    qk_message_wlencount, QK_MESSAGE_WLENCOUNT_LEN,  qk_message_words,         message_qstr_text,
};

} // namespace

char *decompress(qk_rom_error_text_t msg, char *buf) {
    return qk_decompress_with_tables(&build_tables, msg, buf);
}
