// Whether the prompt asks for another line: brackets, strings, backslashes and compound statements.
#include <gtest/gtest.h>

#include "py/repl.h"

namespace {

struct continuation_case {
    const char *text;
    bool more;
};

const continuation_case cases[] = {
    {"", false},
    {"x = 1", false},
    {"print(1)", false},
    // Compound statements continue until an empty line ends them.
    {"if x:", true},
    {"if x:\n    y = 1", true},
    {"if x:\n    y = 1\n", false},
    {"for i in range(3):", true},
    {"while True: pass", true},
    {"try:", true},
    {"with f:", true},
    {"def f():", true},
    {"class C:", true},
    {"async def f():", true},
    {"@decorator", true},
    // A keyword only counts as a whole word.
    {"iffy = 1", false},
    {"format(x)", false},
    {"classes = []", false},
    {"if_x = 2", false},
    {"for", true},
    // Open brackets of every kind.
    {"(1 +", true},
    {"[1,", true},
    {"{1:", true},
    {"f(g(1)", true},
    {"f(g(1))", false},
    {"(1 + 2))", false},
    // Brackets inside strings do not count; an open string is not continued by a bracket.
    {"s = '('", false},
    {"s = \"[\"", false},
    {"s = '(", false},
    {"f('", false},
    // Triple-quoted strings continue until closed.
    {"s = '''abc", true},
    {"s = \"\"\"abc\ndef", true},
    {"s = '''abc'''", false},
    {"s = \"\"\"a\n'''\"\"\"", false},
    {"s = '''a\"\"\"", true},
    // Escaped quotes stay inside their string.
    {"s = 'it\\'s'", false},
    {"s = '''a\\'''", true},
    {"s = 'a\\\\'", false},
    // A final backslash joins the next line.
    {"x = 1 + \\", true},
    {"x = '\\\\'", false},
};

TEST(ReplContinuation, Cases) {
    for (const continuation_case &c : cases) {
        EXPECT_EQ(qk_repl_continue_with_input(c.text), c.more) << '"' << c.text << '"';
    }
}

} // namespace
