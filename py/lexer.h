// The lexer: Python source text, read one byte at a time through a qk_reader_t, to tokens.
#pragma once

#include "py/qkconfig.h"
#include "py/qstr.h"
#include "py/reader.h"
#include "py/vstr.h"

// The keywords, in byte-wise sorted order: keyword i has token kind QK_TOKEN_KW_FALSE + i.
#define QK_LEXER_KEYWORDS(X) \
    X(FALSE, "False") \
    X(NONE, "None") \
    X(TRUE, "True") \
    X(__DEBUG__, "__debug__") \
    X(AND, "and") \
    X(AS, "as") \
    X(ASSERT, "assert") \
    X(ASYNC, "async") \
    X(AWAIT, "await") \
    X(BREAK, "break") \
    X(CLASS, "class") \
    X(CONTINUE, "continue") \
    X(DEF, "def") \
    X(DEL, "del") \
    X(ELIF, "elif") \
    X(ELSE, "else") \
    X(EXCEPT, "except") \
    X(FINALLY, "finally") \
    X(FOR, "for") \
    X(FROM, "from") \
    X(GLOBAL, "global") \
    X(IF, "if") \
    X(IMPORT, "import") \
    X(IN, "in") \
    X(IS, "is") \
    X(LAMBDA, "lambda") \
    X(NONLOCAL, "nonlocal") \
    X(NOT, "not") \
    X(OR, "or") \
    X(PASS, "pass") \
    X(RAISE, "raise") \
    X(RETURN, "return") \
    X(TRY, "try") \
    X(WHILE, "while") \
    X(WITH, "with") \
    X(YIELD, "yield")

// Token kinds. The grammar tables refer to them by number, and two runs are in a fixed order that
// other code relies on: the keywords follow the keyword table, and the binary operators
// OP_PIPE..OP_DBL_STAR run in the same order as the augmented assignments
// DEL_PIPE_EQUAL..DEL_DBL_STAR_EQUAL, so that an augmented assignment maps to its operator by
// subtraction.
typedef enum _qk_token_kind_t {
    QK_TOKEN_END,     // end of input
    QK_TOKEN_INVALID, // error kinds: the parser turns them into exceptions
    QK_TOKEN_DEDENT_MISMATCH,
    QK_TOKEN_LONELY_STRING_OPEN,
    QK_TOKEN_MALFORMED_FSTRING,
    QK_TOKEN_NEWLINE,
    QK_TOKEN_INDENT,
    QK_TOKEN_DEDENT,
    QK_TOKEN_NAME,
    QK_TOKEN_INTEGER,
    QK_TOKEN_FLOAT_OR_IMAG,
    QK_TOKEN_STRING,
    QK_TOKEN_BYTES,
    QK_TOKEN_ELLIPSIS,

#define QK_TOKEN_KW_ENUM(name, text) QK_TOKEN_KW_##name,
    QK_LEXER_KEYWORDS(QK_TOKEN_KW_ENUM)
#undef QK_TOKEN_KW_ENUM

        QK_TOKEN_OP_ASSIGN, // :=
    QK_TOKEN_OP_TILDE,
    QK_TOKEN_OP_LESS, // comparisons
    QK_TOKEN_OP_MORE,
    QK_TOKEN_OP_DBL_EQUAL,
    QK_TOKEN_OP_LESS_EQUAL,
    QK_TOKEN_OP_MORE_EQUAL,
    QK_TOKEN_OP_NOT_EQUAL,
    QK_TOKEN_OP_PIPE, // binary operators, in the order of the augmented assignments
    QK_TOKEN_OP_CARET,
    QK_TOKEN_OP_AMPERSAND,
    QK_TOKEN_OP_DBL_LESS,
    QK_TOKEN_OP_DBL_MORE,
    QK_TOKEN_OP_PLUS,
    QK_TOKEN_OP_MINUS,
    QK_TOKEN_OP_STAR,
    QK_TOKEN_OP_AT,
    QK_TOKEN_OP_DBL_SLASH,
    QK_TOKEN_OP_SLASH,
    QK_TOKEN_OP_PERCENT,
    QK_TOKEN_OP_DBL_STAR,
    QK_TOKEN_DEL_PIPE_EQUAL, // augmented assignments
    QK_TOKEN_DEL_CARET_EQUAL,
    QK_TOKEN_DEL_AMPERSAND_EQUAL,
    QK_TOKEN_DEL_DBL_LESS_EQUAL,
    QK_TOKEN_DEL_DBL_MORE_EQUAL,
    QK_TOKEN_DEL_PLUS_EQUAL,
    QK_TOKEN_DEL_MINUS_EQUAL,
    QK_TOKEN_DEL_STAR_EQUAL,
    QK_TOKEN_DEL_AT_EQUAL,
    QK_TOKEN_DEL_DBL_SLASH_EQUAL,
    QK_TOKEN_DEL_SLASH_EQUAL,
    QK_TOKEN_DEL_PERCENT_EQUAL,
    QK_TOKEN_DEL_DBL_STAR_EQUAL,
    QK_TOKEN_DEL_PAREN_OPEN, // delimiters
    QK_TOKEN_DEL_PAREN_CLOSE,
    QK_TOKEN_DEL_BRACKET_OPEN,
    QK_TOKEN_DEL_BRACKET_CLOSE,
    QK_TOKEN_DEL_BRACE_OPEN,
    QK_TOKEN_DEL_BRACE_CLOSE,
    QK_TOKEN_DEL_COMMA,
    QK_TOKEN_DEL_COLON,
    QK_TOKEN_DEL_PERIOD,
    QK_TOKEN_DEL_SEMICOLON,
    QK_TOKEN_DEL_EQUAL,      // plain =
    QK_TOKEN_DEL_MINUS_MORE, // ->

    QK_TOKEN_NUMBER_OF,
} qk_token_kind_t;

static_assert(QK_TOKEN_KW_FALSE == 14 && QK_TOKEN_KW_YIELD == 49, "keyword kinds");
static_assert(QK_TOKEN_OP_ASSIGN == 50 && QK_TOKEN_OP_PIPE == 58 && QK_TOKEN_OP_DBL_STAR == 70, "operator kinds");
static_assert(QK_TOKEN_DEL_PIPE_EQUAL == 71 && QK_TOKEN_DEL_DBL_STAR_EQUAL == 83, "augmented assignment kinds");
static_assert(QK_TOKEN_DEL_PAREN_OPEN == 84 && QK_TOKEN_DEL_MINUS_MORE == 95 && QK_TOKEN_NUMBER_OF == 96,
              "delimiter kinds");
static_assert(QK_TOKEN_DEL_DBL_STAR_EQUAL - QK_TOKEN_OP_DBL_STAR == QK_TOKEN_DEL_PIPE_EQUAL - QK_TOKEN_OP_PIPE,
              "augmented assignments map to their operators by subtraction");

// The lexer's state. It lives on the heap and reads one byte ahead of three characters of look-ahead.
typedef struct _qk_lexer_t {
    qstr source_name; // file name for tracebacks
    qk_reader_t reader;

    // The current character and two of look-ahead: single bytes, 0 at the end of the input. A NUL
    // byte in the source reads as 1.
    uint32_t chr0;
    uint8_t chr1;
    uint8_t chr2;

    size_t line; // position of chr0: line from 1, column from 1
    size_t column;

    qk_int_t emit_dent;            // INDENT (positive) or DEDENT (negative) tokens still to emit
    qk_int_t nested_bracket_level; // open ( [ {

    size_t alloc_indent_level; // the indentation stack: 0-based columns, entry 0 always 0
    size_t num_indent_level;
    uint16_t *indent_level;

    size_t tok_line; // position of the current token's first character
    size_t tok_column;
    qk_token_kind_t tok_kind; // the current token
    vstr_t vstr;              // its text: name, number text, decoded string contents

    vstr_t inject_chrs;     // characters read before the real input (f-string arguments)
    size_t inject_chrs_idx; // next one to read; 0 when no injection is active
    vstr_t fstring_args;    // the .format(...) argument text of the f-string being read
} qk_lexer_t;

// Makes a lexer over `reader` and reads its first token. An indented first line reads as INDENT.
// The lexer owns the reader from here on, also when this raises. May raise MemoryError.
qk_lexer_t *qk_lexer_new(qstr source_name, qk_reader_t reader);
// A lexer over len bytes of text (free_len as for qk_reader_new_mem). May raise MemoryError.
qk_lexer_t *qk_lexer_new_from_str_len(qstr source_name, const char *str, size_t len, size_t free_len);
// A lexer over a host file, named by its path. May raise MemoryError or OSError.
qk_lexer_t *qk_lexer_new_from_file(qstr filename);
// Closes the reader and frees the lexer; accepts null.
void qk_lexer_free(qk_lexer_t *lex);
// Advances to the next token: sets tok_kind, tok_line, tok_column and vstr.
// May raise MemoryError, and NotImplementedError for a \N escape.
void qk_lexer_to_next(qk_lexer_t *lex);

// The keyword texts, in token-kind order.
extern const char *const qk_lexer_keywords[QK_TOKEN_KW_YIELD - QK_TOKEN_KW_FALSE + 1];
// The name of a token kind ("NAME", "KW_IF", ...), for diagnostics and tests.
const char *qk_token_kind_name(qk_token_kind_t kind);
