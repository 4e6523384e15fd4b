// Compiled module files (.qky): loading a file's interned strings, constants and raw code back
// into a module context, without compiling.
//
// The file is a 4-byte header ('L', version 6, a feature byte, the small-integer width), the
// counts of interned strings and constants, the strings (a built-in string number, or text that
// is interned), the constants (None, False, True, Ellipsis, str, bytes, int, float, complex,
// tuple), then the raw codes: a kind-and-length word, the body (prelude and bytecode) and, when
// flagged, the nested raw codes. All integers are the bytecode's unsigned variable-length form.
#pragma once

#include "py/emitglue.h"
#include "py/print.h"
#include "py/reader.h"

// Header bytes and feature bits.
#define QK_PERSISTENT_MAGIC 'L'
#define QK_PERSISTENT_MAGIC_UPSTREAM 'Q'
#define QK_PERSISTENT_VERSION 6
#define QK_PERSISTENT_SMALL_INT_BITS_MAX 31

// Type bytes of the constants.
enum : uint8_t {
    QK_PERSISTENT_OBJ_FUN_TABLE = 0,
    QK_PERSISTENT_OBJ_NONE = 1,
    QK_PERSISTENT_OBJ_FALSE = 2,
    QK_PERSISTENT_OBJ_TRUE = 3,
    QK_PERSISTENT_OBJ_ELLIPSIS = 4,
    QK_PERSISTENT_OBJ_STR = 5,
    QK_PERSISTENT_OBJ_BYTES = 6,
    QK_PERSISTENT_OBJ_INT = 7,
    QK_PERSISTENT_OBJ_FLOAT = 8,
    QK_PERSISTENT_OBJ_COMPLEX = 9,
    QK_PERSISTENT_OBJ_TUPLE = 10,
};

// Kinds of raw code in the file (bits 0..1 of its first word); bit 2 says that children follow.
enum : uint8_t {
    QK_PERSISTENT_CODE_BYTECODE = 0,
};

typedef struct _qk_compiled_module_t {
    qk_module_context_t *context; // its constant tables are filled by the load
    qk_raw_code_t *rc;            // the top-level raw code
} qk_compiled_module_t;

// Reads a compiled module into cm (cm->context must be set: its module's globals are those of the
// module being loaded). ValueError "Quokka .qky file; use Larkspur qky-cross" for the upstream
// family's files, "incompatible .qky file" for another version, width or structure, "native code
// in .qky unsupported" for native code; a read error raises what the reader raises. The reader is
// closed on success and on error. May allocate.
void qk_raw_code_load(qk_reader_t *reader, qk_compiled_module_t *cm);
// The same for a file, opened with the import's reader.
void qk_raw_code_load_file(qstr filename, qk_compiled_module_t *cm);

// Writes cm (its tables holding n_qstr and n_obj entries, qk_compile_to_raw_code_sized) as a compiled
// module file to `out`, byte by byte as the loader reads it. Interned strings of the firmware's
// own table go by number, others as text. May allocate; a constant of a kind no file can hold
// raises ValueError.
void qk_raw_code_save(const qk_compiled_module_t *cm, size_t n_qstr, size_t n_obj, const qk_print_t *out);
