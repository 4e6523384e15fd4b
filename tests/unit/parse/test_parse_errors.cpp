// Errors of the parser and of the lexer kinds it reports: exception type, message and line; and
// nesting deep enough to exhaust the parser's stacks.
#include "tests/unit/parse/front_end_support.h"

using namespace front_end_test;

namespace {

// One expected failure: the source, the exception type and message the parser must raise, the line
// of the newest traceback entry, and the input mode, which defaults to file input so most rows
// leave it out.
struct error_case {
    const char *name;
    const char *src;
    const char *type;
    const char *message;
    size_t line;
    qk_parse_input_kind_t kind = QK_PARSE_FILE_INPUT;
};

// gtest calls this to name a parameter in failure output, so a failing row is shown by its name
// rather than by its source bytes.
void PrintTo(const error_case &c, std::ostream *os) {
    *os << c.name;
}

// FrontEndTest starts a fresh interpreter state with a 64 KiB heap for every row, so an exception
// or heap use left by one case cannot reach the next.
class ParseErrors : public FrontEndTest, public ::testing::WithParamInterface<error_case> {};

TEST_P(ParseErrors, TypeMessageLine) {
    const error_case &c = GetParam();
    // ASSERT_FALSE stops before the exception fields are compared when nothing was raised, and `<<
    // out` then prints the tree that parsed.
    outcome out = parse(c.src, c.kind);
    ASSERT_FALSE(out.ok) << out;
    EXPECT_EQ(out.error.type, c.type);
    EXPECT_EQ(out.error.message, c.message);
    EXPECT_EQ(out.error.line, c.line);
}

const error_case syntax_cases[] = {
    {"two_names", "x y\n", "SyntaxError", "invalid syntax", 1},
    {"second_line", "x = 1\ny = 2 3\n", "SyntaxError", "invalid syntax", 2},
    {"unclosed_paren", "x = (1\n", "SyntaxError", "invalid syntax", 2},
    {"stray_close", "x = 1 )\n", "SyntaxError", "invalid syntax", 1},
    {"missing_operand", "x = 1 +\n", "SyntaxError", "invalid syntax", 1},
    {"missing_block", "if x:\npass\n", "SyntaxError", "invalid syntax", 2},
    {"block_at_end", "for x in y:\n", "SyntaxError", "invalid syntax", 2},
    {"bad_parameter", "def f(:\n    pass\n", "SyntaxError", "invalid syntax", 1},
    {"invalid_character", "x = $\n", "SyntaxError", "invalid syntax", 1},
    {"unterminated_string", "x = 1\ns = 'abc\n", "SyntaxError", "invalid syntax", 2},
    {"short_hex_escape", "s = '\\x4'\n", "SyntaxError", "invalid syntax", 1},
    {"malformed_fstring", "x = 1\ny = f'{}'\n", "SyntaxError", "malformed f-string", 2},
    {"unexpected_indent_first_line", "  x = 1\n", "IndentationError", "unexpected indent", 1},
    {"unexpected_indent", "x = 1\n    y = 2\n", "IndentationError", "unexpected indent", 2},
    {"unindent_mismatch", "if a:\n    b\n  c\n", "IndentationError", "unindent doesn't match any outer indent level",
     3},
    {"octal_style_integer", "x = 0777\n", "SyntaxError", "invalid syntax for integer with base 0", 1},
    {"letters_in_integer", "\nx = 1abc\n", "SyntaxError", "invalid syntax for integer with base 10", 2},
    {"binary_digit", "x = 0b12\n", "SyntaxError", "invalid syntax for integer with base 2", 1},
    {"prefix_without_digits", "x = 0x\n", "SyntaxError", "invalid syntax for integer with base 16", 1},
    {"letters_in_float", "x = 1.5x\n", "SyntaxError", "invalid syntax for number", 1},
    {"two_points", "x = 1.2.3\n", "SyntaxError", "invalid syntax for number", 1},
    {"exponent_without_digits", "x = 1e\n", "SyntaxError", "invalid syntax for number", 1},
    {"string_not_utf8", "x = 1\ns = 'a\xff'\n", "SyntaxError", "invalid syntax", 2},
    {"string_truncated_utf8", "s = '\xc3'\n", "SyntaxError", "invalid syntax", 1},
    {"string_overlong_utf8", "s = '\xc0\xaf'\n", "SyntaxError", "invalid syntax", 1},
    {"string_surrogate_escape", "s = '\\ud800'\n", "SyntaxError", "invalid syntax", 1},
    {"const_of_name", "X = const(y)\n", "SyntaxError", "not a constant", 1},
    {"const_of_call", "\n\nX = const(f(1))\n", "SyntaxError", "not a constant", 3},
    {"const_without_argument", "X = const()\n", "SyntaxError", "not a constant", 1},
    {"const_of_two", "X = const(1, 2)\n", "SyntaxError", "not a constant", 1},
    {"eval_incomplete", "1 +", "SyntaxError", "invalid syntax", 1, QK_PARSE_EVAL_INPUT},
    {"eval_trailing_tokens", "1 2", "SyntaxError", "invalid syntax", 1, QK_PARSE_EVAL_INPUT},
    {"eval_statement", "x = 1", "SyntaxError", "invalid syntax", 1, QK_PARSE_EVAL_INPUT},
    {"eval_empty", "", "SyntaxError", "invalid syntax", 1, QK_PARSE_EVAL_INPUT},
    {"single_empty", "", "SyntaxError", "invalid syntax", 1, QK_PARSE_SINGLE_INPUT},
    {"single_two_statements", "x = 1\ny = 2\n", "SyntaxError", "invalid syntax", 2, QK_PARSE_SINGLE_INPUT},
    {"single_indented", "  x\n", "IndentationError", "unexpected indent", 1, QK_PARSE_SINGLE_INPUT},
};
// The lambda makes each row's name its test name, so names must stay unique and be valid gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(Syntax, ParseErrors, ::testing::ValuesIn(syntax_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A `\N{...}` escape ends a whole-file parse with NotImplementedError instead of SyntaxError; only
// type and message are checked here, not the line.
TEST_F(FrontEndTest, UnicodeNameEscapeInsideParse) {
    outcome out = parse("x = 1\ny = '\\N{BULLET}'\n");
    ASSERT_FALSE(out.ok) << out;
    EXPECT_EQ(out.error.type, "NotImplementedError");
    EXPECT_EQ(out.error.message, "unicode name escapes");
}

// Nesting costs rule-stack entries on the heap, never native stack: moderate nesting parses, and
// nesting beyond what the heap holds ends in MemoryError, after which parsing works again.
TEST_F(FrontEndTest, ModerateNestingParses) {
    // A depth of 100 stays within the 64 KiB heap; the redundant parentheses fold away entirely,
    // leaving just the leaf 1.
    const int depth = 100;
    outcome out = parse("x = " + std::string(depth, '(') + "1" + std::string(depth, ')'));
    ASSERT_TRUE(out.ok) << out;
    EXPECT_EQ(out.text, "expr_stmt(x 1)");

    // Empty brackets do not fold, so each level stays an atom_bracket and the innermost holds
    // null; the expected text is built from the inside out, e.g. depth 2 gives
    // atom_bracket(atom_bracket(-)).
    std::string nested_lists = "x = " + std::string(depth, '[') + std::string(depth, ']');
    out = parse(nested_lists);
    ASSERT_TRUE(out.ok) << out;
    std::string expected = "-";
    for (int i = 0; i < depth; ++i) {
        expected = "atom_bracket(" + expected + ")";
    }
    EXPECT_EQ(out.text, "expr_stmt(x " + expected + ")");

    // With an even depth of 100 the negations cancel, so the folded value is 1 rather than -1.
    out = parse("x = " + std::string(depth, '-') + "1");
    ASSERT_TRUE(out.ok) << out;
    EXPECT_EQ(out.text, "expr_stmt(x 1)");
}

// The source is a std::string because these inputs are built at static initialisation rather than
// written as literals.
struct deep_case {
    const char *name;
    std::string src;
};

void PrintTo(const deep_case &c, std::ostream *os) {
    *os << c.name;
}

class ParseDeepNesting : public FrontEndTest, public ::testing::WithParamInterface<deep_case> {};

// The second parse runs in the same interpreter state, checking that a parse ended by MemoryError
// leaves the parser able to parse again.
TEST_P(ParseDeepNesting, EndsInMemoryError) {
    const deep_case &c = GetParam();
    outcome out = parse(c.src);
    ASSERT_FALSE(out.ok) << out;
    EXPECT_EQ(out.error.type, "MemoryError");
    out = parse("y = 2\n");
    ASSERT_TRUE(out.ok) << out;
    EXPECT_EQ(out.text, "expr_stmt(y 2)");
}

// Each source nests 200000 levels, far past what the test heap holds, so the parse must fail on
// memory rather than succeed.
const int DEEP = 200000;
// The unclosed forms never reach a closing token, so expecting MemoryError there rather than
// SyntaxError requires the depth alone to end the parse first.
const deep_case deep_cases[] = {
    {"parentheses", "x = " + std::string(DEEP, '(') + "1" + std::string(DEEP, ')')},
    {"unclosed_parentheses", std::string(DEEP, '(')},
    {"brackets", "x = " + std::string(DEEP, '[')},
    {"unary_minus", "x = " + std::string(DEEP, '-') + "1"},
    {"not",
     [] {
         // Each `not ` nests one more not_test, giving `x = not not ... y`.
         std::string s = "x = ";
         for (int i = 0; i < DEEP; ++i) {
             s += "not ";
         }
         return s + "y";
     }()},
    {"lambdas",
     [] {
         // Each `lambda:` has the next lambda as its body, ending in `0`.
         std::string s;
         for (int i = 0; i < DEEP; ++i) {
             s += "lambda:";
         }
         return s + "0";
     }()},
};
INSTANTIATE_TEST_SUITE_P(Deep, ParseDeepNesting, ::testing::ValuesIn(deep_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
