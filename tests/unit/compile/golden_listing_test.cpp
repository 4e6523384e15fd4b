// Golden disassembly: small programs and the listings of their bytecode, worked out by hand from the
// bytecode format (qstr indices in order of first use, prelude bytes, stack depths, jump offsets).
#include "tests/unit/compile/compile_support.h"

#include <string>

namespace compile_test {
namespace {

struct golden_case {
    const char *name;
    const char *source;
    const char *listing;
    qk_parse_input_kind_t kind = QK_PARSE_FILE_INPUT;
    bool is_repl = false;
};

// Qstr table of each case: 0 "<test>", 1 "<module>", then names in the order the scope passes first use
// them (module first, then nested scopes in creation order), then names first needed in later passes.
const golden_case golden_cases[] = {
    {"store_small_int", "x = 1\n",
     R"(<module>: 8 bytes, 0 children, generator 0, async 0
prelude 00 02 01
n_state 1, n_exc_stack 0, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 1, n_cell 0
args:
lines:
cells:
0: 81 LOAD_CONST_SMALL_INT_MULTI 1
1: 16 02 STORE_NAME x
3: 51 LOAD_CONST_NONE
4: 63 RETURN_VALUE
)"},

    // 47 and -16 fit the one-byte form, 48 and -17 take a signed operand; one line entry per statement.
    {"small_int_forms", "x = 47\ny = 48\nz = -16\nw = -17\n",
     R"(<module>: 22 bytes, 0 children, generator 0, async 0
prelude 00 08 01 23 24 23
n_state 1, n_exc_stack 0, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 4, n_cell 0
args:
lines: 3:2 7:3 10:4
cells:
0: af LOAD_CONST_SMALL_INT_MULTI 47
1: 16 02 STORE_NAME x
3: 22 30 LOAD_CONST_SMALL_INT 48
5: 16 03 STORE_NAME y
7: 70 LOAD_CONST_SMALL_INT_MULTI -16
8: 16 04 STORE_NAME z
10: 22 6f LOAD_CONST_SMALL_INT -17
12: 16 05 STORE_NAME w
14: 51 LOAD_CONST_NONE
15: 63 RETURN_VALUE
)"},

    // 300 lines after 3 bytes: one two-byte line entry.
    {"line_gap_two_byte_entry",
     "x = 1\n"
     "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"
     "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"
     "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"
     "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"
     "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"
     "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"
     "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"
     "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"
     "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"
     "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"
     "y = 2\n",
     R"(<module>: 13 bytes, 0 children, generator 0, async 0
prelude 00 06 01 93 2c
n_state 1, n_exc_stack 0, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 3, n_cell 0
args:
lines: 3:301
cells:
0: 81 LOAD_CONST_SMALL_INT_MULTI 1
1: 16 02 STORE_NAME x
3: 82 LOAD_CONST_SMALL_INT_MULTI 2
4: 16 03 STORE_NAME y
6: 51 LOAD_CONST_NONE
7: 63 RETURN_VALUE
)"},

    // Parameters and locals in fast slots; n_state = 3 locals + depth 2.
    {"function_locals", "def f(a, b):\n    c = a + b\n    return c\n",
     R"(<module>: 9 bytes, 1 children, generator 0, async 0
prelude 00 02 01
n_state 1, n_exc_stack 0, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 1, n_cell 0
args:
lines:
cells:
0: 32 00 MAKE_FUNCTION #0 f
2: 16 02 STORE_NAME f
4: 51 LOAD_CONST_NONE
5: 63 RETURN_VALUE

f: 13 bytes, 0 children, generator 0, async 0
prelude 22 0a 02 03 04 20 24
n_state 5, n_exc_stack 0, flags 0x00, pos 2, kwonly 0, defpos 0, n_info 5, n_cell 0
args: a b
lines: 0:2 4:3
cells:
0: b0 LOAD_FAST_MULTI 0
1: b1 LOAD_FAST_MULTI 1
2: f2 BINARY_OP_MULTI add
3: c2 STORE_FAST_MULTI 2
4: b2 LOAD_FAST_MULTI 2
5: 63 RETURN_VALUE
)"},

    // The parameter x becomes a cell of f (listed in f's cells) and a free variable of g, passed in
    // slot 0 in front of g's (no) parameters and named "*".
    {"closure_over_parameter", "def f(x):\n    def g():\n        return x\n    return g\n",
     R"(<module>: 9 bytes, 1 children, generator 0, async 0
prelude 00 02 01
n_state 1, n_exc_stack 0, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 1, n_cell 0
args:
lines:
cells:
0: 32 00 MAKE_FUNCTION #0 f
2: 16 02 STORE_NAME f
4: 51 LOAD_CONST_NONE
5: 63 RETURN_VALUE

f: 14 bytes, 1 children, generator 0, async 0
prelude 11 09 02 03 20 45 00
n_state 3, n_exc_stack 0, flags 0x00, pos 1, kwonly 0, defpos 0, n_info 4, n_cell 1
args: x
lines: 0:2 5:4
cells: 0
0: b0 LOAD_FAST_MULTI 0
1: 20 00 01 MAKE_CLOSURE #0 g 1
4: c1 STORE_FAST_MULTI 1
5: b1 LOAD_FAST_MULTI 1
6: 63 RETURN_VALUE

g: 8 bytes, 0 children, generator 0, async 0
prelude 09 06 04 05 40
n_state 2, n_exc_stack 0, flags 0x00, pos 1, kwonly 0, defpos 0, n_info 3, n_cell 0
args: *
lines: 0:3
cells:
0: 25 00 LOAD_DEREF 0
2: 63 RETURN_VALUE
)"},

    // A range loop keeps the counter on the stack; `range` itself is never loaded.
    {"range_loop", "for i in range(3):\n    pass\n",
     R"(<module>: 20 bytes, 0 children, generator 0, async 0
prelude 10 04 01 26
n_state 3, n_exc_stack 0, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 2, n_cell 0
args:
lines: 6:2
cells:
0: 80 LOAD_CONST_SMALL_INT_MULTI 0
1: 42 45 JUMP -> 8
3: 57 DUP_TOP
4: 16 02 STORE_NAME i
6: 81 LOAD_CONST_SMALL_INT_MULTI 1
7: e5 BINARY_OP_MULTI inplace_add
8: 57 DUP_TOP
9: 83 LOAD_CONST_SMALL_INT_MULTI 3
10: d7 BINARY_OP_MULTI less
11: 43 36 POP_JUMP_IF_TRUE -> 3
13: 59 POP_TOP
14: 51 LOAD_CONST_NONE
15: 63 RETURN_VALUE
)"},

    // An iterator loop: break with no handler blocks drops the 4 iterator slots and jumps.
    {"for_break", "for x in y:\n    break\n",
     R"(<module>: 19 bytes, 0 children, generator 0, async 0
prelude 20 04 01 27
n_state 5, n_exc_stack 0, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 2, n_cell 0
args:
lines: 7:2
cells:
0: 11 02 LOAD_NAME y
2: 5f GET_ITER_STACK
3: 4b 08 FOR_ITER -> 13
5: 16 03 STORE_NAME x
7: 59 POP_TOP
8: 59 POP_TOP
9: 59 POP_TOP
10: 59 POP_TOP
11: 42 40 JUMP -> 13
13: 51 LOAD_CONST_NONE
14: 63 RETURN_VALUE
)"},

    // A break inside a try block leaves one handler block: UNWIND_JUMP with depth 1 and the
    // pop-iterator bit.
    {"break_through_finally", "for x in y:\n    try:\n        break\n    finally:\n        z\n",
     R"(<module>: 26 bytes, 0 children, generator 0, async 0
prelude 34 08 01 27 22 43
n_state 7, n_exc_stack 1, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 4, n_cell 0
args:
lines: 7:2 9:3 12:5
cells:
0: 11 02 LOAD_NAME y
2: 5f GET_ITER_STACK
3: 4b 0d FOR_ITER -> 18
5: 16 03 STORE_NAME x
7: 49 03 SETUP_FINALLY -> 12
9: 40 47 81 UNWIND_JUMP -> 18 1 iter
12: 11 04 LOAD_NAME z
14: 59 POP_TOP
15: 5d END_FINALLY
16: 42 31 JUMP -> 3
18: 51 LOAD_CONST_NONE
19: 63 RETURN_VALUE
)"},

    {"if_elif_else", "if a:\n    x = 1\nelif b:\n    x = 2\nelse:\n    x = 3\n",
     R"(<module>: 30 bytes, 0 children, generator 0, async 0
prelude 00 0a 01 24 25 24 45
n_state 1, n_exc_stack 0, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 5, n_cell 0
args:
lines: 4:2 9:3 13:4 18:6
cells:
0: 11 02 LOAD_NAME a
2: 44 45 POP_JUMP_IF_FALSE -> 9
4: 81 LOAD_CONST_SMALL_INT_MULTI 1
5: 16 03 STORE_NAME x
7: 42 4c JUMP -> 21
9: 11 04 LOAD_NAME b
11: 44 45 POP_JUMP_IF_FALSE -> 18
13: 82 LOAD_CONST_SMALL_INT_MULTI 2
14: 16 03 STORE_NAME x
16: 42 43 JUMP -> 21
18: 83 LOAD_CONST_SMALL_INT_MULTI 3
19: 16 03 STORE_NAME x
21: 51 LOAD_CONST_NONE
22: 63 RETURN_VALUE
)"},

    // except with `as`: the name is protected by a finally block that clears it (n_exc_stack 2).
    {"try_except_as", "try:\n    f()\nexcept E as e:\n    pass\n",
     R"(<module>: 38 bytes, 0 children, generator 0, async 0
prelude a8 02 08 01 22 27 2a
n_state 6, n_exc_stack 2, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 4, n_cell 0
args:
lines: 2:2 9:3 19:4
cells:
0: 48 07 SETUP_EXCEPT -> 9
2: 11 02 LOAD_NAME f
4: 34 00 CALL_FUNCTION 0 0
6: 59 POP_TOP
7: 4a 14 POP_EXCEPT_JUMP -> 29
9: 57 DUP_TOP
10: 11 03 LOAD_NAME E
12: df BINARY_OP_MULTI exception_match
13: 44 4d POP_JUMP_IF_FALSE -> 28
15: 16 04 STORE_NAME e
17: 49 01 SETUP_FINALLY -> 20
19: 51 LOAD_CONST_NONE
20: 51 LOAD_CONST_NONE
21: 16 04 STORE_NAME e
23: 19 04 DELETE_NAME e
25: 5d END_FINALLY
26: 4a 01 POP_EXCEPT_JUMP -> 29
28: 5d END_FINALLY
29: 51 LOAD_CONST_NONE
30: 63 RETURN_VALUE
)"},

    {"with_as", "with a as b:\n    pass\n",
     R"(<module>: 15 bytes, 0 children, generator 0, async 0
prelude 24 04 01 26
n_state 5, n_exc_stack 1, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 2, n_cell 0
args:
lines: 6:2
cells:
0: 11 02 LOAD_NAME a
2: 47 03 SETUP_WITH -> 7
4: 16 03 STORE_NAME b
6: 51 LOAD_CONST_NONE
7: 5c WITH_CLEANUP
8: 5d END_FINALLY
9: 51 LOAD_CONST_NONE
10: 63 RETURN_VALUE
)"},

    // Method call with a keyword (operand 1 | 1 << 8 = 257), then a call with * and ** (bitmap 1).
    {"calls", "o.m(1, k=2)\nf(*a, **b)\n",
     R"(<module>: 30 bytes, 0 children, generator 0, async 0
prelude 20 04 01 2c
n_state 5, n_exc_stack 0, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 2, n_cell 0
args:
lines: 12:2
cells:
0: 11 02 LOAD_NAME o
2: 14 03 LOAD_METHOD m
4: 81 LOAD_CONST_SMALL_INT_MULTI 1
5: 10 04 LOAD_CONST_STRING 'k'
7: 82 LOAD_CONST_SMALL_INT_MULTI 2
8: 36 82 01 CALL_METHOD 1 1
11: 59 POP_TOP
12: 11 05 LOAD_NAME f
14: 11 06 LOAD_NAME a
16: 53 LOAD_NULL
17: 11 07 LOAD_NAME b
19: 81 LOAD_CONST_SMALL_INT_MULTI 1
20: 35 82 01 CALL_FUNCTION_VAR_KW 1 1
23: 59 POP_TOP
24: 51 LOAD_CONST_NONE
25: 63 RETURN_VALUE
)"},

    // Zero-argument super(): __class__ is a cell of the class (slot 0, returned by its body) and a
    // free variable of f, passed in front of self.
    {"class_with_super", "class A(B):\n    def f(self):\n        super().g()\n",
     R"(<module>: 16 bytes, 1 children, generator 0, async 0
prelude 18 02 01
n_state 4, n_exc_stack 0, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 1, n_cell 0
args:
lines:
cells:
0: 54 LOAD_BUILD_CLASS
1: 32 00 MAKE_FUNCTION #0 A
3: 10 02 LOAD_CONST_STRING 'A'
5: 11 03 LOAD_NAME B
7: 34 03 CALL_FUNCTION 3 0
9: 16 02 STORE_NAME A
11: 51 LOAD_CONST_NONE
12: 63 RETURN_VALUE

A: 21 bytes, 1 children, generator 0, async 0
prelude 08 05 02 28 00
n_state 2, n_exc_stack 0, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 2, n_cell 1
args:
lines: 8:2
cells: 0
0: 11 04 LOAD_NAME __name__
2: 16 05 STORE_NAME __module__
4: 10 02 LOAD_CONST_STRING 'A'
6: 16 06 STORE_NAME __qualname__
8: b0 LOAD_FAST_MULTI 0
9: 20 00 01 MAKE_CLOSURE #0 f 1
12: 16 07 STORE_NAME f
14: b0 LOAD_FAST_MULTI 0
15: 63 RETURN_VALUE

f: 18 bytes, 0 children, generator 0, async 0
prelude 22 08 07 0c 08 40
n_state 5, n_exc_stack 0, flags 0x00, pos 2, kwonly 0, defpos 0, n_info 4, n_cell 0
args: * self
lines: 0:3
cells:
0: 12 09 LOAD_GLOBAL super
2: 25 00 LOAD_DEREF 0
4: b1 LOAD_FAST_MULTI 1
5: 15 0b LOAD_SUPER_METHOD g
7: 36 00 CALL_METHOD 0 0
9: 59 POP_TOP
10: 51 LOAD_CONST_NONE
11: 63 RETURN_VALUE
)"},

    // The comprehension takes the iterable as its one parameter (the empty name) and stores into the
    // list 5 slots down.
    {"list_comprehension", "x = [i for i in y]\n",
     R"(<module>: 13 bytes, 1 children, generator 0, async 0
prelude 08 02 01
n_state 2, n_exc_stack 0, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 1, n_cell 0
args:
lines:
cells:
0: 32 00 MAKE_FUNCTION #0 <listcomp>
2: 11 02 LOAD_NAME y
4: 34 01 CALL_FUNCTION 1 0
6: 16 03 STORE_NAME x
8: 51 LOAD_CONST_NONE
9: 63 RETURN_VALUE

<listcomp>: 17 bytes, 0 children, generator 0, async 0
prelude 39 04 04 05
n_state 8, n_exc_stack 0, flags 0x00, pos 1, kwonly 0, defpos 0, n_info 2, n_cell 0
args:
lines:
cells:
0: 2b 00 BUILD_LIST 0
2: b0 LOAD_FAST_MULTI 0
3: 5f GET_ITER_STACK
4: 4b 06 FOR_ITER -> 12
6: c1 STORE_FAST_MULTI 1
7: b1 LOAD_FAST_MULTI 1
8: 2f 14 STORE_COMP 5 list
10: 42 38 JUMP -> 4
12: 63 RETURN_VALUE
)"},

    {"swap_without_tuple", "a, b = b, a\n",
     R"(<module>: 14 bytes, 0 children, generator 0, async 0
prelude 08 02 01
n_state 2, n_exc_stack 0, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 1, n_cell 0
args:
lines:
cells:
0: 11 02 LOAD_NAME b
2: 11 03 LOAD_NAME a
4: 5a ROT_TWO
5: 16 03 STORE_NAME a
7: 16 02 STORE_NAME b
9: 51 LOAD_CONST_NONE
10: 63 RETURN_VALUE
)"},

    {"three_way_unpack", "a, b, c = c, b, a\n",
     R"(<module>: 21 bytes, 0 children, generator 0, async 0
prelude 10 02 01
n_state 3, n_exc_stack 0, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 1, n_cell 0
args:
lines:
cells:
0: 11 02 LOAD_NAME c
2: 11 03 LOAD_NAME b
4: 11 04 LOAD_NAME a
6: 2a 03 BUILD_TUPLE 3
8: 30 03 UNPACK_SEQUENCE 3
10: 16 04 STORE_NAME a
12: 16 03 STORE_NAME b
14: 16 02 STORE_NAME c
16: 51 LOAD_CONST_NONE
17: 63 RETURN_VALUE
)"},

    // In the REPL a module-level expression goes to __repl_print__ (1 + 1 is folded by the parser).
    {"repl_print", "1 + 1\n",
     R"(<module>: 11 bytes, 0 children, generator 0, async 0
prelude 08 02 01
n_state 2, n_exc_stack 0, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 1, n_cell 0
args:
lines:
cells:
0: 11 02 LOAD_NAME __repl_print__
2: 82 LOAD_CONST_SMALL_INT_MULTI 2
3: 34 01 CALL_FUNCTION 1 0
5: 59 POP_TOP
6: 51 LOAD_CONST_NONE
7: 63 RETURN_VALUE
)",
     QK_PARSE_SINGLE_INPUT, true},

    // In a module the same statement is a constant and produces nothing.
    {"module_constant_statement", "1 + 1\n",
     R"(<module>: 5 bytes, 0 children, generator 0, async 0
prelude 00 02 01
n_state 1, n_exc_stack 0, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 1, n_cell 0
args:
lines:
cells:
0: 51 LOAD_CONST_NONE
1: 63 RETURN_VALUE
)"},

    {"dict_display", "d = {1: 2, 3: 4}\n",
     R"(<module>: 15 bytes, 0 children, generator 0, async 0
prelude 10 02 01
n_state 3, n_exc_stack 0, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 1, n_cell 0
args:
lines:
cells:
0: 2c 02 BUILD_MAP 2
2: 82 LOAD_CONST_SMALL_INT_MULTI 2
3: 81 LOAD_CONST_SMALL_INT_MULTI 1
4: 62 STORE_MAP
5: 84 LOAD_CONST_SMALL_INT_MULTI 4
6: 83 LOAD_CONST_SMALL_INT_MULTI 3
7: 62 STORE_MAP
8: 16 02 STORE_NAME d
10: 51 LOAD_CONST_NONE
11: 63 RETURN_VALUE
)"},

    // OrderedDict({...}): called without arguments, the items stored in source order.
    {"ordereddict_literal", "OrderedDict({1: 2})\n",
     R"(<module>: 13 bytes, 0 children, generator 0, async 0
prelude 10 02 01
n_state 3, n_exc_stack 0, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 1, n_cell 0
args:
lines:
cells:
0: 11 02 LOAD_NAME OrderedDict
2: 34 00 CALL_FUNCTION 0 0
4: 82 LOAD_CONST_SMALL_INT_MULTI 2
5: 81 LOAD_CONST_SMALL_INT_MULTI 1
6: 62 STORE_MAP
7: 59 POP_TOP
8: 51 LOAD_CONST_NONE
9: 63 RETURN_VALUE
)"},

    // Positional defaults packed into a tuple at the first keyword-only default; the function gets
    // flag 0x08 and 1 positional default. Signature bytes: 9a 89 80 80 40.
    {"defaults_and_kwonly", "def f(a, b=1, *, c=2): pass\n",
     R"(<module>: 18 bytes, 1 children, generator 0, async 0
prelude 18 02 01
n_state 4, n_exc_stack 0, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 1, n_cell 0
args:
lines:
cells:
0: 81 LOAD_CONST_SMALL_INT_MULTI 1
1: 2a 01 BUILD_TUPLE 1
3: 2c 00 BUILD_MAP 0
5: 82 LOAD_CONST_SMALL_INT_MULTI 2
6: 10 02 LOAD_CONST_STRING 'c'
8: 62 STORE_MAP
9: 33 00 MAKE_FUNCTION_DEFARGS #0 f
11: 16 03 STORE_NAME f
13: 51 LOAD_CONST_NONE
14: 63 RETURN_VALUE

f: 12 bytes, 0 children, generator 0, async 0
prelude 9a 89 80 80 40 08 03 04 05 02
n_state 4, n_exc_stack 0, flags 0x08, pos 2, kwonly 1, defpos 1, n_info 4, n_cell 0
args: a b c
lines:
cells:
0: 51 LOAD_CONST_NONE
1: 63 RETURN_VALUE
)"},

    // Slots a 0, b 1, args 2, kw 3; one positional and one keyword-only parameter; flags 0x06.
    {"star_parameters", "def f(a, *args, b, **kw): pass\n",
     R"(<module>: 9 bytes, 1 children, generator 0, async 0
prelude 00 02 01
n_state 1, n_exc_stack 0, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 1, n_cell 0
args:
lines:
cells:
0: 32 00 MAKE_FUNCTION #0 f
2: 16 02 STORE_NAME f
4: 51 LOAD_CONST_NONE
5: 63 RETURN_VALUE

f: 10 bytes, 0 children, generator 0, async 0
prelude a1 88 c0 40 06 02 03 04
n_state 5, n_exc_stack 0, flags 0x06, pos 1, kwonly 1, defpos 0, n_info 3, n_cell 0
args: a b
lines:
cells:
0: 51 LOAD_CONST_NONE
1: 63 RETURN_VALUE
)"},

    {"generator", "def g():\n    yield 1\n",
     R"(<module>: 9 bytes, 1 children, generator 0, async 0
prelude 00 02 01
n_state 1, n_exc_stack 0, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 1, n_cell 0
args:
lines:
cells:
0: 32 00 MAKE_FUNCTION #0 g
2: 16 02 STORE_NAME g
4: 51 LOAD_CONST_NONE
5: 63 RETURN_VALUE

g: 10 bytes, 0 children, generator 1, async 0
prelude 80 40 04 02 20
n_state 1, n_exc_stack 0, flags 0x01, pos 0, kwonly 0, defpos 0, n_info 2, n_cell 0
args:
lines: 0:2
cells:
0: 81 LOAD_CONST_SMALL_INT_MULTI 1
1: 67 YIELD_VALUE
2: 59 POP_TOP
3: 51 LOAD_CONST_NONE
4: 63 RETURN_VALUE
)"},

    // Code after return in the same block produces no bytes.
    {"unreachable_after_return", "def f():\n    return 1\n    x = 2\n",
     R"(<module>: 9 bytes, 1 children, generator 0, async 0
prelude 00 02 01
n_state 1, n_exc_stack 0, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 1, n_cell 0
args:
lines:
cells:
0: 32 00 MAKE_FUNCTION #0 f
2: 16 02 STORE_NAME f
4: 51 LOAD_CONST_NONE
5: 63 RETURN_VALUE

f: 7 bytes, 0 children, generator 0, async 0
prelude 08 06 02 20 22
n_state 2, n_exc_stack 0, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 3, n_cell 0
args:
lines: 0:2 2:3
cells:
0: 81 LOAD_CONST_SMALL_INT_MULTI 1
1: 63 RETURN_VALUE
)"},

    // A chained comparison keeps the middle operand and cleans it up on the failure path.
    {"chained_comparison", "a < b < c\n",
     R"(<module>: 22 bytes, 0 children, generator 0, async 0
prelude 10 02 01
n_state 3, n_exc_stack 0, flags 0x00, pos 0, kwonly 0, defpos 0, n_info 1, n_cell 0
args:
lines:
cells:
0: 11 02 LOAD_NAME a
2: 11 03 LOAD_NAME b
4: 57 DUP_TOP
5: 5b ROT_THREE
6: d7 BINARY_OP_MULTI less
7: 46 05 JUMP_IF_FALSE_OR_POP -> 14
9: 11 04 LOAD_NAME c
11: d7 BINARY_OP_MULTI less
12: 42 42 JUMP -> 16
14: 5a ROT_TWO
15: 59 POP_TOP
16: 59 POP_TOP
17: 51 LOAD_CONST_NONE
18: 63 RETURN_VALUE
)"},
};

void PrintTo(const golden_case &c, std::ostream *os) {
    *os << c.name;
}

class GoldenListing : public CompileTest, public ::testing::WithParamInterface<golden_case> {};

TEST_P(GoldenListing, MatchesHandDerivedListing) {
    const golden_case &c = GetParam();
    outcome out = compile(c.source, c.kind, c.is_repl);
    ASSERT_TRUE(out.ok) << out;
    EXPECT_EQ(out.listing, normalise(c.listing));
}

INSTANTIATE_TEST_SUITE_P(Compile, GoldenListing, ::testing::ValuesIn(golden_cases),
                         [](const ::testing::TestParamInfo<golden_case> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace compile_test
