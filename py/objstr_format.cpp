// Text formatting: printf-style `%` formatting of str and bytes, str.format, and format() with the
// format-specification mini-language.
//
// Every conversion produces two parts, a prefix (sign and base prefix such as "0x") and a body, and
// one padding routine lays them out for a width, fill character and alignment; '=' alignment and
// zero padding put the fill between the two parts. Widths count code points. Integers of any size
// print through the int type's digit writer; floats through the single-precision float formatter,
// so `%`, format() and repr agree on the digits.
#include <string.h>

#include "py/formatfloat.h"
#include "py/formatword.h"
#include "py/malloc.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/vstr.h"

// Results are built in a buffer of this size on the stack and copied to the heap once, at their
// exact size; longer ones move to the heap as they grow.
#define FORMAT_LOCAL_BUF (200)

namespace {

// ---- Layout ----

// A parsed format specification. A field not given is 0 (characters) or -1 (numbers).
struct fmt_spec_t {
    // Fill character as a code point; 0 when not given, and add_padded then uses a space. Any code
    // point is allowed, since parse_spec reads a whole UTF-8 character here.
    unichar fill;
    // One of '<', '>', '^', '=' or 0. add_padded treats 0 and '>' alike, except where a caller
    // passes '<' as its default.
    char align;
    // '+', '-', ' ' or 0. Only '+' and ' ' put a character before a non-negative number. A
    // negative number gets its '-' whatever this holds.
    char sign;
    bool alt;
    // After format_value_into this means zero fill placed between the sign/prefix and the digits
    // ('=' with '0' fill). format_int and format_float read it to zero-pad through the digit
    // grouping.
    bool zero;
    // -1 when absent. parse_spec rejects values above 0xFFFFF.
    int width;
    // ',' or '_' for a separator every few digits, or 0 for none.
    char grouping;
    // -1 when absent, capped like width.
    int prec;
    // The single trailing type character, or 0.
    char type;
};

// Appends n copies of fill. Four bytes are reserved per copy because a UTF-8 code point takes at
// most four. An ASCII fill is written with one memset; any other fill is appended one character at
// a time so it is encoded.
void add_fill(vstr_t *out, unichar fill, size_t n) {
    qk_vstr_reserve(out, n * 4);
    if (fill < 0x80) {
        memset(vstr_add_len(out, n), (int)fill, n);
        return;
    }
    for (size_t i = 0; i < n; i++) {
        vstr_add_char(out, fill);
    }
}

// Appends prefix and body padded to spec's width (body_chars: the body's length in code points).
void add_padded(vstr_t *out, const char *prefix, size_t prefix_len, const char *body, size_t body_len,
                size_t body_chars, const fmt_spec_t *spec, char default_align) {
    // Prefixes are ASCII (sign and base letters), so prefix_len counts code points as well as
    // bytes.
    size_t chars = prefix_len + body_chars;
    // No padding when width is absent (-1) or already covered. Example: width 8 with prefix "-"
    // and body "42" gives chars 3 and pad 5.
    size_t pad = spec->width > 0 && (size_t)spec->width > chars ? (size_t)spec->width - chars : 0;
    // Callers pass '>' for numbers and '<' for text.
    char align = spec->align != 0 ? spec->align : default_align;
    unichar fill = spec->fill != 0 ? spec->fill : ' ';
    size_t left = 0, right = 0, middle = 0;
    // '^' puts the odd extra pad on the right: pad 5 gives left 2 and right 3. '=' pads between
    // prefix and body, which is how "-0005" is made. Any other alignment pads on the left.
    switch (align) {
        case '<':
            right = pad;
            break;
        case '^':
            left = pad / 2;
            right = pad - left;
            break;
        case '=':
            middle = pad;
            break;
        default:
            left = pad;
            break;
    }
    if (fill < 0x80) {
        // one reservation and straight copies: the common case
        size_t total = left + prefix_len + middle + body_len + right;
        qk_vstr_reserve(out, total);
        char *p = vstr_add_len(out, total);
        memset(p, (int)fill, left);
        p += left;
        memcpy(p, prefix, prefix_len);
        p += prefix_len;
        memset(p, (int)fill, middle);
        p += middle;
        memcpy(p, body, body_len);
        // The right padding follows the body directly; p is not advanced past the body because
        // nothing comes after it.
        memset(p + body_len, (int)fill, right);
        return;
    }
    // A multibyte fill cannot be sized here by a simple sum; add_fill reserves for its own runs.
    qk_vstr_reserve(out, prefix_len + body_len);
    add_fill(out, fill, left);
    vstr_add_strn(out, prefix, prefix_len);
    add_fill(out, fill, middle);
    vstr_add_strn(out, body, body_len);
    add_fill(out, fill, right);
}

// Appends n digits with a separator every `group` digits counted from the right, first padding the
// digits with zeros until the grouped text is at least min_len long.
void add_grouped(vstr_t *out, const char *digits, size_t n, size_t group, char sep, size_t min_len) {
    // d is the digit count after zero padding. The grouped text then has d + (d - 1) / group
    // characters. Example: n 4, group 3, min_len 7 makes d grow 4→5→6, since 6 + 5/3 = 7. Writing
    // "1234" then gives "001,234".
    size_t d = n;
    while (d + (d - 1) / group < min_len) {
        d++;
    }
    for (size_t i = 0; i < d; i++) {
        // A separator goes before digit i whenever the digits still to come are a multiple of
        // group, so groups are counted from the right. The i > 0 test keeps a separator off the
        // front.
        if (i > 0 && (d - i) % group == 0) {
            vstr_add_byte(out, (byte)sep);
        }
        // The first d - n positions are padding zeros; after them come the real digits in order.
        vstr_add_byte(out, i < d - n ? '0' : (byte)digits[i - (d - n)]);
    }
}

// ---- Integers ----

// The digits of |value| (an int) in base. Small integers are written into buf (at least 34 bytes)
// and *heap is left null; big ones into a heap block returned in *heap for the caller to free.
// Returns the digits and sets *len and *neg.
const char *int_digits(qk_obj_t value, unsigned base, char base_char, char *buf, char **heap, size_t *len, bool *neg) {
    *heap = nullptr;
    // Small integers are written backwards from buf + 34, so the digits end at the last byte of
    // the caller's buffer.
    if (qk_obj_is_small_int(value)) {
        qk_int_t v = QK_OBJ_SMALL_INT_VALUE(value);
        // The magnitude is taken in the unsigned type, and the sign is kept separately in *neg.
        qk_uint_t u = v < 0 ? (qk_uint_t)-v : (qk_uint_t)v;
        char *end = buf + 34;
        char *p = end;
        *neg = v < 0;
        if (base == 10) {
            // The decimal writer fills backwards from end and returns where the digits start.
            p = qk_format_u64_dec_rev(end, u);
            *len = end - p;
            return p;
        }
        // The do-while writes one digit even for zero. Example: 255 in base 16 gives 15 ('f', from
        // base_char + 5) twice, so "ff".
        do {
            unsigned d = u % base;
            u /= base;
            *--p = (char)(d < 10 ? '0' + d : base_char + d - 10);
        } while (u != 0);
        *len = end - p;
        *neg = v < 0;
        return p;
    }
    // Big integers are measured first, then written in full into a heap block of that size. The
    // text may start with '-', which is split off below by returning text + 1 and shortening the
    // length.
    size_t size = qk_obj_int_format_size(value, base, "", 0);
    char *text = (char *)m_malloc_without_collect(size);
    size_t n = qk_obj_int_formatted(text, value, base, "", base_char, 0);
    *heap = text;
    *neg = text[0] == '-';
    *len = n - *neg;
    return text + *neg;
}

// An integer under spec (type one of b, c, d, n, o, x, X, or 0 for d).
void format_int(vstr_t *out, qk_obj_t value, const fmt_spec_t *spec) {
    // 'c' prints the integer as one character, and it counts as one code point when padded
    // whatever its encoded length.
    if (spec->type == 'c') {
        if (spec->sign != 0) {
            qk_raise_ValueError(QK_ERROR_TEXT("sign not allowed with integer format specifier 'c'"));
        }
        qk_int_t c = qk_obj_get_int(value);
        // Only code points from 0 to 0x10FFFF can be encoded.
        if (c < 0 || c >= 0x110000) {
            qk_raise_msg(&qk_type_OverflowError, QK_ERROR_TEXT("char not in range(0x110000)"));
        }
        byte buf[4];
        size_t n = utf8_encode((unichar)c, buf);
        // a number, so right-aligned by default like the other integer forms
        add_padded(out, "", 0, (const char *)buf, n, 1, spec, '>');
        return;
    }
    // 'd', 'n' and no type all print in base 10 with no base prefix.
    unsigned base = 10;
    const char *base_prefix = "";
    // Letter used for digit values 10 and up: lower case, or upper for 'X'.
    char base_char = 'a';
    switch (spec->type) {
        case 'b':
            base = 2;
            base_prefix = "0b";
            break;
        case 'o':
            base = 8;
            base_prefix = "0o";
            break;
        case 'x':
            base = 16;
            base_prefix = "0x";
            break;
        case 'X':
            base = 16;
            base_prefix = "0X";
            base_char = 'A';
            break;
        default:
            break;
    }
    // int_digits needs at least 34 bytes here for small integers.
    char buf[34];
    char *heap;
    size_t n_digits;
    bool neg;
    const char *digits = int_digits(value, base, base_char, buf, &heap, &n_digits, &neg);
    // At most three characters: a sign and a two-character base prefix.
    char prefix[4];
    size_t prefix_len = 0;
    // A negative number shows '-' whatever the sign option is; the '-' option adds nothing to
    // non-negative numbers.
    if (neg) {
        prefix[prefix_len++] = '-';
    } else if (spec->sign == '+' || spec->sign == ' ') {
        prefix[prefix_len++] = spec->sign;
    }
    // '#' adds the base prefix only for non-decimal bases. Example: format(255, '#x') gives
    // "0xff".
    if (spec->alt && base != 10) {
        prefix[prefix_len++] = base_prefix[0];
        prefix[prefix_len++] = base_prefix[1];
    }
    // Zero padding with separators goes through add_grouped, so the padding zeros are grouped too.
    // Example: format(1234, '08,') gives min_len 8, d 7 and "0,001,234".
    if (spec->grouping != 0) {
        size_t min_len = 0;
        if (spec->zero && spec->width > (int)prefix_len) {
            min_len = (size_t)spec->width - prefix_len;
        }
        vstr_t body;
        vstr_init(&body, n_digits + n_digits / 3 + 8);
        // Decimal digits are grouped by three, other bases by four.
        add_grouped(&body, digits, n_digits, base == 10 ? 3 : 4, spec->grouping, min_len);
        // The grouped body is ASCII, so its byte length is also its width in characters.
        add_padded(out, prefix, prefix_len, body.buf, body.len, body.len, spec, '>');
        vstr_clear(&body);
    } else {
        add_padded(out, prefix, prefix_len, digits, n_digits, n_digits, spec, '>');
    }
    // The heap digits were copied into out above, so the block can be released here.
    if (heap != nullptr) {
        m_free(heap);
    }
}

// ---- Floats ----

// A float under spec (type one of e, E, f, F, g, G, n, %, or 0 for the shortest text).
void format_float(vstr_t *out, qk_float_t f, const fmt_spec_t *spec) {
    // '%' scales by 100, formats as fixed-point, and gets a '%' appended below.
    char type = spec->type;
    int prec = spec->prec;
    bool percent = type == '%';
    if (percent) {
        f *= 100.0f;
        type = 'f';
    }
    // Only '+' and ' ' are passed on; negative values already carry '-'.
    char sign = spec->sign == '+' || spec->sign == ' ' ? spec->sign : 0;
    char buf[128];
    size_t len;
    // With no type and no precision the result is the float's str text, so format(), str and repr
    // show the same digits.
    if (type == 0 && prec < 0) {
        // The float's own text (str form).
        // (at most 16 characters: it fits a fixed buffer)
        vstr_t text;
        // Two bytes of buf are held back for the '%' and the terminator added after this branch.
        vstr_init_fixed_buf(&text, sizeof(buf) - 2, buf);
        qk_print_t print = {&text,
                            [](void *data, const char *str, size_t n) { vstr_add_strn((vstr_t *)data, str, n); }};
        // The requested sign is added only when the sign bit is clear. -0.0 prints its own '-', so
        // it gets no second sign.
        if (!__builtin_signbit(f) && sign != 0) {
            vstr_add_byte(&text, (byte)sign);
        }
        qk_obj_print_helper(&print, qk_obj_new_float(f), PRINT_STR);
        len = text.len;
        buf[len] = '\0';
    } else {
        // No type and 'n' use general format; 'F' formats as 'f' and is upper-cased below.
        char fmt = type == 0 || type == 'n' ? 'g' : type == 'F' ? 'f' : type;
        // With no type a precision of 0 is treated as 1, as general format needs at least one
        // significant digit.
        if (type == 0 && prec == 0) {
            prec = 1;
        }
        // The size passed leaves three bytes of buf unused for the characters appended after this
        // call.
        len = qk_format_float(f, buf, sizeof(buf) - 3, fmt, prec, sign);
        // f == f excludes NaN. Example: format(1e5, '.6') gives "100000" from general format, then
        // "100000.0" here.
        if (type == 0 && f == f && !__builtin_isinf(f) && strpbrk(buf, ".e") == nullptr) {
            // Without a type, fixed notation keeps one digit after the point.
            buf[len++] = '.';
            buf[len++] = '0';
            buf[len] = '\0';
        }
        // Upper-casing the whole text turns "inf", "nan" and the exponent 'e' into upper case;
        // digits and signs are unchanged.
        if (type == 'F') {
            for (size_t i = 0; i < len; i++) {
                buf[i] = (char)unichar_toupper((byte)buf[i]);
            }
        }
    }
    if (percent) {
        buf[len++] = '%';
        buf[len] = '\0';
    }
    // A leading sign becomes the prefix, so '=' alignment and zero fill go between it and the
    // digits.
    size_t prefix_len = buf[0] == '-' || buf[0] == '+' || buf[0] == ' ' ? 1 : 0;
    const char *body = buf + prefix_len;
    size_t body_len = len - prefix_len;
    vstr_t grouped;
    vstr_init_fixed_buf(&grouped, 0, nullptr); // replaced when grouping is asked for
    size_t min_len = 0;
    // With zero fill, the digits must fill the width left after the sign.
    if (spec->zero && spec->width > (int)prefix_len) {
        min_len = (size_t)spec->width - prefix_len;
    }
    if (spec->grouping != 0) {
        // Separators go into the integer digits at the start of the body.
        size_t n = 0;
        // The integer part is the run of leading digits; it stops at '.', 'e' or '%'. "inf" and
        // "nan" have none, so they are not grouped.
        while (n < body_len && unichar_isdigit((byte)body[n])) {
            n++;
        }
        if (n > 0) {
            vstr_init(&grouped, body_len + body_len / 3 + 8);
            size_t rest = body_len - n;
            // The fraction and exponent already take `rest` characters, so the integer part needs
            // only the remainder. Example: 1234.5 with '010,.1f' gives rest 2 and min_len 8 for
            // "1234", so the result is "0,001,234.5".
            add_grouped(&grouped, body, n, 3, spec->grouping, min_len > rest ? min_len - rest : 0);
            vstr_add_strn(&grouped, body + n, rest);
            body = grouped.buf;
            body_len = grouped.len;
        }
    }
    // buf still starts with the sign, so its first prefix_len bytes form the prefix.
    add_padded(out, buf, prefix_len, body, body_len, body_len, spec, '>');
    vstr_clear(&grouped);
}

// ---- format() ----

bool is_align(byte c) {
    return c == '<' || c == '>' || c == '^' || c == '=';
}

// Reads [[fill]align][sign][#][0][width][grouping][.precision][type] with each part optional and
// in this order. Anything left over raises ValueError.
void parse_spec(const byte *s, size_t len, fmt_spec_t *spec) {
    *spec = fmt_spec_t{0, 0, 0, false, false, -1, 0, -1, 0};
    const byte *top = s + len;
    if (s < top) {
        // The fill may be a multibyte character, so the align character is looked for after the
        // full first character. "*^10" gives fill '*' and align '^'; ">10" falls to the next
        // branch with no fill.
        size_t n = utf8_lead_len(*s);
        if (s + n < top && is_align(s[n])) {
            spec->fill = utf8_get_char(s);
            spec->align = (char)s[n];
            s += n + 1;
        } else if (is_align(*s)) {
            spec->align = (char)*s++;
        }
    }
    if (s < top && (*s == '+' || *s == '-' || *s == ' ')) {
        spec->sign = (char)*s++;
    }
    if (s < top && *s == '#') {
        spec->alt = true;
        s++;
    }
    if (s < top && *s == '0') {
        spec->zero = true;
        s++;
    }
    if (s < top && unichar_isdigit(*s)) {
        spec->width = 0;
        while (s < top && unichar_isdigit(*s)) {
            spec->width = spec->width * 10 + (*s++ - '0');
            if (spec->width > 0xFFFFF) {
                qk_raise_ValueError(QK_ERROR_TEXT("invalid format specifier"));
            }
        }
    }
    if (s < top && (*s == ',' || *s == '_')) {
        spec->grouping = (char)*s++;
    }
    if (s < top && *s == '.') {
        s++;
        // A '.' must be followed by at least one digit.
        if (s == top || !unichar_isdigit(*s)) {
            qk_raise_ValueError(QK_ERROR_TEXT("invalid format specifier"));
        }
        spec->prec = 0;
        while (s < top && unichar_isdigit(*s)) {
            spec->prec = spec->prec * 10 + (*s++ - '0');
            if (spec->prec > 0xFFFFF) {
                qk_raise_ValueError(QK_ERROR_TEXT("invalid format specifier"));
            }
        }
    }
    // The type is one character; any character after it fails the check below.
    if (s < top) {
        spec->type = (char)*s++;
    }
    if (s != top) {
        qk_raise_ValueError(QK_ERROR_TEXT("invalid format specifier"));
    }
}

// The message names the type character and the value's type.
[[noreturn]] void raise_unknown_code(char type, qk_obj_t value) {
    qk_raise_ValueError_varg(QK_ERROR_TEXT("unknown format code '%c' for object of type '%q'"), type,
                             (qstr)qk_obj_get_type(value)->name);
}

// The text of a value laid out by spec, for str (or any value shown through its str() text).
void format_text(vstr_t *out, const byte *data, size_t len, const fmt_spec_t *spec) {
    // Text takes no sign and no '=' alignment, because it has no sign part to pad after.
    if (spec->sign != 0) {
        qk_raise_ValueError(QK_ERROR_TEXT("sign not allowed in string format specifier"));
    }
    if (spec->align == '=') {
        qk_raise_ValueError(QK_ERROR_TEXT("'=' alignment not allowed in string format specifier"));
    }
    // Width and precision count code points. Precision cuts by code points, turned into a byte
    // offset. Example: "héllo" with ".2" keeps 3 bytes ("hé") counted as 2 characters.
    size_t chars = utf8_charlen(data, len);
    if (spec->prec >= 0 && (size_t)spec->prec < chars) {
        len = utf8_offset_of(data, len, (size_t)spec->prec);
        chars = (size_t)spec->prec;
    }
    fmt_spec_t s = *spec;
    if (s.zero && s.fill == 0) {
        s.fill = '0';
    }
    // Text is left-aligned by default.
    add_padded(out, "", 0, (const char *)data, len, chars, &s, '<');
}

// Appends value formatted by the format text spec_data[0..spec_len).
void format_value_into(vstr_t *out, qk_obj_t value, const byte *spec_data, size_t spec_len) {
    // An empty specification gives the value's str text. str values are copied as they are, small
    // integers go through the decimal writer, and other values through their printer.
    if (spec_len == 0) {
        // fast path: the value's str() text
        if (qk_obj_is_str(value)) {
            size_t len;
            const byte *d = qk_str_data_len(value, &len);
            qk_vstr_reserve(out, len);
            vstr_add_strn(out, (const char *)d, len);
        } else if (qk_obj_is_small_int(value)) {
            char buf[QK_WORD_DEC_MAX];
            size_t n = qk_format_i64_dec(buf, QK_OBJ_SMALL_INT_VALUE(value));
            qk_vstr_reserve(out, n);
            vstr_add_strn(out, buf, n);
        } else {
            qk_print_t print = {out, [](void *data, const char *str, size_t len) {
                                    qk_vstr_reserve((vstr_t *)data, len);
                                    vstr_add_strn((vstr_t *)data, str, len);
                                }};
            qk_obj_print_helper(&print, value, PRINT_STR);
        }
        return;
    }
    // This lets the int, float and str checks below see instances of subclasses of those types.
    if (qk_obj_is_instance_of_user_class(value)) {
        // an instance of a class derived from int, float or str formats as its built-in part
        const qk_obj_type_t *native = qk_obj_type_native_base(qk_obj_get_type(value));
        if (native == &qk_type_int || native == &qk_type_float || native == &qk_type_str) {
            value = qk_obj_cast_to_native_base(value, native);
        }
    }
    fmt_spec_t spec;
    parse_spec(spec_data, spec_len, &spec);
    // The '0' flag means a '0' fill when no fill is given, and '=' alignment for non-str values
    // when none is given. zero then stays true only for '=' with '0' fill. Example: format(-5,
    // '05') gives "-0005", while format('ab', '05') is left-aligned to "ab000".
    if (spec.zero) {
        if (spec.fill == 0) {
            spec.fill = '0';
        }
        if (spec.align == 0 && !qk_obj_is_str(value)) {
            spec.align = '=';
        }
        spec.zero = spec.align == '=' && spec.fill == '0';
    }
    bool is_intlike = qk_obj_is_int(value) || qk_obj_is_bool(value);
    // (a bool with a specification formats as the integer 0 or 1; only the empty one shows its name)
    if (is_intlike) {
        // A bool becomes the small integer 1 or 0, so the integer path below never sees a bool.
        qk_obj_t v = qk_obj_is_bool(value) ? QK_OBJ_NEW_SMALL_INT(value == qk_const_true) : value;
        switch (spec.type) {
            case 0:
            case 'b':
            case 'c':
            case 'd':
            case 'n':
            case 'o':
            case 'x':
            case 'X':
                // Integer types take no precision.
                if (spec.prec >= 0) {
                    qk_raise_ValueError(QK_ERROR_TEXT("invalid format specifier"));
                }
                format_int(out, v, &spec);
                return;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case '%':
                // Float types apply to integers through their float value.
                format_float(out, qk_obj_get_float(v), &spec);
                return;
            default:
                raise_unknown_code(spec.type, value);
        }
    }
    // With no type and no precision a float prints its str text; with a precision it uses general
    // format (see format_float).
    if (qk_obj_is_float(value)) {
        switch (spec.type) {
            case 0:
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'n':
            case '%':
                format_float(out, qk_obj_float_get(value), &spec);
                return;
            default:
                raise_unknown_code(spec.type, value);
        }
    }
    // Any other value accepts only 's' or no type.
    if (spec.type != 0 && spec.type != 's') {
        raise_unknown_code(spec.type, value);
    }
    if (qk_obj_is_str(value)) {
        size_t len;
        const byte *d = qk_str_data_len(value, &len);
        format_text(out, d, len, &spec);
        return;
    }
    // Other values are formatted through their str() text.
    qk_obj_t text = qk_obj_str_of(value, PRINT_STR);
    size_t len;
    const byte *d = qk_str_data_len(text, &len);
    format_text(out, d, len, &spec);
}

// ---- str.format ----

// The replacement field's value for field_name (automatic numbering through *arg_i).
qk_obj_t format_field_value(const byte *name, size_t name_len, size_t n_args, const qk_obj_t *args, qk_map_t *kwargs,
                            int *arg_i) {
    // The first part up to '[' or '.' selects the argument.
    size_t first = 0;
    // `first` is the length of the leading name, before any '[' or '.'.
    while (first < name_len && name[first] != '[' && name[first] != '.') {
        first++;
    }
    qk_obj_t value;
    // An empty name takes the next automatic number. A name starting with a digit is a manual
    // index. *arg_i counts automatic fields used, or is -1 once manual numbering is used. Either
    // switch raises, and a manual index is accepted only while no automatic field has been taken.
    if (first == 0 || unichar_isdigit(name[0])) {
        size_t index;
        if (first == 0) {
            if (*arg_i < 0) {
                qk_raise_ValueError(
                    QK_ERROR_TEXT("can't switch from manual field specification to automatic field numbering"));
            }
            index = (size_t)(*arg_i)++;
        } else {
            if (*arg_i > 0) {
                qk_raise_ValueError(
                    QK_ERROR_TEXT("can't switch from automatic field numbering to manual field specification"));
            }
            *arg_i = -1;
            index = 0;
            // A name that starts with a digit must be all digits. Parsing stops once index passes
            // 0xFFFF, so the sum cannot overflow; any digits after that point are not read.
            for (size_t i = 0; i < first; i++) {
                if (!unichar_isdigit(name[i])) {
                    qk_raise_ValueError(QK_ERROR_TEXT("invalid format specifier"));
                }
                index = index * 10 + (name[i] - '0');
                if (index > 0xFFFF) {
                    break;
                }
            }
        }
        if (index >= n_args) {
            qk_raise_msg_varg(&qk_type_IndexError, QK_ERROR_TEXT("%q index out of range"), (qstr)QK_QSTR_tuple);
        }
        value = args[index];
    } else {
        // Any other name is a keyword-argument key. With no keyword arguments every lookup raises
        // KeyError.
        qk_obj_t key = qk_obj_new_str_via_qstr((const char *)name, first);
        qk_map_elem_t *elem = kwargs == nullptr ? nullptr : qk_map_lookup(kwargs, key, QK_MAP_LOOKUP);
        if (elem == nullptr) {
            qk_raise_KeyError(key);
        }
        value = elem->value;
    }
    // Then any number of [index] parts.
    const byte *p = name + first, *top = name + name_len;
    // Each "[key]" subscripts the value so far: "0[1][name]" gives args[0][1]['name']. An
    // all-digit key shorter than 9 digits (so below 10^8) becomes an int; any other key, including
    // an empty one, becomes a str. A '.' attribute part raises NotImplementedError.
    while (p < top) {
        if (*p == '.') {
            qk_raise_NotImplementedError(QK_ERROR_TEXT("attributes not supported"));
        }
        const byte *close = (const byte *)memchr(p, ']', top - p);
        if (close == nullptr) {
            qk_raise_ValueError(QK_ERROR_TEXT("invalid format specifier"));
        }
        const byte *k = p + 1;
        size_t klen = close - k;
        qk_obj_t index;
        bool numeric = klen > 0;
        for (size_t i = 0; i < klen; i++) {
            numeric = numeric && unichar_isdigit(k[i]);
        }
        if (numeric && klen < 9) {
            qk_int_t v = 0;
            for (size_t i = 0; i < klen; i++) {
                v = v * 10 + (k[i] - '0');
            }
            index = QK_OBJ_NEW_SMALL_INT(v);
        } else {
            index = qk_obj_new_str_valid((const char *)k, klen);
        }
        value = qk_obj_subscr(value, index, QK_OBJ_SENTINEL);
        p = close + 1;
    }
    return value;
}

} // namespace

// An empty specification applied to a str returns the same object. Otherwise the text is built in
// a stack buffer and becomes a new str.
qk_obj_t qk_obj_format_value(qk_obj_t value, qk_obj_t spec) {
    size_t len;
    const byte *data = (const byte *)qk_obj_str_get_data(spec, &len);
    if (len == 0 && qk_obj_is_str(value)) {
        return value;
    }
    vstr_t out;
    char buf[FORMAT_LOCAL_BUF];
    vstr_init_spill(&out, sizeof(buf), buf);
    format_value_into(&out, value, data, len);
    return qk_obj_new_str_from_vstr(&out);
}

// args[0] is the pattern and the rest are the positional arguments. arg_i is shared by top-level
// and nested fields, so automatic numbering runs across both in the order they are read.
qk_obj_t qk_str_format(size_t n_args, const qk_obj_t *args, qk_map_t *kwargs) {
    size_t len;
    const byte *s = (const byte *)qk_obj_str_get_data(args[0], &len);
    const byte *top = s + len;
    vstr_t out;
    char buf[FORMAT_LOCAL_BUF];
    vstr_init_spill(&out, sizeof(buf), buf);
    int arg_i = 0;
    args++;
    n_args--;
    while (s < top) {
        // literal text up to the next brace
        const byte *lit = s;
        while (s < top && *s != '{' && *s != '}') {
            s++;
        }
        // One extra byte is reserved for a brace that may be appended next.
        qk_vstr_reserve(&out, s - lit + 1);
        vstr_add_strn(&out, (const char *)lit, s - lit);
        if (s == top) {
            break;
        }
        // "}}" gives a literal '}'; a '}' standing alone raises ValueError.
        if (*s == '}') {
            if (s + 1 < top && s[1] == '}') {
                vstr_add_byte(&out, '}');
                s += 2;
                continue;
            }
            qk_raise_ValueError_varg(QK_ERROR_TEXT("unmatched '%c' in format"), '}');
        }
        // "{{" gives a literal '{'.
        if (s + 1 < top && s[1] == '{') {
            vstr_add_byte(&out, '{');
            s += 2;
            continue;
        }
        // {field_name[!conversion][:spec]}
        s++;
        const byte *name = s;
        // The name ends at '}', '!' or ':'. Bracketed keys are skipped over, so "{0[a:b]}" keeps
        // "0[a:b]" as its name.
        while (s < top && *s != '}' && *s != '!' && *s != ':') {
            if (*s == '[') {
                while (s < top && *s != ']') {
                    s++;
                }
                if (s == top) {
                    break;
                }
            }
            s++;
        }
        if (s == top) {
            qk_raise_ValueError_varg(QK_ERROR_TEXT("unmatched '%c' in format"), '{');
        }
        // the field's value is taken before any fields nested in its specification
        qk_obj_t value = format_field_value(name, s - name, n_args, args, kwargs, &arg_i);
        char conversion = 0;
        if (*s == '!') {
            // Only !r and !s are accepted, and they must be followed by ':' or '}'.
            if (s + 1 >= top || (s[1] != 'r' && s[1] != 's')) {
                qk_raise_ValueError(QK_ERROR_TEXT("bad conversion specifier"));
            }
            conversion = (char)s[1];
            s += 2;
            if (s == top || (*s != ':' && *s != '}')) {
                qk_raise_ValueError(QK_ERROR_TEXT("expected ':' after format specifier"));
            }
        }
        // The specification may hold nested {fields}, replaced before it is applied; one without
        // them (the common case) is used where it stands in the pattern.
        const byte *spec_data = nullptr;
        size_t spec_len = 0;
        vstr_t spec;
        vstr_init_fixed_buf(&spec, 0, nullptr);
        if (*s == ':') {
            s++;
            const byte *end = s;
            // The scan looks ahead for a '{' before the closing '}'. If there is none, the
            // specification is used where it stands without a copy, and s jumps to the '}' so the
            // loop below does nothing.
            while (end < top && *end != '}' && *end != '{') {
                end++;
            }
            if (end < top && *end == '}') {
                spec_data = s;
                spec_len = end - s;
                s = end;
            } else {
                vstr_init(&spec, 16);
            }
            // Each nested field is replaced by its value's str text. Example: '{:{w}.{p}f}' with
            // w=10 and p=2 gives the specification "10.2f". Nested fields do not nest further: the
            // first '}' closes them.
            int depth = 0;
            while (s < top && (*s != '}' || depth > 0)) {
                if (*s == '{') {
                    const byte *inner = ++s;
                    while (s < top && *s != '}') {
                        s++;
                    }
                    // An unclosed nested field stops here and is reported by the check below.
                    if (s == top) {
                        break;
                    }
                    qk_obj_t v = format_field_value(inner, s - inner, n_args, args, kwargs, &arg_i);
                    format_value_into(&spec, v, nullptr, 0);
                    s++;
                    continue;
                }
                vstr_add_byte(&spec, *s++);
            }
            (void)depth;
        }
        if (s == top) {
            qk_raise_ValueError_varg(QK_ERROR_TEXT("unmatched '%c' in format"), '{');
        }
        s++; // '}'
        if (conversion != 0) {
            // The conversion gives repr or str text, which is then formatted as a str under the
            // specification.
            value = qk_obj_str_of(value, conversion == 'r' ? PRINT_REPR : PRINT_STR);
        }
        // spec has a buffer only when the specification was rebuilt with nested fields above.
        if (spec.buf != nullptr) {
            spec_data = (const byte *)spec.buf;
            spec_len = spec.len;
        }
        format_value_into(&out, value, spec_data, spec_len);
        vstr_clear(&spec);
    }
    return qk_obj_new_str_from_vstr(&out);
}

// ---- % formatting ----

namespace {

// A %-conversion's flags laid out as a format specification.
void modulo_spec(fmt_spec_t *spec, bool left, bool zero, char sign, bool alt, int width, int prec, char type) {
    *spec = fmt_spec_t{' ', (char)(left ? '<' : 0), sign, alt, false, width, 0, -1, type};
    // '0' applies only without '-': it fills with zeros between the sign/prefix and the digits, as
    // format()'s '=' does. Otherwise the fill is a space and the alignment is left or the caller's
    // default. Precision and grouping are not stored here; callers set precision where they need
    // it.
    if (zero && !left) {
        spec->fill = '0';
        spec->align = '=';
        spec->zero = true;
    }
    (void)prec;
}

// The integer a %d/%x/%o/%c conversion takes: ints and bools as they are, floats truncated.
qk_obj_t modulo_int_arg(qk_obj_t arg, bool allow_float) {
    // ints pass unchanged and bools become 1 or 0. Floats are converted only when allow_float is
    // set; every other value goes through qk_obj_get_int.
    if (qk_obj_is_int(arg)) {
        return arg;
    }
    if (qk_obj_is_bool(arg)) {
        return QK_OBJ_NEW_SMALL_INT(arg == qk_const_true);
    }
    if (allow_float && qk_obj_is_float(arg)) {
        return qk_obj_new_int_from_float(qk_obj_float_get(arg));
    }
    return qk_obj_new_int(qk_obj_get_int(arg));
}

} // namespace

qk_obj_t qk_str_modulo_format(qk_obj_t pattern, qk_obj_t args_in) {
    // A bytes pattern produces bytes. '%s' then takes the argument's buffer, and '%c' limits the
    // code to 0..255.
    bool is_bytes = qk_obj_get_type(pattern) == &qk_type_bytes;
    size_t len;
    const byte *start = qk_str_data_len(pattern, &len);
    const byte *s = start, *top = start + len;
    size_t n_args = 1;
    qk_obj_t *args = &args_in;
    qk_obj_t dict = QK_OBJ_NULL;
    // A tuple supplies the positional arguments, and a dict supplies values for "%(key)"
    // conversions. Any other value is the single argument.
    if (qk_obj_is_tuple_compatible(args_in)) {
        qk_obj_tuple_get(args_in, &n_args, &args);
    } else if (qk_obj_is_dict_or_ordereddict(args_in)) {
        dict = args_in;
    }
    size_t arg_i = 0;
    vstr_t out;
    char buf[FORMAT_LOCAL_BUF];
    vstr_init_spill(&out, sizeof(buf), buf);
    while (s < top) {
        const byte *lit = s;
        while (s < top && *s != '%') {
            s++;
        }
        // One extra byte is reserved for a '%' that "%%" may append.
        qk_vstr_reserve(&out, s - lit + 1);
        vstr_add_strn(&out, (const char *)lit, s - lit);
        if (s == top) {
            break;
        }
        const byte *conv_start = s++;
        if (s == top) {
            qk_raise_ValueError(QK_ERROR_TEXT("incomplete format"));
        }
        // "%%" gives a literal '%' and takes no argument.
        if (*s == '%') {
            vstr_add_byte(&out, '%');
            s++;
            continue;
        }
        qk_obj_t arg = QK_OBJ_NULL;
        // "%(key)" needs a dict. Nested parentheses are counted, so "%(a(b))s" uses the key
        // "a(b)". The key is bytes for a bytes pattern and str otherwise.
        if (*s == '(') {
            if (dict == QK_OBJ_NULL) {
                qk_raise_TypeError(QK_ERROR_TEXT("format needs a dict"));
            }
            const byte *key = ++s;
            int depth = 1;
            while (s < top) {
                if (*s == '(') {
                    depth++;
                } else if (*s == ')' && --depth == 0) {
                    break;
                }
                s++;
            }
            if (s == top) {
                qk_raise_ValueError(QK_ERROR_TEXT("incomplete format key"));
            }
            qk_obj_t key_obj =
                is_bytes ? qk_obj_new_bytes(key, s - key) : qk_obj_new_str_valid((const char *)key, s - key);
            arg = qk_obj_subscr(dict, key_obj, QK_OBJ_SENTINEL);
            s++;
        }
        bool left = false, zero = false, alt = false;
        char sign = 0;
        // Flags may come in any order and repeat. '+' wins over ' ' whichever comes first.
        for (; s < top; s++) {
            if (*s == '-') {
                left = true;
            } else if (*s == '0') {
                zero = true;
            } else if (*s == '+') {
                sign = '+';
            } else if (*s == ' ') {
                if (sign == 0) {
                    sign = ' ';
                }
            } else if (*s == '#') {
                alt = true;
            } else {
                break;
            }
        }
        // width and precision: digits or '*' (taken from the arguments)
        int nums[2] = {-1, -1};
        for (int k = 0; k < 2; k++) {
            if (k == 1) {
                if (s < top && *s == '.') {
                    s++;
                    nums[1] = 0;
                } else {
                    break;
                }
            }
            if (s < top && *s == '*') {
                if (arg_i >= n_args || dict != QK_OBJ_NULL) {
                    qk_raise_TypeError(QK_ERROR_TEXT("format string needs more arguments"));
                }
                nums[k] = (int)qk_obj_get_int(args[arg_i++]);
                s++;
            } else {
                while (s < top && unichar_isdigit(*s)) {
                    nums[k] = (nums[k] < 0 ? 0 : nums[k]) * 10 + (*s++ - '0');
                    if (nums[k] > 0xFFFFF) {
                        qk_raise_ValueError(QK_ERROR_TEXT("invalid format specifier"));
                    }
                }
            }
        }
        int width = nums[0], prec = nums[1];
        // A negative width from '*' means left alignment with its absolute value. Example: "%*d" %
        // (-4, 7) gives "7   ".
        if (width < -1) {
            left = true;
            width = -width;
        }
        if (s == top) {
            qk_raise_ValueError(QK_ERROR_TEXT("incomplete format"));
        }
        char type = (char)*s++;
        // The converted argument comes after any '*' arguments, matching their order in the tuple.
        // Without a key, a dict argument is itself the value.
        if (arg == QK_OBJ_NULL) {
            if (dict != QK_OBJ_NULL) {
                arg = dict;
            } else {
                if (arg_i >= n_args) {
                    qk_raise_TypeError(QK_ERROR_TEXT("format string needs more arguments"));
                }
                arg = args[arg_i++];
            }
        }
        fmt_spec_t spec;
        switch (type) {
            case 'd':
            case 'i':
            case 'u':
            case 'o':
            case 'x':
            case 'X': {
                // 'i' and 'u' format as 'd'. Floats are accepted only by the decimal types.
                modulo_spec(&spec, left, zero, sign, alt, width, prec, type == 'i' || type == 'u' ? 'd' : type);
                qk_obj_t v = modulo_int_arg(arg, type == 'd' || type == 'i' || type == 'u');
                // The digits are first formatted with no width. The sign and the '#' base prefix
                // are then split off, and the digits are zero-extended to prec. Example: "%#.5x" %
                // 255 gives "0xff", split as "0x" and "ff", then "0x000ff".
                if (prec > 0) {
                    // a precision is the minimum number of digits
                    vstr_t digits;
                    vstr_init(&digits, 16);
                    fmt_spec_t plain = spec;
                    plain.width = -1;
                    plain.fill = ' ';
                    plain.align = 0;
                    plain.zero = false;
                    format_int(&digits, v, &plain);
                    // split the sign/prefix off the digits and zero-extend the digits
                    size_t pre = 0;
                    // Sign characters are not hex digits, so the scan stops at the first digit or
                    // at the '0' of a base prefix.
                    while (pre < digits.len && !unichar_isxdigit((byte)digits.buf[pre])) {
                        pre++;
                    }
                    // With '#', the two characters after the sign ("0x", "0X" or "0o") also belong
                    // to the prefix.
                    if (alt && pre + 1 < digits.len && digits.buf[pre] == '0' && type != 'd') {
                        pre += 2;
                    }
                    vstr_t body;
                    vstr_init(&body, prec + 4);
                    size_t n_digits = digits.len - pre;
                    if ((size_t)prec > n_digits) {
                        memset(vstr_add_len(&body, prec - n_digits), '0', prec - n_digits);
                    }
                    vstr_add_strn(&body, digits.buf + pre, n_digits);
                    // The width, and any '0' flag, still apply around the zero-extended digits.
                    add_padded(&out, digits.buf, pre, body.buf, body.len, body.len, &spec, '>');
                    vstr_clear(&digits);
                    vstr_clear(&body);
                } else {
                    format_int(&out, v, &spec);
                }
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G': {
                modulo_spec(&spec, left, zero, sign, alt, width, prec, type);
                // Without a precision, floats show six digits as in C's printf.
                spec.prec = prec < 0 ? 6 : prec;
                format_float(&out, qk_obj_get_float(arg), &spec);
                break;
            }
            case 'c': {
                // %c ignores '0', sign and '#'.
                modulo_spec(&spec, left, false, 0, false, width, -1, 's');
                byte buf[4];
                size_t n;
                if (qk_obj_is_str_or_bytes(arg)) {
                    size_t alen;
                    const byte *a = qk_str_data_len(arg, &alen);
                    // For a str pattern the argument must be exactly one UTF-8 character; its lead
                    // byte gives the expected length.
                    n = is_bytes ? alen : utf8_lead_len(a[0]);
                    if (alen == 0 || n != alen) {
                        qk_raise_TypeError(QK_ERROR_TEXT("%%c needs int or char"));
                    }
                    memcpy(buf, a, n);
                } else if (qk_obj_is_int(arg) || qk_obj_is_bool(arg)) {
                    qk_int_t c = qk_obj_get_int(arg);
                    if (c < 0 || c >= (is_bytes ? 256 : 0x110000)) {
                        qk_raise_msg(&qk_type_OverflowError, QK_ERROR_TEXT("char not in range(0x110000)"));
                    }
                    if (is_bytes) {
                        buf[0] = (byte)c;
                        n = 1;
                    } else {
                        n = utf8_encode((unichar)c, buf);
                    }
                } else {
                    qk_raise_TypeError(QK_ERROR_TEXT("%%c needs int or char"));
                }
                // The character counts as one code point for the width.
                add_padded(&out, "", 0, (const char *)buf, n, 1, &spec, '>');
                break;
            }
            case 's':
            case 'r': {
                modulo_spec(&spec, left, false, 0, false, width, prec, 's');
                qk_obj_t text;
                // Bytes "%s" takes the argument's raw buffer and refuses str. Precision cuts
                // bytes, not characters.
                if (is_bytes && type == 's') {
                    if (qk_obj_is_str_type(arg)) {
                        qk_raise_TypeError(QK_ERROR_TEXT("a bytes-like object is required"));
                    }
                    qk_buffer_info_t bufinfo;
                    qk_get_buffer_raise(arg, &bufinfo, QK_BUFFER_READ);
                    size_t n = bufinfo.len;
                    if (prec >= 0 && (size_t)prec < n) {
                        n = (size_t)prec;
                    }
                    add_padded(&out, "", 0, (const char *)bufinfo.buf, n, n, &spec, '>');
                    break;
                }
                // With no width and no precision the text is printed straight into the output,
                // with no intermediate str.
                if (width <= 0 && prec < 0) {
                    // no padding and no cut: the text as it is, printed in place
                    qk_obj_str_of_into(&out, arg, type == 'r' ? PRINT_REPR : PRINT_STR);
                    break;
                }
                // Precision cuts to that many code points, and width counts code points. Text is
                // right-aligned unless '-' was given.
                text = qk_obj_str_of(arg, type == 'r' ? PRINT_REPR : PRINT_STR);
                size_t tlen;
                const byte *t = qk_str_data_len(text, &tlen);
                size_t chars = utf8_charlen(t, tlen);
                if (prec >= 0 && (size_t)prec < chars) {
                    tlen = utf8_offset_of(t, tlen, (size_t)prec);
                    chars = (size_t)prec;
                }
                add_padded(&out, "", 0, (const char *)t, tlen, chars, &spec, '>');
                break;
            }
            default:
                // A non-printable type character is shown as '?' beside its code. The index is the
                // type character's byte offset in the pattern.
                qk_raise_ValueError_varg(QK_ERROR_TEXT("unsupported format character '%c' (0x%x) at index %d"),
                                         type >= 0x20 && type < 0x7F ? type : '?', (unsigned)(byte)type,
                                         (int)(s - 1 - start));
        }
        (void)conv_start;
    }
    // Positional arguments left unused raise TypeError; a dict argument is not checked this way.
    if (arg_i < n_args && dict == QK_OBJ_NULL) {
        qk_raise_TypeError(QK_ERROR_TEXT("format string didn't convert all arguments"));
    }
    if (is_bytes) {
        return qk_obj_new_bytes_from_vstr(&out);
    }
    return qk_obj_new_str_from_vstr(&out);
}
