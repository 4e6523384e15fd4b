// Number literals for the parser, converted from the lexer's token text.
//
// The lexer has collected the text (letters, digits, `.`, a signed exponent; `_` already dropped);
// the conversion checks it. Errors are SyntaxError with the messages of the number conversions used
// by int() and float(), and a traceback entry at the token's line.
//
// The conversion is the number module's (py/parsenum.h) when the build has it. Until then a
// conversion of our own reads integers up to 64 bits (larger ones raise OverflowError) and reals
// with the C library; imaginary literals are rejected.
#include "py/parsenumhelper.h"

#include <stdlib.h>

#include "py/runtime.h"

#if __has_include("py/parsenum.h")
#include "py/parsenum.h"
#define QK_PARSE_HAVE_PARSENUM (1)
#endif

[[noreturn]] static void raise_at_token(qk_lexer_t *lex, qk_obj_t exc) {
    qk_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, QK_QSTRnull);
    nlr_raise(exc);
}

#if QK_PARSE_HAVE_PARSENUM

// Converts the token text; a SyntaxError from the conversion gets the token's line.
static qk_obj_t convert(qk_lexer_t *lex, bool integer) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        const char *text = vstr_str(&lex->vstr);
        size_t len = vstr_len(&lex->vstr);
        qk_obj_t o =
            integer ? qk_parse_num_integer(text, len, 0, lex) : qk_parse_num_decimal(text, len, true, false, lex);
        nlr_pop();
        return o;
    }
    qk_obj_t exc = (qk_obj_t)nlr.ret_val;
    if (qk_obj_exception_match(exc, &qk_type_SyntaxError)) {
        raise_at_token(lex, exc);
    }
    nlr_raise(exc);
}

qk_obj_t qk_parse_helper_integer(qk_lexer_t *lex) {
    return convert(lex, true);
}

qk_obj_t qk_parse_helper_decimal(qk_lexer_t *lex) {
    return convert(lex, false);
}

#else

static int digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c |= 0x20;
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    return 99;
}

qk_obj_t qk_parse_helper_integer(qk_lexer_t *lex) {
    const char *str = vstr_str(&lex->vstr);
    const char *top = str + vstr_len(&lex->vstr);
    // The prefix selects the base: 0x 0o 0b; any other leading 0 allows only zeros (base 1).
    int base = 10;
    if (top - str >= 2 && str[0] == '0') {
        char p = str[1] | 0x20;
        if (p == 'x' || p == 'o' || p == 'b') {
            base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
            str += 2;
        } else {
            base = 1;
        }
    }
    uint64_t value = 0;
    bool overflow = false;
    bool any_digit = false;
    uint64_t radix = base == 1 ? 10 : (uint64_t)base;
    for (; str < top; ++str) {
        if (*str == '_') {
            continue;
        }
        int d = digit_value(*str);
        if (d >= (base == 1 ? 1 : base)) {
            break;
        }
        any_digit = true;
        if (value > (UINT64_MAX - (uint64_t)d) / radix) {
            overflow = true;
        }
        value = value * radix + (uint64_t)d;
    }
    if (!any_digit || str != top) {
        raise_at_token(lex,
                       qk_obj_new_exception_msg_varg(&qk_type_SyntaxError,
                                                     QK_ERROR_TEXT("invalid syntax for integer with base %d"),
                                                     base == 1 ? 0 : base));
    }
    if (value <= (uint64_t)QK_SMALL_INT_MAX) {
        return QK_OBJ_NEW_SMALL_INT((qk_int_t)value);
    }
    if (overflow || value > (uint64_t)INT64_MAX) {
        raise_at_token(lex,
                       qk_obj_new_exception_msg(&qk_type_OverflowError,
                                                QK_ERROR_TEXT("overflow converting long int to machine word")));
    }
    return qk_obj_new_int_from_ll((long long)value);
}

qk_obj_t qk_parse_helper_decimal(qk_lexer_t *lex) {
    const char *str = vstr_null_terminated_str(&lex->vstr);
    char *end;
    float f = strtof(str, &end);
    // Hexadecimal floats, inf and nan are not literals.
    bool plain = true;
    for (const char *p = str; p < end; ++p) {
        char c = *p | 0x20;
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || *p == '+' || *p == '-')) {
            plain = false;
        }
    }
    if (end == str || *end != 0 || !plain) {
        raise_at_token(lex, qk_obj_new_exception_msg(&qk_type_SyntaxError, QK_ERROR_TEXT("invalid syntax for number")));
    }
    return qk_obj_new_float(f);
}

#endif
