// The lexer: source bytes to tokens, with indentation, string joining, escapes and f-strings.
//
// Theory of operation. The lexer holds three characters of look-ahead (chr0..chr2) and produces one
// token per qk_lexer_to_next. Every source ends with a newline (one is supplied if missing), CR LF
// and a lone CR read as one newline, and a NUL byte reads as 1 so that 0 always means the end.
//
// Indentation: at the first token of a logical line (a newline outside brackets) the column of the
// line's first character is compared with the indentation stack. A deeper column is pushed and gives
// one INDENT; a shallower one pops every deeper level and gives one DEDENT per level, after the
// NEWLINE; a column that matches no level on the stack turns the NEWLINE into DEDENT_MISMATCH.
// Pending INDENT/DEDENT tokens are counted in emit_dent and emitted one per call.
//
// String literals: adjacent literals of the same kind (string or bytes) join into one token, with
// escapes decoded. An f-string's replacement fields are cut out of the text: the literal keeps `{`
// plus any conversion and format spec, and the expressions are collected as the argument text
// `.format((e1),(e2),)`, which is injected in front of the remaining input once the joined literal
// has ended. The parser thus sees a string token followed by a method call, and never f-string syntax.
//
// Errors are token kinds (INVALID, LONELY_STRING_OPEN, MALFORMED_FSTRING, DEDENT_MISMATCH) that the
// parser reports; the lexer itself raises only MemoryError and, for a \N escape, NotImplementedError.
#include "py/lexer.h"

#include <assert.h>
#include <string.h>

#include "py/malloc.h"
#include "py/qkstate.h"
#include "py/runtime.h"

#define CUR_CHAR(lex) ((lex)->chr0)

// Indentation stack: initial entries and growth step.
#define INDENT_LEVEL_INIT (10)
#define INDENT_LEVEL_GROW (8)

const char *const qk_lexer_keywords[QK_TOKEN_KW_YIELD - QK_TOKEN_KW_FALSE + 1] = {
#define QK_KEYWORD_TEXT(name, text) text,
    QK_LEXER_KEYWORDS(QK_KEYWORD_TEXT)
#undef QK_KEYWORD_TEXT
};

// Operators and delimiters, packed: a letter `e` or `c` and the character after it form one
// two-character entry, any other character is an entry of its own. After a one-character entry
// matches, the `e`/`c` entries that follow extend it: `eX` ends the token with X when it comes next
// (otherwise the next entry is tried), `cX` takes X and goes on (otherwise the token ends).
// tok_enc_kind gives the kind of each entry; `!` and `.` are handled by hand.
static const char tok_enc[] = "()[]{},;~:e=<e=c<e=>e=c>e=*e=c*e=+e=-e=e>&e=|e=/e=c/e=%e=^e=@e==e=!.";

// One line per group of related tokens.
// clang-format off
static const uint8_t tok_enc_kind[] = {
    QK_TOKEN_DEL_PAREN_OPEN, QK_TOKEN_DEL_PAREN_CLOSE,
    QK_TOKEN_DEL_BRACKET_OPEN, QK_TOKEN_DEL_BRACKET_CLOSE,
    QK_TOKEN_DEL_BRACE_OPEN, QK_TOKEN_DEL_BRACE_CLOSE,
    QK_TOKEN_DEL_COMMA, QK_TOKEN_DEL_SEMICOLON, QK_TOKEN_OP_TILDE,
    QK_TOKEN_DEL_COLON, QK_TOKEN_OP_ASSIGN,
    QK_TOKEN_OP_LESS, QK_TOKEN_OP_LESS_EQUAL, QK_TOKEN_OP_DBL_LESS, QK_TOKEN_DEL_DBL_LESS_EQUAL,
    QK_TOKEN_OP_MORE, QK_TOKEN_OP_MORE_EQUAL, QK_TOKEN_OP_DBL_MORE, QK_TOKEN_DEL_DBL_MORE_EQUAL,
    QK_TOKEN_OP_STAR, QK_TOKEN_DEL_STAR_EQUAL, QK_TOKEN_OP_DBL_STAR, QK_TOKEN_DEL_DBL_STAR_EQUAL,
    QK_TOKEN_OP_PLUS, QK_TOKEN_DEL_PLUS_EQUAL,
    QK_TOKEN_OP_MINUS, QK_TOKEN_DEL_MINUS_EQUAL, QK_TOKEN_DEL_MINUS_MORE,
    QK_TOKEN_OP_AMPERSAND, QK_TOKEN_DEL_AMPERSAND_EQUAL,
    QK_TOKEN_OP_PIPE, QK_TOKEN_DEL_PIPE_EQUAL,
    QK_TOKEN_OP_SLASH, QK_TOKEN_DEL_SLASH_EQUAL, QK_TOKEN_OP_DBL_SLASH, QK_TOKEN_DEL_DBL_SLASH_EQUAL,
    QK_TOKEN_OP_PERCENT, QK_TOKEN_DEL_PERCENT_EQUAL,
    QK_TOKEN_OP_CARET, QK_TOKEN_DEL_CARET_EQUAL,
    QK_TOKEN_OP_AT, QK_TOKEN_DEL_AT_EQUAL,
    QK_TOKEN_DEL_EQUAL, QK_TOKEN_OP_DBL_EQUAL,
};
// clang-format on
static_assert(sizeof(tok_enc_kind) == 44, "one kind per entry of tok_enc before `!` and `.`");

// ---- Characters ----

static bool is_end(qk_lexer_t *lex) {
    return lex->chr0 == 0;
}

static bool is_physical_newline(qk_lexer_t *lex) {
    return lex->chr0 == '\n';
}

static bool is_char(qk_lexer_t *lex, byte c) {
    return lex->chr0 == c;
}

static bool is_char_or(qk_lexer_t *lex, byte c1, byte c2) {
    return lex->chr0 == c1 || lex->chr0 == c2;
}

static bool is_char_following(qk_lexer_t *lex, byte c) {
    return lex->chr1 == c;
}

static bool is_char_following_or(qk_lexer_t *lex, byte c1, byte c2) {
    return lex->chr1 == c1 || lex->chr1 == c2;
}

static bool is_char_following_following_or(qk_lexer_t *lex, byte c1, byte c2) {
    return lex->chr2 == c1 || lex->chr2 == c2;
}

static bool is_char_and(qk_lexer_t *lex, byte c1, byte c2) {
    return lex->chr0 == c1 && lex->chr1 == c2;
}

static bool char_is_whitespace(uint32_t c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

static bool char_is_digit(uint32_t c) {
    return c >= '0' && c <= '9';
}

static bool char_is_letter(uint32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

static bool char_is_hex_digit(uint32_t c) {
    return char_is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

static uint32_t hex_digit_value(uint32_t c) {
    if (char_is_digit(c)) {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}

static bool is_whitespace(qk_lexer_t *lex) {
    return char_is_whitespace(lex->chr0);
}

static bool is_digit(qk_lexer_t *lex) {
    return char_is_digit(lex->chr0);
}

static bool is_following_digit(qk_lexer_t *lex) {
    return char_is_digit(lex->chr1);
}

static bool is_following_base_char(qk_lexer_t *lex) {
    uint32_t c = lex->chr1 | 0x20;
    return c == 'b' || c == 'o' || c == 'x';
}

static bool is_following_odigit(qk_lexer_t *lex) {
    return lex->chr1 >= '0' && lex->chr1 <= '7';
}

// Names start with a letter, `_` or any byte of a multi-byte UTF-8 sequence.
static bool is_head_of_identifier(qk_lexer_t *lex) {
    return char_is_letter(lex->chr0) || lex->chr0 == '_' || lex->chr0 >= 0x80;
}

static bool is_tail_of_identifier(qk_lexer_t *lex) {
    return is_head_of_identifier(lex) || is_digit(lex);
}

static bool char_is_quote(uint32_t c) {
    return c == '\'' || c == '"';
}

// A string or bytes literal starts here: a quote, or one of the prefixes b f r u br fr rb rf
// (lower case only) directly followed by a quote.
static bool is_string_or_bytes(qk_lexer_t *lex) {
    uint32_t c0 = lex->chr0;
    if (char_is_quote(c0)) {
        return true;
    }
    if (c0 == 'b' || c0 == 'f' || c0 == 'r' || c0 == 'u') {
        if (char_is_quote(lex->chr1)) {
            return true;
        }
        if (char_is_quote(lex->chr2)) {
            return (c0 == 'b' && lex->chr1 == 'r') || (c0 == 'f' && lex->chr1 == 'r') ||
                (c0 == 'r' && (lex->chr1 == 'b' || lex->chr1 == 'f'));
        }
    }
    return false;
}

// Fetches the byte that becomes chr2: from the injection buffer while one is active, else from the
// reader.
static uint32_t fetch_char(qk_lexer_t *lex, bool *from_reader) {
    if (lex->inject_chrs_idx != 0) {
        *from_reader = false;
        uint32_t c = (byte)vstr_str(&lex->inject_chrs)[lex->inject_chrs_idx++];
        if (lex->inject_chrs_idx >= vstr_len(&lex->inject_chrs)) {
            vstr_reset(&lex->inject_chrs);
            lex->inject_chrs_idx = 0;
        }
        return c;
    }
    *from_reader = true;
    qk_uint_t c = lex->reader.readbyte(lex->reader.data);
    if (c == QK_READER_EOF) {
        return 0;
    }
    // A NUL byte must not read as the end of the input.
    return c == 0 ? 1 : c;
}

static void next_char(qk_lexer_t *lex) {
    if (lex->chr0 == '\n') {
        ++lex->line;
        lex->column = 1;
    } else if (lex->chr0 == '\t') {
        lex->column = ((lex->column + 7) & ~(size_t)7) + 1;
    } else {
        ++lex->column;
    }

    lex->chr0 = lex->chr1;
    lex->chr1 = lex->chr2;

    bool from_reader;
    uint32_t c = fetch_char(lex, &from_reader);

    if (lex->chr1 == '\r') {
        // CR LF is one newline, and a lone CR is a newline.
        lex->chr1 = '\n';
        if (c == '\n') {
            c = fetch_char(lex, &from_reader);
        }
    }

    if (c == 0 && lex->chr1 != 0 && lex->chr1 != '\n') {
        // Every source ends with a newline.
        c = '\n';
    }
    lex->chr2 = (uint8_t)c;
}

// Skips white space, comments and line continuations. Stops at a newline outside brackets when
// stop_at_newline is set, and then returns true.
//   whitespace: ' ' | '\t' | '\n' | '\v' | '\f' | '\r' | comment | '\\' '\n'
//   comment: '#' (any character but '\n')*
static bool skip_whitespace(qk_lexer_t *lex, bool stop_at_newline) {
    while (!is_end(lex)) {
        if (is_physical_newline(lex)) {
            if (stop_at_newline && lex->nested_bracket_level == 0) {
                return true;
            }
            next_char(lex);
        } else if (is_whitespace(lex)) {
            next_char(lex);
        } else if (is_char(lex, '#')) {
            next_char(lex);
            while (!is_end(lex) && !is_physical_newline(lex)) {
                next_char(lex);
            }
            // The newline that ends the comment is handled on the next pass.
        } else if (is_char_and(lex, '\\', '\n')) {
            next_char(lex);
            next_char(lex);
        } else {
            break;
        }
    }
    return false;
}

// ---- Indentation ----

static size_t indent_top(qk_lexer_t *lex) {
    return lex->indent_level[lex->num_indent_level - 1];
}

static void indent_push(qk_lexer_t *lex, size_t indent) {
    if (lex->num_indent_level >= lex->alloc_indent_level) {
        lex->indent_level =
            m_renew(uint16_t, lex->indent_level, lex->alloc_indent_level, lex->alloc_indent_level + INDENT_LEVEL_GROW);
        lex->alloc_indent_level += INDENT_LEVEL_GROW;
    }
    lex->indent_level[lex->num_indent_level++] = (uint16_t)indent;
}

static void indent_pop(qk_lexer_t *lex) {
    lex->num_indent_level -= 1;
}

// ---- String and bytes literals ----

// Appends the expression of an f-string replacement field (chr0 is just after its `{`) to
// fstring_args as `(expr),`, and the field's opening `{` to the literal text. Returns false for an
// empty expression.
//   replacement_field: '{' expression ['='] ['!' ('r' | 's')] [':' format_spec] '}'
// where the expression ends at depth 0 of [] and {} before ':', '}' or the conversion.
static bool parse_fstring_field(qk_lexer_t *lex) {
    vstr_add_byte(&lex->fstring_args, '(');
    size_t expr_start = vstr_len(&lex->fstring_args);
    int depth = 0;
    while (!is_end(lex)) {
        uint32_t c = CUR_CHAR(lex);
        if (depth == 0) {
            if (c == ':' || c == '}') {
                break;
            }
            if (c == '!' && is_char_following_or(lex, 'r', 's') && is_char_following_following_or(lex, ':', '}')) {
                break;
            }
        }
        if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        }
        vstr_add_byte(&lex->fstring_args, (byte)c);
        next_char(lex);
    }
    size_t expr_len = vstr_len(&lex->fstring_args) - expr_start;
    if (expr_len > 0 && vstr_str(&lex->fstring_args)[vstr_len(&lex->fstring_args) - 1] == '=') {
        // f'{x=}': the text shows the expression and `=` before the value.
        vstr_add_strn(&lex->vstr, vstr_str(&lex->fstring_args) + expr_start, expr_len);
        vstr_cut_tail_bytes(&lex->fstring_args, 1);
        --expr_len;
    }
    vstr_add_strn(&lex->fstring_args, "),", 2);
    vstr_add_byte(&lex->vstr, '{');
    return expr_len > 0;
}

// Decodes one escape sequence; chr0 is the backslash. Leaves chr0 on the last character that belongs
// to the escape (the caller steps past it). Returns false when the escape is invalid.
//   escape: '\\' ('\n' | '\\' | "'" | '"' | 'a' | 'b' | 'f' | 'n' | 'r' | 't' | 'v' | 'N'
//           | octdigit [octdigit [octdigit]] | 'x' hex{2} | 'u' hex{4} | 'U' hex{8})
// (\u and \U only in strings); any other character after the backslash keeps both.
static bool parse_escape(qk_lexer_t *lex, bool is_bytes) {
    next_char(lex);
    uint32_t c = CUR_CHAR(lex);
    switch (c) {
        case 0:
            // The input ends after the backslash: keep it; the literal is left open.
            vstr_add_byte(&lex->vstr, '\\');
            return true;
        case '\n':
            // Line continuation inside the literal.
            return true;
        case '\\':
        case '\'':
        case '"':
            break;
        case 'a':
            c = 0x07;
            break;
        case 'b':
            c = 0x08;
            break;
        case 'f':
            c = 0x0c;
            break;
        case 'n':
            c = 0x0a;
            break;
        case 'r':
            c = 0x0d;
            break;
        case 't':
            c = 0x09;
            break;
        case 'v':
            c = 0x0b;
            break;
        case 'N':
            qk_raise_NotImplementedError(QK_ERROR_TEXT("unicode name escapes"));
        case 'u':
        case 'U':
        case 'x': {
            if (c != 'x' && is_bytes) {
                // \u and \U are not escapes in bytes.
                vstr_add_byte(&lex->vstr, '\\');
                break;
            }
            size_t num_digits = c == 'x' ? 2 : c == 'u' ? 4 : 8;
            uint32_t value = 0;
            for (size_t i = 0; i < num_digits; ++i) {
                next_char(lex);
                if (!char_is_hex_digit(CUR_CHAR(lex))) {
                    // Too few digits; the character that ended the escape is consumed with it.
                    return false;
                }
                value = (value << 4) | hex_digit_value(CUR_CHAR(lex));
            }
            c = value;
            break;
        }
        default:
            if (c >= '0' && c <= '7') {
                // Up to three octal digits.
                c -= '0';
                for (int i = 0; i < 2 && is_following_odigit(lex); ++i) {
                    next_char(lex);
                    c = c * 8 + (CUR_CHAR(lex) - '0');
                }
            } else {
                // Not an escape: both characters stay.
                vstr_add_byte(&lex->vstr, '\\');
            }
            break;
    }
    if (is_bytes) {
        if (c > 0xff) {
            return false;
        }
        vstr_add_byte(&lex->vstr, (byte)c);
    } else {
        if (c > 0x10ffff) {
            return false;
        }
        vstr_add_char(&lex->vstr, c);
    }
    return true;
}

// Puts the f-string argument text `.format(...)` in front of the remaining input: the look-ahead
// characters are read again after it.
static void inject_fstring_args(qk_lexer_t *lex) {
    vstr_add_byte(&lex->fstring_args, ')');
    // The newlines of the argument text were counted when the fields were read and are counted
    // again when the injected text is read: step back over them now, so that the line is right
    // again once the injection has been read (and the argument tokens keep the lines they came from).
    for (size_t i = 0; i < vstr_len(&lex->fstring_args); ++i) {
        if (vstr_str(&lex->fstring_args)[i] == '\n') {
            --lex->line;
        }
    }
    if (lex->inject_chrs_idx == 0) {
        vstr_reset(&lex->inject_chrs);
        vstr_add_byte(&lex->inject_chrs, (byte)lex->chr0);
        vstr_add_byte(&lex->inject_chrs, lex->chr1);
        vstr_add_byte(&lex->inject_chrs, lex->chr2);
    } else {
        // The look-ahead characters are the three read last from the buffer.
        assert(lex->inject_chrs_idx >= 3);
        lex->inject_chrs_idx -= 3;
    }
    size_t n = vstr_len(&lex->fstring_args);
    size_t tail = vstr_len(&lex->inject_chrs) - lex->inject_chrs_idx;
    vstr_add_len(&lex->inject_chrs, n);
    char *at = vstr_str(&lex->inject_chrs) + lex->inject_chrs_idx;
    memmove(at + n, at, tail);
    memcpy(at, vstr_str(&lex->fstring_args), n);
    vstr_reset(&lex->fstring_args);
    const char *buf = vstr_str(&lex->inject_chrs);
    size_t idx = lex->inject_chrs_idx;
    lex->chr0 = (byte)buf[idx];
    lex->chr1 = (byte)buf[idx + 1];
    lex->chr2 = (byte)buf[idx + 2];
    lex->inject_chrs_idx = idx + 3;
    if (lex->inject_chrs_idx >= vstr_len(&lex->inject_chrs)) {
        vstr_reset(&lex->inject_chrs);
        lex->inject_chrs_idx = 0;
    }
}

// One or more adjacent string or bytes literals; chr0 is at the first one's prefix or quote.
//   literals: literal (whitespace* literal)*        all strings or all bytes
//   literal: [prefix] (quote item* quote | quote{3} item* quote{3})
//   prefix: 'b' | 'f' | 'r' | 'u' | 'br' | 'fr' | 'rb' | 'rf'
//   item: character | escape | replacement_field (in f-strings) | '{{'
static void parse_string_literals(qk_lexer_t *lex) {
    bool kind_set = false;
    bool error = false;
    while (is_string_or_bytes(lex)) {
        qk_token_kind_t kind = QK_TOKEN_STRING;
        bool is_raw = false;
        bool is_fstring = false;
        size_t n_prefix = 0;
        if (!char_is_quote(CUR_CHAR(lex))) {
            for (n_prefix = 0; n_prefix < 2; ++n_prefix) {
                uint32_t p = n_prefix == 0 ? lex->chr0 : lex->chr1;
                if (p == 'b') {
                    kind = QK_TOKEN_BYTES;
                } else if (p == 'r') {
                    is_raw = true;
                } else if (p == 'f') {
                    is_fstring = true;
                } else if (p != 'u') {
                    break;
                }
            }
        }
        if (kind_set && kind != lex->tok_kind) {
            // A string next to bytes: this literal is the next token.
            break;
        }
        if (!kind_set) {
            lex->tok_kind = kind;
            kind_set = true;
        }
        for (size_t i = 0; i < n_prefix; ++i) {
            next_char(lex);
        }

        uint32_t quote = CUR_CHAR(lex);
        next_char(lex);
        size_t n_closing = 1;
        if (is_char(lex, (byte)quote) && is_char_following(lex, (byte)quote)) {
            next_char(lex);
            next_char(lex);
            n_closing = 3;
        }

        if (is_fstring && vstr_len(&lex->fstring_args) == 0) {
            vstr_add_strn(&lex->fstring_args, ".format(", 8);
        }

        size_t n_closing_seen = 0;
        while (!is_end(lex) && (n_closing > 1 || !is_physical_newline(lex)) && n_closing_seen < n_closing) {
            uint32_t c = CUR_CHAR(lex);
            if (c == quote) {
                // Closing quotes go into the text as they come and are cut off at the end.
                ++n_closing_seen;
                vstr_add_byte(&lex->vstr, (byte)c);
            } else {
                n_closing_seen = 0;
                if (c == '\\' && is_raw) {
                    // A raw literal keeps the backslash with the character after it.
                    vstr_add_byte(&lex->vstr, '\\');
                    next_char(lex);
                    if (is_end(lex)) {
                        break;
                    }
                    vstr_add_byte(&lex->vstr, (byte)CUR_CHAR(lex));
                } else if (c == '\\') {
                    if (!parse_escape(lex, kind == QK_TOKEN_BYTES)) {
                        error = true;
                        lex->tok_kind = QK_TOKEN_INVALID;
                    }
                    if (is_end(lex)) {
                        break;
                    }
                } else if (c == '{' && is_fstring) {
                    if (is_char_following(lex, '{')) {
                        // `{{` stays as it is; the format call turns it into one brace.
                        vstr_add_strn(&lex->vstr, "{{", 2);
                        next_char(lex);
                    } else {
                        next_char(lex);
                        if (!parse_fstring_field(lex)) {
                            error = true;
                            lex->tok_kind = QK_TOKEN_MALFORMED_FSTRING;
                        }
                        // The conversion, format spec and `}` are ordinary text for the format call.
                        continue;
                    }
                } else {
                    vstr_add_byte(&lex->vstr, (byte)c);
                }
            }
            next_char(lex);
        }

        if (n_closing_seen < n_closing) {
            // The input or the line ended inside the literal.
            lex->tok_kind = QK_TOKEN_LONELY_STRING_OPEN;
            vstr_reset(&lex->fstring_args);
            return;
        }
        vstr_cut_tail_bytes(&lex->vstr, n_closing);

        skip_whitespace(lex, true);
    }

    if (vstr_len(&lex->fstring_args) > 0) {
        if (error) {
            // The parser stops at the error token; the arguments would only be read after it.
            vstr_reset(&lex->fstring_args);
        } else {
            inject_fstring_args(lex);
        }
    }
}

// ---- Numbers ----

// Collects a number's text; the parser converts it. chr0 is a digit, or `.` before a digit.
//   number: (digit | '.' digit) (letter | digit | '.' | '_' | ('e' | 'E') ['+' | '-'])*
// INTEGER unless it has '.', 'e' (not after 0b/0o/0x), 'j' or 'J'.
static void parse_number(qk_lexer_t *lex) {
    lex->tok_kind = is_char(lex, '.') ? QK_TOKEN_FLOAT_OR_IMAG : QK_TOKEN_INTEGER;
    // 0b, 0o and 0x numbers are integers: `e` is one of their digits.
    bool forced_integer = is_char(lex, '0') && is_following_base_char(lex);
    vstr_add_byte(&lex->vstr, (byte)CUR_CHAR(lex));
    next_char(lex);
    while (!is_end(lex)) {
        uint32_t c = CUR_CHAR(lex);
        if (!forced_integer && (c == 'e' || c == 'E')) {
            lex->tok_kind = QK_TOKEN_FLOAT_OR_IMAG;
            vstr_add_byte(&lex->vstr, 'e');
            next_char(lex);
            if (is_char_or(lex, '+', '-')) {
                vstr_add_byte(&lex->vstr, (byte)CUR_CHAR(lex));
                next_char(lex);
            }
        } else if (char_is_letter(c) || char_is_digit(c) || c == '.' || c == '_') {
            if (c == '.' || c == 'j' || c == 'J') {
                lex->tok_kind = QK_TOKEN_FLOAT_OR_IMAG;
            }
            if (c != '_') {
                vstr_add_byte(&lex->vstr, (byte)c);
            }
            next_char(lex);
        } else {
            break;
        }
    }
}

// ---- Tokens ----

// NAME: (letter | '_' | byte >= 0x80) (letter | digit | '_' | byte >= 0x80)*, or a keyword.
static void parse_name(qk_lexer_t *lex) {
    lex->tok_kind = QK_TOKEN_NAME;
    do {
        vstr_add_byte(&lex->vstr, (byte)CUR_CHAR(lex));
        next_char(lex);
    } while (!is_end(lex) && is_tail_of_identifier(lex));

    // The keyword table is sorted: stop at a match or at the first keyword the name sorts before.
    const char *text = vstr_str(&lex->vstr);
    size_t len = vstr_len(&lex->vstr);
    for (size_t i = 0; i < QK_ARRAY_SIZE(qk_lexer_keywords); ++i) {
        const char *kw = qk_lexer_keywords[i];
        size_t kw_len = strlen(kw);
        int cmp = memcmp(text, kw, len < kw_len ? len : kw_len);
        if (cmp == 0) {
            cmp = len < kw_len ? -1 : len > kw_len ? 1 : 0;
        }
        if (cmp == 0) {
            lex->tok_kind = (qk_token_kind_t)(QK_TOKEN_KW_FALSE + i);
            if (lex->tok_kind == QK_TOKEN_KW___DEBUG__) {
                // __debug__ is a constant of the optimisation level.
                lex->tok_kind = QK_STATE_VM(qk_optimise_value) == 0 ? QK_TOKEN_KW_TRUE : QK_TOKEN_KW_FALSE;
            }
            break;
        }
        if (cmp < 0) {
            break;
        }
    }
}

// An operator or delimiter: the longest match in tok_enc, or '!=' or '...'; INVALID otherwise.
static void parse_operator(qk_lexer_t *lex) {
    // The first one-character entry equal to chr0.
    const char *t = tok_enc;
    size_t tok_enc_index = 0;
    for (; *t != 0 && (uint32_t)(byte)*t != CUR_CHAR(lex); ++t) {
        if (*t == 'e' || *t == 'c') {
            ++t;
        }
        ++tok_enc_index;
    }
    if (*t == 0) {
        lex->tok_kind = QK_TOKEN_INVALID;
        next_char(lex);
        return;
    }
    next_char(lex);

    if (*t == '!') {
        if (is_char(lex, '=')) {
            next_char(lex);
            lex->tok_kind = QK_TOKEN_OP_NOT_EQUAL;
        } else {
            lex->tok_kind = QK_TOKEN_INVALID;
        }
        return;
    }
    if (*t == '.') {
        if (is_char_and(lex, '.', '.')) {
            next_char(lex);
            next_char(lex);
            lex->tok_kind = QK_TOKEN_ELLIPSIS;
        } else {
            lex->tok_kind = QK_TOKEN_DEL_PERIOD;
        }
        return;
    }

    // Extend by the `e`/`c` entries that follow.
    size_t matched = tok_enc_index;
    for (++t; *t == 'e' || *t == 'c'; t += 2) {
        ++tok_enc_index;
        if (CUR_CHAR(lex) == (uint32_t)(byte)t[1]) {
            matched = tok_enc_index;
            next_char(lex);
            if (*t == 'e') {
                break;
            }
        } else if (*t == 'c') {
            break;
        }
    }
    lex->tok_kind = (qk_token_kind_t)tok_enc_kind[matched];

    if (lex->tok_kind == QK_TOKEN_DEL_PAREN_OPEN || lex->tok_kind == QK_TOKEN_DEL_BRACKET_OPEN ||
        lex->tok_kind == QK_TOKEN_DEL_BRACE_OPEN) {
        ++lex->nested_bracket_level;
    } else if (lex->tok_kind == QK_TOKEN_DEL_PAREN_CLOSE || lex->tok_kind == QK_TOKEN_DEL_BRACKET_CLOSE ||
               lex->tok_kind == QK_TOKEN_DEL_BRACE_CLOSE) {
        --lex->nested_bracket_level;
    }
}

void qk_lexer_to_next(qk_lexer_t *lex) {
    vstr_reset(&lex->vstr);

    bool had_physical_newline = skip_whitespace(lex, true);

    lex->tok_line = lex->line;
    lex->tok_column = lex->column;

    if (lex->emit_dent < 0) {
        lex->tok_kind = QK_TOKEN_DEDENT;
        lex->emit_dent += 1;
    } else if (lex->emit_dent > 0) {
        lex->tok_kind = QK_TOKEN_INDENT;
        lex->emit_dent -= 1;
    } else if (had_physical_newline) {
        // Blank and comment-only lines vanish; the next line's first column decides the indentation.
        skip_whitespace(lex, false);
        lex->tok_kind = QK_TOKEN_NEWLINE;
        // Columns beyond what a stack entry holds compare as the largest one.
        size_t num_spaces = lex->column - 1 < 0xffff ? lex->column - 1 : 0xffff;
        if (num_spaces == indent_top(lex)) {
        } else if (num_spaces > indent_top(lex)) {
            indent_push(lex, num_spaces);
            lex->emit_dent += 1;
        } else {
            while (num_spaces < indent_top(lex)) {
                indent_pop(lex);
                lex->emit_dent -= 1;
            }
            if (num_spaces != indent_top(lex)) {
                // Reported where the stray dedent is: at the first token of the new line.
                lex->tok_kind = QK_TOKEN_DEDENT_MISMATCH;
                lex->tok_line = lex->line;
                lex->tok_column = lex->column;
            }
        }
    } else if (is_end(lex)) {
        lex->tok_kind = QK_TOKEN_END;
    } else if (is_string_or_bytes(lex)) {
        parse_string_literals(lex);
    } else if (is_head_of_identifier(lex)) {
        parse_name(lex);
    } else if (is_digit(lex) || (is_char(lex, '.') && is_following_digit(lex))) {
        parse_number(lex);
    } else {
        parse_operator(lex);
    }
}

// ---- Life cycle ----

// Frees what qk_lexer_new allocated so far, when it raises half-way.
typedef struct _lexer_new_guard_t {
    nlr_jump_callback_node_t node;
    qk_lexer_t *lex;
    qk_reader_t reader;
} lexer_new_guard_t;

static void lexer_new_unwind(void *node) {
    lexer_new_guard_t *guard = (lexer_new_guard_t *)node;
    if (guard->lex != nullptr) {
        qk_lexer_free(guard->lex);
    } else {
        guard->reader.close(guard->reader.data);
    }
}

qk_lexer_t *qk_lexer_new(qstr source_name, qk_reader_t reader) {
    lexer_new_guard_t guard;
    guard.lex = nullptr;
    guard.reader = reader;
    nlr_push_jump_callback(&guard.node, lexer_new_unwind);

    qk_lexer_t *lex = m_new0(qk_lexer_t, 1);
    lex->source_name = source_name;
    lex->reader = reader;
    guard.lex = lex;
    lex->line = 1;
    lex->column = (size_t)-2; // three characters are read before the first one is current
    lex->emit_dent = 0;
    lex->nested_bracket_level = 0;
    lex->alloc_indent_level = INDENT_LEVEL_INIT;
    lex->num_indent_level = 1;
    lex->indent_level = m_new(uint16_t, lex->alloc_indent_level);
    lex->indent_level[0] = 0;
    vstr_init(&lex->vstr, 32);
    vstr_init(&lex->inject_chrs, 0);
    vstr_init(&lex->fstring_args, 0);
    lex->inject_chrs_idx = 0;

    lex->chr0 = lex->chr1 = lex->chr2 = 0;
    next_char(lex);
    next_char(lex);
    next_char(lex);

    qk_lexer_to_next(lex);
    // The first line is not to be indented: an indented first token reads as INDENT.
    if (lex->tok_column != 1 && lex->tok_kind != QK_TOKEN_NEWLINE) {
        lex->tok_kind = QK_TOKEN_INDENT;
    }

    nlr_pop_jump_callback(false);
    return lex;
}

qk_lexer_t *qk_lexer_new_from_str_len(qstr source_name, const char *str, size_t len, size_t free_len) {
    qk_reader_t reader;
    qk_reader_new_mem(&reader, (const byte *)str, len, free_len);
    return qk_lexer_new(source_name, reader);
}

qk_lexer_t *qk_lexer_new_from_file(qstr filename) {
    qk_reader_t reader;
    qk_reader_new_host_file(&reader, qstr_str(filename));
    return qk_lexer_new(filename, reader);
}

void qk_lexer_free(qk_lexer_t *lex) {
    if (lex == nullptr) {
        return;
    }
    lex->reader.close(lex->reader.data);
    vstr_clear(&lex->vstr);
    vstr_clear(&lex->inject_chrs);
    vstr_clear(&lex->fstring_args);
    m_del(uint16_t, lex->indent_level, lex->alloc_indent_level);
    m_del_obj(qk_lexer_t, lex);
}

const char *qk_token_kind_name(qk_token_kind_t kind) {
    static const char *const names[] = {
        "END",
        "INVALID",
        "DEDENT_MISMATCH",
        "LONELY_STRING_OPEN",
        "MALFORMED_FSTRING",
        "NEWLINE",
        "INDENT",
        "DEDENT",
        "NAME",
        "INTEGER",
        "FLOAT_OR_IMAG",
        "STRING",
        "BYTES",
        "ELLIPSIS",
#define QK_KEYWORD_NAME(name, text) "KW_" #name,
        QK_LEXER_KEYWORDS(QK_KEYWORD_NAME)
#undef QK_KEYWORD_NAME
            "OP_ASSIGN",
        "OP_TILDE",
        "OP_LESS",
        "OP_MORE",
        "OP_DBL_EQUAL",
        "OP_LESS_EQUAL",
        "OP_MORE_EQUAL",
        "OP_NOT_EQUAL",
        "OP_PIPE",
        "OP_CARET",
        "OP_AMPERSAND",
        "OP_DBL_LESS",
        "OP_DBL_MORE",
        "OP_PLUS",
        "OP_MINUS",
        "OP_STAR",
        "OP_AT",
        "OP_DBL_SLASH",
        "OP_SLASH",
        "OP_PERCENT",
        "OP_DBL_STAR",
        "DEL_PIPE_EQUAL",
        "DEL_CARET_EQUAL",
        "DEL_AMPERSAND_EQUAL",
        "DEL_DBL_LESS_EQUAL",
        "DEL_DBL_MORE_EQUAL",
        "DEL_PLUS_EQUAL",
        "DEL_MINUS_EQUAL",
        "DEL_STAR_EQUAL",
        "DEL_AT_EQUAL",
        "DEL_DBL_SLASH_EQUAL",
        "DEL_SLASH_EQUAL",
        "DEL_PERCENT_EQUAL",
        "DEL_DBL_STAR_EQUAL",
        "DEL_PAREN_OPEN",
        "DEL_PAREN_CLOSE",
        "DEL_BRACKET_OPEN",
        "DEL_BRACKET_CLOSE",
        "DEL_BRACE_OPEN",
        "DEL_BRACE_CLOSE",
        "DEL_COMMA",
        "DEL_COLON",
        "DEL_PERIOD",
        "DEL_SEMICOLON",
        "DEL_EQUAL",
        "DEL_MINUS_MORE",
    };
    static_assert(QK_ARRAY_SIZE(names) == QK_TOKEN_NUMBER_OF, "one name per token kind");
    return (unsigned)kind < QK_ARRAY_SIZE(names) ? names[kind] : "?";
}
