// `%` formatting, format() and str.format (expected texts from python3 where this system agrees;
// the error texts are this system's own).
#include <gtest/gtest.h>

#include <inttypes.h>
#include <stdio.h>

#include "py/formatword.h"
#include "py/map.h"
#include "py/objstr.h"
#include "tests/unit/types/types_test_util.h"

using namespace heap_test;
using namespace obj_test;
using namespace types_test;

namespace {

using FormatTest = HeapTest<64 * 1024>;

// Formats the pattern with the arguments as a tuple, returning the result's repr or the exception
// text.
std::string modulo(const char *pattern, std::vector<const char *> args) {
    return result([&] { return qk_str_modulo_format(V(pattern), tuple(Vs(args))); });
}

TEST_F(FormatTest, ModuloConversions) {
    struct Case {
        const char *pattern;
        std::vector<const char *> args;
        const char *expect;
    } cases[] = {
        {"%d|%i|%u", {"#5", "#-3", "#7"}, "'5|-3|7'"},
        {"%5d|%-5d|%05d", {"#42", "#42", "#42"}, "'   42|42   |00042'"},
        {"%+d % d", {"#3", "#3"}, "'+3  3'"},
        {"%x %X %o", {"#255", "#255", "#8"}, "'ff FF 10'"},
        {"%#x %#X %#o", {"#255", "#255", "#8"}, "'0xff 0XFF 0o10'"},
        {"%.3d|%5.3d", {"#7", "#-7"}, "'007| -007'"},
        {"%s and %r", {"a", "a"}, "\"a and 'a'\""},
        {"%s%s|%r|%0s|%-s",
         {"\xC3\xA9", "#5", "\xC3\xA9", "x", "y"},
         "\"\xC3\xA9"
         "5|'\xC3\xA9'|x|y\""},
        {"%5s|%-5s|%.2s", {"ab", "ab", "abc"}, "'   ab|ab   |ab'"},
        {"%c%c", {"#65", "z"}, "'Az'"},
        {"%c", {"#233"}, "'\xC3\xA9'"},
        {"%%", {}, "'%'"},
        {"%*d|%-*d", {"#4", "#1", "#4", "#1"}, "'   1|1   '"},
        {"%.*f", {"#2", "f1.25"}, "'1.25'"},
        {"%f|%.1f|%e|%g", {"f1.5", "f2.25", "f1500", "f0.0001"}, "'1.500000|2.2|1.500000e+03|0.0001'"},
        {"%10.3f|%-10.2e|", {"f3.25", "f1234.5"}, "'     3.250|1.23e+03  |'"},
        {"%d", {"f3.7"}, "'3'"},
        {"%x", {"#-255"}, "'-ff'"},
        {"%s", {"None"}, "'None'"},
        {"%d%%", {"#50"}, "'50%'"},
        {"%5.1f%%", {"f99.5"}, "' 99.5%'"},
        {"%G|%E", {"f1e-10", "f12.5"}, "'1E-10|1.250000E+01'"},
        {"%s", {"b:x"}, "\"b'x'\""},
        // errors
        {"%d %d", {"#1"}, "TypeError: format string needs more arguments"},
        {"%d", {"#1", "#2"}, "TypeError: format string didn't convert all arguments"},
        {"%", {}, "ValueError: incomplete format"},
        {"%y", {"#1"}, "ValueError: unsupported format character 'y' (0x79) at index 1"},
        {"%(a)s", {"#1"}, "TypeError: format needs a dict"},
        {"%c", {"ab"}, "TypeError: %c needs int or char"},
        {"%c", {"f1.5"}, "TypeError: %c needs int or char"},
        {"%c", {"#1114112"}, "OverflowError: char not in range(0x110000)"},
        {"%x", {"f1.5"}, "TypeError: can't convert float to int"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(modulo(c.pattern, c.args), c.expect) << c.pattern;
    }
    // a single argument need not be a tuple
    EXPECT_EQ(result([&] { return qk_str_modulo_format(V("<%s>"), list_of(Vs({"#1", "#2"}))); }), "'<[1, 2]>'");
    // bytes format into bytes
    EXPECT_EQ(result([&] { return qk_str_modulo_format(V("b:%s=%d"), tuple(Vs({"b:k", "#3"}))); }), "b'k=3'");
}

TEST_F(FormatTest, ModuloWithMappingKeys) {
    qk_obj_t d = qk_obj_new_dict(2);
    qk_obj_dict_store(d, V("a"), V("x"));
    qk_obj_dict_store(d, V("b"), V("#2"));
    // With a dict as the argument, "%(key)" looks up each value. A missing key raises KeyError,
    // and an unclosed "(" raises ValueError.
    EXPECT_EQ(result([&] { return qk_str_modulo_format(V("%(a)s-%(b)d"), d); }), "'x-2'");
    EXPECT_EQ(result([&] { return qk_str_modulo_format(V("%(c)s"), d); }), "KeyError: c");
    EXPECT_EQ(result([&] { return qk_str_modulo_format(V("%(a"), d); }), "ValueError: incomplete format key");
    // A pattern without conversions accepts the dict and returns the pattern unchanged.
    EXPECT_EQ(result([&] { return qk_str_modulo_format(V("no fields"), d); }), "'no fields'");
}

// "=" puts the padding between the sign and the digits. In "09,", the zero padding includes the
// separators, giving width 9. "%" multiplies by 100 with six decimals. A fill may be a multibyte
// character, and widths count characters, not bytes. ".2d" is invalid because integers take no
// precision.
TEST_F(FormatTest, FormatSpecifications) {
    struct Case {
        const char *value;
        const char *spec;
        const char *expect;
    } cases[] = {
        {"#5", "", "'5'"},
        {"#5", "5", "'    5'"},
        {"#5", "<5", "'5    '"},
        {"#5", "^5", "'  5  '"},
        {"#5", "*>5", "'****5'"},
        {"#-5", "=5", "'-   5'"},
        {"#-5", "05", "'-0005'"},
        {"#5", "+", "'+5'"},
        {"#5", " ", "' 5'"},
        {"#255", "x", "'ff'"},
        {"#255", "'#X", "'0XFF'"},
        {"#5", "b", "'101'"},
        {"#8", "'#o", "'0o10'"},
        {"#1234567", ",", "'1,234,567'"},
        {"#1234567", "_", "'1_234_567'"},
        {"#1234", "09,", "'0,001,234'"},
        {"#-1234", "09,", "'-0,001,234'"},
        {"#65", "c", "'A'"},
        {"True", "", "'True'"},
        {"True", "d", "'1'"},
        {"False", ">3", "'  0'"},
        {"f1.5", "", "'1.5'"},
        {"f1.5", "8.2f", "'    1.50'"},
        {"f1.5", "e", "'1.500000e+00'"},
        {"f0.25", "%", "'25.000000%'"},
        {"f1.5", "+.1f", "'+1.5'"},
        {"f-1.5", "08.2f", "'-0001.50'"},
        {"f1234.5", ",.1f", "'1,234.5'"},
        {"f1", ".3", "'1.0'"},
        {"f12", ".2e", "'1.20e+01'"},
        {"#2", ".2f", "'2.00'"},
        {"#3", "g", "'3'"},
        {"ab", "5", "'ab   '"},
        {"ab", ">5", "'   ab'"},
        {"ab", "^5", "' ab  '"},
        {"abc", ".2", "'ab'"},
        {"ab", "x^6", "'xxabxx'"},
        {"\xC3\xA9", "3", "'\xC3\xA9  '"},
        {"ab", "\xE2\x82\xAC>4",
         "'\xE2\x82\xAC\xE2\x82\xAC"
         "ab'"},
        {"None", "", "'None'"},
        {"#255", "*=#10x", "'0x******ff'"},
        {"#-5", "*^7", "'**-5***'"},
        {"#5", "0=+6", "'+00005'"},
        {"#7", "\xE2\x82\xAC=+5",
         "'+\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"
         "7'"},
        // errors
        {"#5", "s", "ValueError: unknown format code 's' for object of type 'int'"},
        {"f1.5", "d", "ValueError: unknown format code 'd' for object of type 'float'"},
        {"a", "d", "ValueError: unknown format code 'd' for object of type 'str'"},
        {"a", "+", "ValueError: sign not allowed in string format specifier"},
        {"a", "=5", "ValueError: '=' alignment not allowed in string format specifier"},
        {"#5", "+c", "ValueError: sign not allowed with integer format specifier 'c'"},
        {"#5", ".2d", "ValueError: invalid format specifier"},
        {"#5", "5x5", "ValueError: invalid format specifier"},
    };
    // Each value goes through format() with its specification, and the result's repr or the
    // exception text is compared.
    for (const Case &c : cases) {
        EXPECT_EQ(result([&] { return qk_obj_format_value(V(c.value), V(c.spec)); }), c.expect)
            << c.value << " with '" << c.spec << "'";
    }
}

TEST_F(FormatTest, StrFormatFields) {
    struct Case {
        const char *pattern;
        std::vector<qk_obj_t> args;
        const char *expect;
    };
    qk_obj_t d = qk_obj_new_dict(1);
    qk_obj_dict_store(d, V("k"), V("v"));
    // "{:{}}" takes the width from the next automatic argument: 1 in width 3 gives "  1". Mixing
    // numbered and automatic fields raises an error in either order.
    Case cases[] = {
        {"{} {}", Vs({"#1", "#2"}), "'1 2'"},
        {"{1} {0}", Vs({"#1", "#2"}), "'2 1'"},
        {"{{}} {}", Vs({"#3"}), "'{} 3'"},
        {"{:>5}|{:<4}|", Vs({"a", "#2"}), "'    a|2   |'"},
        {"{0[1]} {1[k]}", {list_of(Vs({"#7", "#8"})), d}, "'8 v'"},
        {"{!s:>4}|{!r}", Vs({"ab", "ab"}), "\"  ab|'ab'\""},
        {"{0}{0}", Vs({"x"}), "'xx'"},
        {"{:{}}", Vs({"#1", "#3"}), "'  1'"},
        // errors
        {"{", {}, "ValueError: unmatched '{' in format"},
        {"}", {}, "ValueError: unmatched '}' in format"},
        {"{0} {}", Vs({"#1", "#2"}),
         "ValueError: can't switch from manual field specification to automatic field numbering"},
        {"{} {0}", Vs({"#1", "#2"}),
         "ValueError: can't switch from automatic field numbering to manual field specification"},
        {"{2}", Vs({"#1"}), "IndexError: tuple index out of range"},
        {"{!x}", Vs({"#1"}), "ValueError: bad conversion specifier"},
        {"{!r", Vs({"#1"}), "ValueError: expected ':' after format specifier"},
        {"{0.real}", Vs({"#1"}), "NotImplementedError: attributes not supported"},
    };
    for (Case &c : cases) {
        // qk_str_format expects the pattern as args[0], so it is put in front of the case's
        // arguments. The loop takes the cases by reference to make that change.
        c.args.insert(c.args.begin(), V(c.pattern));
        EXPECT_EQ(result([&] { return qk_str_format(c.args.size(), c.args.data(), nullptr); }), c.expect) << c.pattern;
    }
    // keyword fields, also inside a specification
    qk_obj_t kw_table[] = {str("w"), V("#8"), str("p"), V("#2"), str("a"), V("#1")};
    // The table holds alternating keys and values, three entries in all, which the map uses in
    // place.
    qk_map_t kw;
    qk_map_init_fixed_table(&kw, 3, kw_table);
    qk_obj_t args[] = {V("{0:{w}.{p}f}|{a}"), V("f3.14159")};
    // "{0:{w}.{p}f}" fills the width 8 and precision 2 from keywords, so 3.14159 becomes "
    // 3.14".
    EXPECT_EQ(result([&] { return qk_str_format(2, args, &kw); }), "'    3.14|1'");
    qk_obj_t missing[] = {V("{x}")};
    EXPECT_EQ(result([&] { return qk_str_format(1, missing, &kw); }), "KeyError: x");
}

TEST(FormatWord, DecimalTextMatchesThePrintfText) {
    // Every digit count, both signs, the nine-digit cut points of the 64-bit path and the extremes.
    std::vector<int64_t> values = {0,
                                   1,
                                   9,
                                   10,
                                   99,
                                   100,
                                   101,
                                   999999999,
                                   1000000000,
                                   1000000001,
                                   4294967295LL,
                                   4294967296LL,
                                   999999999999999999LL,
                                   1000000000000000000LL,
                                   INT64_MAX,
                                   INT64_MIN,
                                   INT64_MIN + 1,
                                   1073741823,
                                   -1073741824};
    // For each power p from 10^0 to 10^17, this adds p - 1, p + 7 and -(p + 3). For p = 1000 that
    // is 999, 1007 and -1003, which sit on both sides of each change in digit count.
    for (int64_t p = 1, i = 0; i < 18; i++, p *= 10) {
        values.push_back(p - 1);
        values.push_back(p + 7);
        values.push_back(-(p + 3));
    }
    for (int64_t v : values) {
        char want[32];
        snprintf(want, sizeof(want), "%" PRId64, v);
        char buf[QK_WORD_DEC_MAX + 4];
        // The buffer is filled with 'x' so that the check below can tell whether anything was
        // written past the n returned characters.
        memset(buf, 'x', sizeof(buf));
        size_t n = qk_format_i64_dec(buf, v);
        EXPECT_EQ(std::string(buf, n), want);
        EXPECT_EQ(buf[n], 'x') << "nothing written past the text of " << want;
        if (v >= 0) {
            // The reverse form writes digits backward, ending at end, and returns where they
            // start. It takes an unsigned value, so only non-negative values are checked.
            char *end = buf + sizeof(buf);
            char *start = qk_format_u64_dec_rev(end, (uint64_t)v);
            EXPECT_EQ(std::string(start, end), want);
        }
    }
    // The buffer is exactly QK_WORD_DEC_MAX bytes, so this checks that the 20 digits of the
    // largest unsigned value fit in it.
    char end_buf[QK_WORD_DEC_MAX];
    char *start = qk_format_u64_dec_rev(end_buf + sizeof(end_buf), UINT64_MAX);
    EXPECT_EQ(std::string(start, end_buf + sizeof(end_buf)), "18446744073709551615");
}

TEST_F(FormatTest, SmallIntegersAsTextThroughEveryPath) {
    // str(), format() with and without a specification, str.format and % give the same digits.
    for (const char *n : {"#0", "#7", "#-7", "#10", "#-10", "#99", "#100", "#123456789", "#-123456789", "#1073741823",
                          "#-1073741824"}) {
        qk_obj_t v = V(n);
        // n + 1 drops the first character of the V text, leaving the expected digits.
        std::string digits = std::string("'") + (n + 1) + "'";
        SCOPED_TRACE(n);
        EXPECT_EQ(result([&] { return qk_obj_str_of(v, PRINT_STR); }), digits);
        EXPECT_EQ(result([&] { return qk_obj_format_value(v, V("'")); }), digits);
        EXPECT_EQ(result([&] { return qk_obj_format_value(v, V("d")); }), digits);
        qk_obj_t args[] = {V("{}"), v};
        EXPECT_EQ(result([&] { return qk_str_format(2, args, nullptr); }), digits);
        EXPECT_EQ(result([&] { return qk_str_modulo_format(V("%d"), v); }), digits);
    }
    // The sign counts toward the width, so -42 in "%05d" becomes "-0042".
    EXPECT_EQ(result([&] {
                  return qk_str_modulo_format(V("%05d|%-6d|%+d"), tuple(Vs({"#-42", "#42", "#0"})));
              }),
              "'-0042|42    |+0'");
    // a text that is an interned name comes back as the interned word, never as a heap copy
    qstr five = qstr_from_str("12345");
    EXPECT_EQ(qk_obj_str_of(V("#12345"), PRINT_STR), QK_OBJ_NEW_QSTR(five));
}

TEST_F(FormatTest, ResultsLongerThanTheLocalBufferAreWhole) {
    // Results are built on the stack and move to the heap when they outgrow it: texts on both sides
    // of the move, through every entry point.
    for (int width : {1, 150, 199, 200, 201, 260, 1000}) {
        SCOPED_TRACE(width);
        std::string spec = ">" + std::to_string(width);
        // A right-aligned width w gives w - 1 spaces and then "x". For example, 200 gives 199
        // spaces.
        std::string want = "'" + std::string(width - 1, ' ') + "x'";
        EXPECT_EQ(result([&] { return qk_obj_format_value(V("x"), qk_obj_new_str(spec.data(), spec.size())); }), want);
        std::string pattern = "{:" + spec + "}";
        qk_obj_t args[] = {qk_obj_new_str(pattern.data(), pattern.size()), V("x")};
        EXPECT_EQ(result([&] { return qk_str_format(2, args, nullptr); }), want);
        std::string mod = "%" + std::to_string(width) + "s";
        EXPECT_EQ(result([&] { return qk_str_modulo_format(qk_obj_new_str(mod.data(), mod.size()), V("x")); }), want);
    }
    // many short pieces: the text crosses the buffer's end in the middle of a piece
    std::string pattern, want;
    std::vector<qk_obj_t> args = {QK_OBJ_NULL};
    // 60 "<{}>" pieces with values 0, 37, … up to 2183, of mixed digit lengths.
    for (int i = 0; i < 60; i++) {
        pattern += "<{}>";
        want += "<" + std::to_string(i * 37) + ">";
        args.push_back(QK_OBJ_NEW_SMALL_INT(i * 37));
    }
    // Slot 0 is reserved up front and filled with the pattern once the loop has built it.
    args[0] = qk_obj_new_str(pattern.data(), pattern.size());
    EXPECT_EQ(result([&] { return qk_str_format(args.size(), args.data(), nullptr); }), "'" + want + "'");
    // bytes % formatting gives bytes, also when long
    std::string long_b = "b:" + std::string(300, 'q') + "%d";
    // A 300-byte bytes pattern ending in %d checks that long results of bytes formatting stay
    // bytes.
    EXPECT_EQ(result([&] { return qk_str_modulo_format(V(long_b.c_str()), V("#5")); }),
              "b'" + std::string(300, 'q') + "5'");
}

} // namespace
