// The line editor's effect on the line: editing keys, escape sequences, control characters,
// history and auto-indent; and tab completion of names, attributes and modules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "py/print.h"
#include "py/qkstate.h"
#include "py/repl.h"
#include "py/vstr.h"
#include "shared/readline/readline.h"
#include "tests/unit/engine/engine_support.h"

namespace {

// Fixture whose tests all share one line buffer that type() refills for each input, while
// readline's history lives in the interpreter's VM state and so carries from one type() call to
// the next within a test.
class ReadlineTest : public engine_test::EngineTest {
  protected:
    vstr_t line;

    void SetUp() override {
        EngineTest::SetUp();
        // Clears readline's state, history included, so no test sees lines entered by another; the
        // history test calls it again to show that it empties the history.
        readline_init0();
        vstr_init(&line, 32);
    }

    // Starts a prompt over what the line holds and feeds the keys until one ends the input.
    int type(const std::string &keys, const char *start = "") {
        // The start text is put in the buffer before readline_init, so the prompt opens with it as
        // existing content; the auto-indent tests pass the earlier lines of an input this way.
        vstr_reset(&line);
        vstr_add_str(&line, start);
        readline_init(&line, ">>> ");
        // Stays -1 when the keys run out before any of them ends the input, so type("", "") only
        // opens a prompt.
        int r = -1;
        for (unsigned char c : keys) {
            r = readline_process_char(c);
            // The first non-negative result ends the input, and any keys after it are never fed.
            if (r >= 0) {
                break;
            }
        }
        return r;
    }

    std::string text() { return std::string(line.buf, line.len); }
};

struct edit_case {
    const char *keys;
    const char *text;
    int result;
};

// Ctrl-A to Ctrl-E end the input with their own code only on an empty line; on a non-empty line
// Ctrl-A and Ctrl-E move the cursor, Ctrl-B and Ctrl-D do nothing, and only Ctrl-C (3) still ends
// it, keeping the typed text.
const edit_case edit_cases[] = {
    {"abc\r", "abc", 0},
    {"abc\n", "abc", 0},
    // Cursor movement and insertion.
    {"abc\x1b[D\x1b[DX\r", "aXbc", 0},
    {"abc\x1b[D\x1b[D\x1b[CX\r", "abXc", 0},
    {"abc\x1b[C\x1b[CX\r", "abcX", 0},
    {"abc\x01X\r", "Xabc", 0},
    {"abc\x01\x05X\r", "abcX", 0},
    {"abc\x1b[HX\x1b[FY\r", "XabcY", 0},
    {"abc\x1bOHX\x1bOFY\r", "XabcY", 0},
    {"abc\x1b[1~X\x1b[4~Y\r", "XabcY", 0},
    {"abc\x1b[7~X\x1b[8~Y\r", "XabcY", 0},
    {"ab\x1b[D\x1b[D\x1b[D\x1b[DX\r", "Xab", 0},
    // Deleting: backspace, DEL, delete under the cursor, to the end, to the start.
    {"abc\x7f\x08\r", "a", 0},
    {"abc\x1b[H\x1b[3~\r", "bc", 0},
    {"abc\x1b[3~\r", "abc", 0},
    {"abc\x1b[D\x1b[D\x0b\r", "a", 0},
    {"abc\x1b[D\x15\r", "c", 0},
    {"\x7f\x7f"
     "a\r",
     "a", 0},
    // UTF-8 characters are moved over and deleted whole.
    {"a\xc3\xa9"
     "b\x1b[D\x7f\r",
     "ab", 0},
    {"\xe2\x82\xac\xf0\x9f\x98\x80\x1b[D\x1b[DX\r", "X\xe2\x82\xac\xf0\x9f\x98\x80", 0},
    {"a\xe2\x82\xac\x1b[D\x1b[3~\r", "a", 0},
    // Spaces before the cursor go four at a time.
    {"      \x7f\r", "  ", 0},
    {"  \x7f\r", " ", 0},
    {"x    \x7f\r", "x   ", 0},
    // Tab after whitespace indents.
    {"x \t\r", "x     ", 0},
    // Unknown sequences and other control bytes do nothing.
    {"\x1b[Za\x1b[9~b\x1bXc\x07\r", "abc", 0},
    // Control characters that end the input.
    {"\x01", "", 1},
    {"\x02", "", 2},
    {"\x03", "", 3},
    {"\x04", "", 4},
    {"\x05", "", 5},
    {"ab\x03", "ab", 3},
    {"ab\x02\x04\r", "ab", 0},
};

TEST_F(ReadlineTest, EditingKeys) {
    for (const edit_case &c : edit_cases) {
        EXPECT_EQ(type(c.keys), c.result) << c.keys;
        EXPECT_EQ(text(), c.text) << c.keys;
    }
}

// Either order of the pair counts as one ending: after "x\n", the CR at the start of "\ry\r" does
// not end a line, so the line is "y".
TEST_F(ReadlineTest, CrLfPairsEndOneLine) {
    EXPECT_EQ(type("a\r"), 0);
    EXPECT_EQ(type("\nb\r"), 0);
    EXPECT_EQ(text(), "b") << "the LF of a CR LF pair is skipped";
    EXPECT_EQ(type("\n\n"), 0);
    EXPECT_EQ(text(), "") << "a second LF is a line of its own";
    EXPECT_EQ(type("x\n"), 0);
    EXPECT_EQ(type("\ry\r"), 0);
    EXPECT_EQ(text(), "y");
}

// Trace: after one, two, two the history is two, one; the nine lines v0 to v8 then leave only v8
// down to v1.
TEST_F(ReadlineTest, HistoryKeepsEightDistinctLinesNewestFirst) {
    type("one\r");
    type("two\r");
    type("two\r");
    EXPECT_EQ(type("\x1b[A\r"), 0);
    EXPECT_EQ(text(), "two");
    type("\x1b[A\x1b[A\r");
    EXPECT_EQ(text(), "one") << "the repeated line was stored once";
    type("\x1b[A\x1b[B\r");
    EXPECT_EQ(text(), "") << "down past the newest entry is the empty line";
    type("\x1b[A\x1b[A\x1b[A\x1b[A\r");
    EXPECT_EQ(text(), "one") << "up stops at the oldest entry";
    type("\r");
    // Index 0 holds the newest entry.
    EXPECT_EQ(QK_STATE_VM(readline_hist)[0], std::string("one")) << "recalled lines are stored again";
    for (int i = 0; i < 9; ++i) {
        type("v" + std::to_string(i) + "\r");
    }
    std::string ups;
    for (int i = 0; i < 9; ++i) {
        ups += "\x1b[A";
    }
    type(ups + "\r");
    EXPECT_EQ(text(), "v1") << "only the 8 newest are kept";
    readline_init0();
    type("\x1b[A\r");
    EXPECT_EQ(text(), "") << "a new interpreter starts without history";
}

struct indent_case {
    const char *before; // the earlier lines of the input
    const char *after;  // the line once the prompt is shown
};

// A line ending in a colon adds four spaces; a body line of six spaces still gives four; one blank
// indented line keeps the level, and a second blank line ends it; a line left inside an open
// bracket gets no indent.
const indent_case indent_cases[] = {
    {"if x:\n", "if x:\n    "},
    {"for i in y:\n    a\n", "for i in y:\n    a\n    "},
    {"def f():\n    if a:\n", "def f():\n    if a:\n        "},
    {"if x:\n      a\n", "if x:\n      a\n    "},
    {"if x:\n    a\n    \n", "if x:\n    a\n    \n    "},
    {"if x:\n    a\n    \n    \n", "if x:\n    a\n    \n    \n"},
    {"x = (1,\n", "x = (1,\n"},
    {"", ""},
};

// Both type() calls return -1 because no key is given; the second only shows the prompt over the
// earlier lines so that the inserted indent can be read back.
TEST_F(ReadlineTest, AutoIndentFollowsThePreviousLine) {
    for (const indent_case &c : indent_cases) {
        type("", ""); // an input starts on an empty line, which turns auto-indent on
        type("", c.before);
        EXPECT_EQ(text(), c.after) << c.before;
    }
}

// Only the first key after the inserted indentation is special: a space replaces the inserted
// level and a tab is dropped.
TEST_F(ReadlineTest, SpaceOrTabRightAfterTheIndentation) {
    type("", ""); // a new input turns auto-indent on
    EXPECT_EQ(type(" y\r", "if x:\n"), 0);
    EXPECT_EQ(text(), "if x:\n y") << "the space replaces the inserted level";
    type("", "");
    type("\ty\r", "if x:\n");
    EXPECT_EQ(text(), "if x:\n    y") << "a tab right after the indentation is ignored";
    type("", "");
    type("y  z\r", "if x:\n");
    EXPECT_EQ(text(), "if x:\n    y  z") << "only the first key after the indentation is special";
}

// Collects whatever completion prints; the print callback gets the fixture as its data pointer.
class CompletionTest : public engine_test::EngineTest {
  protected:
    std::string printed;
    // A lambda that captures nothing converts to the plain function pointer that qk_print_t holds,
    // so `this` travels in the data field instead.
    qk_print_t print = {this, [](void *data, const char *str, size_t len) {
                            static_cast<CompletionTest *>(data)->printed.append(str, len);
                        }};

    // The inserted text, or "<list>" after a printed list, or "" for nothing.
    std::string complete(const std::string &text) {
        const char *completion = nullptr;
        printed.clear();
        // A non-negative n is how many bytes of completion to insert; a negative n means the
        // candidates were printed instead.
        int n = qk_repl_autocomplete(text.data(), text.size(), &print, &completion);
        if (n < 0) {
            return "<list>";
        }
        // Completion can stay null when there is nothing to insert, so n is 0 then.
        return std::string(completion ? completion : "", (size_t)n);
    }
};

TEST_F(CompletionTest, NamesAttributesModulesAndImport) {
    // The globals give candidates that share a prefix: "valu" can only complete to "e_", the part
    // common to value_one and value_two.
    ASSERT_TRUE(engine_test::run("import math\nvalue_one = 1\nvalue_two = 2\nunique_name_x = 3\n").ok);
    struct {
        const char *text;
        const char *inserted;
    } cases[] = {
        {"uniq", "ue_name_x"},
        {"valu", "e_"},
        {"value_o", "ne"},
        {"value_one", ""},
        {"print(unique_n", "ame_x"},
        {"math.sq", "rt"},
        {"x = math.sq", "rt"},
        {"pri", "nt"},
        {"impo", "rt "},
        {"imp", "ort "},
        {"i", "<list>"},
        {"import col", "lections"},
        {"import math; math.sq", "rt"},
        {"zzzq", ""},
        {"math.zzz", ""},
        {"nothing.at", ""},
        {"value_one.zz", ""},
        {"x impo", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(complete(c.text), c.inserted) << c.text;
    }
}

TEST_F(CompletionTest, SeveralCandidatesArePrintedInColumns) {
    ASSERT_TRUE(engine_test::run("import math\n").ok);
    // Several attributes of math start with f, so they are printed rather than inserted.
    EXPECT_EQ(complete("math.f"), "<list>");
    EXPECT_NE(printed.find("floor"), std::string::npos) << printed;
    EXPECT_NE(printed.find("fmod"), std::string::npos) << printed;
    EXPECT_EQ(printed.front(), '\n');
    EXPECT_EQ(printed.back(), '\n');
    EXPECT_EQ(complete("math."), "<list>");
    EXPECT_EQ(printed.find("__"), std::string::npos) << "an empty prefix leaves out private names: " << printed;
    // No line passes 64 columns, and names start at multiples of 16.
    size_t start = 1;
    while (start < printed.size()) {
        size_t end = printed.find('\n', start);
        std::string row = printed.substr(start, end - start);
        EXPECT_LE(row.size(), 64u) << row;
        // A name starts where a non-space follows a space, and each such column must be a multiple
        // of 16.
        for (size_t i = 1; i < row.size(); ++i) {
            if (row[i - 1] == ' ' && row[i] != ' ') {
                EXPECT_EQ(i % 16, 0u) << row;
            }
        }
        start = end + 1;
    }
}

} // namespace
