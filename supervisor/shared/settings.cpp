// The settings-file reader: a one-pass scanner over the file's bytes that stops at the first
// line defining the key, and the parsers behind the typed getters.
#include "supervisor/shared/settings.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "py/nlr.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/print.h"
#include "supervisor/shared/translate/compressed_string.h"

static settings_open_t settings_opener;
static settings_print_t settings_printer;

void settings_set_opener(settings_open_t open) {
    settings_opener = open;
}

void settings_set_printer(settings_print_t print) {
    settings_printer = print;
}

namespace {

// The open file, read a byte at a time; the end of the file (or a read error) reads as 0.
struct scanner_t {
    settings_reader_t reader;
    bool open;

    // Any readbyte result of 0 or below closes the reader and reads as 0 from then on, so the
    // scanner code treats 0 as the end of input and a NUL byte in the file ends the scan too.
    int next() {
        if (!open) {
            return 0;
        }
        int c = reader.readbyte(reader.data);
        if (c <= 0) {
            close();
            return 0;
        }
        return c;
    }
    // Guarded by `open`, so the reader's close runs at most once even when next() already closed
    // it at the end of the file and lookup closes again.
    void close() {
        if (open) {
            open = false;
            if (reader.close) {
                reader.close(reader.data);
            }
        }
    }
};

// Where a value's bytes go: a fixed buffer (bytes beyond `cap` only counted) or a growable vstr.
struct sink_t {
    char *buf;
    size_t cap;
    // Points at the caller's length field, so the count is updated in place and a write starts
    // after whatever the caller's buffer already held.
    size_t *len;
    vstr_t *grow; // may allocate and raise
};

// Over a fixed buffer, bytes are stored only while the count is below cap but always counted: cap
// 16 and a 20-byte value leave 16 stored bytes and *len 20.
void put(sink_t *out, char c) {
    if (out->grow) {
        vstr_add_byte(out->grow, (byte)c);
        return;
    }
    if (*out->len < out->cap) {
        out->buf[*out->len] = c;
    }
    (*out->len)++;
}

// Encodes a code point as one to four UTF-8 bytes; U+00E9 is below 0x800, so it becomes
// 0xC0|(0xE9>>6) = 0xC3 then 0x80|(0xE9&0x3F) = 0xA9.
void put_utf8(sink_t *out, uint32_t cp) {
    if (cp < 0x80) {
        put(out, (char)cp);
    } else if (cp < 0x800) {
        put(out, (char)(0xC0 | cp >> 6));
        put(out, (char)(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        put(out, (char)(0xE0 | cp >> 12));
        put(out, (char)(0x80 | (cp >> 6 & 0x3F)));
        put(out, (char)(0x80 | (cp & 0x3F)));
    } else {
        put(out, (char)(0xF0 | cp >> 18));
        put(out, (char)(0x80 | (cp >> 12 & 0x3F)));
        put(out, (char)(0x80 | (cp >> 6 & 0x3F)));
        put(out, (char)(0x80 | (cp & 0x3F)));
    }
}

// Whitespace inside a line: a newline always ends a run.
bool is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

int hex_value(int c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "..." with escapes, then only blanks or a comment to the end of the line.
settings_err_t read_quoted(scanner_t &s, sink_t *out) {
    // The opening quote was already consumed by lookup, so this is the first byte of the content.
    int c = s.next();
    while (c != '"') {
        if (c == 0 || c == '\n') {
            return SETTINGS_ERR_BAD_VALUE; // strings cannot span lines
        }
        if (c == '\\') {
            c = s.next();
            switch (c) {
                case 'b':
                    put(out, '\b');
                    break;
                case 't':
                    put(out, '\t');
                    break;
                case 'n':
                    put(out, '\n');
                    break;
                case 'f':
                    put(out, '\f');
                    break;
                case 'r':
                    put(out, '\r');
                    break;
                case 'v':
                    put(out, '\v');
                    break;
                case 'u':
                case 'U': {
                    uint32_t cp = 0;
                    for (int i = c == 'u' ? 4 : 8; i > 0; i--) {
                        int d = hex_value(s.next());
                        if (d < 0) {
                            return SETTINGS_ERR_BAD_VALUE;
                        }
                        cp = cp << 4 | (uint32_t)d;
                    }
                    if (cp > 0x10FFFF) {
                        return SETTINGS_ERR_UNICODE;
                    }
                    put_utf8(out, cp);
                    break;
                }
                case 0:
                case '\n':
                    return SETTINGS_ERR_BAD_VALUE;
                default:
                    put(out, (char)c); // \" and \\ among others
                    break;
            }
        } else {
            put(out, (char)c);
        }
        c = s.next();
    }
    // After the closing quote.
    c = s.next();
    while (is_blank(c)) {
        c = s.next();
    }
    if (c == '#') {
        while (c != '\n' && c != 0) {
            c = s.next();
        }
    }
    return c == '\n' || c == 0 ? SETTINGS_OK : SETTINGS_ERR_BAD_VALUE;
}

// Bare text up to the end of the line or a comment, without trailing spaces, tabs and CRs.
settings_err_t read_unquoted(scanner_t &s, int c, sink_t *out) {
    // c is the first non-blank byte after '=', so `KEY =` with nothing after it is malformed,
    // while `KEY = # note` passes this check and yields an empty value with SETTINGS_OK.
    if (c == '\n' || c == 0) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    // keep is the length just past the last byte that is not a space, tab or CR: "abc  " counts 5
    // bytes but keep stays 3, so trailing blanks are dropped.
    size_t keep = *out->len;
    while (c != '\n' && c != '#' && c != 0) {
        put(out, (char)c);
        if (c != ' ' && c != '\t' && c != '\r') {
            keep = *out->len;
        }
        c = s.next();
    }
    *out->len = keep;
    return SETTINGS_OK;
}

// Only the three value errors produce text; OK, OPEN and NOT_FOUND map to null, which keeps a
// missing file or key silent.
void report(const char *key, settings_err_t err) {
    qk_rom_error_text_t what = err == SETTINGS_ERR_UNICODE ? QK_ERROR_TEXT("Invalid unicode escape")
        : err == SETTINGS_ERR_BAD_VALUE                    ? QK_ERROR_TEXT("Invalid format")
        : err == SETTINGS_ERR_LENGTH                       ? QK_ERROR_TEXT("Internal error")
                                                           : nullptr;
    if (!what || !settings_printer) {
        return;
    }
    // The capture-less lambda converts to a plain function pointer and reaches the printer through
    // the file-scope variable rather than its data argument.
    qk_print_t print = {nullptr, [](void *, const char *str, size_t len) { settings_printer(str, len); }};
    qk_cprintf(&print, QK_ERROR_TEXT("An error occurred while retrieving '%s':\r\n"), key);
    qk_cprintf(&print, what);
    settings_printer("\n", 1);
}

// A typed lookup: the raw value through a small buffer, which must be unquoted.
settings_err_t get_unquoted(const char *key, char *buf, size_t len) {
    bool quoted = false;
    settings_err_t err = settings_get_buf_terminated(key, buf, len, &quoted);
    // A quoted value is rejected even when it fits, so "42" in quotes is not an int for the typed
    // getters.
    if (err == SETTINGS_OK && quoted) {
        err = SETTINGS_ERR_BAD_VALUE;
    }
    return err;
}

} // namespace

namespace {

// A raise out of a growing vstr closes the file on its way.
struct close_on_raise_t {
    // Must stay the first member: close_scanner receives the node's address and casts it to the
    // whole struct to find the scanner.
    nlr_jump_callback_node_t node;
    scanner_t *scanner;
};

void close_scanner(void *node) {
    reinterpret_cast<close_on_raise_t *>(node)->scanner->close();
}

settings_err_t lookup(const char *key, sink_t *out, bool *quoted) {
    *quoted = false;
    // Zeroed, so `open` stays false and next() returns 0 unless the opener succeeds.
    scanner_t s = {};
    if (!settings_opener || !settings_opener(&s.reader)) {
        return SETTINGS_ERR_OPEN;
    }
    s.open = true;
    close_on_raise_t guard;
    // Only a growable vstr can raise, so the callback is registered only then and must be popped
    // on every normal return.
    if (out->grow) {
        guard.scanner = &s;
        nlr_push_jump_callback(&guard.node, close_scanner);
    }
    settings_err_t result = SETTINGS_ERR_NOT_FOUND;
    int c = s.next();
    // Each pass starts at the first byte of a line.
    while (c != 0) {
        while (is_blank(c)) {
            c = s.next();
        }
        if (c == '[' || c == 0) {
            break; // only keys before the first table header count
        }
        // Matches the key byte by byte; for key "FOO" and a line "FOOBAR = 1" the key runs out
        // with c at 'B', which is neither blank nor '=', so the line is skipped.
        const char *k = key;
        while (*k && c == (uint8_t)*k) {
            k++;
            c = s.next();
        }
        if (!*k) {
            while (is_blank(c)) {
                c = s.next();
            }
            if (c == '=') {
                // The first line that gets here decides the result.
                c = s.next();
                while (is_blank(c)) {
                    c = s.next();
                }
                *quoted = c == '"';
                // The first matching line decides, so a later duplicate of the key is never read.
                result = *quoted ? read_quoted(s, out) : read_unquoted(s, c, out);
                break;
            }
        }
        // Not this line (a different key, a comment or a blank line): on to the next.
        while (c != '\n' && c != 0) {
            c = s.next();
        }
        // Consumes the newline so the next pass starts on the following line.
        if (c == '\n') {
            c = s.next();
        }
    }
    if (out->grow) {
        // Removes the callback without running it, since no raise happened; the close below does
        // the release.
        nlr_pop_jump_callback(false);
    }
    s.close();
    return result;
}

} // namespace

settings_err_t settings_get_raw(const char *key, settings_buf_t *out, bool *quoted) {
    sink_t sink = {out->buf, out->cap, &out->len, nullptr};
    return lookup(key, &sink, quoted);
}

settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted) {
    // A fixed-buffer vstr behaves like settings_buf_t with cap = alloc; only a vstr without a
    // fixed buffer grows.
    sink_t sink = {vstr->buf, vstr->alloc, &vstr->len, vstr->fixed_buf ? nullptr : vstr};
    return lookup(key, &sink, quoted);
}

settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr) {
    bool quoted;
    return settings_get_vstr(key, vstr, &quoted);
}

settings_err_t settings_get_buf_terminated(const char *key, char *buf, size_t len, bool *quoted) {
    settings_buf_t out = {buf, len, 0};
    settings_err_t err = settings_get_raw(key, &out, quoted);
    // The NUL needs a byte: with len 16 a 15-byte value fits, a 16-byte one gives
    // SETTINGS_ERR_LENGTH.
    if (err == SETTINGS_OK && out.len + 1 > len) {
        err = SETTINGS_ERR_LENGTH;
    }
    if (len > 0) {
        // Terminates even on failure, at the value's end or at the last byte, so a 16-byte value
        // in 16 bytes leaves its first 15 bytes.
        buf[out.len < len ? out.len : len - 1] = 0;
    }
    return err;
}

settings_err_t settings_get_str(const char *key, char *buf, size_t len) {
    bool quoted = false;
    settings_err_t err = settings_get_buf_terminated(key, buf, len, &quoted);
    // A string getter accepts only quoted values.
    if (err == SETTINGS_OK && !quoted) {
        err = SETTINGS_ERR_BAD_VALUE;
    }
    report(key, err);
    return err;
}

settings_err_t settings_parse_bool(const char *text, bool *value) {
    // Only the exact lowercase words; "True" or "1" are malformed.
    if (strcmp(text, "true") == 0 || strcmp(text, "false") == 0) {
        *value = text[0] == 't';
        return SETTINGS_OK;
    }
    return SETTINGS_ERR_BAD_VALUE;
}

settings_err_t settings_parse_int(const char *p, int32_t *value) {
    bool neg = false;
    if (*p == '+' || *p == '-') {
        neg = *p++ == '-';
    }
    uint32_t base = 10;
    // A lone "0" keeps base 10 (p[1] is the NUL) and parses as zero; "0x1F" switches to base 16
    // and yields 31.
    if (p[0] == '0') {
        char x = p[1];
        if (x == 'o' || x == 'O') {
            base = 8;
        } else if (x == 'x' || x == 'X') {
            base = 16;
        } else if (x == 'b' || x == 'B') {
            base = 2;
        } else if (x >= '0' && x <= '9') {
            return SETTINGS_ERR_BAD_VALUE; // no leading zeros
        }
        if (base != 10) {
            p += 2;
        }
    }
    // An underscore directly after the sign or base prefix is rejected; later ones are skipped.
    if (*p == '_') {
        return SETTINGS_ERR_BAD_VALUE;
    }
    uint32_t acc = 0;
    unsigned digits = 0;
    for (;; p++) {
        char c = *p;
        if (c == '_') {
            continue;
        }
        // Letters map to 10..35 and other bytes to 99, so the first byte that is not a digit of
        // the base ends the loop.
        uint32_t d = c >= '0' && c <= '9' ? (uint32_t)(c - '0')
            : c >= 'a' && c <= 'z'        ? (uint32_t)(c - 'a' + 10)
            : c >= 'A' && c <= 'Z'        ? (uint32_t)(c - 'A' + 10)
                                          : 99;
        if (d >= base) {
            break;
        }
        // Checks before multiplying that acc * base + d stays within 32 bits.
        if (acc > (0xFFFFFFFFu - d) / base) {
            return SETTINGS_ERR_BAD_VALUE; // beyond 32 bits
        }
        acc = acc * base + d;
        digits++;
    }
    while (is_blank(*p)) {
        p++;
    }
    // The sign sets the limit: "2147483648" is rejected, "-2147483648" gives INT32_MIN.
    if (digits == 0 || *p != 0 || acc > (neg ? 2147483648u : 2147483647u)) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    *value = neg ? (int32_t)(0u - acc) : (int32_t)acc;
    return SETTINGS_OK;
}

// A decimal literal: digits, an optional fraction and an optional exponent, with "_" allowed
// between digits. The whole text must be used.
settings_err_t settings_parse_float(const char *p, float *value) {
    bool neg = false;
    const char *after_sign = p + (*p == '+' || *p == '-');
    // The leading-zero check looks past the sign: "-01.5" is rejected, "0.5" and "-0.5" are
    // accepted.
    if (after_sign[0] == '0' && after_sign[1] >= '0' && after_sign[1] <= '9') {
        return SETTINGS_ERR_BAD_VALUE;
    }
    if (*p == '+' || *p == '-') {
        neg = *p++ == '-';
    }
    float f;
    // Exact lowercase words only, after an optional sign, so "-inf" gives negative infinity.
    if (strcmp(p, "inf") == 0) {
        f = __builtin_inff();
    } else if (strcmp(p, "nan") == 0) {
        f = __builtin_nanf("");
    } else {
        char clean[48];
        size_t n = 0;
        unsigned mant = 0, exp_digits = 0;
        bool in_exp = false, seen_dot = false;
        char prev = 0;
        // Copies the accepted bytes without underscores into clean, which strtof then parses as a
        // whole.
        for (const char *q = p; *q; prev = *q++) {
            char c = *q;
            bool digit = c >= '0' && c <= '9';
            if (c == '_') {
                bool next_digit = q[1] >= '0' && q[1] <= '9';
                // An underscore needs a digit on each side: "1_000.5" passes, while "1__0" fails
                // because prev is the first underscore.
                if (!(prev >= '0' && prev <= '9') || !next_digit) {
                    return SETTINGS_ERR_BAD_VALUE;
                }
                continue;
            }
            if (digit) {
                in_exp ? exp_digits++ : mant++;
            } else if (c == '.' && !seen_dot && !in_exp) {
                seen_dot = true;
            } else if ((c == 'e' || c == 'E') && !in_exp && mant > 0) {
                in_exp = true;
            } else if ((c == '+' || c == '-') && (prev == 'e' || prev == 'E')) {
                // exponent sign
            } else {
                return SETTINGS_ERR_BAD_VALUE;
            }
            if (n + 1 >= sizeof(clean)) {
                return SETTINGS_ERR_BAD_VALUE;
            }
            clean[n++] = c;
        }
        clean[n] = 0;
        // "1e" and "." fail here: an exponent without digits, or no mantissa digit at all.
        if (mant == 0 || (in_exp && exp_digits == 0)) {
            return SETTINGS_ERR_BAD_VALUE;
        }
        f = strtof(clean, nullptr);
    }
    *value = neg ? -f : f;
    return SETTINGS_OK;
}

settings_err_t settings_get_bool(const char *key, bool *value) {
    char buf[16];
    // A 16-byte buffer holds values up to 15 bytes; longer ones give SETTINGS_ERR_LENGTH, reported
    // as "Internal error".
    settings_err_t err = get_unquoted(key, buf, sizeof(buf));
    bool v;
    // value is written only when both the lookup and the parse succeed.
    if (err == SETTINGS_OK && (err = settings_parse_bool(buf, &v)) == SETTINGS_OK) {
        *value = v;
    }
    report(key, err);
    return err;
}

settings_err_t settings_get_int(const char *key, int32_t *value) {
    char buf[16];
    settings_err_t err = get_unquoted(key, buf, sizeof(buf));
    int32_t v;
    if (err == SETTINGS_OK && (err = settings_parse_int(buf, &v)) == SETTINGS_OK) {
        *value = v;
    }
    report(key, err);
    return err;
}

settings_err_t settings_get_float(const char *key, float *value) {
    char buf[48];
    settings_err_t err = get_unquoted(key, buf, sizeof(buf));
    float v;
    if (err == SETTINGS_OK && (err = settings_parse_float(buf, &v)) == SETTINGS_OK) {
        *value = v;
    }
    report(key, err);
    return err;
}

settings_err_t settings_get_obj(const char *key, qk_obj_t *obj) {
    vstr_t vstr;
    // Not a fixed buffer, so the lookup grows it and may allocate and raise.
    vstr_init(&vstr, 32);
    bool quoted;
    settings_err_t err = settings_get_vstr(key, &vstr, &quoted);
    // The vstr is cleared only on the other paths; here it becomes the string's contents.
    if (err == SETTINGS_OK && quoted) {
        *obj = qk_obj_new_str_from_vstr(&vstr);
        return SETTINGS_OK;
    }
    vstr_clear(&vstr);
    if (err != SETTINGS_OK) {
        return err;
    }
    // Each kind is a lookup of its own, through the typed getters' buffers, without reports.
    char buf[48];
    bool b;
    int32_t i;
    float f;
    // Each kind re-reads the file: "12" fails as a bool and becomes int 12; "1.5" fails as an int
    // and becomes a float.
    if (get_unquoted(key, buf, 16) == SETTINGS_OK && settings_parse_bool(buf, &b) == SETTINGS_OK) {
        *obj = qk_obj_new_bool(b);
    } else if (get_unquoted(key, buf, 16) == SETTINGS_OK && settings_parse_int(buf, &i) == SETTINGS_OK) {
        *obj = qk_obj_new_int(i);
    } else if (get_unquoted(key, buf, 48) == SETTINGS_OK && settings_parse_float(buf, &f) == SETTINGS_OK) {
        *obj = qk_obj_new_float(f);
    } else {
        // An unquoted value that none of the three parsers accepts.
        return SETTINGS_ERR_BAD_VALUE;
    }
    return SETTINGS_OK;
}
