// Parse tree shapes of representative programs, in the three input modes.
#include "tests/unit/parse/front_end_support.h"

using namespace front_end_test;

namespace {

// One parameterised tree case: name labels the instantiated test and its failure output, src is
// the program text, tree is the expected compact rendering in outcome::text, and kind defaults to
// file input, so only mode_cases need to set it.
struct tree_case {
    const char *name;
    const char *src;
    const char *tree;
    qk_parse_input_kind_t kind = QK_PARSE_FILE_INPUT;
};

// gtest finds this overload by argument-dependent lookup in this namespace when it prints a
// parameter; printing only the name keeps failure messages short instead of dumping the source and
// the whole expected tree.
void PrintTo(const tree_case &c, std::ostream *os) {
    *os << c.name;
}

// Joins the FrontEndTest fixture, which supplies parse, with a tree_case parameter; each
// INSTANTIATE_TEST_SUITE_P below adds one array as a named group of Shape tests.
class ParseTrees : public FrontEndTest, public ::testing::WithParamInterface<tree_case> {};

// Compares the whole rendered tree as one string, so a renamed rule, a reordered child or a child
// that turns absent ("-", printed NULL in the verbose form) each fail the case.
TEST_P(ParseTrees, Shape) {
    const tree_case &c = GetParam();
    outcome out = parse(c.src, c.kind);
    // ASSERT stops here on a failed parse, so the tree is never compared against an error;
    // streaming out puts the outcome into the failure message.
    ASSERT_TRUE(out.ok) << out;
    EXPECT_EQ(out.text, c.tree);
}

// The expected strings show how file input renders: a module of one statement is the statement
// itself, two give file_input_2, an empty module gives file_input(-) while blank lines give a lone
// NEWLINE token, and an expression statement without assignment keeps an absent second child, as
// in "a; b;".
const tree_case statement_cases[] = {
    {"assignment", "x = 1\n", "expr_stmt(x 1)"},
    {"two_statements", "x = 1\ny = 2\n", "file_input_2(expr_stmt(x 1) expr_stmt(y 2))"},
    {"empty_module", "", "file_input(-)"},
    {"blank_module", "\n\n", "NEWLINE"},
    {"semicolons", "a; b;\n", "simple_stmt_2(expr_stmt(a -) expr_stmt(b -))"},
    {"pass", "pass\n", "pass_stmt()"},
    {"annotated", "x: int = y\n", "expr_stmt(x annassign(int y))"},
    {"annotation_only", "x: int\n", "expr_stmt(x annassign(int -))"},
    {"augmented", "x += 1\n", "expr_stmt(x expr_stmt_augassign(DEL_PLUS_EQUAL 1))"},
    {"chained", "a = b = c\n", "expr_stmt(a expr_stmt_assign_list(b c))"},
    {"unpacking", "a, *b = c\n", "expr_stmt(testlist_star_expr(a star_expr(b)) c)"},
    {"del", "del a, b[0]\n", "del_stmt(exprlist(a atom_expr_normal(b trailer_bracket(0))))"},
    {"global_nonlocal", "global a, b\nnonlocal c\n", "file_input_2(global_stmt(name_list(a b)) nonlocal_stmt(c))"},
    {"assert", "assert x, 'm'\n", "assert_stmt(x 'm')"},
    {"raise_from", "raise E from c\n", "raise_stmt(raise_stmt_arg(E c))"},
    {"bare_raise", "raise\n", "raise_stmt(-)"},
    {"import", "import a.b as c, d\n", "import_name(dotted_as_names(dotted_as_name(dotted_name(a b) c) d))"},
    {"from_import_relative", "from . import (x, y as z)\n",
     "import_from(DEL_PERIOD import_as_names(import_as_name(x -) import_as_name(y z)))"},
    {"from_import_star", "from ..m import *\n",
     "import_from(import_from_2b(one_or_more_period_or_ellipsis(DEL_PERIOD DEL_PERIOD) m) OP_STAR)"},
    {"from_ellipsis", "from ... import x\n", "import_from(ELLIPSIS import_as_name(x -))"},
};
// The lambda turns each case's name into the test suffix, for example
// Statements/ParseTrees.Shape/assignment; names must be unique within the array and made only of
// letters, digits and underscores, or gtest rejects the instantiation.
INSTANTIATE_TEST_SUITE_P(Statements, ParseTrees, ::testing::ValuesIn(statement_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// In these shapes a body of one statement renders as that statement, while several become
// suite_block_stmts (see generator); an else branch is a trailing child of if_stmt and for_stmt,
// and async def wraps the funcdef in async_stmt.
const tree_case compound_cases[] = {
    {"if_elif_else", "if a:\n    b\nelif c:\n    d\nelse:\n    e\n",
     "if_stmt(a expr_stmt(b -) if_stmt_elif(c expr_stmt(d -)) expr_stmt(e -))"},
    {"while", "while 1:\n    break\n", "while_stmt(1 break_stmt() -)"},
    {"for_else", "for i in range(3):\n    continue\nelse:\n    pass\n",
     "for_stmt(i atom_expr_normal(range trailer_paren(3)) continue_stmt() pass_stmt())"},
    {"try_except_finally", "try:\n    a\nexcept E as e:\n    b\nfinally:\n    c\n",
     "try_stmt(expr_stmt(a -) try_stmt_except_and_more(try_stmt_except(try_stmt_as_name(E e) expr_stmt(b -)) - "
     "try_stmt_finally(expr_stmt(c -))))"},
    {"try_two_excepts", "try:\n    a\nexcept E:\n    b\nexcept:\n    c\n",
     "try_stmt(expr_stmt(a -) try_stmt_except_list(try_stmt_except(E expr_stmt(b -)) try_stmt_except(- "
     "expr_stmt(c -))))"},
    {"with", "with a as b, c:\n    pass\n", "with_stmt(with_stmt_list(with_item(a b) c) pass_stmt())"},
    {"def", "def f(a, b=2, *args, c, **kw) -> int:\n    return a\n",
     "funcdef(f typedargslist(a typedargslist_name(b - 2) typedargslist_star(tfpdef(args -)) c "
     "typedargslist_dbl_star(kw -)) int return_stmt(a) -)"},
    {"def_one_line", "def f(): pass\n", "funcdef(f - - pass_stmt() -)"},
    {"def_annotated_params", "def f(a: int, *, b: str = 'x'): return\n",
     "funcdef(f typedargslist(typedargslist_name(a int -) typedargslist_star(-) typedargslist_name(b str 'x')) - "
     "return_stmt(-) -)"},
    {"generator", "def g():\n    yield x\n    yield from y\n",
     "funcdef(g - - suite_block_stmts(yield_stmt(yield_expr(x)) yield_stmt(yield_expr(yield_arg_from(y)))) -)"},
    {"async_def", "async def f():\n    await x\n", "async_stmt(funcdef(f - - expr_stmt(atom_expr_await(x -) -) -))"},
    {"class", "class A(B, metaclass=M):\n    pass\n", "classdef(A arglist(B argument(metaclass M)) pass_stmt() -)"},
    {"decorated", "@dec\n@a.b(1)\ndef f(): pass\n",
     "decorated(decorators(decorator(dec -) decorator(dotted_name(a b) trailer_paren(1))) funcdef(f - - "
     "pass_stmt() -))"},
};
// Named as Compound/ParseTrees.Shape/<name>, by the same rule as the statement group.
INSTANTIATE_TEST_SUITE_P(Compound, ParseTrees, ::testing::ValuesIn(compound_cases),
                         [](const auto &info) { return std::string(info.param.name); });

const tree_case expression_cases[] = {
    {"call_arguments", "f(a, b=1, *c, **d)\n",
     "expr_stmt(atom_expr_normal(f trailer_paren(arglist(a argument(b 1) arglist_star(c) arglist_dbl_star(d)))) -)"},
    {"trailers", "a.b[c](d)\n",
     "expr_stmt(atom_expr_normal(a atom_expr_trailers(trailer_period(b) trailer_bracket(c) trailer_paren(d))) -)"},
    {"slices", "x[1:2, ::3]\n",
     "expr_stmt(atom_expr_normal(x trailer_bracket(subscriptlist(subscript_2(1 subscript_3(2)) "
     "subscript_3(subscript_3c(3))))) -)"},
    {"list_comprehension", "x = [i * 2 for i in y if i]\n",
     "expr_stmt(x atom_bracket(testlist_comp(term(i OP_STAR 2) comp_for(i y comp_if(i -) -))))"},
    {"generator_argument", "f(i for i in y)\n",
     "expr_stmt(atom_expr_normal(f trailer_paren(argument(i comp_for(i y - -)))) -)"},
    {"dict_display", "d = {a: 2, b: 4}\n",
     "expr_stmt(d atom_brace(dictorsetmaker(dictorsetmaker_item(a 2) dictorsetmaker_list(dictorsetmaker_item(b 4)))))"},
    {"set_display", "s = {a}\n", "expr_stmt(s atom_brace(a))"},
    {"empty_dict", "d = {}\n", "expr_stmt(d atom_brace(-))"},
    {"lambda", "f = lambda x, *y: x + 1\n",
     "expr_stmt(f lambdef(varargslist(x varargslist_star(y)) arith_expr(x OP_PLUS 1) -))"},
    {"conditional", "x = a if b else c\n", "expr_stmt(x test_if_expr(a test_if_else(b c)))"},
    {"walrus", "(y := f(x))\n", "expr_stmt(namedexpr_test(y atom_expr_normal(f trailer_paren(x))) -)"},
    {"comparison_chain", "a < b <= c\n", "expr_stmt(comparison(a OP_LESS b OP_LESS_EQUAL c) -)"},
    {"negated_comparisons", "a not in b is not c is d\n",
     "expr_stmt(comparison(a comp_op_not_in() b comp_op_is(comp_op_is_not()) c comp_op_is(-) d) -)"},
    {"precedence", "x = a | b ^ c & d << e + f * -g ** h\n",
     "expr_stmt(x expr(a xor_expr(b and_expr(c shift_expr(d OP_DBL_LESS arith_expr(e OP_PLUS term(f OP_STAR "
     "factor_2(OP_MINUS power(g h)))))))))"},
    {"not_and_or", "x = not a and b or c\n", "expr_stmt(x or_test(and_test(not_test_2(a) b) c))"},
    {"parenthesised_name", "x = (y)\n", "expr_stmt(x y)"},
    {"parenthesised_yield", "def g():\n    x = (yield)\n", "funcdef(g - - expr_stmt(x yield_expr(-)) -)"},
    {"tuple_of_names", "x = (a, b, c)\n", "expr_stmt(x atom_paren(testlist_comp(a b c)))"},
    {"tuple_trailing_comma", "x = (1, a, 2,)\n", "expr_stmt(x atom_paren(testlist_comp(1 a 2)))"},
    {"one_tuple_of_name", "x = (a,)\n", "expr_stmt(x atom_paren(testlist_comp(a)))"},
    {"parenthesised_target", "(a, b) = c\n", "expr_stmt(atom_paren(testlist_comp(a b)) c)"},
    {"list_of_constants", "x = [1, 2, 3]\n", "expr_stmt(x atom_bracket(testlist_comp(1 2 3)))"},
    {"keywords_as_atoms", "x = None, True, ...\n", "expr_stmt(x #(None, True, Ellipsis))"},
    {"string_leaf", "s = 'hello'\n", "expr_stmt(s 'hello')"},
    {"long_string_object", "s = 'longer than ten bytes'\n", "expr_stmt(s #'longer than ten bytes')"},
    {"long_string_already_interned", "abcdefghijkl = 1\ns = 'abcdefghijkl'\n",
     "file_input_2(expr_stmt(abcdefghijkl 1) expr_stmt(s 'abcdefghijkl'))"},
    {"utf8_string", "s = '\xc3\xa9\\u00e9'\n", "expr_stmt(s '\\xc3\\xa9\\xc3\\xa9')"},
    {"integer_beyond_small_range", "x = 1073741824, 0x7fffffff\n", "expr_stmt(x #(int:1073741824, int:2147483647))"},
    {"bytes_object", "b = b'xy'\n", "expr_stmt(b #b'xy')"},
    {"fstring", "s = f'{a}-{b!r}'\n",
     "expr_stmt(s atom_expr_normal('{}-{!r}' atom_expr_trailers(trailer_period(format) trailer_paren(arglist(a b)))))"},
};
// Named as Expressions/ParseTrees.Shape/<name>; the names must stay unique within the array.
INSTANTIATE_TEST_SUITE_P(Expressions, ParseTrees, ::testing::ValuesIn(expression_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Single input needs the blank line that ends a compound statement and keeps a lone constant as an
// expression statement; eval input takes source without a trailing newline and always adds an
// eval_input_2() child after the expression, here also for a folded constant tuple.
const tree_case mode_cases[] = {
    {"single_simple", "x = 1\n", "expr_stmt(x 1)", QK_PARSE_SINGLE_INPUT},
    {"single_compound", "if a:\n    b\n\n", "if_stmt(a expr_stmt(b -) - -)", QK_PARSE_SINGLE_INPUT},
    {"single_blank_line", "\n", "NEWLINE", QK_PARSE_SINGLE_INPUT},
    {"single_keeps_lone_constant", "'doc'\n", "expr_stmt('doc' -)", QK_PARSE_SINGLE_INPUT},
    {"eval", "1 + x", "eval_input(arith_expr(1 OP_PLUS x) eval_input_2())", QK_PARSE_EVAL_INPUT},
    {"eval_tuple", "a, b", "eval_input(testlist(a b) eval_input_2())", QK_PARSE_EVAL_INPUT},
    {"eval_constant_tuple", "1, 2", "eval_input(#(1, 2) eval_input_2())", QK_PARSE_EVAL_INPUT},
};
// Named as Modes/ParseTrees.Shape/<name>.
INSTANTIATE_TEST_SUITE_P(Modes, ParseTrees, ::testing::ValuesIn(mode_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The verbose printer shows each struct node as its rule name, a number in parentheses, its source
// line and its child count in brackets, and each leaf by kind (tok, id, int, str), with NULL for
// an absent child.
TEST_F(FrontEndTest, TreePrinterShowsRulesLinesAndLeaves) {
    outcome out = parse_printed("\nx = (1 + y, 'a')\nf(...)\n");
    ASSERT_TRUE(out.ok) << out;
    EXPECT_EQ(out.text,
              "file_input_2(1) line 1 [3]\n"
              "  tok(NEWLINE)\n"
              "  expr_stmt(5) line 2 [2]\n"
              "    id(x)\n"
              "    atom_paren(45) line 2 [1]\n"
              "      testlist_comp(146) line 2 [2]\n"
              "        arith_expr(39) line 2 [3]\n"
              "          int(1)\n"
              "          tok(OP_PLUS)\n"
              "          id(y)\n"
              "        str(a)\n"
              "  expr_stmt(5) line 3 [2]\n"
              "    atom_expr_normal(44) line 3 [2]\n"
              "      id(f)\n"
              "      trailer_paren(48) line 3 [1]\n"
              "        tok(ELLIPSIS)\n"
              "    NULL\n");
}

// The node queries the compiler uses, on leaves made by hand.
TEST_F(FrontEndTest, NodeQueriesOnLeaves) {
    // A hand-made leaf with the expected answers; is_true matters only where is_const holds, since
    // the checks below combine the two.
    struct leaf_case {
        const char *name;
        qk_parse_node_t pn;
        bool is_const;
        bool is_true;
    };
    // Small int 0, the empty string, None and False are constants expected false; -5, "s", True
    // and Ellipsis are constants expected true; a name, the NEWLINE token and the null node are
    // not constants. The calls below index this array (3 string, 4 none, 7 ellipsis, 8 name), so
    // reordering it breaks them.
    const leaf_case cases[] = {
        {"zero", qk_parse_node_new_small_int(0), true, false},
        {"minus_five", qk_parse_node_new_small_int(-5), true, true},
        {"empty_string", qk_parse_node_new_leaf(QK_PARSE_NODE_STRING, QK_QSTR_), true, false},
        {"string", qk_parse_node_new_leaf(QK_PARSE_NODE_STRING, (qk_int_t)qstr_from_str("s")), true, true},
        {"none", qk_parse_node_new_leaf(QK_PARSE_NODE_TOKEN, QK_TOKEN_KW_NONE), true, false},
        {"false", qk_parse_node_new_leaf(QK_PARSE_NODE_TOKEN, QK_TOKEN_KW_FALSE), true, false},
        {"true", qk_parse_node_new_leaf(QK_PARSE_NODE_TOKEN, QK_TOKEN_KW_TRUE), true, true},
        {"ellipsis", qk_parse_node_new_leaf(QK_PARSE_NODE_TOKEN, QK_TOKEN_ELLIPSIS), true, true},
        {"name", qk_parse_node_new_leaf(QK_PARSE_NODE_ID, (qk_int_t)qstr_from_str("n")), false, false},
        {"newline_token", qk_parse_node_new_leaf(QK_PARSE_NODE_TOKEN, QK_TOKEN_NEWLINE), false, false},
        {"null", QK_PARSE_NODE_NULL, false, false},
    };
    // For a non-constant both const_true and const_false must be false; for a constant exactly one
    // of them holds, e.g. zero gives const_false only.
    for (const leaf_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qk_parse_node_is_const(c.pn), c.is_const);
        EXPECT_EQ(qk_parse_node_is_const_true(c.pn), c.is_const && c.is_true);
        EXPECT_EQ(qk_parse_node_is_const_false(c.pn), c.is_const && !c.is_true);
    }
    // A small int leaf converts to the equal small-int object, None and Ellipsis tokens to their
    // singleton constants, and a string leaf to a qstr object of the same interned string.
    EXPECT_EQ(qk_parse_node_convert_to_obj(qk_parse_node_new_small_int(-5)), QK_OBJ_NEW_SMALL_INT(-5));
    EXPECT_EQ(qk_parse_node_convert_to_obj(cases[4].pn), qk_const_none);
    EXPECT_EQ(qk_parse_node_convert_to_obj(cases[7].pn), qk_const_ellipsis);
    EXPECT_EQ(qk_parse_node_convert_to_obj(cases[3].pn), QK_OBJ_NEW_QSTR(qstr_from_str("s")));

    // The small int 7 reports a number and writes it; the string leaf reports none, and number is
    // not checked after that call.
    qk_obj_t number = QK_OBJ_NULL;
    EXPECT_TRUE(qk_parse_node_get_number_maybe(qk_parse_node_new_small_int(7), &number));
    EXPECT_EQ(number, QK_OBJ_NEW_SMALL_INT(7));
    EXPECT_FALSE(qk_parse_node_get_number_maybe(cases[3].pn, &number));

    // A leaf that is not a node of the requested rule counts as a list of one, with items pointing
    // at the node itself, so callers can loop the same way either way; the null node counts as
    // empty.
    qk_parse_node_t leaf = cases[8].pn;
    qk_parse_node_t *items = nullptr;
    EXPECT_EQ(qk_parse_node_extract_list(&leaf, RULE_testlist, &items), 1u);
    EXPECT_EQ(items, &leaf);
    qk_parse_node_t null_node = QK_PARSE_NODE_NULL;
    EXPECT_EQ(qk_parse_node_extract_list(&null_node, RULE_testlist, &items), 0u);
}

// extract_list on struct nodes: the children of a node of the rule, or the node itself otherwise.
TEST_F(FrontEndTest, ExtractListOnStructNodes) {
    // A testlist node of three small integers, laid out as the parser lays out struct nodes.
    alignas(4) uintptr_t words[5] = {1, RULE_testlist | (3 << 8), qk_parse_node_new_small_int(1),
                                     qk_parse_node_new_small_int(2), qk_parse_node_new_small_int(3)};
    // Words hold 1, then the rule id with the child count 3 shifted up by 8, then the three child
    // nodes; the struct pointer itself is then used as the node value.
    qk_parse_node_struct_t *list = (qk_parse_node_struct_t *)words;
    qk_parse_node_t pn = (qk_parse_node_t)list;
    qk_parse_node_t *items = nullptr;
    // The node is of the asked rule, so its three children are returned in place: items points
    // into list->nodes and items[2] is the third child.
    EXPECT_EQ(qk_parse_node_extract_list(&pn, RULE_testlist, &items), 3u);
    EXPECT_EQ(items, list->nodes);
    EXPECT_EQ(items[2], qk_parse_node_new_small_int(3));
    // Asked for another rule, the same node is treated as a single item, as with a leaf.
    EXPECT_EQ(qk_parse_node_extract_list(&pn, RULE_exprlist, &items), 1u);
    EXPECT_EQ(items, &pn);
}

} // namespace
