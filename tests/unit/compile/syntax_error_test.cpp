// Compile errors: each program and the exception it raises, with its message, line and scope.
#include "tests/unit/compile/compile_support.h"

#include <string>

namespace compile_test {
namespace {

// One compile-error expectation: compiling source must fail with a SyntaxError whose message, line
// and scope all match these fields.
struct error_case {
    const char *source;
    const char *message;
    // The line the error is reported on, counting from 1 over the lines of source: "x =
    // 1\nbreak\n" reports 2 because the break is on its second line.
    size_t line;
    const char *block; // the scope named by the traceback entry
};

// googletest finds this overload by argument-dependent lookup and uses it to print the parameter
// in failure output. Only the source is printed, with its newlines raw, since it is enough to tell
// the cases apart.
void PrintTo(const error_case &c, std::ostream *os) {
    *os << '"' << c.source << '"';
}

const error_case error_cases[] = {
    // Flow statements in the wrong place.
    {"return 1\n", "'return' outside function", 1, "<module>"},
    {"class A:\n    return\n", "'return' outside function", 2, "A"},
    {"x = 1\nbreak\n", "'break'/'continue' outside loop", 2, "<module>"},
    {"def f():\n    continue\n", "'break'/'continue' outside loop", 2, "f"},
    {"for x in y:\n    pass\nelse:\n    continue\n", "'break'/'continue' outside loop", 4, "<module>"},
    {"yield 1\n", "'yield' outside function", 1, "<module>"},
    {"class A:\n    yield\n", "'yield' outside function", 2, "A"},
    {"x = [(yield) for y in z]\n", "'yield' outside function", 1, "<listcomp>"},
    {"await x\n", "'await' outside function", 1, "<module>"},
    {"async def f():\n    yield from x\n", "'yield from' inside async function", 2, "f"},
    {"def f():\n    async for x in y:\n        pass\n", "async for/with outside async function", 2, "f"},
    {"def f():\n    async with x:\n        pass\n", "async for/with outside async function", 2, "f"},
    {"async with x:\n    pass\n", "async for/with outside async function", 1, "<module>"},

    // Declarations.
    {"nonlocal x\n", "can't declare nonlocal in outer code", 1, "<module>"},
    {"def f():\n    nonlocal x\n", "no binding for nonlocal found", 2, "f"},
    {"def f():\n    x = 1\n    def g():\n        nonlocal y\n", "no binding for nonlocal found", 4, "g"},
    {"def f():\n    x = 1\n    def g():\n        x = 2\n        nonlocal x\n", "identifier redefined as nonlocal", 5,
     "g"},
    {"def f():\n    x = 1\n    global x\n", "identifier redefined as global", 3, "f"},
    {"def f(x):\n    global x\n", "identifier redefined as global", 2, "f"},

    // Parameters.
    {"def f(a, a): pass\n", "argument name reused", 1, "f"},
    {"def f(a, *a): pass\n", "argument name reused", 1, "f"},
    {"lambda a, a: 0\n", "argument name reused", 1, "<lambda>"},
    {"def f(a=1, b): pass\n", "non-default argument follows default argument", 1, "<module>"},
    {"lambda a=1, b: 0\n", "non-default argument follows default argument", 1, "<module>"},
    {"def f(**k, a): pass\n", "invalid syntax", 1, "f"},
    {"def f(**k, *a): pass\n", "invalid syntax", 1, "f"},
    {"def f(*a, *b): pass\n", "invalid syntax", 1, "f"},
    {"class A:\n    def f():\n        super().g()\n", "super() can't find self", 3, "f"},

    // Call arguments.
    {"f(x=1, 2)\n", "positional arg after keyword arg", 1, "<module>"},
    {"f(**k, 2)\n", "positional arg after **", 1, "<module>"},
    {"f(x=1, *a)\n", "* arg after kwarg", 1, "<module>"},
    {"f(**k, *a)\n", "* arg after **", 1, "<module>"},
    {"f(1=2)\n", "LHS of keyword arg must be an id", 1, "<module>"},
    {"f(a.b=2)\n", "LHS of keyword arg must be an id", 1, "<module>"},

    // Assignment and deletion targets.
    {"1 = x\n", "can't assign to expression", 1, "<module>"},
    {"f() = 1\n", "can't assign to expression", 1, "<module>"},
    {"x + 1 = 2\n", "can't assign to expression", 1, "<module>"},
    {"(x for x in y) = 1\n", "can't assign to expression", 1, "<module>"},
    {"[x for x in y] = 1\n", "can't assign to expression", 1, "<module>"},
    {"a, b += 1\n", "can't assign to expression", 1, "<module>"},
    {"for f() in x:\n    pass\n", "can't assign to expression", 1, "<module>"},
    {"with a as 1:\n    pass\n", "can't assign to expression", 1, "<module>"},
    {"if (a.b := 1):\n    pass\n", "can't assign to expression", 1, "<module>"},
    {"a, *b, *c = x\n", "multiple *x in assignment", 1, "<module>"},
    {"del 1\n", "can't delete expression", 1, "<module>"},
    {"x = 1\ndel f()\n", "can't delete expression", 2, "<module>"},
    {"del (a, b + 1)\n", "can't delete expression", 1, "<module>"},
    {"*a\n", "*x must be assignment target", 1, "<module>"},
    {"x = (*a, b)\n", "*x must be assignment target", 1, "<module>"},

    // Handlers, displays, imports, decorators.
    {"try:\n    pass\nexcept:\n    pass\nexcept E:\n    pass\n", "default 'except' must be last", 3, "<module>"},
    {"x = {1: 2, 3}\n", "expecting key:value for dict", 1, "<module>"},
    {"x = {1, 2: 3}\n", "expecting just a value for set", 1, "<module>"},
    {"def f():\n    from m import *\n", "import * not at module level", 2, "f"},
    {"@quokka.native\ndef f(): pass\n", "invalid quokka decorator", 1, "<module>"},
    {"@quokka.viper(optional=False)\ndef f(): pass\n", "invalid quokka decorator", 1, "<module>"},
    {"@quokka.bytecode()\ndef f(): pass\n", "invalid quokka decorator", 1, "<module>"},
    {"@quokka\ndef f(): pass\n", "invalid quokka decorator", 1, "<module>"},
    {"@quokka.foo\ndef f(): pass\n", "invalid quokka decorator", 1, "<module>"},
    {"@quokka.a.b\ndef f(): pass\n", "invalid quokka decorator", 1, "<module>"},

    // Only the first error is reported.
    {"return 1\nbreak\n", "'return' outside function", 1, "<module>"},
};

// Each element of error_cases becomes its own test instance of this fixture, so one failing case
// does not hide the others.
class SyntaxErrors : public CompileTest, public ::testing::WithParamInterface<error_case> {};

TEST_P(SyntaxErrors, RaisesWithMessageAndLine) {
    const error_case &c = GetParam();
    outcome out = compile(c.source);
    // The remaining fields only mean something for a failed compile, so the test stops here if
    // compilation succeeded, and streams the whole outcome into the failure message.
    ASSERT_FALSE(out.ok) << out;
    EXPECT_EQ(out.type, "SyntaxError");
    EXPECT_EQ(out.message, c.message);
    EXPECT_EQ(out.line, c.line);
    EXPECT_EQ(out.block, c.block);
}

// The "Compile" prefix and each case's index in error_cases make up the names of the generated
// tests.
INSTANTIATE_TEST_SUITE_P(Compile, SyntaxErrors, ::testing::ValuesIn(error_cases));

// The loop leaves 29 positional arguments in call. The first program therefore has 29 arguments
// before *b. The second adds one more "a, ", which gives 30 arguments before *b.
TEST_F(CompileTest, StarArgumentBeyondThirtyPositionsIsTooManyArgs) {
    std::string call = "f(";
    for (int i = 0; i < 29; ++i) {
        call += "a, ";
    }
    // A *x in position 29 is the last one allowed; position 30 is not.
    EXPECT_TRUE(compile(call + "*b)\n").ok);
    // The failure here uses the same "too many args" message as the 255-argument limit below, so
    // only the message is checked, along with the type.
    outcome out = compile(call + "a, *b)\n");
    ASSERT_FALSE(out.ok);
    EXPECT_EQ(out.type, "SyntaxError");
    EXPECT_EQ(out.message, "too many args");
}

// The loop leaves 255 arguments, each followed by ", ". Closing with ")" right away keeps the
// trailing comma, which is valid syntax, so the first call has exactly 255 positional arguments.
// Appending "a)" makes 256, one past the limit.
TEST_F(CompileTest, MoreThan255PositionalArgumentsIsTooManyArgs) {
    std::string call = "f(";
    for (int i = 0; i < 255; ++i) {
        call += "a, ";
    }
    EXPECT_TRUE(compile(call + ")\n").ok);
    outcome out = compile(call + "a)\n");
    ASSERT_FALSE(out.ok);
    EXPECT_EQ(out.message, "too many args");
}

} // namespace
} // namespace compile_test
