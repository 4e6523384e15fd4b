// The methods of str and bytes, called through their method tables (expected results from python3
// unless this system differs, as noted).
#include <gtest/gtest.h>

#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "tests/unit/types/types_test_util.h"

using namespace heap_test;
using namespace obj_test;
using namespace types_test;

namespace {

using StrMethodsTest = HeapTest<64 * 1024>;

// One method call written in the short notation of V: the receiver text, the method name, the
// argument texts (so "#5" is an int, "None" is None and a "b:" prefix makes bytes), and the
// expected repr or "Type: message".
struct MethodCase {
    const char *self;
    const char *method;
    std::vector<const char *> args;
    const char *expect;
};

// Each receiver and argument list is built through V and Vs and the result compared as a string;
// the streamed receiver and method name tell which row of a long table failed.
void run_cases(const std::vector<MethodCase> &cases) {
    for (const MethodCase &c : cases) {
        EXPECT_EQ(call(V(c.self), c.method, Vs(c.args)), c.expect) << c.self << "." << c.method;
    }
}

// Worked cases: an empty needle matches at the end, so start 5 in "hello" gives 5 but start 6
// gives -1; start -2 counts from the end (5 - 2 = 3), so the first "l" at or after 3 is 3; start
// None with end 3 searches "hel" and finds 2; count is non-overlapping ("aa" in "aaaa" is 2) and
// an empty needle counts len + 1 positions (5), or 3 from start 1 in "abc". In the five-byte,
// three-code-point text, each \xC3\xA9 pair is one position, so "t" is at 1 and count("") is 4.
TEST_F(StrMethodsTest, Searching) {
    run_cases({
        {"hello world", "find", {"o"}, "4"},
        {"hello world", "find", {"o", "#5"}, "7"},
        {"hello world", "rfind", {"o"}, "7"},
        {"hello", "find", {"z"}, "-1"},
        {"hello", "find", {"", "#5"}, "5"},
        {"hello", "find", {"", "#6"}, "-1"},
        {"hello", "find", {"l", "#-2"}, "3"},
        {"hello", "find", {"l", "None", "#3"}, "2"},
        {"hello", "index", {"l"}, "2"},
        {"hello", "rindex", {"l"}, "3"},
        {"hello", "index", {"z"}, "ValueError: substring not found"},
        {"hello", "rindex", {"h", "#1"}, "ValueError: substring not found"},
        {"aaaa", "count", {"aa"}, "2"},
        {"aaaa", "count", {""}, "5"},
        {"abc", "count", {"", "#1"}, "3"},
        {"hello", "find", {"#1"}, "TypeError: can't convert 'int' object to str implicitly"},
        // positions count code points
        {"\xC3\xA9t\xC3\xA9", "find", {"t"}, "1"},
        {"\xC3\xA9t\xC3\xA9", "rfind", {"\xC3\xA9"}, "2"},
        {"\xC3\xA9t\xC3\xA9", "find", {"\xC3\xA9", "#1"}, "2"},
        {"\xC3\xA9t\xC3\xA9", "count", {""}, "4"},
        // bytes take bytes or an integer
        {"b:hello", "find", {"b:l"}, "2"},
        {"b:hello", "find", {"#108"}, "2"},
        {"b:hello", "find", {"#300"}, "ValueError: bytes value out of range"},
        {"b:hello", "find", {"l"}, "TypeError: can't convert 'str' object to bytes implicitly"},
        {"hello", "startswith", {"he"}, "True"},
        {"hello", "endswith", {"lo", "#0", "#4"}, "False"},
        {"hello", "endswith", {"ll", "#0", "#4"}, "True"},
        {"hello", "startswith", {"", "#6"}, "False"},
        {"hello", "startswith", {"", "#5"}, "True"},
    });
    // A tuple tests each prefix in turn: "hel" starts "hello", but neither element ends it.
    qk_obj_t prefixes = tuple({V("x"), V("hel")});
    EXPECT_EQ(call(V("hello"), "startswith", {prefixes}), "True");
    EXPECT_EQ(call(V("hello"), "endswith", {prefixes}), "False");
}

// With no separator or None, runs of whitespace split and outer whitespace is dropped, so "" gives
// [] while "," gives ['']; with maxsplit 1 the remainder keeps its trailing spaces ('b  c '),
// rsplit keeps the leading ones ('  a b'), and maxsplit 0 returns the whole text.
TEST_F(StrMethodsTest, SplittingAndJoining) {
    run_cases({
        {"a,b,,c", "split", {","}, "['a', 'b', '', 'c']"},
        {"  a b  c ", "split", {}, "['a', 'b', 'c']"},
        {"", "split", {}, "[]"},
        {"", "split", {","}, "['']"},
        {"a b c", "split", {"None", "#1"}, "['a', 'b c']"},
        {"  a b  c ", "split", {"None", "#1"}, "['a', 'b  c ']"},
        {"a,b,c", "split", {",", "#0"}, "['a,b,c']"},
        {"a,b,c", "rsplit", {",", "#1"}, "['a,b', 'c']"},
        {"  a b  c ", "rsplit", {"None", "#1"}, "['  a b', 'c']"},
        {"a::b::c", "rsplit", {"::"}, "['a', 'b', 'c']"},
        {"abc", "split", {""}, "ValueError: empty separator"},
        {"ab\ncd\r\nef\rg", "splitlines", {}, "['ab', 'cd', 'ef', 'g']"},
        {"ab\n\nc", "splitlines", {"True"}, "['ab\\n', '\\n', 'c']"},
        {"b:a b", "split", {}, "[b'a', b'b']"},
        {"a=b=c", "partition", {"="}, "('a', '=', 'b=c')"},
        {"a=b=c", "rpartition", {"="}, "('a=b', '=', 'c')"},
        {"abc", "partition", {"="}, "('abc', '', '')"},
        {"abc", "rpartition", {"="}, "('', '', 'abc')"},
        {"abc", "partition", {""}, "ValueError: empty separator"},
    });
    // join walks any iterable: a str yields its characters, one item gets no separator and an
    // empty list gives ''; an int or a bytes item in a str join raises the same TypeError.
    EXPECT_EQ(call(V("x"), "join", {list_of(Vs({"a", "b", "c"}))}), "'axbxc'");
    EXPECT_EQ(call(V(", "), "join", {tuple(Vs({"a"}))}), "'a'");
    EXPECT_EQ(call(V(", "), "join", {list_of({})}), "''");
    EXPECT_EQ(call(V("-"), "join", {V("abc")}), "'a-b-c'") << "any iterable";
    EXPECT_EQ(call(V("b:-"), "join", {list_of(Vs({"b:a", "b:b"}))}), "b'a-b'");
    EXPECT_EQ(call(V("-"), "join", {list_of(Vs({"a", "#1"}))}),
              "TypeError: join expects a list of str/bytes objects consistent with self object");
    EXPECT_EQ(call(V("-"), "join", {list_of(Vs({"a", "b:b"}))}),
              "TypeError: join expects a list of str/bytes objects consistent with self object");
    // keyword arguments
    qk_obj_t s = V("a b c");
    // The name/value pair is passed with the trailing 1 as a keyword argument, so maxsplit=1
    // matches the positional form and an unknown name raises.
    qk_obj_t args[] = {s, QK_OBJ_NEW_QSTR(QK_QSTR_maxsplit), V("#1")};
    EXPECT_EQ(result([&] { return obj_test::call_method(s, QK_QSTR_split, {args[1], args[2]}, 1); }), "['a', 'b c']");
    EXPECT_EQ(result([&] {
                  return obj_test::call_method(s, QK_QSTR_split, {QK_OBJ_NEW_QSTR(QK_QSTR_key), V("#1")}, 1);
              }),
              "TypeError: unexpected keyword argument 'key'");
}

// replace with a count stops after that many changes ('bba'); an empty old string inserts between
// every code point and at both ends, and a count of 2 gives '-a-bc'. center matches python3 in
// where the odd pad goes: left for "ab" at 5, right for "abc" at 6; a width below the length
// returns the text unchanged.
TEST_F(StrMethodsTest, Transforming) {
    run_cases({
        {"  hi  ", "strip", {}, "'hi'"},
        {"xxhixx", "lstrip", {"x"}, "'hixx'"},
        {"xxhixx", "rstrip", {"x"}, "'xxhi'"},
        {"\xC3\xA9h\xC3\xA9", "strip", {"\xC3\xA9"}, "'h'"},
        {"hi", "strip", {}, "'hi'"},
        {"aaa", "replace", {"a", "bb"}, "'bbbbbb'"},
        {"aaa", "replace", {"a", "b", "#2"}, "'bba'"},
        {"abc", "replace", {"", "-"}, "'-a-b-c-'"},
        {"abc", "replace", {"", "-", "#2"}, "'-a-bc'"},
        {"\xC3\xA9\xC3\xA9", "replace", {"", "."}, "'.\xC3\xA9.\xC3\xA9.'"},
        {"abc", "replace", {"x", "y"}, "'abc'"},
        {"ab", "center", {"#5"}, "'  ab '"},
        {"ab", "center", {"#6", "*"}, "'**ab**'"},
        {"abc", "center", {"#6"}, "' abc  '"},
        {"abc", "center", {"#2"}, "'abc'"},
        {"ab", "center", {"#5", "**"}, "TypeError: fillchar length must be 1"},
        {"Hello W\xC3\xA9rld", "lower", {}, "'hello w\xC3\xA9rld'"},
        {"Hello", "upper", {}, "'HELLO'"},
        {"b:Hi", "upper", {}, "b'HI'"},
    });
}

// Empty text answers False for isspace and isdigit; isupper and islower skip uncased characters
// but need at least one cased one, so "AB1" is upper while "1" is not lower.
TEST_F(StrMethodsTest, Classifying) {
    run_cases({
        {" \t\n", "isspace", {}, "True"},
        {"", "isspace", {}, "False"},
        {"abC", "isalpha", {}, "True"},
        {"ab1", "isalpha", {}, "False"},
        {"123", "isdigit", {}, "True"},
        {"", "isdigit", {}, "False"},
        {"AB1", "isupper", {}, "True"},
        {"Ab", "isupper", {}, "False"},
        {"ab1", "islower", {}, "True"},
        {"1", "islower", {}, "False"},
        // ASCII only: other letters are not alphabetic here (python3 says True)
        {"\xC3\xA9", "isalpha", {}, "False"},
    });
}

// Encoding is UTF-8 by default; ascii on a non-ASCII character, or decoding a lone lead byte,
// raises UnicodeError with an empty message. A positive group size counts bytes from the right
// ('01:0203'), a negative one from the left ('0102:03').
TEST_F(StrMethodsTest, EncodingAndHex) {
    run_cases({
        {"h\xC3\xA9", "encode", {}, "b'h\\xc3\\xa9'"},
        {"hi", "encode", {"ascii"}, "b'hi'"},
        {"h\xC3\xA9", "encode", {"ascii"}, "UnicodeError: "},
        {"b:h\xC3\xA9", "decode", {}, "'h\xC3\xA9'"},
        {"b:\xC3", "decode", {}, "UnicodeError: "},
        {"b:\x01\xab\xff", "hex", {}, "'01abff'"},
        {"b:\x01\x02\x03", "hex", {":"}, "'01:02:03'"},
        {"b:\x01\x02\x03", "hex", {":", "#2"}, "'01:0203'"},
        {"b:\x01\x02\x03", "hex", {":", "#-2"}, "'0102:03'"},
        {"b:", "hex", {}, "''"},
    });
    // fromhex is a class method: its function takes the class first
    auto fromhex = [](const qk_obj_type_t *type, const char *text) {
        // The function is taken from qk_bytes_fromhex_obj and called through its type's call slot
        // with two positional arguments, the class first, which picks bytes or bytearray for the
        // result; spaces between pairs are skipped, case does not matter, and an odd digit count
        // raises like a bad digit.
        return result([&] {
            qk_obj_t fun = qk_bytes_fromhex_obj.fun;
            qk_obj_t args[2] = {QK_OBJ_FROM_PTR((void *)type), V(text)};
            return QK_OBJ_TYPE_GET_SLOT(qk_obj_get_type(fun), call)(fun, 2, 0, args);
        });
    };
    EXPECT_EQ(fromhex(&qk_type_bytes, "01 ab FF"), "b'\\x01\\xab\\xff'");
    EXPECT_EQ(fromhex(&qk_type_bytearray, "01ab"), "bytearray(b'\\x01\\xab')");
    EXPECT_EQ(fromhex(&qk_type_bytes, "0g"), "ValueError: non-hex digit");
    EXPECT_EQ(fromhex(&qk_type_bytes, "abc"), "ValueError: non-hex digit");
}

// The entry counts of the two locals dicts pin the tables: adding or removing a method must update
// 27 or 29. encode is only on str; hex, fromhex and decode only on bytes.
TEST_F(StrMethodsTest, MethodTablesHoldTheListedMethods) {
    const qk_obj_dict_t *str_dict = &qk_str_locals_dict;
    const qk_obj_dict_t *bytes_dict = &qk_bytes_locals_dict;
    EXPECT_EQ(str_dict->map.used, 27u);
    EXPECT_EQ(bytes_dict->map.used, 29u);
    for (qstr q : {QK_QSTR_encode}) {
        EXPECT_NE(qk_map_lookup((qk_map_t *)&str_dict->map, QK_OBJ_NEW_QSTR(q), QK_MAP_LOOKUP), nullptr);
        EXPECT_EQ(qk_map_lookup((qk_map_t *)&bytes_dict->map, QK_OBJ_NEW_QSTR(q), QK_MAP_LOOKUP), nullptr);
    }
    for (qstr q : {QK_QSTR_hex, QK_QSTR_fromhex, QK_QSTR_decode}) {
        EXPECT_EQ(qk_map_lookup((qk_map_t *)&str_dict->map, QK_OBJ_NEW_QSTR(q), QK_MAP_LOOKUP), nullptr);
        EXPECT_NE(qk_map_lookup((qk_map_t *)&bytes_dict->map, QK_OBJ_NEW_QSTR(q), QK_MAP_LOOKUP), nullptr);
    }
}

} // namespace
