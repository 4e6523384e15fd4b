// Single-precision floats as text: the shortest text that reads back as the same stored value, and
// the 'e', 'f' and 'g' conversions of % formatting and format().
//
// A float object keeps only the top 30 bits of a float (the two lowest mantissa bits are dropped
// and refilled on reading), so "the same stored value" means the same top 30 bits: the shortest text
// is the shortest decimal that reads back to any of the four floats sharing them, and among texts of
// that length the one nearest the value. Requested digits beyond those of the shortest text print as
// zeros; fewer digits than the shortest text are rounded from the exact value (ties to even).
#pragma once

#include <stddef.h>

// Precision asking for the representation: the shortest text, in fixed notation for decimal
// exponents -4 to 15 and with an exponent otherwise.
#define QK_FLOAT_PREC_REPR (99)

// Writes f in format fmt ('e', 'f', 'g', or capitals for "E", "INF" and "NAN") with precision prec
// (negative: 6) into buf, NUL-terminated, and returns the length. A negative value gets "-",
// otherwise `sign` is written first when it is not 0. buf_size must be at least 19; the precision
// is reduced as needed to fit, except that 'f' text of a value from 10^16 up that does not fit
// falls back to 'g'. 'g' drops trailing zeros and a bare trailing point.
size_t qk_format_float(float f, char *buf, size_t buf_size, char fmt, int prec, char sign);
