// The lexer's byte reader over a file of the virtual file system.
#pragma once

#include "py/reader.h"

// Opens `filename` through the virtual file system (a failure raises what the volume raises) and
// reads its first block at once (a read error raises OSError). Later read errors end the input.
// The reader's close closes the file. May allocate.
void qk_reader_new_file(qk_reader_t *reader, const char *filename);
