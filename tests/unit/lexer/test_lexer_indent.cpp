// Indentation: INDENT and DEDENT tokens, tab columns, token positions and the indentation errors.
#include "tests/unit/parse/front_end_support.h"

using namespace front_end_test;

namespace {

// One parameterised case: src goes to lex, and tokens is the whole expected stream,
// space-separated, with a value after a colon where a token carries one.
struct indent_case {
    const char *name;
    const char *src;
    const char *tokens;
};

void PrintTo(const indent_case &c, std::ostream *os) {
    *os << c.name;
}

class LexerIndent : public FrontEndTest, public ::testing::WithParamInterface<indent_case> {};

// ASSERT_TRUE ends the test if lexing raised, so the stream is compared only when it completed.
TEST_P(LexerIndent, Stream) {
    const indent_case &c = GetParam();
    outcome out = lex(c.src);
    ASSERT_TRUE(out.ok) << out;
    EXPECT_EQ(out.text, c.tokens);
}

// Tab cases: a tab jumps to the next column of the form 8k+1, so a tab, eight spaces and one space
// then a tab all reach column 9, which is one level. A dedent to column 3, which no open level
// has, ends the stream with DEDENT_MISMATCH.
const indent_case indent_cases[] = {
    {"one_level", "if a:\n    b\nc\n",
     "KW_IF NAME:a DEL_COLON NEWLINE INDENT NAME:b NEWLINE DEDENT NAME:c NEWLINE END"},
    {"dedent_at_end_of_input", "if a:\n    b", "KW_IF NAME:a DEL_COLON NEWLINE INDENT NAME:b NEWLINE DEDENT END"},
    {"several_levels_at_once", "if a:\n  if b:\n    c\nd\n",
     "KW_IF NAME:a DEL_COLON NEWLINE INDENT KW_IF NAME:b DEL_COLON NEWLINE INDENT NAME:c NEWLINE DEDENT DEDENT "
     "NAME:d NEWLINE END"},
    {"tab_equals_eight_spaces", "if a:\n\tb\n        c\n",
     "KW_IF NAME:a DEL_COLON NEWLINE INDENT NAME:b NEWLINE NAME:c NEWLINE DEDENT END"},
    {"space_then_tab_reaches_nine", "if a:\n \tb\n\tc\n",
     "KW_IF NAME:a DEL_COLON NEWLINE INDENT NAME:b NEWLINE NAME:c NEWLINE DEDENT END"},
    {"comment_lines_do_not_count", "if a:\n    b\n# c\n  # d\n    e\n",
     "KW_IF NAME:a DEL_COLON NEWLINE INDENT NAME:b NEWLINE NAME:e NEWLINE DEDENT END"},
    {"brackets_do_not_count", "x = (1,\n        2)\ny\n",
     "NAME:x DEL_EQUAL DEL_PAREN_OPEN INTEGER:1 DEL_COMMA INTEGER:2 DEL_PAREN_CLOSE NEWLINE NAME:y NEWLINE END"},
    {"first_line_indented", "  x = 1\n", "INDENT DEL_EQUAL INTEGER:1 NEWLINE END"},
    {"first_line_blank_then_indented", "\n  x\n", "NEWLINE INDENT NAME:x NEWLINE DEDENT END"},
    {"dedent_to_unknown_column", "if a:\n    b\n  c\n", "KW_IF NAME:a DEL_COLON NEWLINE INDENT NAME:b DEDENT_MISMATCH"},
};
INSTANTIATE_TEST_SUITE_P(Indent, LexerIndent, ::testing::ValuesIn(indent_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The tab moves pass to column 9, so INDENT and KW_PASS share 2:9; the four letters end at 12,
// which puts NEWLINE at 13.
TEST_F(FrontEndTest, TokenPositionsWithTabs) {
    outcome out = lex("if x:\n\tpass\n", true);
    ASSERT_TRUE(out.ok) << out;
    EXPECT_EQ(out.text,
              "KW_IF@1:1 NAME:x@1:4 DEL_COLON@1:5 NEWLINE@1:6 INDENT@2:9 KW_PASS@2:9 NEWLINE@2:13 DEDENT@3:1 END@3:1");
}

// Traced: b is at 9 after the tab; a space gives 10 and a tab 17 for c; two tabs give 25, then 33
// for d; NEWLINE is made at 34.
TEST_F(FrontEndTest, TabStopsEveryEightColumns) {
    outcome out = lex("a\tb \tc\t\td", true);
    ASSERT_TRUE(out.ok) << out;
    EXPECT_EQ(out.text, "NAME:a@1:1 NAME:b@1:9 NAME:c@1:17 NAME:d@1:33 NEWLINE@1:34 END@2:1");
}

TEST_F(FrontEndTest, LinesCountCrLfAndContinuations) {
    outcome out = lex("a\r\nb \\\n c\rd\n", true);
    ASSERT_TRUE(out.ok) << out;
    EXPECT_EQ(out.text, "NAME:a@1:1 NEWLINE@1:2 NAME:b@2:1 NAME:c@3:2 NEWLINE@3:3 NAME:d@4:1 NEWLINE@4:2 END@5:1");
}

// A replacement field's text is read twice (as part of the literal, then as the injected
// arguments); its newlines must count once, here and after nested f-strings alike.
TEST_F(FrontEndTest, NewlinesInsideFStringFieldsCountOnce) {
    const struct {
        const char *src;
        const char *last_token; // the NAME:z token at the start of the last line
    } cases[] = {
        {"x = f'''{a +\nb}'''\nz\n", "NAME:z@3:1"},
        {"x = f'''{a +\nb} {c[\n0]}\n'''\nz\n", "NAME:z@5:1"},
        {"x = f'''{f\"\"\"{a +\nb}\"\"\"}'''\nz\n", "NAME:z@3:1"},
        {"x = (f'''{a\n}''',\n f'{b}')\nz\n", "NAME:z@4:1"},
    };
    for (const auto &c : cases) {
        outcome out = lex(c.src, true);
        ASSERT_TRUE(out.ok) << c.src << out;
        EXPECT_NE(out.text.find(std::string(c.last_token) + " NEWLINE"), std::string::npos) << c.src << "\n"
                                                                                            << out.text;
    }
}

// The mismatch is a token, so ok stays true; it sits at 3:3, where c starts.
TEST_F(FrontEndTest, DedentMismatchIsAtTheStrayLine) {
    outcome out = lex("if a:\n    b\n  c\n", true);
    ASSERT_TRUE(out.ok) << out;
    EXPECT_EQ(out.text, "KW_IF@1:1 NAME:a@1:4 DEL_COLON@1:5 NEWLINE@1:6 INDENT@2:5 NAME:b@2:5 DEDENT_MISMATCH@3:3");
}

// The indentation stack starts with 10 entries and grows by 8: 25 nested levels need it to grow twice.
TEST_F(FrontEndTest, DeepIndentationGrowsTheStack) {
    // Line i has i spaces, so each if after the first opens a level and the body opens the 25th;
    // with growth of 8 the capacity goes 10, 18, 26.
    const int depth = 25;
    std::string src;
    std::string expected;
    for (int i = 0; i < depth; ++i) {
        src += std::string(i, ' ') + "if a:\n";
        expected += std::string(i ? "INDENT " : "") + "KW_IF NAME:a DEL_COLON NEWLINE ";
    }
    src += std::string(depth, ' ') + "b\n";
    expected += "INDENT NAME:b NEWLINE ";
    for (int i = 0; i < depth; ++i) {
        expected += "DEDENT ";
    }
    expected += "END";
    outcome out = lex(src);
    ASSERT_TRUE(out.ok) << out;
    EXPECT_EQ(out.text, expected);
}

} // namespace

namespace {

// Columns beyond the 16-bit stack entries all count as the deepest level, consistently.
TEST_F(FrontEndTest, VeryWideIndentationIsOneLevel) {
    // Both 70000 and 70001 exceed 65535, so c gives no second INDENT and no mismatch, and d needs
    // only one DEDENT.
    std::string src = "if a:\n" + std::string(70000, ' ') + "b\n" + std::string(70001, ' ') + "c\nd\n";
    outcome out = lex(src);
    ASSERT_TRUE(out.ok) << out;
    EXPECT_EQ(out.text,
              "KW_IF NAME:a DEL_COLON NEWLINE INDENT NAME:b NEWLINE NAME:c NEWLINE DEDENT NAME:d NEWLINE END");
}

} // namespace
