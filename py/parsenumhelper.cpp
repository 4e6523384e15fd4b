// Number literals for the parser, converted from the lexer's token text.
//
// The lexer has collected the text (letters, digits, `.`, a signed exponent; `_` already dropped);
// the conversion checks it. Errors are SyntaxError at the token's line, with the messages of the
// number conversions used by int() and float().
#include "py/parsenumhelper.h"

#include <stdlib.h>

#include "py/runtime.h"

[[noreturn]] static void raise_number_error(qk_lexer_t *lex, qk_obj_t exc) {
    qk_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, QK_QSTRnull);
    nlr_raise(exc);
}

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
    for (; str < top; ++str) {
        if (*str == '_') {
            continue;
        }
        int d = digit_value(*str);
        if (d >= (base == 1 ? 1 : base)) {
            break;
        }
        any_digit = true;
        if (value > (UINT64_MAX - (uint64_t)d) / (uint64_t)(base == 1 ? 10 : base)) {
            overflow = true;
        }
        value = value * (uint64_t)(base == 1 ? 10 : base) + (uint64_t)d;
    }
    if (!any_digit || str != top) {
        raise_number_error(lex, qk_obj_new_exception_msg_varg(&qk_type_SyntaxError,
            QK_ERROR_TEXT("invalid syntax for integer with base %d"), base == 1 ? 0 : base));
    }
    if (value <= (uint64_t)QK_SMALL_INT_MAX) {
        return QK_OBJ_NEW_SMALL_INT((qk_int_t)value);
    }
    if (overflow || value > (uint64_t)INT64_MAX) {
        raise_number_error(lex, qk_obj_new_exception_msg(&qk_type_OverflowError,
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
        raise_number_error(lex, qk_obj_new_exception_msg(&qk_type_SyntaxError, QK_ERROR_TEXT("invalid syntax for number")));
    }
    return qk_obj_new_float(f);
}
