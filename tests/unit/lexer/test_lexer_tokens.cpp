// Token streams of the lexer: names, keywords, numbers, operators, literals, f-strings, newlines.
#include "tests/unit/parse/front_end_support.h"

#include "py/qkstate.h"

using namespace front_end_test;

namespace {

// src is a std::string, not a C string, so a case can hold an embedded NUL byte.
struct token_case {
    const char *name;
    std::string src;
    const char *tokens;
};

// Lets gtest print a failing parameter by its name alone.
void PrintTo(const token_case &c, std::ostream *os) {
    *os << c.name;
}

class LexerTokens : public FrontEndTest, public ::testing::WithParamInterface<token_case> {};

// Cases whose stream ends in an error token still pass ASSERT_TRUE, because such errors come back
// as tokens, not exceptions.
TEST_P(LexerTokens, Stream) {
    const token_case &c = GetParam();
    outcome out = lex(c.src);
    ASSERT_TRUE(out.ok) << out;
    EXPECT_EQ(out.text, c.tokens);
}

// Edge cases: empty input gives only END, while input without a final newline still gets a
// NEWLINE. A NUL byte is an error rather than the end, so the stream stops at INVALID with no END.
// Non-ASCII bytes appear in the expected text as backslash-x escapes.
const token_case basic_cases[] = {
    {"empty", "", "END"},
    {"assignment", "x = 1\n", "NAME:x DEL_EQUAL INTEGER:1 NEWLINE END"},
    {"no_trailing_newline", "x = 1", "NAME:x DEL_EQUAL INTEGER:1 NEWLINE END"},
    {"crlf", "a\r\nb\r\n", "NAME:a NEWLINE NAME:b NEWLINE END"},
    {"lone_cr", "a\rb", "NAME:a NEWLINE NAME:b NEWLINE END"},
    {"nul_byte_does_not_end", std::string("a\0b", 3), "NAME:a INVALID"},
    {"utf8_name", "\xc3\xa9t\xc3\xa9 = 1", "NAME:\\xc3\\xa9t\\xc3\\xa9 DEL_EQUAL INTEGER:1 NEWLINE END"},
    {"blank_and_comment_lines_vanish", "a\n\n   # note\n\t\nb  # tail\n", "NAME:a NEWLINE NAME:b NEWLINE END"},
    {"line_continuation", "a = 1 + \\\n    2\n", "NAME:a DEL_EQUAL INTEGER:1 OP_PLUS INTEGER:2 NEWLINE END"},
    {"brackets_hide_newlines", "f(1,\n  2\n)\n",
     "NAME:f DEL_PAREN_OPEN INTEGER:1 DEL_COMMA INTEGER:2 DEL_PAREN_CLOSE NEWLINE END"},
    {"keywords",
     "False None True and as assert async await break class continue def del elif else except finally for from "
     "global if import in is lambda nonlocal not or pass raise return try while with yield",
     "KW_FALSE KW_NONE KW_TRUE KW_AND KW_AS KW_ASSERT KW_ASYNC KW_AWAIT KW_BREAK KW_CLASS KW_CONTINUE KW_DEF "
     "KW_DEL KW_ELIF KW_ELSE KW_EXCEPT KW_FINALLY KW_FOR KW_FROM KW_GLOBAL KW_IF KW_IMPORT KW_IN KW_IS "
     "KW_LAMBDA KW_NONLOCAL KW_NOT KW_OR KW_PASS KW_RAISE KW_RETURN KW_TRY KW_WHILE KW_WITH KW_YIELD NEWLINE END"},
    {"keyword_lookalikes", "Falsey iff _if Is none zz A",
     "NAME:Falsey NAME:iff NAME:_if NAME:Is NAME:none NAME:zz NAME:A NEWLINE END"},
    {"debug_at_level_0", "__debug__", "KW_TRUE NEWLINE END"},
};
// Every suite instantiates the same LexerTokens.Stream test; the prefix keeps their case names
// apart.
INSTANTIATE_TEST_SUITE_P(Basic, LexerTokens, ::testing::ValuesIn(basic_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Longest match decides: in a<<=b>>c***d the three-character <<= is taken whole, and *** splits
// into ** then *. Both := and ... need their characters adjacent, and ! only exists as part of !=.
const token_case operator_cases[] = {
    {"walrus", "a:=1", "NAME:a OP_ASSIGN INTEGER:1 NEWLINE END"},
    {"colon_then_equal", "a: =1", "NAME:a DEL_COLON DEL_EQUAL INTEGER:1 NEWLINE END"},
    {"two_char_ops", "-> ** // << >> <= >= == !=",
     "DEL_MINUS_MORE OP_DBL_STAR OP_DBL_SLASH OP_DBL_LESS OP_DBL_MORE OP_LESS_EQUAL OP_MORE_EQUAL "
     "OP_DBL_EQUAL OP_NOT_EQUAL NEWLINE END"},
    {"augmented", "+= -= *= @= /= %= &= |= ^= <<= >>= **= //=",
     "DEL_PLUS_EQUAL DEL_MINUS_EQUAL DEL_STAR_EQUAL DEL_AT_EQUAL DEL_SLASH_EQUAL DEL_PERCENT_EQUAL "
     "DEL_AMPERSAND_EQUAL DEL_PIPE_EQUAL DEL_CARET_EQUAL DEL_DBL_LESS_EQUAL DEL_DBL_MORE_EQUAL "
     "DEL_DBL_STAR_EQUAL DEL_DBL_SLASH_EQUAL NEWLINE END"},
    {"single_chars", "( ) [ ] { } , ; ~ : < > * + - & | / % ^ @ = .",
     "DEL_PAREN_OPEN DEL_PAREN_CLOSE DEL_BRACKET_OPEN DEL_BRACKET_CLOSE DEL_BRACE_OPEN DEL_BRACE_CLOSE "
     "DEL_COMMA DEL_SEMICOLON OP_TILDE DEL_COLON OP_LESS OP_MORE OP_STAR OP_PLUS OP_MINUS OP_AMPERSAND "
     "OP_PIPE OP_SLASH OP_PERCENT OP_CARET OP_AT DEL_EQUAL DEL_PERIOD NEWLINE END"},
    {"longest_match", "a<<=b>>c***d",
     "NAME:a DEL_DBL_LESS_EQUAL NAME:b OP_DBL_MORE NAME:c OP_DBL_STAR OP_STAR NAME:d NEWLINE END"},
    {"ellipsis_and_periods", "... .. .", "ELLIPSIS DEL_PERIOD DEL_PERIOD DEL_PERIOD NEWLINE END"},
    {"bang_alone", "a ! b", "NAME:a INVALID"},
    {"unknown_char", "a $ b", "NAME:a INVALID"},
    {"question_mark", "?", "INVALID"},
};
INSTANTIATE_TEST_SUITE_P(Operators, LexerTokens, ::testing::ValuesIn(operator_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Token text is normalised only in part: underscores are dropped and an upper E exponent becomes
// e, yet 0X, 0B and a J suffix keep their case. 0x1e5 stays an INTEGER because e is a hex digit.
// Malformed digits such as 1abc are taken whole rather than rejected here, and a leading minus is
// a separate operator.
const token_case number_cases[] = {
    {"underscores", "1_000", "INTEGER:1000 NEWLINE END"},
    {"hex_with_e", "0x1e5", "INTEGER:0x1e5 NEWLINE END"},
    {"upper_prefix", "0B101 0O17 0XfF", "INTEGER:0B101 INTEGER:0O17 INTEGER:0XfF NEWLINE END"},
    {"exponent", "1e-5 2E+3 7e2", "FLOAT_OR_IMAG:1e-5 FLOAT_OR_IMAG:2e+3 FLOAT_OR_IMAG:7e2 NEWLINE END"},
    {"imaginary", "3j 1.5J", "FLOAT_OR_IMAG:3j FLOAT_OR_IMAG:1.5J NEWLINE END"},
    {"leading_period", ".5 x.y", "FLOAT_OR_IMAG:.5 NAME:x DEL_PERIOD NAME:y NEWLINE END"},
    {"trailing_period", "1. + 2", "FLOAT_OR_IMAG:1. OP_PLUS INTEGER:2 NEWLINE END"},
    {"malformed_collected_whole", "1abc 0777", "INTEGER:1abc INTEGER:0777 NEWLINE END"},
    {"minus_is_an_operator", "-1", "OP_MINUS INTEGER:1 NEWLINE END"},
};
INSTANTIATE_TEST_SUITE_P(Numbers, LexerTokens, ::testing::ValuesIn(number_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Adjacent literals of one kind join into one token, but str and bytes stay apart. Joining across
// lines needs brackets, because outside them a NEWLINE comes between. Octal escapes take at most
// three digits, so backslash 1012 reads as 101, the letter A, then a plain 2. Octal 400 is 256: a
// str stores it as UTF-8, but bytes cannot hold it. Only lowercase prefixes count, so B, R and Rb
// stay names. An escape error or an open literal leaves only the error token, with no END.
const token_case string_cases[] = {
    {"single_and_double", "'a' \"b\"", "STRING:ab NEWLINE END"},
    {"string_then_bytes", "'a' b'b'", "STRING:a BYTES:b NEWLINE END"},
    {"bytes_then_string", "b'a' 'b'", "BYTES:a STRING:b NEWLINE END"},
    {"join_only_inside_brackets", "'a'\n'b'\n('c'\n'd')",
     "STRING:a NEWLINE STRING:b NEWLINE DEL_PAREN_OPEN STRING:cd DEL_PAREN_CLOSE NEWLINE END"},
    {"triple_quoted", "'''a\n'b'\n''' \"\"\"\"x\"\"\"", "STRING:a\\x0a'b'\\x0a\"x NEWLINE END"},
    {"empty_strings", "'' \"\" ''''''", "STRING: NEWLINE END"},
    {"u_prefix", "u'x'", "STRING:x NEWLINE END"},
    {"upper_prefix_is_a_name", "B'x' R'y'", "NAME:B STRING:x NAME:R STRING:y NEWLINE END"},
    {"prefix_without_quote", "b r f u br", "NAME:b NAME:r NAME:f NAME:u NAME:br NEWLINE END"},
    {"simple_escapes", "'\\a\\b\\f\\n\\r\\t\\v\\\\\\'\\\"'",
     "STRING:\\x07\\x08\\x0c\\x0a\\x0d\\x09\\x0b\\\\'\" NEWLINE END"},
    {"unknown_escape_kept", "'\\q\\8'", "STRING:\\\\q\\\\8 NEWLINE END"},
    {"octal", "'\\0\\101\\1012'", "STRING:\\x00AA2 NEWLINE END"},
    {"octal_above_255_in_string", "'\\400'", "STRING:\\xc4\\x80 NEWLINE END"},
    {"hex_and_unicode", "'\\x41\\u00e9\\U0001F600'", "STRING:A\\xc3\\xa9\\xf0\\x9f\\x98\\x80 NEWLINE END"},
    {"unicode_escape_in_bytes_kept", "b'\\u0041\\U00000041\\x41'", "BYTES:\\\\u0041\\\\U00000041A NEWLINE END"},
    {"string_u_escape", "'\\u0041'", "STRING:A NEWLINE END"},
    {"escaped_newline", "'a\\\nb'", "STRING:ab NEWLINE END"},
    {"raw", "r'\\n\\'' rb'\\x'", "STRING:\\\\n\\\\' BYTES:\\\\x NEWLINE END"},
    {"raw_prefix_orders", "br'a' rb'b' Rb'c'", "BYTES:ab NAME:Rb STRING:c NEWLINE END"},
    {"utf8_passes_through", "'\xe2\x82\xac'", "STRING:\\xe2\\x82\\xac NEWLINE END"},
    {"short_hex_escape_is_invalid", "'\\x4' 'more'", "INVALID"},
    {"bytes_octal_above_255", "b'\\400'", "INVALID"},
    {"code_point_too_large", "'\\U00110000'", "INVALID"},
    {"unterminated", "'abc", "LONELY_STRING_OPEN"},
    {"newline_in_single_quoted", "'abc\ndef'", "LONELY_STRING_OPEN"},
    {"unterminated_triple", "'''abc\n", "LONELY_STRING_OPEN"},
    {"backslash_at_end", "'abc\\", "LONELY_STRING_OPEN"},
};
INSTANTIATE_TEST_SUITE_P(Strings, LexerTokens, ::testing::ValuesIn(string_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// An f-string becomes a plain STRING whose fields are reduced to {} plus any conversion and spec.
// It is followed by the tokens of .format(, then each field's expression in parentheses with a
// comma, then the closing parenthesis. So f'a{x}b' gives 'a{}b'.format((x),).
#define FORMAT_CALL "DEL_PERIOD NAME:format DEL_PAREN_OPEN"
// A {w} inside a spec becomes one more argument. Doubled braces stay doubled and pass no argument,
// and != inside a field is an operator, not a conversion. An empty field, with or without =, is
// MALFORMED_FSTRING.
const token_case fstring_cases[] = {
    {"plain", "f'a{x}b'",
     "STRING:a{}b " FORMAT_CALL " DEL_PAREN_OPEN NAME:x DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"self_documenting", "f'{x=}'",
     "STRING:x={} " FORMAT_CALL " DEL_PAREN_OPEN NAME:x DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"conversion_and_spec", "f'a{x!r:>4}b'",
     "STRING:a{!r:>4}b " FORMAT_CALL " DEL_PAREN_OPEN NAME:x DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"not_equal_is_not_a_conversion", "f'{a!=b}'",
     "STRING:{} " FORMAT_CALL
     " DEL_PAREN_OPEN NAME:a OP_NOT_EQUAL NAME:b DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"brackets_in_expression", "f'{d[\"k\"]:{w}}'",
     "STRING:{:{}} " FORMAT_CALL " DEL_PAREN_OPEN NAME:d DEL_BRACKET_OPEN STRING:k DEL_BRACKET_CLOSE DEL_PAREN_CLOSE "
     "DEL_COMMA DEL_PAREN_OPEN NAME:w DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"doubled_braces", "f'{{}}'", "STRING:{{}} " FORMAT_CALL " DEL_PAREN_CLOSE NEWLINE END"},
    {"two_fields_and_join", "f'{a}' '{b}' f'{c}'",
     "STRING:{}{b}{} " FORMAT_CALL " DEL_PAREN_OPEN NAME:a DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_OPEN NAME:c "
     "DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"followed_by_code", "x = f'{y}' + z",
     "NAME:x DEL_EQUAL STRING:{} " FORMAT_CALL " DEL_PAREN_OPEN NAME:y DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE "
     "OP_PLUS NAME:z NEWLINE END"},
    {"nested_fstring", "f'{f\"{y}\"}'",
     "STRING:{} " FORMAT_CALL " DEL_PAREN_OPEN STRING:{} " FORMAT_CALL " DEL_PAREN_OPEN NAME:y DEL_PAREN_CLOSE "
     "DEL_COMMA DEL_PAREN_CLOSE DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"raw_fstring", "rf'\\n{x}'",
     "STRING:\\\\n{} " FORMAT_CALL " DEL_PAREN_OPEN NAME:x DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"empty_field", "f'{}'", "MALFORMED_FSTRING"},
    {"empty_field_with_equal", "f'{=}'", "MALFORMED_FSTRING"},
};
INSTANTIATE_TEST_SUITE_P(FStrings, LexerTokens, ::testing::ValuesIn(fstring_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FrontEndTest, DebugIsFalseWhenOptimising) {
    // The global flag is reset before the assertions, because a failing ASSERT_TRUE returns at
    // once and would leave optimising on for later tests.
    QK_STATE_VM(qk_optimise_value) = 1;
    outcome out = lex("__debug__");
    QK_STATE_VM(qk_optimise_value) = 0;
    ASSERT_TRUE(out.ok) << out;
    EXPECT_EQ(out.text, "KW_FALSE NEWLINE END");
}

// A named unicode escape is not lexed to a token: the lexer raises, so ok is false and the error
// fields hold the exception's type and message.
TEST_F(FrontEndTest, UnicodeNameEscapeRaises) {
    outcome out = lex("x = '\\N{DASH}'");
    ASSERT_FALSE(out.ok) << out;
    EXPECT_EQ(out.error.type, "NotImplementedError");
    EXPECT_EQ(out.error.message, "unicode name escapes");
}

// In a raw literal the backslash and N stay as text, so no escape is decoded and nothing raises.
TEST_F(FrontEndTest, RawLiteralKeepsBackslashN) {
    outcome out = lex("r'\\N{DASH}'");
    ASSERT_TRUE(out.ok) << out;
    EXPECT_EQ(out.text, "STRING:\\\\N{DASH} NEWLINE END");
}

TEST_F(FrontEndTest, KeywordTableIsSortedAndMatchesKinds) {
    // Each entry must compare less than the next, so the table is strictly sorted with no
    // duplicates. By strcmp, capitalised names such as False come before __debug__, which comes
    // before lowercase names, because _ lies between upper and lower case in ASCII.
    for (size_t i = 1; i < QK_ARRAY_SIZE(qk_lexer_keywords); ++i) {
        EXPECT_LT(strcmp(qk_lexer_keywords[i - 1], qk_lexer_keywords[i]), 0) << qk_lexer_keywords[i];
    }
    // Every keyword except __debug__ lexes as its own kind.
    for (size_t i = 0; i < QK_ARRAY_SIZE(qk_lexer_keywords); ++i) {
        // Kinds are taken as KW_FALSE plus the table index, so this checks that the keyword kinds
        // run in the table's order; __debug__ is skipped because it lexes to KW_TRUE or KW_FALSE.
        qk_token_kind_t kind = (qk_token_kind_t)(QK_TOKEN_KW_FALSE + i);
        if (kind == QK_TOKEN_KW___DEBUG__) {
            continue;
        }
        outcome out = lex(qk_lexer_keywords[i]);
        ASSERT_TRUE(out.ok) << out;
        EXPECT_EQ(out.text, std::string(qk_token_kind_name(kind)) + " NEWLINE END");
    }
}

} // namespace
