// The settings file "/settings.toml": `KEY = value` lines before the first table header, read
// afresh from the drive on every lookup. Nothing is cached and nothing is allocated, so lookups
// work before the interpreter starts and while it is torn down.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"
#include "py/vstr.h"

enum settings_err_t {
    SETTINGS_OK = 0,
    SETTINGS_ERR_OPEN = 1,      // no drive, or the file cannot be opened
    SETTINGS_ERR_UNICODE = 2,   // a \u or \U escape names a code point above 0x10FFFF
    SETTINGS_ERR_LENGTH = 3,    // the value with its NUL does not fit the caller's buffer
    SETTINGS_ERR_NOT_FOUND = 4, // the key does not occur before the first table header
    SETTINGS_ERR_BAD_VALUE = 5, // malformed, or of the wrong kind for the typed getter
};

// A byte source over the open settings file: `readbyte` returns the next byte, or -1 at the end
// of the file or on a read error; `close` releases it.
struct settings_reader_t {
    void *data;
    int (*readbyte)(void *data);
    void (*close)(void *data);
};

// Opens the settings file for reading; false when there is no drive or no such file. The
// supervisor installs the opener that reads "/settings.toml" from the drive.
typedef bool (*settings_open_t)(settings_reader_t *reader);
void settings_set_opener(settings_open_t open);

// Where the typed getters report malformed entries (the console, once it exists). The text comes
// in pieces; null discards it.
typedef void (*settings_print_t)(const char *text, size_t len);
void settings_set_printer(settings_print_t print);

// An output buffer with the semantics of a fixed-capacity string: bytes beyond `cap` are not
// stored but still counted in `len`, so an overflow shows as len > cap.
struct settings_buf_t {
    char *buf;
    size_t cap;
    size_t len;
};

// The raw lookup: appends the value's bytes (escapes processed, unquoted text verbatim) to
// `out`, and tells whether the value was quoted. Reports nothing.
settings_err_t settings_get_raw(const char *key, settings_buf_t *out, bool *quoted);

// The raw lookup appending to a vstr. Over a fixed buffer, bytes beyond its capacity are not
// stored but still counted in its length (so len > alloc shows an overflow); a growable vstr
// grows, which may allocate and so may raise, in which case the file is closed on the way out.
settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted);
settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr);

// The value as a Python object: a quoted value is a str; an unquoted one is True or False, else
// an int, else a float, else SETTINGS_ERR_BAD_VALUE. Reports nothing. May allocate and raise.
settings_err_t settings_get_obj(const char *key, qk_obj_t *obj);

// The raw lookup into `buf` of `len` bytes, NUL-terminated; SETTINGS_ERR_LENGTH when the value
// and its NUL do not fit. Reports nothing.
settings_err_t settings_get_buf_terminated(const char *key, char *buf, size_t len, bool *quoted);

// Typed lookups. On failure `value` is left unchanged (a string may hold partial text) and a
// malformed entry is reported through the printer; a missing file or key is silent.
settings_err_t settings_get_str(const char *key, char *buf, size_t len);
settings_err_t settings_get_int(const char *key, int32_t *value);
settings_err_t settings_get_bool(const char *key, bool *value);
settings_err_t settings_get_float(const char *key, float *value);

// The value parsers of the typed getters, over an unquoted value's text.
settings_err_t settings_parse_int(const char *text, int32_t *value);
settings_err_t settings_parse_bool(const char *text, bool *value);
settings_err_t settings_parse_float(const char *text, float *value);
