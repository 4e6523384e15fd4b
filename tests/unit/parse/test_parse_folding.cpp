// Simplifications made while parsing: constant folding, logic folding, constant tuples, const(...)
// declarations and discarded lone constants.
#include "tests/unit/parse/front_end_support.h"

using namespace front_end_test;

namespace {

// One folding expectation: a source parsed as file input and the compact tree it must yield.
struct fold_case {
    const char *name;
    const char *src;
    const char *tree;
};

// Names the parameter by its case name in gtest failure output.
void PrintTo(const fold_case &c, std::ostream *os) {
    *os << c.name;
}

class ParseFolding : public FrontEndTest, public ::testing::WithParamInterface<fold_case> {};

// ASSERT_TRUE stops at a parse error and prints it, so the tree is compared only after a
// successful parse.
TEST_P(ParseFolding, Tree) {
    const fold_case &c = GetParam();
    outcome out = parse(c.src);
    ASSERT_TRUE(out.ok) << out;
    EXPECT_EQ(out.text, c.tree);
}

// Folding follows Python's floored rules: -7 // 2 is -4 and -7 % 2 is 1, since the remainder takes
// the divisor's sign, and 7 % -2 is -1; operations that would raise, give a complex result or are
// matrix multiplication stay as tree nodes, and results outside the small-integer range become
// #int: objects.
const fold_case arithmetic_cases[] = {
    {"precedence", "x = 1 + 2 * 3", "expr_stmt(x 7)"},
    {"floored_division", "x = 7 // 2, 7 % 2, -7 // 2, -7 % 2, 7 % -2, -7 // -2", "expr_stmt(x #(3, 1, -4, 1, -1, 3))"},
    {"division_by_zero_left_to_run_time", "x = 1 / 0", "expr_stmt(x term(1 OP_SLASH 0))"},
    {"modulo_by_zero_left", "x = 5 % 0", "expr_stmt(x term(5 OP_PERCENT 0))"},
    {"true_division", "x = 1 / 4", "expr_stmt(x #0.25)"},
    {"float_arithmetic", "x = 1.5 * 2 - 0.5", "expr_stmt(x #2.5)"},
    {"float_floor_division_modulo_power", "x = 7.5 // 2 + 0.25, 7.5 % 2, 2.0 ** -1", "expr_stmt(x #(3.25, 1.5, 0.5))"},
    {"power", "x = 2 ** 10", "expr_stmt(x 1024)"},
    {"power_right_associative", "x = 2 ** 3 ** 2", "expr_stmt(x 512)"},
    {"power_promotes_to_big_int", "x = 2 ** 30, 2 ** 64", "expr_stmt(x #(int:1073741824, int:18446744073709551616))"},
    {"negative_power_gives_float", "x = 2 ** -1", "expr_stmt(x #0.5)"},
    {"complex_result_left", "x = (-8) ** 0.5", "expr_stmt(x power(-8 #0.5))"},
    {"power_of_minus_one", "x = (-1) ** 1001", "expr_stmt(x -1)"},
    {"shifts", "x = 1 << 3 >> 1", "expr_stmt(x 4)"},
    {"shift_into_big_int", "x = 1 << 30, 1 << 40", "expr_stmt(x #(int:1073741824, int:1099511627776))"},
    {"negative_shift_left", "x = 1 << -1", "expr_stmt(x shift_expr(1 OP_DBL_LESS -1))"},
    {"long_right_shift", "x = -5 >> 100", "expr_stmt(x -1)"},
    {"bitwise", "x = 0xff & 0x0f | 0x100 ^ 1", "expr_stmt(x 271)"},
    {"unary", "x = ~5, -(-3), +-+1, -1.5", "expr_stmt(x #(-6, 3, -1, -1.5))"},
    {"invert_of_float_left", "x = ~1.5", "expr_stmt(x factor_2(OP_TILDE #1.5))"},
    {"sum_overflowing_small_int", "x = 1073741823 + 1", "expr_stmt(x #int:1073741824)"},
    {"smallest_small_int", "x = -1073741824", "expr_stmt(x -1073741824)"},
    {"big_int_folds_back_to_small", "x = -1073741825 + 1, 2 ** 31 - 2 ** 31, 10 ** 20 // 10 ** 19",
     "expr_stmt(x #(-1073741824, 0, 10))"},
    {"big_int_arithmetic", "x = -(2 ** 40), ~(2 ** 40), 2 ** 40 % 7, 2 ** 40 >> 38",
     "expr_stmt(x #(int:-1099511627776, int:-1099511627777, 2, 4))"},
    {"product_overflowing_small_int", "x = 65536 * 65536", "expr_stmt(x #int:4294967296)"},
    {"big_int_division_by_zero_left", "x = 2 ** 40 // 0", "expr_stmt(x term(#int:1099511627776 OP_DBL_SLASH 0))"},
    {"matrix_multiply_left", "x = 2 @ 3", "expr_stmt(x term(2 OP_AT 3))"},
    {"strings_left", "x = 'a' + 'b'", "expr_stmt(x arith_expr('a' OP_PLUS 'b'))"},
    {"names_stop_folding", "x = 1 + y + 2", "expr_stmt(x arith_expr(1 OP_PLUS y OP_PLUS 2))"},
    {"number_literals", "x = 0x_ff, 000, 1__0, 0o17, 0b101, 1.5e3", "expr_stmt(x #(255, 0, 10, 15, 5, 1500))"},
};
INSTANTIATE_TEST_SUITE_P(Arithmetic, ParseFolding, ::testing::ValuesIn(arithmetic_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A falsy constant in `or` (or truthy in `and`) is dropped, a deciding constant ends the chain,
// and the last operand is always kept because it is the value: `x or False` keeps False, and `x
// and False and y` stops at False, since y can never be reached.
const fold_case logic_cases[] = {
    {"false_or_x", "z = False or y", "expr_stmt(z y)"},
    {"deciding_false_ends_and", "z = x and False and y", "expr_stmt(z and_test(x KW_FALSE))"},
    {"last_operand_kept", "z = x or False", "expr_stmt(z or_test(x KW_FALSE))"},
    {"true_or_anything", "z = True or x", "expr_stmt(z KW_TRUE)"},
    {"falsy_constants_dropped", "z = 0 or '' or None or x", "expr_stmt(z x)"},
    {"middle_constant_dropped", "z = x or 0 or y", "expr_stmt(z or_test(x y))"},
    {"and_of_truthy_constants", "z = 1 and 2", "expr_stmt(z 2)"},
    {"zero_and_x", "z = 0 and x", "expr_stmt(z 0)"},
    {"not_true", "z = not True", "expr_stmt(z KW_FALSE)"},
    {"not_zero", "z = not 0", "expr_stmt(z KW_TRUE)"},
    {"not_empty_tuple", "z = not ()", "expr_stmt(z KW_TRUE)"},
    {"not_constant_tuple", "z = not (1, 2)", "expr_stmt(z KW_FALSE)"},
    {"not_name", "z = not x", "expr_stmt(z not_test_2(x))"},
};
INSTANTIATE_TEST_SUITE_P(Logic, ParseFolding, ::testing::ValuesIn(logic_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A tuple whose items are all constants, after folding, becomes one constant object, nested tuples
// included; the empty tuple stays atom_paren(-), a name anywhere keeps testlist_comp, and lists,
// sets and call arguments never fold.
const fold_case tuple_cases[] = {
    {"empty", "z = ()", "expr_stmt(z atom_paren(-))"},
    {"one", "z = (1,)", "expr_stmt(z #(1,))"},
    {"two", "z = (1, 2)", "expr_stmt(z #(1, 2))"},
    {"three", "z = (1, 2, 3)", "expr_stmt(z #(1, 2, 3))"},
    {"trailing_comma", "z = (1, 2,)", "expr_stmt(z #(1, 2))"},
    {"with_name", "z = (x, 1)", "expr_stmt(z atom_paren(testlist_comp(x 1)))"},
    {"nested", "z = ((1, 2), 'a', (), None)", "expr_stmt(z #((1, 2), 'a', (), None))"},
    {"bare", "z = 1, 'a', None", "expr_stmt(z #(1, 'a', None))"},
    {"bare_one", "z = 1,", "expr_stmt(z #(1,))"},
    {"folded_items", "z = 1 + 1, 2 * 3", "expr_stmt(z #(2, 6))"},
    {"return", "def f():\n    return 1, 2\n", "funcdef(f - - return_stmt(#(1, 2)) -)"},
    {"subscript", "z = x[1, 2]", "expr_stmt(z atom_expr_normal(x trailer_bracket(#(1, 2))))"},
    {"list_is_not_constant", "z = [1, 2]", "expr_stmt(z atom_bracket(testlist_comp(1 2)))"},
    {"set_is_not_constant", "z = {1, 2}", "expr_stmt(z atom_brace(dictorsetmaker(1 dictorsetmaker_list(2))))"},
    {"call_arguments_are_not_a_tuple", "f(1, 2)", "expr_stmt(atom_expr_normal(f trailer_paren(arglist(1 2))) -)"},
};
INSTANTIATE_TEST_SUITE_P(Tuples, ParseFolding, ::testing::ValuesIn(tuple_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// `NAME = const(value)` records the folded value and replaces later bare uses of NAME, inside
// functions too; a name starting with `_` stores nothing and its assignment becomes pass_stmt.
// None declares as KW_NONE but is used as #None. Uses before the declaration, attribute names,
// chained assignment and a trailed call are left alone, and errno.NAME folds for known names:
// EAGAIN + 1 gives 12.
const fold_case const_cases[] = {
    {"declared_then_used", "FOO = const(10)\ny = FOO", "file_input_2(expr_stmt(FOO 10) expr_stmt(y 10))"},
    {"private_name_stores_nothing", "_BAR = const(1)\ny = _BAR", "file_input_2(pass_stmt() expr_stmt(y 1))"},
    {"annotated", "A: int = const(2)\nb = A + 1", "file_input_2(expr_stmt(A annassign(int 2)) expr_stmt(b 3))"},
    {"folded_value", "C = const(2 * 3)\nw = C", "file_input_2(expr_stmt(C 6) expr_stmt(w 6))"},
    {"string_value", "S = const('text')\nt = S", "file_input_2(expr_stmt(S 'text') expr_stmt(t 'text'))"},
    {"tuple_value", "T = const((1, 2))\nu = T", "file_input_2(expr_stmt(T #(1, 2)) expr_stmt(u #(1, 2)))"},
    {"none_value", "N = const(None)\nv = N", "file_input_2(expr_stmt(N KW_NONE) expr_stmt(v #None))"},
    {"used_in_function", "K = const(3)\ndef f():\n    return K * 2",
     "file_input_2(expr_stmt(K 3) funcdef(f - - return_stmt(6) -))"},
    {"attribute_name_not_replaced", "K = const(3)\nz = o.K",
     "file_input_2(expr_stmt(K 3) expr_stmt(z "
     "atom_expr_normal(o trailer_period(K))))"},
    {"use_before_declaration", "y = F\nF = const(1)", "file_input_2(expr_stmt(y F) expr_stmt(F 1))"},
    {"chained_assignment_is_a_call", "a = b = const(1)",
     "expr_stmt(a expr_stmt_assign_list(b atom_expr_normal(const trailer_paren(1))))"},
    {"call_with_trailer_is_a_call", "a = const(1).real",
     "expr_stmt(a atom_expr_normal(const atom_expr_trailers(trailer_paren(1) trailer_period(real))))"},
    {"errno_numbers", "x = errno.ENOENT, errno.EAGAIN + 1", "expr_stmt(x #(2, 12))"},
    {"errno_unknown_name_left", "x = errno.EBOGUS", "expr_stmt(x atom_expr_normal(errno trailer_period(EBOGUS)))"},
    {"errno_non_number_left", "x = errno.errorcode", "expr_stmt(x atom_expr_normal(errno trailer_period(errorcode)))"},
    {"other_module_left", "x = os.SEEK_SET", "expr_stmt(x atom_expr_normal(os trailer_period(SEEK_SET)))"},
};
INSTANTIATE_TEST_SUITE_P(Const, ParseFolding, ::testing::ValuesIn(const_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// An expression statement that is a constant after folding, doc strings included, becomes
// pass_stmt; a name is kept, and so is the empty tuple, which never becomes a constant object.
const fold_case lone_constant_cases[] = {
    {"doc_string", "'doc'\nx = 1", "file_input_2(pass_stmt() expr_stmt(x 1))"},
    {"long_doc_string", "'''A longer module doc string.'''", "pass_stmt()"},
    {"number", "1", "pass_stmt()"},
    {"none", "None", "pass_stmt()"},
    {"ellipsis", "...", "pass_stmt()"},
    {"bytes", "b'x'", "pass_stmt()"},
    {"folded", "1 + 2", "pass_stmt()"},
    {"constant_tuple", "(1, 2)", "pass_stmt()"},
    {"in_function", "def f():\n    'doc'\n    return",
     "funcdef(f - - suite_block_stmts(pass_stmt() return_stmt(-)) -)"},
    {"name_is_kept", "x", "expr_stmt(x -)"},
    {"empty_tuple_is_kept", "()", "expr_stmt(atom_paren(-) -)"},
};
INSTANTIATE_TEST_SUITE_P(LoneConstants, ParseFolding, ::testing::ValuesIn(lone_constant_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
