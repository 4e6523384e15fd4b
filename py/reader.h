// Byte readers: the lexer's source, one byte at a time, over text in memory or a host file.
#pragma once

#include "py/qkconfig.h"

// readbyte's value at the end of the input (or after a read error past the first block).
#define QK_READER_EOF ((qk_uint_t)(-1))
// free_len value of a memory reader over text that must not be freed (read-only memory).
#define QK_READER_NO_FREE ((size_t)(-1))

typedef struct _qk_reader_t {
    void *data;                        // the reader's own state
    qk_uint_t (*readbyte)(void *data); // next byte 0..255, or QK_READER_EOF
    void (*close)(void *data);         // releases the state (and closes the file)
} qk_reader_t;

// A reader over len bytes at buf. The text is freed on close when free_len is neither 0 nor
// QK_READER_NO_FREE: it is then a heap block of free_len bytes that the reader now owns.
// May raise MemoryError.
void qk_reader_new_mem(qk_reader_t *reader, const byte *buf, size_t len, size_t free_len);

// A reader over an open host file descriptor, buffered in blocks of up to 255 bytes. The first
// block is read at once: a read error raises OSError with its error number. Later read errors
// end the input. With close_fd the descriptor is closed by the reader's close.
// May raise MemoryError or OSError.
void qk_reader_new_host_fd(qk_reader_t *reader, int fd, bool close_fd);

// Opens a host file for reading: a failure raises OSError with the error number.
// May raise MemoryError or OSError.
void qk_reader_new_host_file(qk_reader_t *reader, const char *filename);
