// The parser's simplifications: constant folding, logic folding, const(...) declarations and
// constant tuples, applied to a rule's children before its node is built.
//
// Folding computes with the runtime's own operations, so a folded value is what the code would
// compute when it runs: an operation that would raise, or whose result is not a number the tree can
// hold, is left in the tree for run time, where it raises as it should.
#include <string.h>

#include "extmod/modules.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parse_internal.h"
#include "py/runtime.h"

// The result of a folded operation when it is a number the tree can hold (an integer of any size or
// a float), else null: the operation is then left to run time.
static qk_obj_t folded_number(qk_obj_t result) {
    return qk_obj_is_int(result) || qk_obj_is_float(result) ? result : QK_OBJ_NULL;
}

// Folds one operation on two numbers with the runtime's own operation, so that the folded value is
// exactly what the code would compute when it runs (big integers included), or gives null when the
// operation raises (division by zero, a negative shift, `@`, ...) or gives a complex number: such an
// expression is left in the tree, to raise or compute when the code runs. May allocate.
static qk_obj_t fold_binary_op(qk_binary_op_t op, qk_obj_t lhs, qk_obj_t rhs) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_obj_t result = qk_binary_op(op, lhs, rhs);
        nlr_pop();
        return folded_number(result);
    }
    return QK_OBJ_NULL;
}

// Unary +, - and ~ on a number, as fold_binary_op. ~ takes integers only.
static qk_obj_t fold_unary_op(qk_token_kind_t tok, qk_obj_t arg) {
    qk_unary_op_t op = tok == QK_TOKEN_OP_PLUS ? QK_UNARY_OP_POSITIVE
        : tok == QK_TOKEN_OP_MINUS             ? QK_UNARY_OP_NEGATIVE
                                               : QK_UNARY_OP_INVERT;
    if (op == QK_UNARY_OP_INVERT && !qk_obj_is_int(arg)) {
        return QK_OBJ_NULL;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_obj_t result = qk_unary_op(op, arg);
        nlr_pop();
        return folded_number(result);
    }
    return QK_OBJ_NULL;
}

static qk_binary_op_t binary_op_of_token(size_t tok) {
    switch (tok) {
        case QK_TOKEN_OP_DBL_LESS:
            return QK_BINARY_OP_LSHIFT;
        case QK_TOKEN_OP_DBL_MORE:
            return QK_BINARY_OP_RSHIFT;
        case QK_TOKEN_OP_PLUS:
            return QK_BINARY_OP_ADD;
        case QK_TOKEN_OP_MINUS:
            return QK_BINARY_OP_SUBTRACT;
        case QK_TOKEN_OP_STAR:
            return QK_BINARY_OP_MULTIPLY;
        case QK_TOKEN_OP_AT:
            return QK_BINARY_OP_MAT_MULTIPLY;
        case QK_TOKEN_OP_DBL_SLASH:
            return QK_BINARY_OP_FLOOR_DIVIDE;
        case QK_TOKEN_OP_SLASH:
            return QK_BINARY_OP_TRUE_DIVIDE;
        default:
            return QK_BINARY_OP_MODULO; // QK_TOKEN_OP_PERCENT
    }
}

// Pops the num_args nodes of a folded rule, giving back their memory where it was the last allocated.
static void pop_folded(parser_t *parser, size_t num_args) {
    for (size_t i = 0; i < num_args; ++i) {
        parser_free_last(parser, parser_pop_result(parser));
    }
}

// or_test: and_test ('or' and_test)*    and_test: not_test ('and' not_test)*    not_test_2: 'not' not_test
// Constant operands that cannot decide the result go; the first one that decides it ends the
// operands. Returns true when a single operand (or constant) replaced the rule's node.
bool parser_fold_logical_constants(parser_t *parser, uint8_t rule_id, size_t *num_args) {
    if (rule_id == RULE_or_test || rule_id == RULE_and_test) {
        bool deciding_truth = rule_id == RULE_or_test;
        qk_parse_node_t *args = &parser->result_stack[parser->result_stack_top - *num_args];
        size_t kept = 0;
        for (size_t i = 0; i < *num_args; ++i) {
            qk_parse_node_t pn = args[i];
            bool is_const = qk_parse_node_is_const(pn);
            bool decides = is_const && parser_const_truth(pn) == deciding_truth;
            if (is_const && !decides && i + 1 < *num_args) {
                continue;
            }
            args[kept++] = pn;
            if (decides) {
                break;
            }
        }
        parser->result_stack_top -= *num_args - kept;
        *num_args = kept;
        // A single operand is the result.
        return kept == 1;
    }
    if (rule_id == RULE_not_test_2) {
        qk_parse_node_t pn = parser_peek_result(parser, 0);
        if (qk_parse_node_is_const(pn)) {
            bool truth = parser_const_truth(pn);
            pop_folded(parser, 1);
            parser_push_result(
                parser, qk_parse_node_new_leaf(QK_PARSE_NODE_TOKEN, truth ? QK_TOKEN_KW_FALSE : QK_TOKEN_KW_TRUE));
            return true;
        }
    }
    return false;
}

// The module an identifier names at compile time, for folding its integer attributes, or null.
// The errno module's constants fold this way: `errno.ENOENT` compiles to 2.
static qk_obj_t compile_time_module(qstr name) {
    return name == QK_QSTR_errno ? QK_OBJ_FROM_PTR(&qk_module_errno) : QK_OBJ_NULL;
}

// expr_stmt: testlist_star_expr [expr_stmt_2], for NAME = const(value) and NAME: T = const(value).
// Enters the value in the parse's constants. Returns true when the statement was replaced by `pass`.
static bool fold_const_declaration(parser_t *parser) {
    qk_parse_node_t pn_target = parser_peek_result(parser, 1);
    qk_parse_node_t pn_rhs = parser_peek_result(parser, 0);
    if (!QK_PARSE_NODE_IS_ID(pn_target)) {
        return false;
    }
    qk_parse_node_struct_t *pns_annassign = nullptr;
    qk_parse_node_t pn_value = pn_rhs;
    if (QK_PARSE_NODE_IS_STRUCT_KIND(pn_rhs, RULE_annassign)) {
        // annassign: ':' test ['=' value]
        pns_annassign = (qk_parse_node_struct_t *)pn_rhs;
        pn_value = pns_annassign->nodes[1];
    }
    if (!QK_PARSE_NODE_IS_STRUCT_KIND(pn_value, RULE_atom_expr_normal)) {
        return false;
    }
    qk_parse_node_struct_t *pns_call = (qk_parse_node_struct_t *)pn_value;
    if (!(QK_PARSE_NODE_IS_ID(pns_call->nodes[0]) && QK_PARSE_NODE_LEAF_ARG(pns_call->nodes[0]) == QK_QSTR_const &&
          QK_PARSE_NODE_IS_STRUCT_KIND(pns_call->nodes[1], RULE_trailer_paren))) {
        return false;
    }
    qk_parse_node_t pn_arg = ((qk_parse_node_struct_t *)pns_call->nodes[1])->nodes[0];
    if (!qk_parse_node_is_const(pn_arg)) {
        parser_raise_syntax_error(parser->lexer, &qk_type_SyntaxError, QK_ERROR_TEXT("not a constant"),
                                  pns_call->source_line);
    }

    qstr id = QK_PARSE_NODE_LEAF_ARG(pn_target);
    qk_obj_t value = qk_parse_node_convert_to_obj(pn_arg);
    // A declared name reads as its value from here on, also as a target, so it is never declared
    // twice; storing again is harmless all the same.
    qk_map_lookup(&parser->consts, QK_OBJ_NEW_QSTR(id), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;

    if (qstr_str(id)[0] == '_') {
        // A private constant needs no store at all.
        parser_pop_result(parser);
        parser_pop_result(parser);
        parser_push_result(parser,
                           (qk_parse_node_t)parser_make_struct(parser, pns_call->source_line, RULE_pass_stmt, 0));
        return true;
    }
    // The call is replaced by its value, and the statement is built as usual.
    if (pns_annassign != nullptr) {
        pns_annassign->nodes[1] = pn_arg;
    } else {
        parser_pop_result(parser);
        parser_push_result(parser, pn_arg);
    }
    return false;
}

// Constant arithmetic on numbers, names declared with const(...), and integer attributes of
// compile-time modules. Returns true when the rule's children were replaced by one constant.
bool parser_fold_constants(parser_t *parser, uint8_t rule_id, size_t num_args) {
    qk_obj_t arg0;
    if (rule_id == RULE_expr || rule_id == RULE_xor_expr || rule_id == RULE_and_expr || rule_id == RULE_power) {
        // expr: xor_expr ('|' xor_expr)*   xor_expr: and_expr ('^' and_expr)*
        // and_expr: shift_expr ('&' shift_expr)*   power: atom_expr ['**' factor]
        qk_binary_op_t op = rule_id == RULE_expr ? QK_BINARY_OP_OR
            : rule_id == RULE_xor_expr           ? QK_BINARY_OP_XOR
            : rule_id == RULE_and_expr           ? QK_BINARY_OP_AND
                                                 : QK_BINARY_OP_POWER;
        for (size_t i = 0; i < num_args; ++i) {
            qk_obj_t arg;
            if (!qk_parse_node_get_number_maybe(parser_peek_result(parser, i), &arg)) {
                return false;
            }
        }
        qk_parse_node_get_number_maybe(parser_peek_result(parser, num_args - 1), &arg0);
        for (size_t i = num_args - 1; i > 0; --i) {
            qk_obj_t arg1;
            qk_parse_node_get_number_maybe(parser_peek_result(parser, i - 1), &arg1);
            arg0 = fold_binary_op(op, arg0, arg1);
            if (arg0 == QK_OBJ_NULL) {
                return false;
            }
        }
    } else if (rule_id == RULE_shift_expr || rule_id == RULE_arith_expr || rule_id == RULE_term) {
        // shift_expr: arith_expr (('<<'|'>>') arith_expr)*   arith_expr: term (('+'|'-') term)*
        // term: factor (('*'|'@'|'/'|'%'|'//') factor)*
        for (size_t i = 0; i < num_args; i += 2) {
            qk_obj_t arg;
            if (!qk_parse_node_get_number_maybe(parser_peek_result(parser, i), &arg)) {
                return false;
            }
        }
        qk_parse_node_get_number_maybe(parser_peek_result(parser, num_args - 1), &arg0);
        for (size_t i = num_args - 1; i > 1; i -= 2) {
            qk_parse_node_t pn_op = parser_peek_result(parser, i - 1);
            qk_obj_t arg1;
            qk_parse_node_get_number_maybe(parser_peek_result(parser, i - 2), &arg1);
            arg0 = fold_binary_op(binary_op_of_token(QK_PARSE_NODE_LEAF_ARG(pn_op)), arg0, arg1);
            if (arg0 == QK_OBJ_NULL) {
                return false;
            }
        }
    } else if (rule_id == RULE_factor_2) {
        // factor: ('+'|'-'|'~') factor
        if (!qk_parse_node_get_number_maybe(parser_peek_result(parser, 0), &arg0)) {
            return false;
        }
        arg0 = fold_unary_op((qk_token_kind_t)QK_PARSE_NODE_LEAF_ARG(parser_peek_result(parser, 1)), arg0);
        if (arg0 == QK_OBJ_NULL) {
            return false;
        }
    } else if (rule_id == RULE_atom_expr_normal) {
        // atom_expr_normal: atom trailer*, folded for MODULE.NAME with a compile-time module
        qk_parse_node_t pn0 = parser_peek_result(parser, 1);
        qk_parse_node_t pn1 = parser_peek_result(parser, 0);
        if (!(QK_PARSE_NODE_IS_ID(pn0) && QK_PARSE_NODE_IS_STRUCT_KIND(pn1, RULE_trailer_period))) {
            return false;
        }
        qk_obj_t module = compile_time_module(QK_PARSE_NODE_LEAF_ARG(pn0));
        if (module == QK_OBJ_NULL) {
            return false;
        }
        qk_obj_t dest[2] = {QK_OBJ_NULL, QK_OBJ_NULL};
        qk_load_method_maybe(module, QK_PARSE_NODE_LEAF_ARG(((qk_parse_node_struct_t *)pn1)->nodes[0]), dest);
        // A plain attribute (not a bound method) that is a number.
        if (dest[0] == QK_OBJ_NULL || dest[1] != QK_OBJ_NULL || !(qk_obj_is_int(dest[0]) || qk_obj_is_float(dest[0]))) {
            return false;
        }
        arg0 = dest[0];
    } else if (rule_id == RULE_expr_stmt) {
        return fold_const_declaration(parser);
    } else {
        return false;
    }

    pop_folded(parser, num_args);
    parser_push_result(parser, parser_make_const_object_optimised(parser, 0, arg0));
    return true;
}

// testlist_comp in atom_paren, testlist_comp_3c in testlist_comp_3b/testlist_comp/atom_paren,
// testlist_star_expr, testlist, subscriptlist: a tuple of constants becomes one constant object.
bool parser_build_tuple_from_stack(parser_t *parser, uint8_t rule_id, size_t num_args) {
    if (rule_id == RULE_testlist_comp) {
        if (!(parser->rule_stack_top >= 1 && parser_peek_rule(parser, 0) == RULE_atom_paren)) {
            return false;
        }
    } else if (rule_id == RULE_testlist_comp_3c) {
        if (!(parser->rule_stack_top >= 3 && parser_peek_rule(parser, 0) == RULE_testlist_comp_3b &&
              parser_peek_rule(parser, 1) == RULE_testlist_comp && parser_peek_rule(parser, 2) == RULE_atom_paren)) {
            return false;
        }
    } else if (rule_id != RULE_testlist_star_expr && rule_id != RULE_testlist && rule_id != RULE_subscriptlist) {
        return false;
    }

    for (size_t i = 0; i < num_args; ++i) {
        if (!qk_parse_node_is_const(parser_peek_result(parser, i))) {
            return false;
        }
    }

    qk_obj_tuple_t *tuple = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(qk_obj_new_tuple(num_args, nullptr));
    for (size_t i = num_args; i > 0;) {
        --i;
        qk_parse_node_t pn = parser_pop_result(parser);
        tuple->items[i] = qk_parse_node_convert_to_obj(pn);
        parser_free_last(parser, pn);
    }
    if (rule_id == RULE_testlist_comp_3c) {
        // The tuple is the whole parenthesised expression: testlist_comp_3b and testlist_comp have
        // nothing left to do.
        parser->rule_stack_top -= 2;
    }
    parser_push_result(parser, parser_make_const_object(parser, 0, QK_OBJ_FROM_PTR(tuple)));
    return true;
}
