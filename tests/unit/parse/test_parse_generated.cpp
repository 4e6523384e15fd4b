// Seeded random programs: integer expressions whose folded value is checked against an independent
// evaluation with Python's rules, and well-formed programs of every statement kind, which must parse.
#include "tests/unit/parse/front_end_support.h"

#include <optional>
#include <random>
#include <string>

using namespace front_end_test;

namespace {

// ---- Integer expressions ----

constexpr int64_t SMALL_MIN = -1073741824;
// SMALL_MIN and SMALL_MAX bound the parser's small-integer leaves, -2^30 to 2^30 - 1; values
// outside print as #int: objects.
constexpr int64_t SMALL_MAX = 1073741823;
// Values beyond this are not followed further: the expression's value is then unknown here.
constexpr int64_t HUGE_VALUE = (int64_t)1 << 40;

// The value of a generated expression by Python's rules. `raises`: Python raises (division by zero,
// negative shift), so the parser must leave the expression to run time. Without a value and without
// `raises`, the value is not known here (beyond HUGE_VALUE, or a float from a negative power).
struct evaluated {
    // Set when the exact integer is known and within HUGE_VALUE.
    std::optional<int64_t> value;
    bool raises;
};

// Shorthand results: value unknown but no exception, or an exception at run time.
const evaluated unknown = {std::nullopt, false};
const evaluated raising = {std::nullopt, true};

// Builds random fully parenthesised integer expressions, computing each one's expected value from
// the same random choices that produce its text.
struct expr_generator {
    std::mt19937 rng;
    explicit expr_generator(uint32_t seed) : rng(seed) {}

    // Uniform in [0, n).
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    // Unknown or raising operands pass through as they are; `~v` is `-v - 1`, so ~5 gives -6, and
    // `+` keeps the value. Operands never exceed HUGE_VALUE, so negation cannot overflow.
    static evaluated unary(char op, evaluated a) {
        if (!a.value) {
            return a;
        }
        int64_t v = op == '-' ? -*a.value : op == '~' ? -*a.value - 1 : *a.value;
        return {v, false};
    }

    static evaluated binary(const std::string &op, evaluated a, evaluated b) {
        // A raising operand wins over an unknown one, so the whole expression raises.
        if (a.raises || b.raises) {
            return raising;
        }
        if (!a.value || !b.value) {
            // A float operand can still raise (a float shift), so nothing is known.
            return {std::nullopt, false};
        }
        int64_t x = *a.value;
        int64_t y = *b.value;
        int64_t r;
        if (op == "+") {
            r = x + y;
        } else if (op == "-") {
            r = x - y;
        } else if (op == "*") {
            // A product that overflows 64 bits is unknown rather than wrapped.
            if (__builtin_mul_overflow(x, y, &r)) {
                return unknown;
            }
        } else if (op == "//" || op == "%") {
            if (y == 0) {
                return raising;
            }
            // C++ truncates toward zero but Python floors, so an inexact quotient of opposite
            // signs is lowered by one: for -7 // 2, C++ gives -3, the remainder is nonzero and
            // signs differ, so q is -4 and -7 % 2 is -7 - 2 * -4 = 1.
            int64_t q = x / y;
            if (x % y != 0 && ((x < 0) != (y < 0))) {
                q -= 1;
            }
            r = op == "//" ? q : x - y * q;
        } else if (op == "<<") {
            if (y < 0) {
                return raising;
            }
            // The shift is done as multiplication by 2^y so that overflow is caught; counts above
            // 60 are unknown.
            if (y > 60 || __builtin_mul_overflow(x, (int64_t)1 << (int)y, &r)) {
                return unknown;
            }
        } else if (op == ">>") {
            if (y < 0) {
                return raising;
            }
            if (y > SMALL_MAX) {
                return unknown; // a count that must fit a machine word
            }
            // Counts above 63 are clamped to 63, which gives 0 or -1 as Python does: -5 >> 100 is
            // -1.
            r = x >> (int)(y > 63 ? 63 : y);
        } else if (op == "&") {
            r = x & y;
        } else if (op == "|") {
            r = x | y;
        } else if (op == "^") {
            r = x ^ y;
        } else { // **
            if (y < 0) {
                return unknown; // a float
            }
            // Repeated multiplication stops early once the result can no longer change (a zero
            // result, or a base of 1); exponents are at most 5, so the loop is short.
            r = 1;
            for (int64_t i = 0; i < y; ++i) {
                if (__builtin_mul_overflow(r, x, &r) || r > HUGE_VALUE || r < -HUGE_VALUE) {
                    return unknown;
                }
                if (r == 0 || (r == 1 && x == 1)) {
                    break;
                }
            }
        }
        // A final cap for the results of every operator.
        if (r > HUGE_VALUE || r < -HUGE_VALUE) {
            return unknown;
        }
        return {r, false};
    }

    // A fully parenthesised expression and its evaluation.
    std::string expression(int depth, evaluated *out) {
        // A leaf at depth 0, otherwise one time in four: one in five leaves is taken from the
        // list, which includes SMALL_MAX so that a later + 1 crosses the range, and the rest are 0
        // to 19.
        if (depth == 0 || below(4) == 0) {
            static const int values[] = {0, 1, 2, 3, 5, 7, 10, 31, 32, 100, 65536, 1073741823};
            int v = below(5) == 0 ? values[below(12)] : below(20);
            *out = {v, false};
            return std::to_string(v);
        }
        // One interior node in five is unary.
        if (below(5) == 0) {
            static const char ops[] = {'-', '+', '~'};
            char op = ops[below(3)];
            evaluated a;
            std::string s = expression(depth - 1, &a);
            *out = unary(op, a);
            return std::string("(") + op + s + ")";
        }
        static const char *const ops[] = {"+", "-", "*", "//", "%", "<<", ">>", "&", "|", "^", "**"};
        std::string op = ops[below(11)];
        evaluated a, b;
        std::string left = expression(depth - 1, &a);
        // The exponent of `**` is always a literal 0 to 5, so powers stay small, and `b` is set
        // from it because no recursive call evaluates it.
        std::string right = op == "**" ? std::to_string(below(6)) : expression(depth - 1, &b);
        if (op == "**") {
            b = {std::stoi(right), false};
        }
        *out = binary(op, a, b);
        return "(" + left + " " + op + " " + right + ")";
    }
};

// Folding computes with the runtime, so every expression that does not raise is folded to its exact
// value: a small integer leaf, or a constant object beyond the small-integer range.
TEST_F(FrontEndTest, FoldedIntegerExpressionsMatchPythonRules) {
    // The fixed seed makes the 3000 expressions the same on every run.
    expr_generator gen(20261212);
    int folded = 0;
    int big = 0;
    int left = 0;
    for (int i = 0; i < 3000; ++i) {
        // Folded big integers (some of them huge) stay on the small heap: start afresh each time.
        stop_vm();
        start_vm(64 * 1024);
        evaluated expected;
        // Depth 4 gives at most 2^4 leaves per expression.
        std::string src = "x = " + gen.expression(4, &expected);
        outcome out = parse(src);
        ASSERT_TRUE(out.ok) << src << "\n" << out;
        if (expected.value) {
            int64_t v = *expected.value;
            // A known value is printed as a plain leaf inside the small range and with the #int:
            // prefix outside it.
            bool small = v >= SMALL_MIN && v <= SMALL_MAX;
            ++(small ? folded : big);
            EXPECT_EQ(out.text,
                      std::string("expr_stmt(x ") + (small ? "" : "#int:") + std::to_string((long long)v) + ")")
                << src;
        } else if (expected.raises) {
            // Left to run time, where it raises: not a folded number.
            ++left;
            // substr(12) drops "expr_stmt(x " and keeps the closing ')', so `is_number` is true
            // only when the first character outside the number set is that final ')'; a tree node
            // such as term(...) makes it false.
            std::string rest = out.text.substr(12);
            bool is_number = rest.find_first_not_of("#int:-0123456789.e") == rest.size() - 1;
            EXPECT_FALSE(is_number) << src << " gave " << out.text;
        }
    }
    // The generator must exercise every outcome.
    EXPECT_GT(folded, 500);
    // The lower bounds check that the seed and sizes still reach every kind of outcome.
    EXPECT_GT(big, 20);
    EXPECT_GT(left, 50);
}

// ---- Programs ----

// Random programs that are valid by construction: statements of every kind, nested blocks,
// expressions with calls, subscripts, comprehensions, lambdas, literals and f-strings.
struct program_generator {
    std::mt19937 rng;
    explicit program_generator(uint32_t seed) : rng(seed) {}

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    // Fixed identifiers, including one starting with `_`, so generated programs stay valid.
    std::string name() {
        static const char *const names[] = {"a", "b", "x1", "_y", "value", "f", "g", "obj", "\xc3\xa9t\xc3\xa9"};
        return names[below(9)];
    }

    // At depth 0 only the first seven cases, all leaves, can be chosen, so recursion ends; each
    // compound case recurses with depth - 1.
    std::string atom(int depth) {
        switch (below(depth > 0 ? 14 : 7)) {
            case 0:
                return name();
            case 1:
                return std::to_string(below(1000));
            case 2:
                return "1.5e3";
            case 3:
                return "'s'";
            case 4:
                return "b'\\x00'";
            case 5:
                return "None";
            case 6:
                return "...";
            case 7:
                return "(" + expr(depth - 1) + ")";
            case 8:
                return "[" + expr(depth - 1) + ", " + expr(depth - 1) + "]";
            case 9:
                return "{" + expr(depth - 1) + ": " + expr(depth - 1) + "}";
            case 10:
                return "(" + expr(depth - 1) + ", " + expr(depth - 1) + ",)";
            case 11:
                return "[" + expr(depth - 1) + " for " + name() + " in " + atom(depth - 1) + " if " + atom(depth - 1) +
                    "]";
            case 12:
                // An f-string with a conversion, a format spec, a self-documenting `=` and an
                // escaped brace.
                return "f'{" + name() + "!r:>4} {" + name() + "[1]=} {{'";
            default:
                // Case 13 is a set display.
                return "{" + expr(depth - 1) + "}";
        }
    }

    // A lambda only where the whole expression may be one (`top`): elsewhere it would swallow what
    // follows or stand where only an or_test may.
    std::string expr(int depth, bool top = false) {
        if (depth <= 0) {
            return atom(0);
        }
        switch (below(10)) {
            // The right operand in parentheses: it may be a `not` test, which `+` cannot take.
            case 0:
                return expr(depth - 1) + " + (" + expr(depth - 1) + ")";
            case 1:
                // Unary minus binds looser than `**`, so this parses as -(a ** b); both operands
                // are atoms to keep it valid.
                return "-" + atom(depth - 1) + " ** " + atom(depth - 1);
            case 2:
                // The condition is parenthesised because a nested conditional or lambda cannot
                // stand bare there.
                return expr(depth - 1) + " if (" + expr(depth - 1) + ") else " + expr(depth - 1);
            case 3:
                return "not " + expr(depth - 1) + " and " + expr(depth - 1) + " or " + expr(depth - 1);
            case 4:
                return atom(depth - 1) + " < " + atom(depth - 1) + " is not " + atom(depth - 1);
            // A number needs parentheses before `.name` (`1.x` reads as one malformed number).
            case 5:
                return "(" + atom(depth - 1) + ")." + name() + "(" + expr(depth - 1) + ", k=" + expr(depth - 1) +
                    ", *a, **b)";
            case 6:
                return atom(depth - 1) + "[" + expr(depth - 1) + ":" + expr(depth - 1) + ", ::2]";
            case 7:
                // Outside the top, this case falls back to an atom of the same depth.
                return top ? "lambda " + name() + ", *r: " + expr(depth - 1) : atom(depth);
            case 8:
                return "(" + name() + " := " + expr(depth - 1) + ")";
            default:
                return atom(depth);
        }
    }

    void line(std::string *out, int indent, const std::string &text) { *out += std::string(indent, ' ') + text + "\n"; }

    // One to three statements at the given indent; `depth` limits how far blocks nest.
    void block(std::string *out, int indent, int depth) {
        int n = 1 + below(3);
        for (int i = 0; i < n; ++i) {
            statement(out, indent, depth);
        }
    }

    // At depth 0 only the ten single-line kinds (cases 0 to 9) can be chosen, so blocks stop
    // nesting; `e` is the depth of each expression.
    void statement(std::string *out, int indent, int depth) {
        int e = 2;
        switch (below(depth > 0 ? 20 : 10)) {
            case 0:
                line(out, indent, name() + " = " + expr(e, true));
                break;
            case 1:
                line(out, indent, name() + ", *" + name() + " = " + expr(e, true));
                break;
            case 2:
                line(out, indent, name() + "[0] += " + expr(e, true));
                break;
            case 3:
                // `; pass` adds a second simple statement on the same line.
                line(out, indent, name() + ": int = " + expr(e, true) + "; pass");
                break;
            case 4:
                line(out, indent, "del " + name() + ", " + name() + ".attr");
                break;
            case 5:
                line(out, indent, "import a.b as c, d; from .. m import (x, y as z,)");
                break;
            case 6:
                line(out, indent, "assert " + expr(e, true) + ", 'message'");
                break;
            case 7:
                // The string's second line starts at column 0, but lies inside the string, so it
                // does not change the indentation.
                line(out, indent, "'''doc\nstring'''");
                break;
            case 8:
                line(out, indent, "raise " + expr(1) + " from " + expr(1));
                break;
            case 9:
                line(out, indent, expr(e, true) + "  # comment");
                break;
            case 10:
                line(out, indent, "if " + expr(e, true) + ":");
                block(out, indent + 4, depth - 1);
                line(out, indent, "elif " + expr(e, true) + ": pass");
                line(out, indent, "else:");
                // Blocks use different widths (4, 2 and 1 spaces) because only consistency within
                // a block matters.
                block(out, indent + 2, depth - 1);
                break;
            case 11:
                line(out, indent, "while " + expr(e, true) + ":");
                block(out, indent + 1, depth - 1);
                break;
            case 12:
                line(out, indent, "for " + name() + ", " + name() + " in " + expr(e, true) + ":");
                block(out, indent + 4, depth - 1);
                line(out, indent, "else:");
                line(out, indent + 4, "break");
                break;
            case 13:
                line(out, indent, "def " + name() + "(p, q=1, *args, k, **kw) -> " + expr(1) + ":");
                block(out, indent + 4, depth - 1);
                line(out, indent + 4, "return " + expr(e, true) + ", " + expr(e, true));
                break;
            case 14:
                line(out, indent, "@" + name() + ".deco(1)");
                line(out, indent, "class " + name() + "(" + name() + ", metaclass=" + name() + "):");
                block(out, indent + 4, depth - 1);
                break;
            case 15:
                line(out, indent, "try:");
                block(out, indent + 4, depth - 1);
                line(out, indent, "except (" + name() + ", " + name() + ") as " + name() + ":");
                block(out, indent + 4, depth - 1);
                line(out, indent, "except:");
                line(out, indent + 4, "pass");
                line(out, indent, "finally:");
                block(out, indent + 4, depth - 1);
                break;
            case 16:
                line(out, indent, "with " + expr(e, true) + " as " + name() + ", " + expr(e, true) + ":");
                block(out, indent + 4, depth - 1);
                break;
            case 17:
                line(out, indent, "async def " + name() + "():");
                line(out, indent + 4, "await " + name());
                line(out, indent + 4, "async with " + name() + " as " + name() + ":");
                line(out, indent + 8, "yield " + expr(e, true));
                line(out, indent + 4, "async for " + name() + " in " + name() + ": yield from " + expr(e, true));
                break;
            case 18:
                line(out, indent, "def " + name() + "():");
                line(out, indent + 4, "global " + name() + ", " + name());
                line(out, indent + 4, "nonlocal " + name());
                // `yield` in parentheses is used as an expression.
                line(out, indent + 4, "x = (yield)");
                break;
            default:
                line(out, indent, "if " + expr(e, true) + ": " + name() + " = " + expr(e, true) + "; continue");
                break;
        }
    }

    // One to six top-level statements at nesting depth 3; one in four is followed by an empty line
    // or a comment-only line.
    std::string program() {
        std::string out;
        int n = 1 + below(6);
        for (int i = 0; i < n; ++i) {
            statement(&out, 0, 3);
            if (below(4) == 0) {
                out += below(2) ? "\n" : "   # blank\n";
            }
        }
        return out;
    }
};

TEST_F(FrontEndTest, GeneratedProgramsParseInEveryInputMode) {
    // A fixed seed, so the same 400 programs are generated each run.
    program_generator gen(77);
    for (int i = 0; i < 400; ++i) {
        std::string src = gen.program();
        outcome out = parse(src, QK_PARSE_FILE_INPUT);
        ASSERT_TRUE(out.ok) << src << "\n" << out;
        // Without the trailing newline, and with Windows line ends, the tree is the same.
        std::string crlf;
        // Every `\n` becomes `\r\n`.
        for (char c : src) {
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        // Every program ends in a newline, so dropping the last two characters removes exactly the
        // final `\r\n`.
        outcome same = parse(crlf.substr(0, crlf.size() - 2), QK_PARSE_FILE_INPUT);
        ASSERT_TRUE(same.ok) << src << "\n" << same;
        EXPECT_EQ(same.text, out.text) << src;
    }
    for (int i = 0; i < 400; ++i) {
        // `top` is false, so these expressions never begin with a lambda.
        std::string src = gen.expr(3);
        outcome out = parse(src, QK_PARSE_EVAL_INPUT);
        ASSERT_TRUE(out.ok) << src << "\n" << out;
        // Single input gets a trailing newline, while eval input is parsed without one.
        outcome single = parse(src + "\n", QK_PARSE_SINGLE_INPUT);
        ASSERT_TRUE(single.ok) << src << "\n" << single;
    }
}

} // namespace
