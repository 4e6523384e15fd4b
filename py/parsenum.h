// Reading numbers from text: integer literals in bases 2..36 with prefixes, and decimal reals.
//
// The scanners here only look at text and never allocate or raise; the object-building entry
// points (qk_parse_num_integer, qk_parse_num_decimal) turn their results into objects or
// exceptions. Underscores are skipped wherever they appear among digits.
//
// Reals are read exactly: the result is the single-precision value nearest to the decimal text
// (ties to even), however many digits the text has.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"

typedef struct _qk_lexer_t qk_lexer_t;

// Base prefix: "0x", "0o", "0b" (either case) select base 16, 8 or 2 when *base is 0 or already
// that base, and are skipped. With *base 0, other text starting with '0' selects base 1 (only zeros
// are digits), anything else base 10. Returns the number of characters skipped.
size_t qk_parse_num_base(const char *str, size_t len, unsigned *base);

typedef enum {
    QK_PARSE_INT_SMALL,    // `value` holds the result
    QK_PARSE_INT_BIG,      // the digits [digits, digits + digits_len) exceed the small range
    QK_PARSE_INT_BAD_BASE, // base is neither 0 nor 2..36
    QK_PARSE_INT_SYNTAX,   // no digits, or something other than white space after them
} qk_parse_int_kind_t;

typedef struct _qk_parse_int_t {
    qk_parse_int_kind_t kind;
    int32_t value;      // QK_PARSE_INT_SMALL
    bool neg;           // a '-' sign was read
    unsigned base;      // the base used; 0 for the all-zeros base-1 case
    const char *digits; // QK_PARSE_INT_BIG: the digit text after any prefix (may hold '_')
    size_t digits_len;
} qk_parse_int_t;

// Integer text for int() and literals: white space, one sign, the prefix rule above, digits,
// white space. base is 0 or 2..36.
void qk_parse_int_text(const char *str, size_t len, int base, qk_parse_int_t *result);

// One real number: an optional sign, then "inf", "infinity" or "nan" (any case), or digits with at
// most one '.' and an optional exponent ('e' or 'E', a sign, digits). Stores the nearest float in
// *value and returns the number of characters used; 0 when the text does not start with a number.
size_t qk_parse_float_internal(const char *str, size_t len, float *value);

typedef enum {
    QK_PARSE_DEC_REAL,    // `real`
    QK_PARSE_DEC_IMAG,    // `imag` (a number with a trailing j)
    QK_PARSE_DEC_COMPLEX, // both parts
    QK_PARSE_DEC_SYNTAX,
} qk_parse_dec_kind_t;

typedef struct _qk_parse_dec_t {
    qk_parse_dec_kind_t kind;
    float real;
    float imag;
} qk_parse_dec_t;

// Real and imaginary text for float(), complex() and literals, with white space around it. With
// allow_imag a trailing 'j' or 'J' makes the number imaginary (a bare "j" is 1j); with force_complex
// the result is always complex and "real+imagj" / "real-imagj" is accepted as well.
void qk_parse_decimal_text(const char *str, size_t len, bool allow_imag, bool force_complex, qk_parse_dec_t *result);

// Integer text as an object: a small integer, or an int object once the digits leave the small
// range. Errors raise ValueError ("invalid syntax for integer with base %d", or "%q must be %d-%d"
// for a bad base), or SyntaxError with the same text when a lexer is given (a literal).
qk_obj_t qk_parse_num_integer(const char *str, size_t len, int base, qk_lexer_t *lex);
// Real text as a float object (with allow_imag or force_complex, complex numbers). Errors raise
// ValueError "invalid syntax for number", or SyntaxError when a lexer is given.
qk_obj_t qk_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, qk_lexer_t *lex);
