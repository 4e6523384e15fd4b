// The compiler's expressions: conditions, operators, calls and their rewrites, displays and comprehensions.
#include <cassert>
#include <cstring>

#include "py/compile_internal.h"
#include "py/malloc.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// Declared ahead because call arguments that are generator expressions reach it from
// compile_trailer_paren_helper, which comes before its definition.
static void compile_comprehension(compiler_t *comp, pns_t *pns, scope_kind_t kind);

// --- Conditions and operators ------------------------------------------------------------------------------

// Jumps to `label` when the truth of pn equals jump_if, without building a value for and/or/not.
void compile_if_cond(compiler_t *comp, qk_parse_node_t pn, bool jump_if, uint16_t label) {
    compile_check_stack();
    // A constant condition is never evaluated. It becomes either an unconditional jump or no code
    // at all. For example, `while False` compiled with jump_if false jumps straight to label,
    // while jump_if true emits nothing.
    if (qk_parse_node_is_const_false(pn)) {
        if (!jump_if) {
            qk_emit_bc_jump(comp->emit, label);
        }
        return;
    }
    if (qk_parse_node_is_const_true(pn)) {
        if (jump_if) {
            qk_emit_bc_jump(comp->emit, label);
        }
        return;
    }
    if (QK_PARSE_NODE_IS_STRUCT(pn)) {
        pns_t *pns = as_struct(pn);
        size_t n = num_nodes(pns);
        switch (QK_PARSE_NODE_STRUCT_KIND(pns)) {
            // With jump_if true, `a or b` jumps as soon as any operand is true and falls through
            // when all are false. With jump_if false, the whole `or` is false only if every
            // operand is, so each operand but the last jumps past on true to label2, and only the
            // last jumps to label on false.
            case RULE_or_test:
                if (jump_if) {
                    for (size_t i = 0; i < n; ++i) {
                        compile_if_cond(comp, pns->nodes[i], true, label);
                    }
                } else {
                    uint16_t label2 = compile_next_label(comp);
                    for (size_t i = 0; i + 1 < n; ++i) {
                        compile_if_cond(comp, pns->nodes[i], true, label2);
                    }
                    compile_if_cond(comp, pns->nodes[n - 1], false, label);
                    qk_emit_bc_label_assign(comp->emit, label2);
                }
                return;
            // The mirror of or_test. To jump on true, every operand but the last skips out to
            // label2 on false, and the last decides. To jump on false, any false operand jumps to
            // label at once.
            case RULE_and_test:
                if (jump_if) {
                    uint16_t label2 = compile_next_label(comp);
                    for (size_t i = 0; i + 1 < n; ++i) {
                        compile_if_cond(comp, pns->nodes[i], false, label2);
                    }
                    compile_if_cond(comp, pns->nodes[n - 1], true, label);
                    qk_emit_bc_label_assign(comp->emit, label2);
                } else {
                    for (size_t i = 0; i < n; ++i) {
                        compile_if_cond(comp, pns->nodes[i], false, label);
                    }
                }
                return;
            case RULE_not_test_2:
                // `not x` flips the sense of the jump instead of emitting a NOT, so no boolean
                // value is ever built.
                compile_if_cond(comp, pns->nodes[0], !jump_if, label);
                return;
            default:
                break;
        }
    }
    // Any other expression is evaluated to a value, and its truth is tested by a jump that also
    // pops it.
    compile_node(comp, pn);
    qk_emit_bc_pop_jump_if(comp->emit, jump_if, label);
}

// testlist_star_expr, testlist, subscriptlist (as values): a tuple of the items.
void compile_generic_tuple(compiler_t *comp, pns_t *pns) {
    compile_generic_all_nodes(comp, pns);
    // The items were pushed left to right, so the tuple keeps their order.
    qk_emit_bc_build(comp->emit, num_nodes(pns), QK_EMIT_BUILD_TUPLE);
}

// namedexpr_test: test [':=' test]
static void compile_namedexpr_helper(compiler_t *comp, qk_parse_node_t pn_target, qk_parse_node_t pn_value) {
    // Only a bare name may stand left of `:=`. `a.b := 1` and `x[0] := 1` are rejected here.
    if (!QK_PARSE_NODE_IS_ID(pn_target)) {
        compile_syntax_error(comp, pn_target, QK_ERROR_TEXT("can't assign to expression"));
        return;
    }
    qstr target = leaf_qstr(pn_target);
    // Binding is decided only during the scope pass and only inside a comprehension-like scope.
    // Later passes reuse the id kinds recorded then, so this block runs once per walrus.
    if (comp->pass == QK_PASS_SCOPE && SCOPE_IS_COMP_LIKE(comp->scope_cur->kind)) {
        // The name binds in the nearest enclosing scope that is not a comprehension.
        scope_t *outer = comp->scope_cur->parent;
        // Nested comprehensions are skipped, so `[[y := 1 for _ in a] for _ in b]` binds y in the
        // first enclosing scope that is not a comprehension.
        while (SCOPE_IS_COMP_LIKE(outer->kind)) {
            outer = outer->parent;
        }
        id_info_t *id_outer = scope_find(outer, target);
        // At module level, or where the outer scope declared the name global, the comprehension
        // treats the target as a global too.
        if (outer->kind == SCOPE_MODULE || (id_outer != nullptr && id_outer->kind == ID_INFO_KIND_GLOBAL_EXPLICIT)) {
            compile_declare_global(comp, pn_target, target);
        } else {
            // In a function-like outer scope the name is forced to be a local there. An implicit
            // global or undecided entry is upgraded, so the comprehension's nonlocal declaration
            // finds a local to close over.
            if (SCOPE_IS_FUNC_LIKE(outer->kind)) {
                bool added;
                id_outer = scope_find_or_add_id(outer, target, ID_INFO_KIND_LOCAL, &added);
                if (id_outer->kind == ID_INFO_KIND_GLOBAL_IMPLICIT || id_outer->kind == ID_INFO_KIND_UNDECIDED) {
                    id_outer->kind = ID_INFO_KIND_LOCAL;
                }
            }
            compile_declare_nonlocal(comp, pn_target, target);
        }
    }
    compile_node(comp, pn_value);
    // The duplicate is what the store consumes, leaving the assigned value on the stack as the
    // result of the whole expression.
    qk_emit_bc_dup_top(comp->emit);
    compile_store_id(comp, target);
}

void compile_namedexpr_test(compiler_t *comp, pns_t *pns) {
    compile_namedexpr_helper(comp, pns->nodes[0], pns->nodes[1]);
}

// test_if_expr: or_test ['if' or_test 'else' test]
void compile_test_if_expr(compiler_t *comp, pns_t *pns) {
    // nodes[0] is the value when the condition holds; nodes[1] holds the condition and the
    // alternative. The condition is compiled first, although it appears second in the source.
    pns_t *pns_else = as_struct(pns->nodes[1]);
    uint16_t l_fail = compile_next_label(comp);
    uint16_t l_end = compile_next_label(comp);
    compile_if_cond(comp, pns_else->nodes[0], false, l_fail);
    compile_node(comp, pns->nodes[0]);
    qk_emit_bc_jump(comp->emit, l_end);
    qk_emit_bc_label_assign(comp->emit, l_fail);
    // Both branches push one value. The emitter has already counted the first branch's push, so
    // one is taken off before the alternative is compiled. At l_end the stack then holds exactly
    // one result.
    qk_emit_bc_adjust_stack_size(comp->emit, -1); // the other alternative
    compile_node(comp, pns_else->nodes[1]);
    qk_emit_bc_label_assign(comp->emit, l_end);
}

// lambdef: 'lambda' [varargslist] ':' test
void compile_lambdef(compiler_t *comp, pns_t *pns) {
    // The lambda's scope is made only in the first pass and kept on the node. Every later pass
    // fetches the same scope through node_scope.
    if (comp->pass == QK_PASS_SCOPE) {
        scope_t *s =
            compile_new_scope(comp, SCOPE_LAMBDA, (qk_parse_node_t)pns, QK_QSTRnull, comp->scope_cur->emit_options);
        node_set_scope(pns, s);
    }
    compile_funcdef_lambdef(comp, node_scope(pns), pns->nodes[0], RULE_varargslist);
}

// or_test: and_test ('or' and_test)*    and_test: not_test ('and' not_test)*
void compile_or_and_test(compiler_t *comp, pns_t *pns, bool cond) {
    // cond is true for `or` and false for `and`. An operand whose truth equals cond is jumped to
    // l_end and left as the result; otherwise it is popped and the next is tried. For example, `0
    // or 5 or 7` pops 0 and stops at 5.
    uint16_t l_end = compile_next_label(comp);
    size_t n = num_nodes(pns);
    for (size_t i = 0; i + 1 < n; ++i) {
        compile_node(comp, pns->nodes[i]);
        qk_emit_bc_jump_if_or_pop(comp->emit, cond, l_end);
    }
    // The last operand is the result whenever no earlier operand decided, so it is never tested.
    compile_node(comp, pns->nodes[n - 1]);
    qk_emit_bc_label_assign(comp->emit, l_end);
}

// not_test: 'not' not_test
void compile_not_test_2(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    qk_emit_bc_unary_op(comp->emit, QK_UNARY_OP_NOT);
}

static qk_binary_op_t comparison_op(qk_parse_node_t pn_op) {
    if (QK_PARSE_NODE_IS_TOKEN(pn_op)) {
        switch (QK_PARSE_NODE_LEAF_ARG(pn_op)) {
            case QK_TOKEN_OP_LESS:
                return QK_BINARY_OP_LESS;
            case QK_TOKEN_OP_MORE:
                return QK_BINARY_OP_MORE;
            case QK_TOKEN_OP_DBL_EQUAL:
                return QK_BINARY_OP_EQUAL;
            case QK_TOKEN_OP_LESS_EQUAL:
                return QK_BINARY_OP_LESS_EQUAL;
            case QK_TOKEN_OP_MORE_EQUAL:
                return QK_BINARY_OP_MORE_EQUAL;
            case QK_TOKEN_OP_NOT_EQUAL:
                return QK_BINARY_OP_NOT_EQUAL;
            // The only operator token left in a comparison is `in`. `not in` and `is` arrive as
            // structs below.
            default:
                return QK_BINARY_OP_IN;
        }
    }
    pns_t *pns = as_struct(pn_op);
    if (QK_PARSE_NODE_STRUCT_KIND(pns) == RULE_comp_op_not_in) {
        return QK_BINARY_OP_NOT_IN;
    }
    // comp_op_is: 'is' ['not']
    return QK_PARSE_NODE_IS_NULL(pns->nodes[0]) ? QK_BINARY_OP_IS : QK_BINARY_OP_IS_NOT;
}

// comparison: expr (comp_op expr)*
void compile_comparison(compiler_t *comp, pns_t *pns) {
    // Operands and operators alternate, so n is 2k+1 for k comparisons. Only two or more
    // comparisons (n of 5 or more, as in `a < b < c`) need the failure label.
    size_t n = num_nodes(pns);
    bool chained = n > 3;
    uint16_t l_fail = chained ? compile_next_label(comp) : INVALID_LABEL;
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        bool more = i + 2 < n;
        if (more) {
            // Keep the middle operand for the next comparison.
            qk_emit_bc_dup_top(comp->emit);
            qk_emit_bc_rot_three(comp->emit);
        }
        qk_emit_bc_binary_op(comp->emit, comparison_op(pns->nodes[i]));
        if (more) {
            // A false result jumps to l_fail with [b, False] still on the stack. A true result is
            // popped, leaving only b for the next comparison.
            qk_emit_bc_jump_if_or_pop(comp->emit, false, l_fail);
        }
    }
    if (chained) {
        uint16_t l_end = compile_next_label(comp);
        qk_emit_bc_jump(comp->emit, l_end);
        qk_emit_bc_label_assign(comp->emit, l_fail);
        // The failed result lies on the leftover operand.
        qk_emit_bc_adjust_stack_size(comp->emit, 1);
        qk_emit_bc_rot_two(comp->emit);
        qk_emit_bc_pop_top(comp->emit);
        qk_emit_bc_label_assign(comp->emit, l_end);
    }
}

// star_expr: '*' expr   (valid only as an assignment target, handled there)
void compile_star_expr(compiler_t *comp, pns_t *pns) {
    // A starred expression is reached here only outside an assignment target, so it is always an
    // error.
    compile_syntax_error(comp, (qk_parse_node_t)pns, QK_ERROR_TEXT("*x must be assignment target"));
}

// expr: xor_expr ('|' xor_expr)*   xor_expr: and_expr ('^' and_expr)*   and_expr: shift_expr ('&' shift_expr)*
void compile_binary_op_chain(compiler_t *comp, pns_t *pns, qk_binary_op_t op) {
    // Evaluates left to right with one fixed operator, so `a | b | c` becomes `(a | b) | c`.
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i < num_nodes(pns); ++i) {
        compile_node(comp, pns->nodes[i]);
        qk_emit_bc_binary_op(comp->emit, op);
    }
}

// shift_expr, arith_expr, term: operand (operator operand)*
void compile_term(compiler_t *comp, pns_t *pns) {
    // Operator tokens sit at the odd indices between operands.
    size_t n = num_nodes(pns);
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        size_t tok = QK_PARSE_NODE_LEAF_ARG(pns->nodes[i]);
        // The opcode is the token's offset from the pipe token added to QK_BINARY_OP_OR. This
        // relies on those token codes and binary-op codes lying in the same order.
        qk_emit_bc_binary_op(comp->emit, (qk_binary_op_t)(QK_BINARY_OP_OR + (tok - QK_TOKEN_OP_PIPE)));
    }
}

// factor: ('+'|'-'|'~') factor | power
void compile_factor_2(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[1]);
    size_t tok = QK_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
    // A unary operator that is neither `+` nor `-` can only be `~` here.
    qk_unary_op_t op = tok == QK_TOKEN_OP_PLUS ? QK_UNARY_OP_POSITIVE
        : tok == QK_TOKEN_OP_MINUS             ? QK_UNARY_OP_NEGATIVE
                                               : QK_UNARY_OP_INVERT;
    qk_emit_bc_unary_op(comp->emit, op);
}

// power: atom_expr ['**' factor]
void compile_power(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    compile_node(comp, pns->nodes[1]);
    // nodes[1] is the exponent factor, which the parser attaches after `**`. The base is pushed
    // first, as the binary operation expects.
    qk_emit_bc_binary_op(comp->emit, QK_BINARY_OP_POWER);
}

// --- Calls and trailers ------------------------------------------------------------------------------------

// The arguments of a call on the stack above the function (and its self or extra arguments), then the call.
// arglist: argument (',' argument)* [',']     argument: test [comp_for] | test '=' test | test ':=' test | '*' test | '**' test
void compile_trailer_paren_helper(compiler_t *comp, qk_parse_node_t pn_arglist, bool is_method_call,
                                  size_t n_positional_extra) {
    qk_parse_node_t *args;
    // Extracts the arguments as a list, whether there is a single argument or an arglist, so both
    // are counted the same way.
    size_t n_args = qk_parse_node_extract_list(&pn_arglist, RULE_arglist, &args);
    size_t n_positional = n_positional_extra;
    size_t n_keyword = 0;
    // star_flags marks the call as using unpacking and records, by bit, which positional slots
    // hold a `*` iterable. For example, in f(a, *b) the `*b` sits at position 1, so bit 1 is set.
    qk_uint_t star_flags = 0;
    bool seen_dbl_star = false;
    for (size_t i = 0; i < n_args; ++i) {
        qk_parse_node_t pn = args[i];
        if (QK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_arglist_star)) {
            if (seen_dbl_star) {
                compile_syntax_error(comp, pn, QK_ERROR_TEXT("* arg after **"));
                return;
            }
            if (n_keyword > 0) {
                compile_syntax_error(comp, pn, QK_ERROR_TEXT("* arg after kwarg"));
                return;
            }
            // The bit for a `*` argument is its position, so positions from MAX_STAR_ARG_POSITIONS
            // on cannot be recorded and are refused.
            if (n_positional >= MAX_STAR_ARG_POSITIONS) {
                compile_syntax_error(comp, pn, QK_ERROR_TEXT("too many args"));
                return;
            }
            star_flags |= QK_EMIT_STAR_FLAG_VAR_KW | (1u << n_positional);
            compile_node(comp, as_struct(pn)->nodes[0]);
            n_positional += 1;
            continue;
        }
        if (QK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_arglist_dbl_star)) {
            seen_dbl_star = true;
            star_flags |= QK_EMIT_STAR_FLAG_VAR_KW;
            // A `**` mapping takes a keyword slot. The null stands where a keyword's name string
            // would go, so it is counted as one keyword pair.
            qk_emit_bc_load_null(comp->emit);
            compile_node(comp, as_struct(pn)->nodes[0]);
            n_keyword += 1;
            continue;
        }
        if (QK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_argument)) {
            pns_t *pns_arg = as_struct(pn);
            // A bare generator expression argument, as in f(x for x in y), is a positional
            // argument and must follow the same ordering rules.
            if (QK_PARSE_NODE_IS_STRUCT_KIND(pns_arg->nodes[1], RULE_comp_for)) {
                // A generator expression argument.
                if (seen_dbl_star || n_keyword > 0) {
                    compile_syntax_error(comp, pn,
                                         seen_dbl_star ? QK_ERROR_TEXT("positional arg after **")
                                                       : QK_ERROR_TEXT("positional arg after keyword arg"));
                    return;
                }
                compile_comprehension(comp, pns_arg, SCOPE_GEN_EXPR);
                n_positional += 1;
                continue;
            }
            if (QK_PARSE_NODE_IS_STRUCT_KIND(pns_arg->nodes[1], RULE_argument_3)) {
                // f(x := value) is positional.
                if (seen_dbl_star || n_keyword > 0) {
                    compile_syntax_error(comp, pn,
                                         seen_dbl_star ? QK_ERROR_TEXT("positional arg after **")
                                                       : QK_ERROR_TEXT("positional arg after keyword arg"));
                    return;
                }
                compile_namedexpr_helper(comp, pns_arg->nodes[0], as_struct(pns_arg->nodes[1])->nodes[0]);
                n_positional += 1;
                continue;
            }
            if (!QK_PARSE_NODE_IS_ID(pns_arg->nodes[0])) {
                compile_syntax_error(comp, pn, QK_ERROR_TEXT("LHS of keyword arg must be an id"));
                return;
            }
            // An ordinary keyword argument is pushed as its name string then its value, one pair
            // per keyword.
            qk_emit_bc_load_const_str(comp->emit, leaf_qstr(pns_arg->nodes[0]));
            compile_node(comp, pns_arg->nodes[1]);
            n_keyword += 1;
            continue;
        }
        // A plain positional argument is refused after any keyword or `**` argument.
        if (seen_dbl_star) {
            compile_syntax_error(comp, pn, QK_ERROR_TEXT("positional arg after **"));
            return;
        }
        if (n_keyword > 0) {
            compile_syntax_error(comp, pn, QK_ERROR_TEXT("positional arg after keyword arg"));
            return;
        }
        compile_node(comp, pn);
        n_positional += 1;
    }
    // These checks come after every argument is compiled, so earlier ordering errors are reported
    // first.
    if (n_positional > 255 || n_keyword > 255) {
        // The counts are bytes of the call's operand.
        compile_syntax_error(comp, pn_arglist, QK_ERROR_TEXT("too many args"));
        return;
    }
    if (is_method_call) {
        // The method and its self were pushed by load_method beneath these arguments.
        qk_emit_bc_call_method(comp->emit, n_positional, n_keyword, star_flags);
    } else {
        qk_emit_bc_call_function(comp->emit, n_positional, n_keyword, star_flags);
    }
}

// The first parameter of the current function, for a zero-argument super(); null if there is none.
static id_info_t *first_param(scope_t *scope) {
    // Scans id_info in order and compares flags for equality. An entry whose flags are exactly
    // ID_FLAG_IS_PARAM is taken as the self parameter.
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        if (scope->id_info[i].flags == ID_FLAG_IS_PARAM) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

// subscriptlist and slices inside trailer_bracket are compiled by compile_node.
void compile_trailer(compiler_t *comp, qk_parse_node_t pn) {
    pns_t *pns = as_struct(pn);
    switch (QK_PARSE_NODE_STRUCT_KIND(pns)) {
        case RULE_trailer_paren:
            compile_trailer_paren_helper(comp, pns->nodes[0], false, 0);
            break;
        case RULE_trailer_bracket:
            // The subscript (an index, a slice or a tuple of them) is compiled to one value first;
            // the load then takes the object and that value.
            compile_node(comp, pns->nodes[0]);
            qk_emit_bc_subscr(comp->emit, QK_EMIT_SUBSCR_LOAD);
            break;
        default: // trailer_period
            // Only a trailing `.name` remains, so its node is a name leaf.
            qk_emit_bc_attr(comp->emit, leaf_qstr(pns->nodes[0]), QK_EMIT_ATTR_LOAD);
            break;
    }
}

static bool is_dict_display(qk_parse_node_t pn) {
    // True for `{}`, `{k: v}` and `{k: v, ...}`. It is false for sets and for comprehensions,
    // whose tail is a comp_for rather than a list.
    if (!QK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_atom_brace)) {
        return false;
    }
    qk_parse_node_t pn_inner = as_struct(pn)->nodes[0];
    if (QK_PARSE_NODE_IS_NULL(pn_inner) || QK_PARSE_NODE_IS_STRUCT_KIND(pn_inner, RULE_dictorsetmaker_item)) {
        return true;
    }
    if (QK_PARSE_NODE_IS_STRUCT_KIND(pn_inner, RULE_dictorsetmaker)) {
        pns_t *pns = as_struct(pn_inner);
        return QK_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[0], RULE_dictorsetmaker_item) &&
            QK_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_dictorsetmaker_list);
    }
    return false;
}

// The items of a dict or set display: the first, then those of the tail list.
static size_t brace_items(pns_t *pns_maker, qk_parse_node_t **first, qk_parse_node_t **rest) {
    *first = &pns_maker->nodes[0];
    pns_t *pns_list = as_struct(pns_maker->nodes[1]); // dictorsetmaker_list: ',' [dictorsetmaker_list2]
    return qk_parse_node_extract_list(&pns_list->nodes[0], RULE_dictorsetmaker_list2, rest);
}

// Stores the items of a dict display into the dict on the stack (value, key, STORE_MAP each).
static void compile_dict_items(compiler_t *comp, qk_parse_node_t pn_inner) {
    // An empty display adds nothing; the map is expected to be on the stack already.
    if (QK_PARSE_NODE_IS_NULL(pn_inner)) {
        return;
    }
    if (QK_PARSE_NODE_IS_STRUCT_KIND(pn_inner, RULE_dictorsetmaker_item)) {
        compile_node(comp, pn_inner);
        qk_emit_bc_store_map(comp->emit);
        return;
    }
    qk_parse_node_t *first, *rest;
    size_t n_rest = brace_items(as_struct(pn_inner), &first, &rest);
    compile_node(comp, *first);
    qk_emit_bc_store_map(comp->emit);
    for (size_t i = 0; i < n_rest; ++i) {
        // Only the first item decides that this is a dict, so a later bare value is caught here.
        if (!QK_PARSE_NODE_IS_STRUCT_KIND(rest[i], RULE_dictorsetmaker_item)) {
            compile_syntax_error(comp, rest[i], QK_ERROR_TEXT("expecting key:value for dict"));
            return;
        }
        compile_node(comp, rest[i]);
        qk_emit_bc_store_map(comp->emit);
    }
}

// atom trailer*: the base and the first n trailers, with the method-call, super() and OrderedDict rewrites.
void compile_atom_expr_trailers(compiler_t *comp, qk_parse_node_t pn_atom, size_t n, qk_parse_node_t *trailers) {
    // i counts the trailers already consumed by a rewrite, so the loop below compiles only the
    // remaining ones.
    size_t i = 0;
    bool is_paren0 = n >= 1 && QK_PARSE_NODE_IS_STRUCT_KIND(trailers[0], RULE_trailer_paren);
    // Applies only to the name `super` called with no arguments inside a function (not a lambda)
    // body.
    if (QK_PARSE_NODE_IS_ID(pn_atom) && leaf_qstr(pn_atom) == QK_QSTR_super &&
        comp->scope_cur->kind == SCOPE_FUNCTION && is_paren0 &&
        QK_PARSE_NODE_IS_NULL(as_struct(trailers[0])->nodes[0])) {
        // Zero-argument super(): the class cell and the first parameter.
        id_info_t *self = first_param(comp->scope_cur);
        if (self == nullptr) {
            compile_syntax_error(comp, trailers[0], QK_ERROR_TEXT("super() can't find self"));
            return;
        }
        qstr self_name = self->qst;
        // Pushes super, the `__class__` cell and self, the three values both forms below consume.
        compile_load_id(comp, QK_QSTR_super);
        compile_load_id(comp, QK_QSTR___class__);
        compile_load_id(comp, self_name);
        // super().name(args) is fused into one method load that takes all three values and calls
        // directly, consuming three trailers.
        if (n >= 3 && QK_PARSE_NODE_IS_STRUCT_KIND(trailers[1], RULE_trailer_period) &&
            QK_PARSE_NODE_IS_STRUCT_KIND(trailers[2], RULE_trailer_paren)) {
            qk_emit_bc_load_method(comp->emit, leaf_qstr(as_struct(trailers[1])->nodes[0]), true);
            compile_trailer_paren_helper(comp, as_struct(trailers[2])->nodes[0], true, 0);
            i = 3;
        } else {
            // Otherwise super() becomes super(__class__, self), and any further trailers apply to
            // its result.
            qk_emit_bc_call_function(comp->emit, 2, 0, 0);
            i = 1;
        }
    } else if (QK_PARSE_NODE_IS_ID(pn_atom) && leaf_qstr(pn_atom) == QK_QSTR_OrderedDict && is_paren0 &&
               is_dict_display(as_struct(trailers[0])->nodes[0])) {
        // OrderedDict({k: v, ...}): the items go straight into the new OrderedDict, in order.
        compile_load_id(comp, QK_QSTR_OrderedDict);
        qk_emit_bc_call_function(comp->emit, 0, 0, 0);
        // The items are stored one by one, so the new OrderedDict receives them in source order.
        compile_dict_items(comp, as_struct(as_struct(trailers[0])->nodes[0])->nodes[0]);
        i = 1;
    } else {
        compile_node(comp, pn_atom);
    }
    for (; i < n; ++i) {
        // A `.name` followed by a call is fused into a method load and call, and both trailers are
        // consumed together.
        if (i + 1 < n && QK_PARSE_NODE_IS_STRUCT_KIND(trailers[i], RULE_trailer_period) &&
            QK_PARSE_NODE_IS_STRUCT_KIND(trailers[i + 1], RULE_trailer_paren)) {
            // obj.name(args) without a bound-method object.
            qk_emit_bc_load_method(comp->emit, leaf_qstr(as_struct(trailers[i])->nodes[0]), false);
            compile_trailer_paren_helper(comp, as_struct(trailers[i + 1])->nodes[0], true, 0);
            i += 1;
        } else {
            compile_trailer(comp, trailers[i]);
        }
    }
}

// atom_expr: atom trailer*
void compile_atom_expr_normal(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t *trailers;
    // Extracts the trailers as a list, whether there is one trailer or many.
    size_t n = qk_parse_node_extract_list(&pns->nodes[1], RULE_atom_expr_trailers, &trailers);
    compile_atom_expr_trailers(comp, pns->nodes[0], n, trailers);
}

// atom_expr: 'await' atom trailer*
void compile_atom_expr_await(compiler_t *comp, pns_t *pns) {
    // Only function and lambda scopes allow await. A comprehension, class or module body is
    // refused.
    if (comp->scope_cur->kind != SCOPE_FUNCTION && comp->scope_cur->kind != SCOPE_LAMBDA) {
        compile_syntax_error(comp, (qk_parse_node_t)pns, QK_ERROR_TEXT("'await' outside function"));
        return;
    }
    qk_parse_node_t *trailers;
    size_t n = qk_parse_node_extract_list(&pns->nodes[1], RULE_atom_expr_trailers, &trailers);
    compile_atom_expr_trailers(comp, pns->nodes[0], n, trailers);
    // The awaited value's `__await__()` result is delegated to with yield-from, with None as the
    // first value sent.
    qk_emit_bc_load_method(comp->emit, QK_QSTR___await__, false);
    qk_emit_bc_call_method(comp->emit, 0, 0, 0);
    qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
    qk_emit_bc_yield(comp->emit, QK_EMIT_YIELD_FROM);
}

// --- Displays and comprehensions ---------------------------------------------------------------------------

// The first iterable of a comprehension is evaluated by the caller; the function is called with it.
// pns: the node holding the element expression and its comp_for (testlist_comp, dictorsetmaker, argument).
static void compile_comprehension(compiler_t *comp, pns_t *pns, scope_kind_t kind) {
    // nodes[1] is the comp_for. The comprehension's scope hangs on it from the scope pass, so
    // later passes find the same scope.
    pns_t *pns_for = as_struct(pns->nodes[1]);
    if (comp->pass == QK_PASS_SCOPE) {
        scope_t *s = compile_new_scope(comp, kind, (qk_parse_node_t)pns, QK_QSTRnull, comp->scope_cur->emit_options);
        node_set_scope(pns_for, s);
    }
    scope_t *this_scope = node_scope(pns_for);
    compile_close_over_variables(comp, this_scope, 0, 0);
    // The first iterable is evaluated in the enclosing scope, after the comprehension's function
    // is on the stack, and is passed to it as the single argument.
    compile_node(comp, pns_for->nodes[1]);
    if (kind == SCOPE_GEN_EXPR) {
        // A generator expression receives an iterator. Other comprehensions receive the iterable
        // as it stands.
        qk_emit_bc_get_iter(comp->emit, false);
    }
    qk_emit_bc_call_function(comp->emit, 1, 0, 0);
}

// testlist_comp used as a tuple or generator: `(a, b)` / `(x for ...)`
static void compile_paren_testlist_comp(compiler_t *comp, pns_t *pns) {
    // Exactly an element and a comp_for make a generator, as in (x for x in y). Anything else,
    // such as (a, b), is a tuple of its items.
    if (num_nodes(pns) == 2 && QK_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_comp_for)) {
        compile_comprehension(comp, pns, SCOPE_GEN_EXPR);
    } else {
        compile_generic_tuple(comp, pns);
    }
}

// atom: '(' [yield_expr|testlist_comp] ')'
void compile_atom_paren(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t pn = pns->nodes[0];
    // `()` is the empty tuple. A yield or a single parenthesised expression compiles to its own
    // value, with no tuple built.
    if (QK_PARSE_NODE_IS_NULL(pn)) {
        qk_emit_bc_build(comp->emit, 0, QK_EMIT_BUILD_TUPLE);
    } else if (QK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_testlist_comp)) {
        compile_paren_testlist_comp(comp, as_struct(pn));
    } else {
        compile_node(comp, pn);
    }
}

// atom: '[' [testlist_comp] ']'
void compile_atom_bracket(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t pn = pns->nodes[0];
    // `[]` is an empty list. A single element that is not a testlist_comp, as in `[x]`, is built
    // as a list of one.
    if (QK_PARSE_NODE_IS_NULL(pn)) {
        qk_emit_bc_build(comp->emit, 0, QK_EMIT_BUILD_LIST);
    } else if (QK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_testlist_comp)) {
        pns_t *pns2 = as_struct(pn);
        if (num_nodes(pns2) == 2 && QK_PARSE_NODE_IS_STRUCT_KIND(pns2->nodes[1], RULE_comp_for)) {
            compile_comprehension(comp, pns2, SCOPE_LIST_COMP);
        } else {
            compile_generic_all_nodes(comp, pns2);
            qk_emit_bc_build(comp->emit, num_nodes(pns2), QK_EMIT_BUILD_LIST);
        }
    } else {
        compile_node(comp, pn);
        qk_emit_bc_build(comp->emit, 1, QK_EMIT_BUILD_LIST);
    }
}

// atom: '{' [dictorsetmaker] '}'
void compile_atom_brace(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t pn = pns->nodes[0];
    // Bare braces make an empty dict, never a set.
    if (QK_PARSE_NODE_IS_NULL(pn)) {
        qk_emit_bc_build(comp->emit, 0, QK_EMIT_BUILD_MAP);
        return;
    }
    if (QK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_dictorsetmaker_item)) {
        // A single `{k: v}` builds a map sized for one item, then stores into it.
        qk_emit_bc_build(comp->emit, 1, QK_EMIT_BUILD_MAP);
        compile_dict_items(comp, pn);
        return;
    }
    if (!QK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_dictorsetmaker)) {
        // {x}: a set of one
        compile_node(comp, pn);
        qk_emit_bc_build(comp->emit, 1, QK_EMIT_BUILD_SET);
        return;
    }
    pns_t *pns_maker = as_struct(pn);
    // The first item decides between dict and set, for comprehensions and displays alike.
    bool is_dict = QK_PARSE_NODE_IS_STRUCT_KIND(pns_maker->nodes[0], RULE_dictorsetmaker_item);
    if (QK_PARSE_NODE_IS_STRUCT_KIND(pns_maker->nodes[1], RULE_comp_for)) {
        compile_comprehension(comp, pns_maker, is_dict ? SCOPE_DICT_COMP : SCOPE_SET_COMP);
        return;
    }
    qk_parse_node_t *first, *rest;
    size_t n_rest = brace_items(pns_maker, &first, &rest);
    if (is_dict) {
        // The map is sized for every item: the first plus the tail.
        qk_emit_bc_build(comp->emit, 1 + n_rest, QK_EMIT_BUILD_MAP);
        compile_dict_items(comp, pn);
        return;
    }
    compile_node(comp, *first);
    for (size_t i = 0; i < n_rest; ++i) {
        // Only the first item decides that this is a set, so a later key:value item is caught
        // here.
        if (QK_PARSE_NODE_IS_STRUCT_KIND(rest[i], RULE_dictorsetmaker_item)) {
            compile_syntax_error(comp, rest[i], QK_ERROR_TEXT("expecting just a value for set"));
            return;
        }
        compile_node(comp, rest[i]);
    }
    qk_emit_bc_build(comp->emit, 1 + n_rest, QK_EMIT_BUILD_SET);
}

// dictorsetmaker_item: test ':' test   (value then key, as STORE_MAP and STORE_COMP want them)
void compile_dictorsetmaker_item(compiler_t *comp, pns_t *pns) {
    // The value is evaluated before the key, so side effects run in that order.
    compile_node(comp, pns->nodes[1]);
    compile_node(comp, pns->nodes[0]);
}

// --- Slices, yield and constants ---------------------------------------------------------------------------

// The rest of a slice after its first colon: [stop] [':' [step]]; the start is on the stack.
static void compile_subscript_3_helper(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t pn = pns->nodes[0];
    // Nothing after the colon, as in a[1:], gives a two-part slice with stop None.
    if (QK_PARSE_NODE_IS_NULL(pn)) {
        qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
        qk_emit_bc_build(comp->emit, 2, QK_EMIT_BUILD_SLICE);
        return;
    }
    qk_parse_node_t pn_step = QK_PARSE_NODE_NULL;
    // For `::` with no stop, as in a[1::2], None stands in the stop position and the step follows.
    if (QK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_subscript_3c)) {
        // '::' [step]
        qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
        pn_step = as_struct(pn)->nodes[0];
    } else if (QK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_subscript_3d)) {
        // stop ':' [step]
        compile_node(comp, as_struct(pn)->nodes[0]);
        pn_step = as_struct(as_struct(pn)->nodes[1])->nodes[0];
    } else {
        compile_node(comp, pn);
    }
    // Without a step, only start and stop are built: a[1:2:] gives a two-part slice.
    if (QK_PARSE_NODE_IS_NULL(pn_step)) {
        qk_emit_bc_build(comp->emit, 2, QK_EMIT_BUILD_SLICE);
    } else {
        compile_node(comp, pn_step);
        qk_emit_bc_build(comp->emit, 3, QK_EMIT_BUILD_SLICE);
    }
}

// subscript: test ':' [test] [sliceop]
void compile_subscript_2(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    compile_subscript_3_helper(comp, as_struct(pns->nodes[1]));
}

// subscript: ':' [test] [sliceop]
void compile_subscript_3(compiler_t *comp, pns_t *pns) {
    // A slice that begins with a colon has start None. `a[:]` therefore builds slice(None, None).
    qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
    compile_subscript_3_helper(comp, pns);
}

// yield_expr: 'yield' [yield_arg]     yield_arg: 'from' test | testlist
void compile_yield_expr(compiler_t *comp, pns_t *pns) {
    scope_t *scope = comp->scope_cur;
    // Comprehension scopes are neither functions nor lambdas, so a yield inside one is refused
    // here.
    if (scope->kind != SCOPE_FUNCTION && scope->kind != SCOPE_LAMBDA) {
        compile_syntax_error(comp, (qk_parse_node_t)pns, QK_ERROR_TEXT("'yield' outside function"));
        return;
    }
    qk_parse_node_t pn = pns->nodes[0];
    if (QK_PARSE_NODE_IS_NULL(pn)) {
        qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
        qk_emit_bc_yield(comp->emit, QK_EMIT_YIELD_VALUE);
    } else if (QK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_yield_arg_from)) {
        // `yield from` is refused in a scope flagged async, while a plain yield is allowed there.
        if (scope->scope_flags & QK_SCOPE_FLAG_ASYNC) {
            compile_syntax_error(comp, (qk_parse_node_t)pns, QK_ERROR_TEXT("'yield from' inside async function"));
            return;
        }
        compile_node(comp, as_struct(pn)->nodes[0]);
        // The operand is turned into an iterator, then delegated to with None as the first value
        // sent in.
        qk_emit_bc_get_iter(comp->emit, false);
        qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
        qk_emit_bc_yield(comp->emit, QK_EMIT_YIELD_FROM);
    } else {
        compile_node(comp, pn);
        qk_emit_bc_yield(comp->emit, QK_EMIT_YIELD_VALUE);
    }
}

// A constant object made by the parser (folded numbers, long strings, bytes, constant tuples).
void compile_const_object(compiler_t *comp, pns_t *pns) {
    // The parse node holds the constant object itself in nodes[0], which is loaded unchanged.
    qk_emit_bc_load_const_obj(comp->emit, (qk_obj_t)pns->nodes[0]);
}
