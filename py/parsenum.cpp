// Scanning integer and real number text (see parsenum.h); the exact decimal-to-float rounding.

#include "py/parsenum.h"

#include "py/objcomplex.h"

#include "py/floatexact.h"
#include "py/objint.h"
#include "py/runtime.h"

#include <math.h>
#include <string.h>

// The bound kept on the accumulated value: once the next digit would take it past this, the
// integer is reported as big and scanning only checks the remaining digits.
#define SMALL_INT_MAX (1073741823)
// Significant digits kept from a decimal text. Halfway points between floats need at most 113
// significant digits, so the digits beyond these can only tip the rounding through `sticky`.
#define MAX_DEC_DIGITS (128)

// Space and the control characters from tab through carriage return.
static bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Letters count from 10 in either case, so 'F' and 'f' both give 15; any other character gives 99,
// which is at least every base up to 36, so the caller's `d >= b` test ends the digits there.
static unsigned digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return (unsigned)(c - '0');
    }
    c |= 0x20;
    if (c >= 'a' && c <= 'z') {
        return (unsigned)(c - 'a' + 10);
    }
    return 99;
}

static const char *skip_space(const char *p, const char *end) {
    while (p < end && is_space(*p)) {
        ++p;
    }
    return p;
}

// Returns how many prefix characters to skip, 2 or 0. With base 0, a 0x/0o/0b prefix picks the
// base; an explicit base skips only its own prefix, so base 16 skips "0x" in "0x1f" but base 10
// skips nothing. With base 0 and no prefix, a leading '0' gives base 1, otherwise 10.
size_t qk_parse_num_base(const char *str, size_t len, unsigned *base) {
    unsigned b = *base;
    if (len >= 2 && str[0] == '0') {
        char c = str[1] | 0x20;
        unsigned prefix_base = c == 'x' ? 16 : c == 'o' ? 8 : c == 'b' ? 2 : 0;
        if (prefix_base != 0 && (b == 0 || b == prefix_base)) {
            *base = prefix_base;
            return 2;
        }
    }
    // Base 1 lets only the digit 0 through the caller's `d >= b` test, so "000" parses while "012"
    // stops at '1' and fails the trailing check.
    if (b == 0) {
        *base = len >= 1 && str[0] == '0' ? 1 : 10;
    }
    return 0;
}

// The kind stays QK_PARSE_INT_SYNTAX unless the whole text is used: optional spaces, a sign, a
// prefix, digits, optional spaces.
void qk_parse_int_text(const char *str, size_t len, int base, qk_parse_int_t *result) {
    result->kind = QK_PARSE_INT_SYNTAX;
    result->value = 0;
    result->neg = false;
    result->base = (unsigned)base;
    result->digits = nullptr;
    result->digits_len = 0;
    // Base 0 means the text chooses; other bases outside 2..36 are rejected before the text is
    // read.
    if (base != 0 && (base < 2 || base > 36)) {
        result->kind = QK_PARSE_INT_BAD_BASE;
        return;
    }
    const char *end = str + len;
    const char *p = skip_space(str, end);
    if (p < end && (*p == '+' || *p == '-')) {
        result->neg = *p == '-';
        ++p;
    }
    unsigned b = (unsigned)base;
    p += qk_parse_num_base(p, (size_t)(end - p), &b);
    // The base-1 case is reported as base 0.
    result->base = b == 1 ? 0 : b;
    const char *digits = p;
    int32_t value = 0;
    bool any = false;
    bool big = false;
    for (; p < end; ++p) {
        // Underscores are skipped wherever they stand among the digits, doubled or at either end
        // included.
        if (*p == '_') {
            continue;
        }
        unsigned d = digit_value(*p);
        if (d >= b) {
            break;
        }
        any = true;
        if (!big) {
            // With integer division, value*b+d stays within the bound exactly when value <=
            // (bound-d)/b. In base 10, value 107374182 with d 4 gives (1073741823-4)/10 =
            // 107374181, so the number turns big; with d 3 the quotient is 107374182 and value
            // becomes 1073741823.
            if (value > (int32_t)((SMALL_INT_MAX - d) / b)) {
                big = true; // slow path: the caller builds a big integer from the digits
            } else {
                value = value * (int32_t)b + (int32_t)d;
            }
        }
    }
    const char *digits_end = p;
    p = skip_space(p, end);
    if (!any || p != end) {
        return;
    }
    if (big) {
        result->kind = QK_PARSE_INT_BIG;
        result->digits = digits;
        // The span runs from after the prefix to the last digit, underscores included; the sign is
        // not part of it and travels in `neg`.
        result->digits_len = (size_t)(digits_end - digits);
    } else {
        result->kind = QK_PARSE_INT_SMALL;
        result->value = result->neg ? -value : value;
    }
}

// ---- Decimal to float ----

typedef struct {
    // Digit values 0..9, not characters; dig[0] is never zero when nd > 0, because leading zeros
    // are not stored.
    uint8_t dig[MAX_DEC_DIGITS];
    int nd;      // significant digits kept, the first non-zero
    int dexp;    // value = digits * 10^dexp
    bool sticky; // non-zero digits were dropped after the kept ones
} decimal_t;

// Compares the decimal value with mid * 2^mexp.
static int decimal_cmp(const qk_floatexact_t *d, const decimal_t *dec, uint32_t mid, int mexp) {
    // Both sides are kept as integers by moving the power of ten, and then the power of two, onto
    // whichever side has a non-negative exponent.
    qk_floatexact_t lhs = *d;
    qk_floatexact_t rhs;
    qk_floatexact_set(&rhs, mid);
    if (dec->dexp >= 0) {
        qk_floatexact_mul_pow10(&lhs, dec->dexp);
    } else {
        qk_floatexact_mul_pow10(&rhs, -dec->dexp);
    }
    if (mexp >= 0) {
        qk_floatexact_shl(&rhs, mexp);
    } else {
        qk_floatexact_shl(&lhs, -mexp);
    }
    int c = qk_floatexact_cmp(&lhs, &rhs);
    // Equal, but with non-zero digits dropped, means the decimal lies just above the halfway
    // point.
    return c == 0 && dec->sticky ? 1 : c;
}

// The float nearest to a non-negative decimal value, ties to even. A first guess from extended
// precision is within one float of the answer; exact comparisons with the halfway points on either
// side settle it.
static float decimal_to_float(decimal_t *dec) {
    // Trailing zeros move into the exponent: digits 1,2,0,0 with dexp -3 become 1,2 with dexp -1.
    while (dec->nd > 0 && dec->dig[dec->nd - 1] == 0) {
        --dec->nd;
        ++dec->dexp;
    }
    if (dec->nd == 0) {
        return 0.0f;
    }
    // nd + dexp is the number of digits before the point, so the value is at least 10^(nd+dexp-1).
    if (dec->nd + dec->dexp > 39) {
        return INFINITY; // at least 10^39
    }
    if (dec->nd + dec->dexp < -45) {
        return 0.0f; // below 10^-46, less than half the smallest subnormal
    }
    // Up to 19 digits fit in 64 bits; the rest only scale the guess. Digits 1,2,5 with dexp -2
    // give lead 125 times 10^-2, i.e. 1.25.
    int used = dec->nd < 19 ? dec->nd : 19;
    uint64_t lead = 0;
    for (int i = 0; i < used; ++i) {
        lead = lead * 10 + dec->dig[i];
    }
    long double guess = (long double)lead * powl(10.0L, dec->dexp + dec->nd - used);
    float f = (float)guess;
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));

    // All kept digits as one exact integer, for the comparisons.
    qk_floatexact_t d;
    qk_floatexact_set(&d, 0);
    for (int i = 0; i < dec->nd; ++i) {
        qk_floatexact_mul_add(&d, 10, dec->dig[i]);
    }
    // Moves up when the value passes the halfway point to the next float, or sits on it with odd
    // bits; moves down symmetrically. It stops when neither applies, so ties land on the even bit
    // pattern.
    for (int iter = 0; iter < 64; ++iter) {
        uint32_t mid;
        int mexp;
        // No step up from infinity's bit pattern.
        if (bits < 0x7F800000u) {
            qk_float_bits_midpoint(bits, &mid, &mexp);
            int c = decimal_cmp(&d, dec, mid, mexp);
            if (c > 0 || (c == 0 && (bits & 1))) {
                ++bits;
                continue;
            }
        }
        // No step down from zero.
        if (bits > 0) {
            qk_float_bits_midpoint(bits - 1, &mid, &mexp);
            int c = decimal_cmp(&d, dec, mid, mexp);
            if (c < 0 || (c == 0 && (bits & 1))) {
                --bits;
                continue;
            }
        }
        break;
    }
    memcpy(&f, &bits, sizeof(f));
    return f;
}

// A case-insensitive prefix match against a lowercase word; "infinityx" matches "infinity" and
// leaves 'x' for the caller's trailing check.
static bool match_word(const char *p, const char *end, const char *word) {
    size_t n = strlen(word);
    if ((size_t)(end - p) < n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if ((p[i] | 0x20) != word[i]) {
            return false;
        }
    }
    return true;
}

// One unsigned real at p; returns the characters used, 0 if there is no number.
static size_t scan_unsigned_real(const char *str, const char *end, float *value) {
    const char *p = str;
    // "infinity" is tried before "inf" so that the longer spelling is used whole.
    if (match_word(p, end, "infinity")) {
        *value = INFINITY;
        return 8;
    }
    if (match_word(p, end, "inf")) {
        *value = INFINITY;
        return 3;
    }
    if (match_word(p, end, "nan")) {
        *value = NAN;
        return 3;
    }
    decimal_t dec;
    dec.nd = 0;
    dec.dexp = 0;
    dec.sticky = false;
    bool any_digit = false;
    bool seen_point = false;
    for (; p < end; ++p) {
        char c = *p;
        if (c == '_') {
            continue;
        }
        // A second point ends the number.
        if (c == '.' && !seen_point) {
            seen_point = true;
            continue;
        }
        if (c < '0' || c > '9') {
            break;
        }
        any_digit = true;
        // In "0.05" the zero after the point moves dexp to -1 and '5' is stored with dexp -2,
        // giving 5*10^-2.
        if (dec.nd == 0 && c == '0') {
            dec.dexp -= seen_point; // a leading zero only moves the point
        } else if (dec.nd < MAX_DEC_DIGITS) {
            dec.dig[dec.nd++] = (uint8_t)(c - '0');
            dec.dexp -= seen_point;
        } else {
            // Past 128 digits, a digit before the point still multiplies the value by ten through
            // dexp; one after the point only feeds `sticky`.
            dec.sticky |= c != '0';
            dec.dexp += !seen_point;
        }
    }
    // A lone point, or no digits at all, is not a number.
    if (!any_digit) {
        return 0;
    }
    // The exponent is taken only if digits follow, so in "1e" only "1" is used and the 'e' is left
    // to the caller.
    if (p < end && (*p | 0x20) == 'e') {
        const char *q = p + 1;
        bool neg = false;
        if (q < end && (*q == '+' || *q == '-')) {
            neg = *q == '-';
            ++q;
        }
        int exp = 0;
        bool any_exp = false;
        for (; q < end; ++q) {
            if (*q == '_') {
                continue;
            }
            if (*q < '0' || *q > '9') {
                break;
            }
            any_exp = true;
            // Keeps exp within int range.
            if (exp < 100000) {
                exp = exp * 10 + (*q - '0'); // beyond this the value is 0 or infinite anyway
            }
        }
        if (any_exp) {
            dec.dexp += neg ? -exp : exp;
            p = q;
        }
    }
    *value = decimal_to_float(&dec);
    return (size_t)(p - str);
}

// An optionally signed real at p; returns the characters used, 0 if there is no number.
static size_t scan_real(const char *str, const char *end, float *value) {
    const char *p = str;
    bool neg = false;
    // The sign applies after scanning, so "-inf" gives minus infinity.
    if (p < end && (*p == '+' || *p == '-')) {
        neg = *p == '-';
        ++p;
    }
    size_t n = scan_unsigned_real(p, end, value);
    if (n == 0) {
        return 0;
    }
    if (neg) {
        *value = -*value;
    }
    return (size_t)(p - str) + n;
}

size_t qk_parse_float_internal(const char *str, size_t len, float *value) {
    return scan_real(str, str + len, value);
}

static bool is_j(const char *p, const char *end) {
    return p < end && (*p | 0x20) == 'j';
}

// allow_imag admits "2j"; force_complex also admits "1.5-2j" (real 1.5, imaginary -2) and makes
// every accepted text complex.
void qk_parse_decimal_text(const char *str, size_t len, bool allow_imag, bool force_complex, qk_parse_dec_t *result) {
    result->kind = QK_PARSE_DEC_SYNTAX;
    result->real = 0.0f;
    result->imag = 0.0f;
    bool imag_ok = allow_imag || force_complex;
    const char *end = str + len;
    const char *p = skip_space(str, end);
    float first = 0.0f;
    size_t n = scan_real(p, end, &first);
    if (n == 0) {
        // a bare "j", "+j" or "-j" is one imaginary unit
        const char *q = p;
        bool neg = q < end && *q == '-';
        // Advances past one sign character, if there is one.
        q += q < end && (*q == '+' || *q == '-');
        if (!imag_ok || !is_j(q, end)) {
            return;
        }
        first = neg ? -1.0f : 1.0f;
        // Only the sign is used here, leaving p on the 'j' that the check below consumes.
        n = (size_t)(q - p);
    }
    p += n;
    qk_parse_dec_kind_t kind = QK_PARSE_DEC_REAL;
    if (imag_ok && is_j(p, end)) {
        ++p;
        kind = QK_PARSE_DEC_IMAG;
        result->imag = first;
    } else {
        result->real = first;
        if (force_complex && p < end && (*p == '+' || *p == '-')) {
            // real part followed by a signed imaginary part
            float second;
            size_t m = scan_real(p, end, &second);
            const char *q = p + m;
            if (m == 0) {
                // A sign with no digits, as in "1+j", stands for an imaginary part of 1 or -1.
                second = *p == '-' ? -1.0f : 1.0f; // "1+j"
                q = p + 1;
            }
            if (!is_j(q, end)) {
                return;
            }
            p = q + 1;
            result->imag = second;
            kind = QK_PARSE_DEC_COMPLEX;
        }
    }
    if (skip_space(p, end) != end) {
        return;
    }
    // Under force_complex a plain "3" also becomes complex, with imaginary part 0.
    if (force_complex) {
        kind = QK_PARSE_DEC_COMPLEX;
    }
    result->kind = kind;
}

// ---- Objects ----

// Number errors are ValueErrors, except in source text, where they are SyntaxErrors.
static const qk_obj_type_t *error_type(qk_lexer_t *lex) {
    // A lexer is passed only for numbers read from source text.
    return lex != nullptr ? &qk_type_SyntaxError : &qk_type_ValueError;
}

qk_obj_t qk_parse_num_integer(const char *str, size_t len, int base, qk_lexer_t *lex) {
    qk_parse_int_t r;
    qk_parse_int_text(str, len, base, &r);
    switch (r.kind) {
        case QK_PARSE_INT_SMALL:
            return QK_OBJ_NEW_SMALL_INT(r.value);
        // The big-integer constructor gets the span with its underscores, and the sign separately.
        case QK_PARSE_INT_BIG: {
            // slow path: the digit string again, as a big integer
            const char *digits = r.digits;
            unsigned b = r.base;
            return qk_obj_new_int_from_str_len(&digits, r.digits_len, r.neg, b);
        }
        case QK_PARSE_INT_BAD_BASE:
            qk_raise_msg_varg(error_type(lex), QK_ERROR_TEXT("%q must be %d-%d"), QK_QSTR_base, 2, 36);
        default:
            // Every syntax failure lands here, naming the base chosen from the text or given by
            // the caller, which is 0 when a leading zero left it to the text.
            qk_raise_msg_varg(error_type(lex), QK_ERROR_TEXT("invalid syntax for integer with base %d"), (int)r.base);
    }
}

qk_obj_t qk_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, qk_lexer_t *lex) {
    qk_parse_dec_t r;
    qk_parse_decimal_text(str, len, allow_imag, force_complex, &r);
    if (r.kind == QK_PARSE_DEC_SYNTAX) {
        qk_raise_msg(error_type(lex), QK_ERROR_TEXT("invalid syntax for number"));
    }
    // An imaginary-only text becomes a complex number with real part 0.
    if (r.kind != QK_PARSE_DEC_REAL) {
        return qk_obj_new_complex(r.real, r.imag);
    }
    return qk_obj_new_float(r.real);
}
