// Print targets and the formatted-print engine (qk_printf and friends).
//
// A print target is a data pointer and a function taking (data, text, length). qk_printf formats
// with the flags "-", "+", " ", "0", a width and a precision (either may be "*"), and the
// conversions b (bool), c, s, q (interned string by id), d, u, x, X, p, P, e, f, g, E, F, G and S
// (a compressed message). Integer conversions take an int argument; with an "l" modifier a long,
// with "ll" a long long. Every function returns the number of bytes printed.
#pragma once

#include "py/qkconfig.h"

// A pointer to a compressed message (see supervisor/shared/translate/compressed_string.h).
struct compressed_string;
typedef const struct compressed_string *qk_rom_error_text_t;

typedef void (*qk_print_strn_t)(void *data, const char *str, size_t len);

typedef struct _qk_print_t {
    void *data;
    qk_print_strn_t print_strn;
} qk_print_t;

// A print target for JSON output, which chooses its own separators.
typedef struct _qk_print_ext_t {
    qk_print_t base;
    const char *item_separator;
    const char *key_separator;
} qk_print_ext_t;

#define QK_PRINT_GET_EXT(print) ((const qk_print_ext_t *)(print))

// The interpreter's standard output ("\n" becomes "\r\n") and the platform's raw console.
extern const qk_print_t qk_sys_stdout_print;
extern const qk_print_t qk_plat_print;

// Flags of the padding helpers.
enum {
    PF_FLAG_LEFT_ADJUST = 0x001,
    PF_FLAG_SHOW_SIGN = 0x002,
    PF_FLAG_SPACE_SIGN = 0x004,
    PF_FLAG_NO_TRAILZ = 0x008,
    PF_FLAG_SHOW_PREFIX = 0x010,
    PF_FLAG_PAD_AFTER_SIGN = 0x040,
    PF_FLAG_CENTER_ADJUST = 0x080,
    PF_FLAG_ADD_PERCENT = 0x100,
    PF_FLAG_SHOW_OCTAL_LETTER = 0x200,
};

int qk_print_str(const qk_print_t *print, const char *str);
// str padded to width with fill, following PF_FLAG_LEFT_ADJUST / PF_FLAG_CENTER_ADJUST.
int qk_print_strn(const qk_print_t *print, const char *str, size_t len, int flags, char fill, int width);
// An integer in base 2..16; base_char is 'a' or 'A' for digits above 9.
int qk_print_int(const qk_print_t *print, qk_uint_t x, int sgn, int base, int base_char, int flags, char fill,
                 int width);
int qk_print_ll(const qk_print_t *print, unsigned long long x, bool sgn, int base, int base_char, int flags, char fill,
                int width);
// A float in format 'e', 'f' or 'g' (or upper case).
int qk_print_float(const qk_print_t *print, qk_float_t f, char fmt, int flags, char fill, int width, int prec);

int qk_printf(const qk_print_t *print, const char *fmt, ...);
int qk_vprintf(const qk_print_t *print, const char *fmt, va_list args);
// The format is a compressed message; decoding may use up to 256 bytes of machine stack.
int qk_cprintf(const qk_print_t *print, qk_rom_error_text_t compressed_fmt, ...);
int qk_vcprintf(const qk_print_t *print, qk_rom_error_text_t compressed_fmt, va_list args);
