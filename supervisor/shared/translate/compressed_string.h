// Compressed messages: every fixed user-visible text is stored compressed and decoded when printed.
//
// A message is a length byte (the decoded text's length, at most 255) followed by a bit stream,
// read most-significant bit first, of canonical prefix codes. Which of three code tables decodes
// the next symbol depends on the class of the byte decoded last (start or space, letter, digit,
// other ASCII, '%', non-ASCII). A symbol is an ASCII byte, an entry of a shared word table, a
// non-ASCII character, or an escape followed by an 11-bit interned-string id. Decoding stops when
// the text has reached its length; there is no end marker.
//
// The messages and tables are generated at build time (tools/gen_messages.py) from
// supervisor/shared/translate/messages.txt, the complete set of this build's texts.
// QK_ERROR_TEXT("text") resolves at compile time to that message's address: a text that is not
// in the list is a compile error, and a lookup costs nothing at run time.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct compressed_string {
    uint8_t data;   // decoded length, without the NUL
    uint8_t tail[]; // the bit stream
};
typedef const struct compressed_string *qk_rom_error_text_t;

// Size of the buffer decompress needs: the text plus its NUL.
size_t decompress_length(qk_rom_error_text_t msg);
// Decodes msg into buf (capacity decompress_length(msg)), NUL-terminates it and returns buf.
// Defined by the language core (py/messages.cpp), which owns the interned strings that messages
// refer to; the decoder itself is qk_decompress_with_tables (decompress.h).
char *decompress(qk_rom_error_text_t msg, char *buf);

#include "compressed_messages.h" // generated: qk_compressed_messages, qk_message_offset()

#define QK_ERROR_TEXT(text) (reinterpret_cast<qk_rom_error_text_t>(&qk_compressed_messages[qk_message_offset(text)]))
