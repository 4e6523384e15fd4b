// Compiler behaviour checked through instruction sequences: rewrites, scopes, imports, constants,
// jump sizing and the limits of the format.
#include "tests/unit/compile/compile_support.h"

#include <gmock/gmock.h>

#include "py/emitglue.h"
#include "py/map.h"
#include "py/objstr.h"
#include "py/qkstate.h"
#include "py/stackctrl.h"

#include <set>
#include <string>

namespace compile_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// Concatenates n copies of s, so a count of zero or less gives an empty string. The jump, overflow
// and nesting tests use it to build bodies whose byte length they can compute. For example,
// repeat("b; ", 19) + "b.c" is 19 three-byte statements plus one five-byte statement, which makes
// 62 bytes.
std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

// --- Rewrites ---

struct sequence_case {
    // Used both as the gtest parameter name and as a switch inside the test body: "eval_input"
    // selects eval parsing and "raise_forms" selects a fixed expectation. Names must therefore be
    // unique and contain only letters, digits and underscores.
    const char *name;
    // Python source compiled as a whole file, except for the "eval_input" case, which is parsed as
    // an expression and so carries no trailing newline.
    const char *source;
    // Name of the raw code whose instructions are compared: "<module>", a function or class name,
    // or a comprehension or lambda scope. The sequences of other raw codes in the same listing are
    // ignored.
    const char *scope;
    // Expected instruction texts in order. A "-> N" target is a byte offset inside that scope, not
    // an instruction index.
    std::vector<std::string> texts;
};

// gtest calls this overload when it prints a failing parameter. Printing only the name keeps
// failure output short; the full listing is streamed separately by each expectation.
void PrintTo(const sequence_case &c, std::ostream *os) {
    *os << c.name;
}

// Each entry is compiled once, and the listing of its chosen scope must match texts exactly in
// count and order. Targets count bytes, as the level-0 assert listing shows: a two-byte LOAD_NAME
// at offset 0 puts the jump at 2. Several sources appear twice with different scopes so that each
// raw code of one program can be checked on its own.
const sequence_case sequence_cases[] = {
    // A negative step counts down with greater-than; an end that is not a literal stays on the stack.
    {"range_down",
     "for i in range(10, 0, -2):\n    pass\n",
     "<module>",
     {"LOAD_CONST_SMALL_INT_MULTI 10", "JUMP -> 8", "DUP_TOP", "STORE_NAME i", "LOAD_CONST_SMALL_INT_MULTI -2",
      "BINARY_OP_MULTI inplace_add", "DUP_TOP", "LOAD_CONST_SMALL_INT_MULTI 0", "BINARY_OP_MULTI more",
      "POP_JUMP_IF_TRUE -> 3", "POP_TOP", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    {"range_end_on_stack",
     "for i in range(a, b):\n    pass\n",
     "<module>",
     {"LOAD_NAME b", "LOAD_NAME a", "JUMP -> 11", "DUP_TOP", "STORE_NAME i", "LOAD_CONST_SMALL_INT_MULTI 1",
      "BINARY_OP_MULTI inplace_add", "DUP_TOP_TWO", "ROT_TWO", "BINARY_OP_MULTI less", "POP_JUMP_IF_TRUE -> 6",
      "POP_TOP", "POP_TOP", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    // With an else clause the counter is dropped before it too: a break or continue in the else belongs
    // to the enclosing loop and must leave nothing on the stack.
    {"range_else_continues_outer",
     "while a:\n    for i in range(3):\n        pass\n    else:\n        continue\n",
     "<module>",
     {"JUMP -> 19", "LOAD_CONST_SMALL_INT_MULTI 0", "JUMP -> 10", "DUP_TOP", "STORE_NAME i",
      "LOAD_CONST_SMALL_INT_MULTI 1", "BINARY_OP_MULTI inplace_add", "DUP_TOP", "LOAD_CONST_SMALL_INT_MULTI 3",
      "BINARY_OP_MULTI less", "POP_JUMP_IF_TRUE -> 5", "POP_TOP", "JUMP -> 19", "POP_TOP", "LOAD_NAME a",
      "POP_JUMP_IF_TRUE -> 2", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    // A zero step, a keyword or a starred argument keep the general iterator loop.
    {"range_zero_step",
     "for i in range(0, 10, 0):\n    pass\n",
     "<module>",
     {"LOAD_NAME range", "LOAD_CONST_SMALL_INT_MULTI 0", "LOAD_CONST_SMALL_INT_MULTI 10",
      "LOAD_CONST_SMALL_INT_MULTI 0", "CALL_FUNCTION 3 0", "GET_ITER_STACK", "FOR_ITER -> 14", "STORE_NAME i",
      "JUMP -> 8", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    {"range_keyword",
     "for i in range(n, step=2):\n    pass\n",
     "<module>",
     {"LOAD_NAME range", "LOAD_NAME n", "LOAD_CONST_STRING 'step'", "LOAD_CONST_SMALL_INT_MULTI 2", "CALL_FUNCTION 1 1",
      "GET_ITER_STACK", "FOR_ITER -> 17", "STORE_NAME i", "JUMP -> 11", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    // Augmented assignment to a subscript and an attribute evaluates the target once.
    {"augmented_subscript",
     "a[i] += 1\n",
     "<module>",
     {"LOAD_NAME a", "LOAD_NAME i", "DUP_TOP_TWO", "LOAD_SUBSCR", "LOAD_CONST_SMALL_INT_MULTI 1",
      "BINARY_OP_MULTI inplace_add", "ROT_THREE", "STORE_SUBSCR", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    {"augmented_attribute",
     "a.b -= 1\n",
     "<module>",
     {"LOAD_NAME a", "DUP_TOP", "LOAD_ATTR b", "LOAD_CONST_SMALL_INT_MULTI 1", "BINARY_OP_MULTI inplace_subtract",
      "ROT_TWO", "STORE_ATTR b", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    {"augmented_operators",
     "x **= y\nx //= y\nx @= y\nx >>= y\n",
     "<module>",
     {"LOAD_NAME x", "LOAD_NAME y", "BINARY_OP_MULTI inplace_power", "STORE_NAME x", "LOAD_NAME x", "LOAD_NAME y",
      "BINARY_OP_MULTI inplace_floor_divide", "STORE_NAME x", "LOAD_NAME x", "LOAD_NAME y",
      "BINARY_OP_MULTI inplace_mat_multiply", "STORE_NAME x", "LOAD_NAME x", "LOAD_NAME y",
      "BINARY_OP_MULTI inplace_rshift", "STORE_NAME x", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    // Deletion through the null-store sequences.
    {"delete_targets",
     "del a.b, c[1], d\n",
     "<module>",
     {"LOAD_NAME a", "LOAD_NULL", "ROT_TWO", "STORE_ATTR b", "LOAD_NAME c", "LOAD_CONST_SMALL_INT_MULTI 1", "LOAD_NULL",
      "ROT_THREE", "STORE_SUBSCR", "DELETE_NAME d", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    // Chained assignment: the value once, duplicated for all targets but the last.
    {"chained_assignment",
     "a = b.c = d[0] = 5\n",
     "<module>",
     {"LOAD_CONST_SMALL_INT_MULTI 5", "DUP_TOP", "STORE_NAME a", "DUP_TOP", "LOAD_NAME b", "STORE_ATTR c",
      "LOAD_NAME d", "LOAD_CONST_SMALL_INT_MULTI 0", "STORE_SUBSCR", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    {"star_unpacking",
     "a, *b, c, d = x\n",
     "<module>",
     {"LOAD_NAME x", "UNPACK_EX 1 2", "STORE_NAME a", "STORE_NAME b", "STORE_NAME c", "STORE_NAME d", "LOAD_CONST_NONE",
      "RETURN_VALUE"}},
    {"nested_target_list",
     "for (a, [b, c]) in x:\n    pass\n",
     "<module>",
     {"LOAD_NAME x", "GET_ITER_STACK", "FOR_ITER -> 17", "UNPACK_SEQUENCE 2", "STORE_NAME a", "UNPACK_SEQUENCE 2",
      "STORE_NAME b", "STORE_NAME c", "JUMP -> 3", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    // Slices: missing parts are None, a step makes 3 parts.
    {"slices",
     "x[1:2]\nx[::2]\nx[a:]\n",
     "<module>",
     {"LOAD_NAME x",
      "LOAD_CONST_SMALL_INT_MULTI 1",
      "LOAD_CONST_SMALL_INT_MULTI 2",
      "BUILD_SLICE 2",
      "LOAD_SUBSCR",
      "POP_TOP",
      "LOAD_NAME x",
      "LOAD_CONST_NONE",
      "LOAD_CONST_NONE",
      "LOAD_CONST_SMALL_INT_MULTI 2",
      "BUILD_SLICE 3",
      "LOAD_SUBSCR",
      "POP_TOP",
      "LOAD_NAME x",
      "LOAD_NAME a",
      "LOAD_CONST_NONE",
      "BUILD_SLICE 2",
      "LOAD_SUBSCR",
      "POP_TOP",
      "LOAD_CONST_NONE",
      "RETURN_VALUE"}},
    {"subscript_tuple",
     "x[a, b]\n",
     "<module>",
     {"LOAD_NAME x", "LOAD_NAME a", "LOAD_NAME b", "BUILD_TUPLE 2", "LOAD_SUBSCR", "POP_TOP", "LOAD_CONST_NONE",
      "RETURN_VALUE"}},
    {"set_and_conditional",
     "s = {a, b}\nt = p if q else r\n",
     "<module>",
     {"LOAD_NAME a", "LOAD_NAME b", "BUILD_SET 2", "STORE_NAME s", "LOAD_NAME q", "POP_JUMP_IF_FALSE -> 16",
      "LOAD_NAME p", "JUMP -> 18", "LOAD_NAME r", "STORE_NAME t", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    {"boolean_operators",
     "x = a or b and c\nif not a and b:\n    pass\n",
     "<module>",
     {"LOAD_NAME a", "JUMP_IF_TRUE_OR_POP -> 10", "LOAD_NAME b", "JUMP_IF_FALSE_OR_POP -> 10", "LOAD_NAME c",
      "STORE_NAME x", "LOAD_NAME a", "POP_JUMP_IF_TRUE -> 20", "LOAD_NAME b", "POP_JUMP_IF_FALSE -> 20",
      "LOAD_CONST_NONE", "RETURN_VALUE"}},
    {"negated_membership_and_identity",
     "a not in b\na is not b\na is b\n",
     "<module>",
     {"LOAD_NAME a", "LOAD_NAME b", "BINARY_OP_MULTI in", "UNARY_OP_MULTI not", "POP_TOP", "LOAD_NAME a", "LOAD_NAME b",
      "BINARY_OP_MULTI is", "UNARY_OP_MULTI not", "POP_TOP", "LOAD_NAME a", "LOAD_NAME b", "BINARY_OP_MULTI is",
      "POP_TOP", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    {"unary_and_power",
     "x = -a ** ~b\n",
     "<module>",
     {"LOAD_NAME a", "LOAD_NAME b", "UNARY_OP_MULTI invert", "BINARY_OP_MULTI power", "UNARY_OP_MULTI negative",
      "STORE_NAME x", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    // A constant-false while emits no loop; its else still runs. A constant-true one has no test.
    {"while_constant_conditions",
     "while 0:\n    a\nelse:\n    b\nwhile 1:\n    c\n",
     "<module>",
     {"LOAD_NAME b", "POP_TOP", "LOAD_NAME c", "POP_TOP", "JUMP -> 3", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    {"while_loop",
     "while a:\n    continue\n",
     "<module>",
     {"JUMP -> 4", "JUMP -> 4", "LOAD_NAME a", "POP_JUMP_IF_TRUE -> 2", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    {"raise_forms", "raise\nraise E\nraise E from c\n", "<module>", {"RAISE_LAST"}},
    {"raise_from", "raise E from c\n", "<module>", {"LOAD_NAME E", "LOAD_NAME c", "RAISE_FROM"}},
    // Imports.
    {"import_dotted",
     "import a.b.c\n",
     "<module>",
     {"LOAD_CONST_SMALL_INT_MULTI 0", "LOAD_CONST_NONE", "IMPORT_NAME a.b.c", "STORE_NAME a", "LOAD_CONST_NONE",
      "RETURN_VALUE"}},
    {"import_dotted_as",
     "import a.b.c as d\n",
     "<module>",
     {"LOAD_CONST_SMALL_INT_MULTI 0", "LOAD_CONST_NONE", "IMPORT_NAME a.b.c", "LOAD_ATTR b", "LOAD_ATTR c",
      "STORE_NAME d", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    {"import_from_names",
     "from m.n import a, b as c\n",
     "<module>",
     {"LOAD_CONST_SMALL_INT_MULTI 0", "LOAD_CONST_STRING 'a'", "LOAD_CONST_STRING 'b'", "BUILD_TUPLE 2",
      "IMPORT_NAME m.n", "IMPORT_FROM a", "STORE_NAME a", "IMPORT_FROM b", "STORE_NAME c", "POP_TOP", "LOAD_CONST_NONE",
      "RETURN_VALUE"}},
    {"import_relative_level_1",
     "from . import x\n",
     "<module>",
     {"LOAD_CONST_SMALL_INT_MULTI 1", "LOAD_CONST_STRING 'x'", "BUILD_TUPLE 1", "IMPORT_NAME", "IMPORT_FROM x",
      "STORE_NAME x", "POP_TOP", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    {"import_relative_level_3",
     "from ... import x\n",
     "<module>",
     {"LOAD_CONST_SMALL_INT_MULTI 3", "LOAD_CONST_STRING 'x'", "BUILD_TUPLE 1", "IMPORT_NAME", "IMPORT_FROM x",
      "STORE_NAME x", "POP_TOP", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    {"import_relative_name",
     "from ..p import (x,)\n",
     "<module>",
     {"LOAD_CONST_SMALL_INT_MULTI 2", "LOAD_CONST_STRING 'x'", "BUILD_TUPLE 1", "IMPORT_NAME p", "IMPORT_FROM x",
      "STORE_NAME x", "POP_TOP", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    {"import_star",
     "from m import *\n",
     "<module>",
     {"LOAD_CONST_SMALL_INT_MULTI 0", "LOAD_CONST_STRING '*'", "BUILD_TUPLE 1", "IMPORT_NAME m", "IMPORT_STAR",
      "LOAD_CONST_NONE", "RETURN_VALUE"}},
    // Decorators: evaluated first, applied innermost first; quokka decorators are not called.
    {"decorators",
     "@a\n@b.c(1)\ndef f(): pass\n",
     "<module>",
     {"LOAD_NAME a", "LOAD_NAME b", "LOAD_ATTR c", "LOAD_CONST_SMALL_INT_MULTI 1", "CALL_FUNCTION 1 0",
      "MAKE_FUNCTION #0 f", "CALL_FUNCTION 1 0", "CALL_FUNCTION 1 0", "STORE_NAME f", "LOAD_CONST_NONE",
      "RETURN_VALUE"}},
    {"quokka_decorators",
     "@quokka.bytecode\n@quokka.native(optional=True)\n@quokka.viper(optional=True)\ndef f(): pass\n",
     "<module>",
     {"MAKE_FUNCTION #0 f", "STORE_NAME f", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    // A class with bases and a keyword argument: two extra positionals in front.
    {"class_arguments",
     "class A(B, metaclass=M):\n    x = 1\n",
     "<module>",
     {"LOAD_BUILD_CLASS", "MAKE_FUNCTION #0 A", "LOAD_CONST_STRING 'A'", "LOAD_NAME B", "LOAD_CONST_STRING 'metaclass'",
      "LOAD_NAME M", "CALL_FUNCTION 3 1", "STORE_NAME A", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    {"class_body_without_cell",
     "class A:\n    x = 1\n",
     "A",
     {"LOAD_NAME __name__", "STORE_NAME __module__", "LOAD_CONST_STRING 'A'", "STORE_NAME __qualname__",
      "LOAD_CONST_SMALL_INT_MULTI 1", "STORE_NAME x", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    // super() with arguments, or not followed by a method call, is a plain call.
    {"super_plain_call",
     "class A:\n    def f(self):\n        return super().x\n",
     "f",
     {"LOAD_GLOBAL super", "LOAD_DEREF 0", "LOAD_FAST_MULTI 1", "CALL_FUNCTION 2 0", "LOAD_ATTR x", "RETURN_VALUE"}},
    {"method_call_chain",
     "a.b.c(1).d()\n",
     "<module>",
     {"LOAD_NAME a", "LOAD_ATTR b", "LOAD_METHOD c", "LOAD_CONST_SMALL_INT_MULTI 1", "CALL_METHOD 1 0", "LOAD_METHOD d",
      "CALL_METHOD 0 0", "POP_TOP", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    {"method_call_star",
     "o.m(*a)\n",
     "<module>",
     {"LOAD_NAME o", "LOAD_METHOD m", "LOAD_NAME a", "LOAD_CONST_SMALL_INT_MULTI 1", "CALL_METHOD_VAR_KW 1 0",
      "POP_TOP", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    {"double_star_only",
     "f(**k)\n",
     "<module>",
     {"LOAD_NAME f", "LOAD_NULL", "LOAD_NAME k", "LOAD_CONST_SMALL_INT_MULTI 0", "CALL_FUNCTION_VAR_KW 0 1", "POP_TOP",
      "LOAD_CONST_NONE", "RETURN_VALUE"}},
    // A generator expression argument is made and called with an iterator of its first iterable.
    {"generator_argument",
     "f(x for x in y)\n",
     "<module>",
     {"LOAD_NAME f", "MAKE_FUNCTION #0 <genexpr>", "LOAD_NAME y", "GET_ITER", "CALL_FUNCTION 1 0", "CALL_FUNCTION 1 0",
      "POP_TOP", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    {"dict_comprehension",
     "d = {k: v for k, v in y if v}\n",
     "<dictcomp>",
     {"BUILD_MAP 0", "LOAD_FAST_MULTI 0", "GET_ITER_STACK", "FOR_ITER -> 19", "UNPACK_SEQUENCE 2", "STORE_FAST_MULTI 1",
      "STORE_FAST_MULTI 2", "LOAD_FAST_MULTI 2", "POP_JUMP_IF_FALSE -> 4", "LOAD_FAST_MULTI 2", "LOAD_FAST_MULTI 1",
      "STORE_COMP 5 dict", "JUMP -> 4", "RETURN_VALUE"}},
    // A nested for stores 4 slots further down.
    {"nested_set_comprehension",
     "s = {i for j in y for i in j}\n",
     "<setcomp>",
     {"BUILD_SET 0", "LOAD_FAST_MULTI 0", "GET_ITER_STACK", "FOR_ITER -> 19", "STORE_FAST_MULTI 1", "LOAD_FAST_MULTI 1",
      "GET_ITER_STACK", "FOR_ITER -> 17", "STORE_FAST_MULTI 2", "LOAD_FAST_MULTI 2", "STORE_COMP 9 set", "JUMP -> 9",
      "JUMP -> 4", "RETURN_VALUE"}},
    // A walrus in a comprehension at module level binds a global.
    {"walrus_in_comprehension_module",
     "x = [y := 1 for _ in z]\n",
     "<listcomp>",
     {"BUILD_LIST 0", "LOAD_FAST_MULTI 0", "GET_ITER_STACK", "FOR_ITER -> 15", "STORE_FAST_MULTI 1",
      "LOAD_CONST_SMALL_INT_MULTI 1", "DUP_TOP", "STORE_GLOBAL y", "STORE_COMP 5 list", "JUMP -> 4", "RETURN_VALUE"}},
    // ... and in a function a cell of the function.
    {"walrus_in_comprehension_function",
     "def f():\n    [y := 1 for _ in z]\n    return y\n",
     "<listcomp>",
     {"BUILD_LIST 0", "LOAD_FAST_MULTI 1", "GET_ITER_STACK", "FOR_ITER -> 15", "STORE_FAST_MULTI 2",
      "LOAD_CONST_SMALL_INT_MULTI 1", "DUP_TOP", "STORE_DEREF 0", "STORE_COMP 5 list", "JUMP -> 4", "RETURN_VALUE"}},
    {"walrus_in_function",
     "def f():\n    [y := 1 for _ in z]\n    return y\n",
     "f",
     {"LOAD_FAST_MULTI 0", "MAKE_CLOSURE #0 <listcomp> 1", "LOAD_GLOBAL z", "CALL_FUNCTION 1 0", "POP_TOP",
      "LOAD_DEREF 0", "RETURN_VALUE"}},
    {"lambda_with_default",
     "f = lambda x, y=2: x\n",
     "<module>",
     {"LOAD_CONST_SMALL_INT_MULTI 2", "BUILD_TUPLE 1", "LOAD_NULL", "MAKE_FUNCTION_DEFARGS #0 <lambda>", "STORE_NAME f",
      "LOAD_CONST_NONE", "RETURN_VALUE"}},
    {"lambda_generator",
     "f = lambda: (yield)\n",
     "<lambda>",
     {"LOAD_CONST_NONE", "YIELD_VALUE", "POP_TOP", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    // global and nonlocal declarations choose the instructions.
    {"global_in_function",
     "def f():\n    global g\n    g = 1\n    return h\n",
     "f",
     {"LOAD_CONST_SMALL_INT_MULTI 1", "STORE_GLOBAL g", "LOAD_GLOBAL h", "RETURN_VALUE"}},
    {"global_at_module_level",
     "global g\ng = 1\n",
     "<module>",
     {"LOAD_CONST_SMALL_INT_MULTI 1", "STORE_GLOBAL g", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    {"nonlocal_store",
     "def f():\n    x = 0\n    def g():\n        nonlocal x\n        x = 1\n    return g\n",
     "g",
     {"LOAD_CONST_SMALL_INT_MULTI 1", "STORE_DEREF 0", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    // A free variable passes through an intermediate scope, which closes over its own free slot.
    {"free_through_middle_scope",
     "def f():\n    x = 1\n    def g():\n        def h():\n            return x\n        return h\n    return g\n",
     "g",
     {"LOAD_FAST_MULTI 0", "MAKE_CLOSURE #0 h 1", "STORE_FAST_MULTI 1", "LOAD_FAST_MULTI 1", "RETURN_VALUE"}},
    {"free_through_middle_scope_outer",
     "def f():\n    x = 1\n    def g():\n        def h():\n            return x\n        return h\n    return g\n",
     "f",
     {"LOAD_CONST_SMALL_INT_MULTI 1", "STORE_DEREF 1", "LOAD_FAST_MULTI 1", "MAKE_CLOSURE #0 g 1", "STORE_FAST_MULTI 0",
      "LOAD_FAST_MULTI 0", "RETURN_VALUE"}},
    // Annotations: a bare one declares a local in a function; a value is assigned without evaluating T.
    {"annotations",
     "def f():\n    x: int\n    y: T = 1\n    return x\n",
     "f",
     {"LOAD_CONST_SMALL_INT_MULTI 1", "STORE_FAST_MULTI 1", "LOAD_FAST_MULTI 0", "RETURN_VALUE"}},
    {"assert_with_message",
     "assert x, 'm'\n",
     "<module>",
     {"LOAD_NAME x", "POP_JUMP_IF_TRUE -> 11", "LOAD_GLOBAL AssertionError", "LOAD_CONST_STRING 'm'",
      "CALL_FUNCTION 1 0", "RAISE_OBJ", "LOAD_CONST_NONE", "RETURN_VALUE"}},
    {"eval_input",
     "a + 1",
     "<module>",
     {"LOAD_NAME a", "LOAD_CONST_SMALL_INT_MULTI 1", "BINARY_OP_MULTI add", "RETURN_VALUE"}},
    // Awaiting: x.__await__(), None, YIELD_FROM.
    {"await",
     "async def f():\n    await x\n",
     "f",
     {"LOAD_GLOBAL x", "LOAD_METHOD __await__", "CALL_METHOD 0 0", "LOAD_CONST_NONE", "YIELD_FROM", "POP_TOP",
      "LOAD_CONST_NONE", "RETURN_VALUE"}},
    {"async_for",
     "async def f():\n    async for t in it:\n        b\n    else:\n        e\n",
     "f",
     {"LOAD_GLOBAL it",
      "LOAD_METHOD __aiter__",
      "CALL_METHOD 0 0",
      "SETUP_EXCEPT -> 19",
      "DUP_TOP",
      "LOAD_METHOD __anext__",
      "CALL_METHOD 0 0",
      "GET_ITER",
      "LOAD_CONST_NONE",
      "YIELD_FROM",
      "STORE_FAST_MULTI 0",
      "POP_EXCEPT_JUMP -> 29",
      "DUP_TOP",
      "LOAD_GLOBAL StopAsyncIteration",
      "BINARY_OP_MULTI exception_match",
      "POP_JUMP_IF_FALSE -> 28",
      "POP_TOP",
      "POP_EXCEPT_JUMP -> 34",
      "END_FINALLY",
      "LOAD_GLOBAL b",
      "POP_TOP",
      "JUMP -> 6",
      "POP_TOP",
      "LOAD_GLOBAL e",
      "POP_TOP",
      "JUMP -> 41",
      "POP_TOP",
      "LOAD_CONST_NONE",
      "RETURN_VALUE"}},
    {"async_with",
     "async def f():\n    async with m as t:\n        b\n",
     "f",
     {"LOAD_GLOBAL m",
      "DUP_TOP",
      "LOAD_METHOD __aenter__",
      "CALL_METHOD 0 0",
      "GET_ITER",
      "LOAD_CONST_NONE",
      "YIELD_FROM",
      "STORE_FAST_MULTI 0",
      "SETUP_FINALLY -> 20",
      "LOAD_GLOBAL b",
      "POP_TOP",
      "LOAD_CONST_NONE",
      "ROT_TWO",
      "JUMP -> 51",
      "DUP_TOP",
      "LOAD_GLOBAL BaseException",
      "BINARY_OP_MULTI exception_match",
      "POP_JUMP_IF_FALSE -> 49",
      "DUP_TOP",
      "ROT_THREE",
      "ROT_TWO",
      "LOAD_METHOD __aexit__",
      "ROT_THREE",
      "ROT_THREE",
      "DUP_TOP",
      "LOAD_ATTR __class__",
      "ROT_TWO",
      "LOAD_CONST_NONE",
      "CALL_METHOD 3 0",
      "GET_ITER",
      "LOAD_CONST_NONE",
      "YIELD_FROM",
      "POP_JUMP_IF_FALSE -> 62",
      "POP_TOP",
      "LOAD_CONST_NONE",
      "JUMP -> 62",
      "ROT_THREE",
      "ROT_THREE",
      "LOAD_METHOD __aexit__",
      "LOAD_CONST_NONE",
      "DUP_TOP",
      "DUP_TOP",
      "CALL_METHOD 3 0",
      "GET_ITER",
      "LOAD_CONST_NONE",
      "YIELD_FROM",
      "POP_TOP",
      "END_FINALLY",
      "LOAD_CONST_NONE",
      "RETURN_VALUE"}},
    {"with_two_items",
     "with a, b as c:\n    pass\n",
     "<module>",
     {"LOAD_NAME a", "SETUP_WITH -> 15", "POP_TOP", "LOAD_NAME b", "SETUP_WITH -> 12", "STORE_NAME c",
      "LOAD_CONST_NONE", "WITH_CLEANUP", "END_FINALLY", "LOAD_CONST_NONE", "WITH_CLEANUP", "END_FINALLY",
      "LOAD_CONST_NONE", "RETURN_VALUE"}},
    {"try_except_else_finally",
     "try:\n    a\nexcept E:\n    b\nelse:\n    c\nfinally:\n    d\n",
     "<module>",
     {"SETUP_FINALLY -> 26",     "SETUP_EXCEPT -> 9", "LOAD_NAME a", "POP_TOP",
      "POP_EXCEPT_JUMP -> 22",   "DUP_TOP",           "LOAD_NAME E", "BINARY_OP_MULTI exception_match",
      "POP_JUMP_IF_FALSE -> 21", "POP_TOP",           "LOAD_NAME b", "POP_TOP",
      "POP_EXCEPT_JUMP -> 25",   "END_FINALLY",       "LOAD_NAME c", "POP_TOP",
      "LOAD_CONST_NONE",         "LOAD_NAME d",       "POP_TOP",     "END_FINALLY",
      "LOAD_CONST_NONE",         "RETURN_VALUE"}},
};

// Combines the compile fixture with a parameter, so that every entry of sequence_cases runs as its
// own test under the shared fixture setup.
class InstructionSequences : public CompileTest, public ::testing::WithParamInterface<sequence_case> {};

TEST_P(InstructionSequences, Match) {
    const sequence_case &c = GetParam();
    // Only the case named "eval_input" is parsed in eval mode. Every other source is file input,
    // which is why their module code ends with LOAD_CONST_NONE, RETURN_VALUE while the eval case
    // returns the expression's value directly.
    qk_parse_input_kind_t kind = std::string(c.name) == "eval_input" ? QK_PARSE_EVAL_INPUT : QK_PARSE_FILE_INPUT;
    outcome out = compile(c.source, kind);
    // ASSERT stops the case at once when compilation fails and streams the whole outcome, so a
    // compile error is reported instead of a confusing empty sequence.
    ASSERT_TRUE(out.ok) << out;
    // Only the instruction texts are compared here, not the bytes. The byte encoding and jump
    // sizes are checked separately by the jump-sizing tests below.
    std::vector<std::string> texts = instruction_texts(out.listing, c.scope);
    if (std::string(c.name) == "raise_forms") {
        // Everything after the first (bare) raise is unreachable at module level.
        EXPECT_THAT(texts, ElementsAre("RAISE_LAST")) << out.listing;
        return;
    }
    // ElementsAreArray needs the same length and order. On mismatch the full listing is printed,
    // so a difference in another scope or in the header can be seen as well.
    EXPECT_THAT(texts, ElementsAreArray(c.texts)) << out.listing;
}

// Registers one test per table entry under the prefix Compile. The lambda turns each entry's name
// into the test name, so a duplicate or an invalid name would make gtest reject the instantiation.
INSTANTIATE_TEST_SUITE_P(Compile, InstructionSequences, ::testing::ValuesIn(sequence_cases),
                         [](const ::testing::TestParamInfo<sequence_case> &info) {
                             return std::string(info.param.name);
                         });

// --- Scopes and slots ---

TEST_F(CompileTest, SeventeenthLocalUsesTheLongForm) {
    // Builds assignments to a0 through a16, since the loop bound is inclusive: 17 locals, which
    // puts exactly one local past slot 15.
    std::string body;
    for (int i = 0; i <= 16; ++i) {
        body += "    a" + std::to_string(i) + " = 0\n";
    }
    // Ends with a read of a15 and a16, so that both the store and the load of the last short slot
    // and the first long slot appear in the code.
    outcome out = compile("def f():\n" + body + "    return a15 + a16\n");
    ASSERT_TRUE(out.ok) << out;
    std::vector<insn> code = instructions(out.listing, "f");
    // Each assignment is two instructions, a constant load and a store, giving 34. The return line
    // adds two loads, the add and RETURN_VALUE, for 38 in total.
    ASSERT_EQ(code.size(), 17 * 2 + 4u);
    // Index 2*15+1 = 31 is the store of a15 and 33 the store of a16; 34 and 35 are the two loads
    // in the return expression. a15 encodes in one byte and a16 needs an operand byte.
    EXPECT_EQ(code[31].bytes, "cf");    // a15: STORE_FAST_MULTI 15
    EXPECT_EQ(code[33].bytes, "26 10"); // a16: STORE_FAST_N 16
    EXPECT_EQ(code[34].bytes, "bf");    // LOAD_FAST_MULTI 15
    EXPECT_EQ(code[35].bytes, "24 10"); // LOAD_FAST_N 16
}

TEST_F(CompileTest, ClassCellIsOnlyMadeWhenUsed) {
    // A method reading __class__ forces the class body to create the cell. The header then lists a
    // cell, and the class code reads that local slot.
    outcome out = compile("class A:\n    def f(self):\n        return __class__\n");
    ASSERT_TRUE(out.ok) << out;
    EXPECT_THAT(header(out.listing, "A"), HasSubstr("cells: 0"));
    EXPECT_THAT(instruction_texts(out.listing, "A"), ::testing::Contains("LOAD_FAST_MULTI 0"));
    // The same class without any __class__ use must report no cells at all.
    out = compile("class A:\n    def f(self):\n        return 1\n");
    ASSERT_TRUE(out.ok) << out;
    EXPECT_THAT(header(out.listing, "A"), HasSubstr("n_cell 0"));
}

TEST_F(CompileTest, ParametersAndCellsShareTheCellList) {
    // a is a parameter and a cell, b a local cell: both listed, in slot order.
    outcome out = compile("def f(a):\n    b = 1\n    return lambda: a + b\n");
    ASSERT_TRUE(out.ok) << out;
    // Both slot 0, the parameter a, and slot 1, the local b, appear in the cell list, in slot
    // order.
    EXPECT_THAT(header(out.listing, "f"), HasSubstr("cells: 0 1"));
    // b is written with STORE_DEREF because it lives in a cell. The two cells are then pushed with
    // plain fast loads as the cell objects themselves, and MAKE_CLOSURE takes both, as its count
    // of 2 shows.
    EXPECT_THAT(instruction_texts(out.listing, "f"),
                ElementsAre("LOAD_CONST_SMALL_INT_MULTI 1", "STORE_DEREF 1", "LOAD_FAST_MULTI 0", "LOAD_FAST_MULTI 1",
                            "MAKE_CLOSURE #0 <lambda> 2", "RETURN_VALUE"));
    // The lambda's args line holds two entries, the same count as the captured values that
    // MAKE_CLOSURE passes.
    EXPECT_THAT(header(out.listing, "<lambda>"), HasSubstr("args: * *"));
}

TEST_F(CompileTest, KeywordOnlyDefaultsWithoutPositionalDefaults) {
    outcome out = compile("def f(*, k=1): pass\n");
    ASSERT_TRUE(out.ok) << out;
    // With keyword-only defaults but no positional ones, LOAD_NULL takes the place of the
    // positional-defaults tuple. A dict of keyword defaults is then built by pushing the value
    // before its key and storing each pair with STORE_MAP.
    EXPECT_THAT(instruction_texts(out.listing, "<module>"),
                ElementsAre("LOAD_NULL", "BUILD_MAP 0", "LOAD_CONST_SMALL_INT_MULTI 1", "LOAD_CONST_STRING 'k'",
                            "STORE_MAP", "MAKE_FUNCTION_DEFARGS #0 f", "STORE_NAME f", "LOAD_CONST_NONE",
                            "RETURN_VALUE"));
    // The header records zero positionals, one keyword-only argument and zero positional defaults.
    EXPECT_THAT(header(out.listing, "f"), HasSubstr("flags 0x08, pos 0, kwonly 1, defpos 0"));
}

TEST_F(CompileTest, ExpressionScopesStartOnTheirLine) {
    // The loop of a comprehension and the name a lambda returns have no line entry of their own.
    outcome out = compile("x = 1\n\ny = [v for v in g()]\nf = lambda: z\n");
    ASSERT_TRUE(out.ok) << out;
    EXPECT_THAT(header(out.listing, "<listcomp>"), HasSubstr("lines: 0:3\n"));
    EXPECT_THAT(header(out.listing, "<lambda>"), HasSubstr("lines: 0:4\n"));
}

TEST_F(CompileTest, AsyncFunctionIsGeneratorAndAsync) {
    outcome out = compile("async def f():\n    pass\n");
    ASSERT_TRUE(out.ok) << out;
    // An async function is marked as both a generator and async in the header, even with a body
    // that is only pass.
    EXPECT_THAT(header(out.listing, "f"), HasSubstr("generator 1, async 1"));
    EXPECT_THAT(header(out.listing, "f"), HasSubstr("flags 0x11"));
}

// --- Constants ---

TEST_F(CompileTest, ConstantTableSharesStrictlyEqualObjects) {
    // Ten assignments, each loading exactly one constant-table object, so exactly ten loads are
    // expected. Equality alone does not share an entry: (1, 2) and (1, 2.0) compare equal yet get
    // separate entries, and likewise -0.0 and 0.0.
    outcome out = compile("a = (1, 2)\nb = (1, 2)\nc = (1, 2.0)\nd = b'ab'\ne = 'abcdefghijkl'\nf = 'abcdefghijkl'\n"
                          "g = -0.0\nh = 0.0\ni = 0.0\nj = ...\n");
    ASSERT_TRUE(out.ok) << out;
    std::vector<std::string> loads;
    for (const insn &i : instructions(out.listing, "<module>")) {
        // rfind with position 0 can only match at the start, so this is a prefix test on the
        // encoded bytes of each instruction.
        if (i.bytes.rfind("23 ", 0) == 0) {
            loads.push_back(i.bytes);
        }
    }
    // a and b share entry 0, c takes 1, d's bytes 2, and e and f the same string 3. g's -0.0 takes
    // 4, h and i share 5, and j's Ellipsis takes 6.
    EXPECT_THAT(loads,
                ElementsAre("23 00", "23 00", "23 01", "23 02", "23 03", "23 03", "23 04", "23 05", "23 05", "23 06"));
}

TEST_F(CompileTest, ModuleContextHoldsTablesAndGlobals) {
    // A fresh dict is installed as the thread's globals before compiling, so the test can check
    // that the module context points at that very dict.
    qk_obj_t globals = qk_obj_new_dict(0);
    QK_STATE_THREAD(dict_globals) = (qk_obj_dict_t *)QK_OBJ_TO_PTR(globals);
    qk_module_context_t *context = compile_context("x = 'abcdefghijkl'\ny = x\n");
    ASSERT_NE(context, nullptr);
    // The context embeds a module object whose type is the module type and whose globals are the
    // thread's globals at compile time.
    EXPECT_EQ(context->module.base.type, &qk_type_module);
    EXPECT_EQ(context->module.globals, QK_STATE_THREAD(dict_globals));
    // Entry 0 is the source file, then the names in order of first use.
    EXPECT_EQ(context->constants.qstr_table[0], qstr_from_str("<test>"));
    EXPECT_EQ(context->constants.qstr_table[1], QK_QSTR__lt_module_gt_);
    // x is first used before y. y = x adds no new object constant, so the only object in the table
    // is the long string assigned to x.
    EXPECT_EQ(context->constants.qstr_table[2], qstr_from_str("x"));
    EXPECT_EQ(context->constants.qstr_table[3], qstr_from_str("y"));
    ASSERT_TRUE(qk_obj_is_str(context->constants.obj_table[0]));
    size_t len;
    const char *data = qk_obj_str_get_data(context->constants.obj_table[0], &len);
    EXPECT_EQ(std::string(data, len), "abcdefghijkl");
}

// --- Optimisation levels ---

TEST(CompileOptimisation, AssertIsRemovedFromLevelOne) {
    const char *src = "assert x\n";
    // Every compile in this test gets its own VM with a 64 KiB heap. The second argument is the
    // optimisation level, which must be fixed before compiling.
    start_vm(64 * 1024, 0);
    outcome out = compile(src);
    stop_vm();
    ASSERT_TRUE(out.ok) << out;
    // At level 0 the assert is a test followed by a raise of the exception class itself, with no
    // message and no call. The jump at offset 2 targets offset 7, the LOAD_CONST_NONE just after
    // the one-byte RAISE_OBJ at 6.
    EXPECT_EQ(out.listing, normalise(R"(<module>: 12 bytes, 0 children, generator 0, async 0
prelude 00 02 01
n_state 1, n_exc_stack 0, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 1, n_cell 0
args:
lines:
cells:
0: 11 02 LOAD_NAME x
2: 43 43 POP_JUMP_IF_TRUE -> 7
4: 12 03 LOAD_GLOBAL AssertionError
6: 65 RAISE_OBJ
7: 51 LOAD_CONST_NONE
8: 63 RETURN_VALUE
)"));
    // Levels 1, 2 and 3 each drop the assert completely, leaving only the implicit return of None.
    for (uint8_t level : {1, 2, 3}) {
        start_vm(64 * 1024, level);
        out = compile(src);
        stop_vm();
        ASSERT_TRUE(out.ok) << out;
        EXPECT_THAT(instruction_texts(out.listing, "<module>"), ElementsAre("LOAD_CONST_NONE", "RETURN_VALUE"));
    }
}

TEST(CompileOptimisation, LineTableOnlyBelowLevelThree) {
    const char *src = "x = 1\ny = 2\n";
    // Levels 0 and 2 both keep the line table: the prelude is longer and one line entry is
    // present.
    for (uint8_t level : {0, 2}) {
        start_vm(64 * 1024, level);
        outcome out = compile(src);
        stop_vm();
        ASSERT_TRUE(out.ok) << out;
        EXPECT_THAT(header(out.listing, "<module>"), HasSubstr("prelude 00 04 01 23\n")) << int(level);
        EXPECT_THAT(header(out.listing, "<module>"), HasSubstr("lines: 3:2\n"));
    }
    // At level 3 the line information is dropped: the prelude is shorter and the lines entry is
    // empty.
    start_vm(64 * 1024, 3);
    outcome out = compile(src);
    stop_vm();
    ASSERT_TRUE(out.ok) << out;
    EXPECT_THAT(header(out.listing, "<module>"), HasSubstr("prelude 00 02 01\n"));
    EXPECT_THAT(header(out.listing, "<module>"), HasSubstr("lines:\n"));
}

TEST(CompileOptimisation, DebugIsTrueOnlyAtLevelZero) {
    const char *src = "if __debug__:\n    x = 1\n";
    start_vm(64 * 1024, 0);
    outcome out = compile(src);
    stop_vm();
    ASSERT_TRUE(out.ok) << out;
    // At level 0 __debug__ is a true constant, so the test and its jump vanish and the body runs
    // unconditionally.
    EXPECT_THAT(instruction_texts(out.listing, "<module>"),
                ElementsAre("LOAD_CONST_SMALL_INT_MULTI 1", "STORE_NAME x", "LOAD_CONST_NONE", "RETURN_VALUE"));
    start_vm(64 * 1024, 1);
    out = compile(src);
    stop_vm();
    ASSERT_TRUE(out.ok) << out;
    // At level 1 __debug__ is a false constant, so the whole if, body included, emits nothing.
    EXPECT_THAT(instruction_texts(out.listing, "<module>"), ElementsAre("LOAD_CONST_NONE", "RETURN_VALUE"));
}

// --- Jump sizing ---

// `if a:` over a body of one line of the given statements: the forward jump's bytes.
std::string if_jump_bytes(const std::string &body_line) {
    // Uses EXPECT rather than ASSERT because ASSERT cannot return from a function with a value. On
    // failure it returns an empty string, which then fails the caller's comparison. Instruction 1
    // is the conditional jump that follows LOAD_NAME a.
    outcome out = compile("if a:\n    " + body_line + "\n");
    EXPECT_TRUE(out.ok) << out;
    std::vector<insn> code = instructions(out.listing, "<module>");
    return code.size() > 1 ? code[1].bytes + " " + code[1].text : "";
}

// Forward jumps are sized from the label offsets of the previous pass, where the jump itself was
// still long: a body of 62 bytes gets a short forward jump, one of 63 a long one (offset 63).
TEST_F(CompileTest, SignedForwardJumpLimit) {
    // Each `b` is LOAD_NAME b, POP_TOP (3 bytes), each `b.c` 5 bytes.
    EXPECT_EQ(if_jump_bytes(repeat("b; ", 19) + "b.c"), "44 7e POP_JUMP_IF_FALSE -> 66");
    // Here the body is 20*3 + 3 = 63 bytes. The long jump starts at 2 and ends at 5, so the target
    // is 5 + 63 = 68. In the 62-byte case a short jump ends at 4, giving 4 + 62 = 66.
    EXPECT_EQ(if_jump_bytes(repeat("b; ", 20) + "b"), "44 bf 80 POP_JUMP_IF_FALSE -> 68");
}

// Backward jumps know their exact offset: -64 is short, -65 long (written as -66 after the extra byte).
TEST_F(CompileTest, SignedBackwardJumpLimit) {
    // while 1 emits no test, so the body starts at offset 0 and its 62 bytes put the closing jump
    // at 62. A two-byte jump ends at 64, giving exactly -64 back to 0.
    outcome out = compile("while 1:\n    " + repeat("b; ", 19) + "b.c\n");
    ASSERT_TRUE(out.ok) << out;
    std::vector<insn> code = instructions(out.listing, "<module>");
    // The last three instructions are the backward jump and the implicit LOAD_CONST_NONE,
    // RETURN_VALUE, so size() - 3 is the loop's jump.
    EXPECT_EQ(code[code.size() - 3].offset, 62u);
    EXPECT_EQ(code[code.size() - 3].bytes + " " + code[code.size() - 3].text, "42 00 JUMP -> 0");

    // A 63-byte body puts the jump at 63. As a short jump it would end at 65 (-65), which does not
    // fit, so it becomes three bytes ending at 66.
    out = compile("while 1:\n    " + repeat("b; ", 20) + "b\n");
    ASSERT_TRUE(out.ok) << out;
    code = instructions(out.listing, "<module>");
    EXPECT_EQ(code[code.size() - 3].bytes + " " + code[code.size() - 3].text, "42 be 7f JUMP -> 0");
}

TEST_F(CompileTest, UnsignedForwardJumpLimit) {
    // FOR_ITER jumps forward over the body and the (long) jump back: 121 bytes of body give offset 126,
    // short; 122 bytes were 128 in the all-long layout, so the jump is long (offset 127).
    outcome out = compile("for x in y:\n    " + repeat("b; ", 37) + "b.c; b.c\n");
    ASSERT_TRUE(out.ok) << out;
    std::vector<insn> code = instructions(out.listing, "<module>");
    EXPECT_EQ(code[2].bytes + " " + code[2].text, "4b 7e FOR_ITER -> 131");
    EXPECT_EQ(code[code.size() - 3].text, "JUMP -> 3");
    EXPECT_EQ(code[code.size() - 3].bytes.size(), 8u); // 3 bytes: long backward jump

    // The body is 39*3 + 5 = 122 bytes. The long FOR_ITER ends at 6, so the store, the body and
    // the three-byte jump end at 133, an offset of 127.
    out = compile("for x in y:\n    " + repeat("b; ", 39) + "b.c\n");
    ASSERT_TRUE(out.ok) << out;
    code = instructions(out.listing, "<module>");
    EXPECT_EQ(code[2].bytes + " " + code[2].text, "4b ff 00 FOR_ITER -> 133");
}

// Every jump of every raw code lands on an instruction of its body.
void expect_jumps_land_on_instructions(const std::string &listing) {
    // Raw code names are taken from the header lines, the ones holding both ": " and " bytes, ".
    // The set collapses repeated names, so each name's instructions are checked once.
    std::istringstream in(listing);
    std::string line;
    std::set<std::string> names;
    while (std::getline(in, line)) {
        size_t pos = line.find(": ");
        if (pos != std::string::npos && line.find(" bytes, ") != std::string::npos) {
            names.insert(line.substr(0, pos));
        }
    }
    for (const std::string &name : names) {
        std::vector<insn> code = instructions(listing, name);
        std::set<unsigned> starts;
        for (const insn &i : code) {
            // Collects every instruction start offset of this raw code. A jump target must be one
            // of these.
            starts.insert(i.offset);
        }
        for (const insn &i : code) {
            size_t arrow = i.text.find("-> ");
            if (arrow != std::string::npos) {
                // The target is the decimal number that follows "-> " in the instruction text.
                unsigned target = (unsigned)std::stoul(i.text.substr(arrow + 3));
                // A target may also be the offset just past the last instruction. A bytes string
                // for k bytes is 3k - 1 characters long, so (length + 1) / 3 recovers k; for
                // example "42 be 7f" has 8 characters, which gives 3.
                EXPECT_TRUE(starts.count(target) || target == code.back().offset + (code.back().bytes.size() + 1) / 3)
                    << name << ": " << i.text;
            }
        }
    }
}

TEST_F(CompileTest, JumpsConvergeOnMixedSizes) {
    // Nested loops and branches whose jumps straddle the short/long limits in both directions.
    for (int n : {15, 19, 20, 21, 22, 40, 41, 42, 43}) {
        std::string body = repeat("b; ", n) + "b";
        std::string src = "while a:\n    if c:\n        " + body + "\n    else:\n        for x in y:\n            " +
            body + "\n            if d:\n                break\n        " + body + "\n    continue\n";
        outcome out = compile(src);
        ASSERT_TRUE(out.ok) << out;
        expect_jumps_land_on_instructions(out.listing);
    }
}

TEST(CompileLimits, JumpBeyondTheLongFormIsBytecodeOverflow) {
    // Each compile runs in its own VM with a 1 MiB heap. The failure case and the success case
    // therefore share no state.
    start_vm(1024 * 1024);
    // 5501 statements of 3 bytes: the forward jump needs more than 0x3fff.
    outcome out = compile("if a:\n    " + repeat("b; ", 5500) + "b\n");
    stop_vm();
    // Overflow is reported as a RuntimeError with this exact message, not as a crash or a
    // truncated jump.
    ASSERT_FALSE(out.ok);
    EXPECT_EQ(out.type, "RuntimeError");
    EXPECT_EQ(out.message, "bytecode overflow");

    start_vm(1024 * 1024);
    // 5001 statements make 15003 bytes, still within the long form, so the same shape compiles.
    out = compile("if a:\n    " + repeat("b; ", 5000) + "b\n");
    stop_vm();
    ASSERT_TRUE(out.ok) << out;
    EXPECT_THAT(instructions(out.listing, "<module>")[1].text, HasSubstr("POP_JUMP_IF_FALSE -> "));
}

TEST_F(CompileTest, BareExpressionRootIsReturned) {
    // An eval input without its NEWLINE part: the root is the expression itself.
    outcome out = compile_tree(qk_parse_node_new_small_int(5));
    ASSERT_TRUE(out.ok) << out;
    EXPECT_THAT(instruction_texts(out.listing, "<module>"),
                ElementsAre("LOAD_CONST_SMALL_INT_MULTI 5", "RETURN_VALUE"));
    // An empty single input is a NEWLINE token: nothing but return None.
    out = compile_tree(qk_parse_node_new_leaf(QK_PARSE_NODE_TOKEN, QK_TOKEN_NEWLINE));
    ASSERT_TRUE(out.ok) << out;
    EXPECT_THAT(instruction_texts(out.listing, "<module>"), ElementsAre("LOAD_CONST_NONE", "RETURN_VALUE"));
}

// The compiler recurses along the tree: nesting that would exhaust the machine stack the VM may use ends
// in MemoryError, like nesting that exhausts the parser's rule stack.
TEST(CompileLimits, DeepNestingIsMemoryError) {
    // The three sources nest 3000 levels along different paths of the compiler: list displays,
    // chained not operators and nested tuple assignment targets.
    const std::string sources[] = {
        "x = " + repeat("[", 3000) + repeat("]", 3000) + "\n",
        "x = " + repeat("not ", 3000) + "y\n",
        repeat("(", 3000) + "a" + repeat(",)", 3000) + " = x\n",
    };
    for (const std::string &src : sources) {
        start_vm(1024 * 1024);
        // The stack limit is set after start_vm, so that it is in force for the compile that
        // follows.
        qk_stack_set_limit(64 * 1024);
        outcome out = compile(src);
        stop_vm();
        // Each failure is tagged with the first 20 characters of its source, to tell the three
        // inputs apart.
        ASSERT_FALSE(out.ok) << src.substr(0, 20);
        EXPECT_EQ(out.type, "MemoryError") << src.substr(0, 20);
    }
    // The same programs nested less deeply compile.
    start_vm(1024 * 1024);
    qk_stack_set_limit(64 * 1024);
    // Twenty levels of list nesting must compile under the same 64 KiB limit, so the error is tied
    // to depth and not to the form of the source.
    outcome out = compile("x = " + repeat("[", 20) + repeat("]", 20) + "\n");
    stop_vm();
    EXPECT_TRUE(out.ok) << out;
}

TEST_F(CompileTest, CompilingTwiceGivesTheSameCode) {
    // The source mixes a star and a double-star parameter, a range loop, a try/except with a name,
    // yield and a comprehension. Many compiler paths therefore run twice.
    const std::string src = "def f(a, *b, **c):\n    for i in range(a):\n        try:\n            yield i\n"
                            "        except E as e:\n            return [x for x in b if x]\n";
    outcome first = compile(src);
    outcome second = compile(src);
    ASSERT_TRUE(first.ok) << first;
    // Identical listings show that one compile leaves behind no state that alters the next. The
    // second check requires that no instruction is listed as INVALID.
    EXPECT_EQ(first.listing, second.listing);
    EXPECT_THAT(first.listing, Not(HasSubstr("INVALID")));
}

} // namespace
} // namespace compile_test
