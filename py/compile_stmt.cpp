// The compiler's statements: assignment and deletion, flow, imports, loops, handlers and with blocks.
#include <cassert>
#include <cstring>

#include "py/compile_internal.h"
#include "py/malloc.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// --- Assignment and deletion -------------------------------------------------------------------------------

// Target `base trailer... [index]` or `base trailer... .name`.
static void compile_assign_atom_expr(compiler_t *comp, pns_t *pns, assign_kind_t kind) {
    qk_parse_node_t *trailers;
    // The trailers of `a.b[c]` arrive as a list. The last one decides between a subscript and an
    // attribute target, and the ones before it are compiled as an ordinary expression to produce
    // the base.
    size_t n = qk_parse_node_extract_list(&pns->nodes[1], RULE_atom_expr_trailers, &trailers);
    qk_parse_node_t last = trailers[n - 1];
    bool is_subscr = QK_PARSE_NODE_IS_STRUCT_KIND(last, RULE_trailer_bracket);
    // Any other last trailer, such as the call in `f() = 1`, is not a target.
    if (!is_subscr && !QK_PARSE_NODE_IS_STRUCT_KIND(last, RULE_trailer_period)) {
        compile_syntax_error(comp, (qk_parse_node_t)pns, QK_ERROR_TEXT("can't assign to expression"));
        return;
    }
    pns_t *pns_last = as_struct(last);
    if (kind == ASSIGN_AUG_STORE) {
        // Base (and index) are still on the stack from the augmented load; the new value is on top.
        if (is_subscr) {
            // The augmented load left base, index, result; rot_three turns this into result, base,
            // index, the order the subscript store consumes.
            qk_emit_bc_rot_three(comp->emit);
            qk_emit_bc_subscr(comp->emit, QK_EMIT_SUBSCR_STORE);
        } else {
            // Stack base, result becomes result, base for the attribute store.
            qk_emit_bc_rot_two(comp->emit);
            qk_emit_bc_attr(comp->emit, leaf_qstr(pns_last->nodes[0]), QK_EMIT_ATTR_STORE);
        }
        return;
    }
    // Only reached for ASSIGN_STORE and ASSIGN_AUG_LOAD, which both need the base freshly
    // evaluated.
    compile_atom_expr_trailers(comp, pns->nodes[0], n - 1, trailers);
    if (is_subscr) {
        compile_node(comp, pns_last->nodes[0]);
        if (kind == ASSIGN_AUG_LOAD) {
            // Stack base, index becomes base, index, base, index; the load consumes the top pair,
            // leaving the originals for ASSIGN_AUG_STORE.
            qk_emit_bc_dup_top_two(comp->emit);
            qk_emit_bc_subscr(comp->emit, QK_EMIT_SUBSCR_LOAD);
        } else {
            qk_emit_bc_subscr(comp->emit, QK_EMIT_SUBSCR_STORE);
        }
    } else {
        if (kind == ASSIGN_AUG_LOAD) {
            // The attribute load consumes the copy of the base, and the original stays for the
            // store.
            qk_emit_bc_dup_top(comp->emit);
            qk_emit_bc_attr(comp->emit, leaf_qstr(pns_last->nodes[0]), QK_EMIT_ATTR_LOAD);
        } else {
            // The value to store lies under the base, and both are consumed here.
            qk_emit_bc_attr(comp->emit, leaf_qstr(pns_last->nodes[0]), QK_EMIT_ATTR_STORE);
        }
    }
}

// Targets `a, *b, c`: unpack, then assign each.
static void compile_assign_tuple(compiler_t *comp, qk_parse_node_t pn_err, size_t n, qk_parse_node_t *nodes) {
    // n means no star seen yet; any real star position is below it.
    size_t star_index = n;
    for (size_t i = 0; i < n; ++i) {
        if (QK_PARSE_NODE_IS_STRUCT_KIND(nodes[i], RULE_star_expr)) {
            // A second starred target, as in `*a, *b = v`, is refused at the second one.
            if (star_index != n) {
                compile_syntax_error(comp, nodes[i], QK_ERROR_TEXT("multiple *x in assignment"));
                return;
            }
            star_index = i;
        }
    }
    if (star_index != n) {
        // Items after the star: for `a, *b, c, d` star_index is 1 and n_right is 4 - 1 - 1 = 2,
        // giving unpack_ex(1, 2).
        size_t n_right = n - 1 - star_index;
        if (star_index > 255 || n_right > 255) {
            // The counts are bytes of the operand.
            compile_syntax_error(comp, pn_err, QK_ERROR_TEXT("invalid syntax"));
            return;
        }
        qk_emit_bc_unpack_ex(comp->emit, star_index, n_right);
    } else {
        // Without a star the sequence is unpacked into exactly n values; n is 0 for `() = v`.
        qk_emit_bc_unpack_sequence(comp->emit, n);
    }
    // Targets are stored in source order, each taking the value now on top, so a nested target
    // unpacks again in turn.
    for (size_t i = 0; i < n; ++i) {
        if (i == star_index) {
            // The starred node's child is the real target, which receives the collected middle
            // items.
            compile_assign(comp, as_struct(nodes[i])->nodes[0], ASSIGN_STORE);
        } else {
            compile_assign(comp, nodes[i], ASSIGN_STORE);
        }
    }
}

// The items of `(...)`/`[...]` used as targets; false when they form a comprehension.
static bool target_list_items(pns_t *pns_paren_or_bracket, size_t *n, qk_parse_node_t **nodes) {
    qk_parse_node_t *pn = &pns_paren_or_bracket->nodes[0];
    // A testlist_comp holds either several items or one item plus a comprehension.
    if (QK_PARSE_NODE_IS_STRUCT_KIND(*pn, RULE_testlist_comp)) {
        pns_t *pns = as_struct(*pn);
        // `[x for x in y] = v` has two nodes, the second a comp_for; the caller reports it as not
        // assignable.
        if (num_nodes(pns) == 2 && QK_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_comp_for)) {
            return false;
        }
        *n = num_nodes(pns);
        *nodes = pns->nodes;
        return true;
    }
    // `()` or `[]` has a null node: zero targets.
    if (QK_PARSE_NODE_IS_NULL(*pn)) {
        *n = 0;
        *nodes = nullptr;
        return true;
    }
    *n = 1;
    *nodes = pn;
    // A lone item, such as the one in `[a]`, is passed as a one-element array pointing into the
    // node's own slot.
    return true;
}

// Assigns the value on top of the stack to the target pn.
void compile_assign(compiler_t *comp, qk_parse_node_t pn, assign_kind_t kind) {
    // Called at each level of nesting, since tuple targets recurse back here.
    compile_check_stack();
    if (QK_PARSE_NODE_IS_ID(pn)) {
        // A name keeps nothing on the stack, so the augmented load is a plain load and the later
        // store a plain store.
        if (kind == ASSIGN_AUG_LOAD) {
            compile_load_id(comp, leaf_qstr(pn));
        } else {
            compile_store_id(comp, leaf_qstr(pn));
        }
        return;
    }
    if (QK_PARSE_NODE_IS_STRUCT(pn)) {
        pns_t *pns = as_struct(pn);
        size_t n;
        qk_parse_node_t *nodes;
        switch (QK_PARSE_NODE_STRUCT_KIND(pns)) {
            // Subscript and attribute targets handle all three kinds themselves.
            case RULE_atom_expr_normal:
                compile_assign_atom_expr(comp, pns, kind);
                return;
            case RULE_testlist_star_expr:
            case RULE_exprlist:
                // Tuple targets only take plain stores; `a, b += 1` falls through to the error.
                if (kind != ASSIGN_STORE) {
                    break;
                }
                compile_assign_tuple(comp, pn, num_nodes(pns), pns->nodes);
                return;
            case RULE_atom_paren:
            case RULE_atom_bracket:
                if (kind != ASSIGN_STORE) {
                    break;
                }
                // A parenthesised non-list, such as a yield expression, is not a target.
                if (QK_PARSE_NODE_STRUCT_KIND(pns) == RULE_atom_paren && !QK_PARSE_NODE_IS_NULL(pns->nodes[0]) &&
                    !QK_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[0], RULE_testlist_comp)) {
                    break; // (yield ...)
                }
                // A comprehension in brackets or parentheses is not a target either.
                if (!target_list_items(pns, &n, &nodes)) {
                    break;
                }
                compile_assign_tuple(comp, pn, n, nodes);
                return;
            default:
                break;
        }
    }
    // Reached for every shape not accepted above, including leaves other than names, such as `1 =
    // x`.
    compile_syntax_error(comp, pn, QK_ERROR_TEXT("can't assign to expression"));
}

// del_stmt: 'del' exprlist
static void compile_del(compiler_t *comp, qk_parse_node_t pn) {
    // Deletion accepts the same target shapes as compile_assign but needs no value on the stack.
    compile_check_stack();
    if (QK_PARSE_NODE_IS_ID(pn)) {
        compile_delete_id(comp, leaf_qstr(pn));
        return;
    }
    if (QK_PARSE_NODE_IS_STRUCT(pn)) {
        pns_t *pns = as_struct(pn);
        size_t n;
        qk_parse_node_t *nodes;
        switch (QK_PARSE_NODE_STRUCT_KIND(pns)) {
            case RULE_atom_expr_normal: {
                qk_parse_node_t *trailers;
                // As for stores, only a subscript or attribute as the last trailer can be deleted;
                // a call falls to the error.
                size_t nt = qk_parse_node_extract_list(&pns->nodes[1], RULE_atom_expr_trailers, &trailers);
                qk_parse_node_t last = trailers[nt - 1];
                if (QK_PARSE_NODE_IS_STRUCT_KIND(last, RULE_trailer_bracket)) {
                    // Base, then index; the delete consumes both.
                    compile_atom_expr_trailers(comp, pns->nodes[0], nt - 1, trailers);
                    compile_node(comp, as_struct(last)->nodes[0]);
                    qk_emit_bc_subscr(comp->emit, QK_EMIT_SUBSCR_DELETE);
                    return;
                }
                if (QK_PARSE_NODE_IS_STRUCT_KIND(last, RULE_trailer_period)) {
                    compile_atom_expr_trailers(comp, pns->nodes[0], nt - 1, trailers);
                    qk_emit_bc_attr(comp->emit, leaf_qstr(as_struct(last)->nodes[0]), QK_EMIT_ATTR_DELETE);
                    return;
                }
                break;
            }
            case RULE_exprlist:
                // `del a, b` deletes each item in order, recursing for nested lists.
                for (size_t i = 0; i < num_nodes(pns); ++i) {
                    compile_del(comp, pns->nodes[i]);
                }
                return;
            case RULE_atom_paren:
            case RULE_atom_bracket:
                // A parenthesised yield expression or other non-list cannot be deleted.
                if (QK_PARSE_NODE_STRUCT_KIND(pns) == RULE_atom_paren && !QK_PARSE_NODE_IS_NULL(pns->nodes[0]) &&
                    !QK_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[0], RULE_testlist_comp)) {
                    break;
                }
                if (!target_list_items(pns, &n, &nodes)) {
                    break;
                }
                // `del [a, b]` and `del (a, b)` delete each item; `del ()` deletes nothing.
                for (size_t i = 0; i < n; ++i) {
                    compile_del(comp, nodes[i]);
                }
                return;
            default:
                break;
        }
    }
    compile_syntax_error(comp, pn, QK_ERROR_TEXT("can't delete expression"));
}

void compile_del_stmt(compiler_t *comp, pns_t *pns) {
    compile_del(comp, pns->nodes[0]);
}

// --- Simple statements and imports -------------------------------------------------------------------------

// break_stmt: 'break'    continue_stmt: 'continue'
void compile_break_continue_stmt(compiler_t *comp, pns_t *pns, bool is_break) {
    // Both labels hold INVALID_LABEL when no loop encloses the statement.
    uint16_t label = is_break ? comp->break_label : comp->continue_label;
    if (label == INVALID_LABEL) {
        compile_syntax_error(comp, (qk_parse_node_t)pns, QK_ERROR_TEXT("'break'/'continue' outside loop"));
        return;
    }
    // The unwind count is the number of blocks opened since the loop began. For a break inside a
    // `try` inside the loop, cur_except_level is one above break_continue_except_level, so one
    // block is unwound on the way out.
    qk_emit_bc_unwind_jump(comp->emit, label, comp->cur_except_level - comp->break_continue_except_level);
}

// return_stmt: 'return' [testlist]
void compile_return_stmt(compiler_t *comp, pns_t *pns) {
    // Only a function scope accepts return; module and class bodies are refused.
    if (comp->scope_cur->kind != SCOPE_FUNCTION) {
        compile_syntax_error(comp, (qk_parse_node_t)pns, QK_ERROR_TEXT("'return' outside function"));
        return;
    }
    if (QK_PARSE_NODE_IS_NULL(pns->nodes[0])) {
        // A bare `return` returns None.
        qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    qk_emit_bc_return_value(comp->emit);
}

// yield_stmt: yield_expr
void compile_yield_stmt(compiler_t *comp, pns_t *pns) {
    // The value sent back by the yield is discarded, since the statement has no use for it.
    compile_node(comp, pns->nodes[0]);
    qk_emit_bc_pop_top(comp->emit);
}

// raise_stmt: 'raise' [test ['from' test]]
void compile_raise_stmt(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t pn = pns->nodes[0];
    if (QK_PARSE_NODE_IS_NULL(pn)) {
        // Count 0 re-raises the exception being handled. `raise x from y` pushes both values and
        // uses 2, while `raise x` uses 1.
        qk_emit_bc_raise_varargs(comp->emit, 0);
    } else if (QK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_raise_stmt_arg)) {
        compile_node(comp, as_struct(pn)->nodes[0]);
        compile_node(comp, as_struct(pn)->nodes[1]);
        qk_emit_bc_raise_varargs(comp->emit, 2);
    } else {
        compile_node(comp, pn);
        qk_emit_bc_raise_varargs(comp->emit, 1);
    }
}

// The qstr of a dotted name `a.b.c`, interned. May raise (RuntimeError for a name over 255 bytes).
static qstr compile_dotted_name(qk_parse_node_t pn) {
    qk_parse_node_t *nodes;
    size_t n = qk_parse_node_extract_list(&pn, RULE_dotted_name, &nodes);
    // A single name is already a qstr, so no buffer is needed.
    if (n == 1) {
        return leaf_qstr(nodes[0]);
    }
    // n - 1 dots plus every part: `a.bc.d` gives 2 + 1 + 2 + 1 = 6 bytes, with no terminator since
    // qstr_from_strn takes the length.
    size_t len = n - 1;
    for (size_t i = 0; i < n; ++i) {
        len += qstr_len(leaf_qstr(nodes[i]));
    }
    char *buf = m_new(char, len);
    char *p = buf;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            *p++ = '.';
        }
        size_t l;
        const uint8_t *data = qstr_data(leaf_qstr(nodes[i]), &l);
        memcpy(p, data, l);
        p += l;
    }
    qstr q = qstr_from_strn(buf, len);
    // Freed with the same length it was allocated with.
    m_del(char, buf, len);
    return q;
}

// import_name: 'import' dotted_as_names
// dotted_as_name: dotted_name ['as' NAME]
void compile_import_name(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t *items;
    size_t n = qk_parse_node_extract_list(&pns->nodes[0], RULE_dotted_as_names, &items);
    for (size_t i = 0; i < n; ++i) {
        qk_parse_node_t pn_name = items[i];
        qk_parse_node_t pn_as = QK_PARSE_NODE_NULL;
        if (QK_PARSE_NODE_IS_STRUCT_KIND(pn_name, RULE_dotted_as_name)) {
            pn_as = as_struct(pn_name)->nodes[1];
            pn_name = as_struct(pn_name)->nodes[0];
        }
        // Level 0 (absolute) and a None fromlist are pushed before the import, which consumes
        // them.
        qk_emit_bc_load_const_small_int(comp->emit, 0);
        qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
        qk_emit_bc_import(comp->emit, compile_dotted_name(pn_name), QK_EMIT_IMPORT_NAME);
        qk_parse_node_t *parts;
        // The name is split into its parts again to choose what is bound.
        size_t n_parts = qk_parse_node_extract_list(&pn_name, RULE_dotted_name, &parts);
        // Without `as`, `import a.b.c` binds only the first part, `a`.
        if (QK_PARSE_NODE_IS_NULL(pn_as)) {
            compile_store_id(comp, leaf_qstr(parts[0]));
        } else {
            // With `as`, the module left on top is walked down by the remaining parts: `import
            // a.b.c as m` loads `.b`, then `.c`, and binds `m`.
            for (size_t j = 1; j < n_parts; ++j) {
                qk_emit_bc_attr(comp->emit, leaf_qstr(parts[j]), QK_EMIT_ATTR_LOAD);
            }
            compile_store_id(comp, leaf_qstr(pn_as));
        }
    }
}

// Adds the leading dots of a relative import: `.` counts 1, `...` counts 3.
static size_t import_level(qk_parse_node_t pn) {
    qk_parse_node_t *nodes;
    size_t n = qk_parse_node_extract_list(&pn, RULE_one_or_more_period_or_ellipsis, &nodes);
    size_t level = 0;
    for (size_t i = 0; i < n; ++i) {
        level += QK_PARSE_NODE_IS_TOKEN_KIND(nodes[i], QK_TOKEN_ELLIPSIS) ? 3 : 1;
    }
    return level;
}

// import_from: 'from' (('.' | '...')* dotted_name | ('.' | '...')+) 'import' ('*' | '(' import_as_names ')' | import_as_names)
void compile_import_from(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t pn_source = pns->nodes[0];
    qk_parse_node_t pn_name = QK_PARSE_NODE_NULL;
    size_t level = 0;
    // Only dots, as in `from . import x`: a level and no dotted name.
    if (QK_PARSE_NODE_IS_TOKEN(pn_source) ||
        QK_PARSE_NODE_IS_STRUCT_KIND(pn_source, RULE_one_or_more_period_or_ellipsis)) {
        level = import_level(pn_source);
    } else if (QK_PARSE_NODE_IS_STRUCT_KIND(pn_source, RULE_import_from_2b)) {
        level = import_level(as_struct(pn_source)->nodes[0]);
        pn_name = as_struct(pn_source)->nodes[1];
    } else {
        // No dots: an absolute import with level 0.
        pn_name = pn_source;
    }
    qstr module_name = QK_PARSE_NODE_IS_NULL(pn_name) ? (qstr)QK_QSTR_ : compile_dotted_name(pn_name);

    if (QK_PARSE_NODE_IS_TOKEN_KIND(pns->nodes[1], QK_TOKEN_OP_STAR)) {
        // `import *` is accepted only at module level.
        if (comp->scope_cur->kind != SCOPE_MODULE) {
            compile_syntax_error(comp, (qk_parse_node_t)pns, QK_ERROR_TEXT("import * not at module level"));
            return;
        }
        // Stack is level, then a one-item tuple of `*` for the import; the star import then
        // consumes the module the import left.
        qk_emit_bc_load_const_small_int(comp->emit, (qk_int_t)level);
        qk_emit_bc_load_const_str(comp->emit, QK_QSTR__star_);
        qk_emit_bc_build(comp->emit, 1, QK_EMIT_BUILD_TUPLE);
        qk_emit_bc_import(comp->emit, module_name, QK_EMIT_IMPORT_NAME);
        qk_emit_bc_import(comp->emit, QK_QSTRnull, QK_EMIT_IMPORT_STAR);
        return;
    }

    qk_parse_node_t *names;
    // Each entry is an import_as_name struct whose first node is the imported name and whose
    // second is the optional `as` name.
    size_t n = qk_parse_node_extract_list(&pns->nodes[1], RULE_import_as_names, &names);
    // The fromlist is the tuple of all imported names, built before the single import.
    qk_emit_bc_load_const_small_int(comp->emit, (qk_int_t)level);
    for (size_t i = 0; i < n; ++i) {
        qk_emit_bc_load_const_str(comp->emit, leaf_qstr(as_struct(names[i])->nodes[0]));
    }
    qk_emit_bc_build(comp->emit, n, QK_EMIT_BUILD_TUPLE);
    qk_emit_bc_import(comp->emit, module_name, QK_EMIT_IMPORT_NAME);
    // Each name is loaded from the module kept on the stack, then bound to its `as` name when one
    // is given.
    for (size_t i = 0; i < n; ++i) {
        pns_t *pns_name = as_struct(names[i]);
        qstr name = leaf_qstr(pns_name->nodes[0]);
        qk_emit_bc_import(comp->emit, name, QK_EMIT_IMPORT_FROM);
        compile_store_id(comp, QK_PARSE_NODE_IS_NULL(pns_name->nodes[1]) ? name : leaf_qstr(pns_name->nodes[1]));
    }
    // Drops the module once all names are bound.
    qk_emit_bc_pop_top(comp->emit);
}

// --- Control flow ------------------------------------------------------------------------------------------

void compile_assert_stmt(compiler_t *comp, pns_t *pns) {
    // At optimisation level 1 or above, neither the condition nor the message is compiled.
    if (QK_STATE_VM(qk_optimise_value) >= 1) {
        return;
    }
    uint16_t l_end = compile_next_label(comp);
    // When the condition is true, the code jumps past the raise.
    compile_if_cond(comp, pns->nodes[0], true, l_end);
    qk_emit_bc_load_global(comp->emit, QK_QSTR_AssertionError, QK_EMIT_IDOP_GLOBAL_GLOBAL);
    // With a message, AssertionError is called with it and the result is raised; without one, the
    // class itself is raised.
    if (!QK_PARSE_NODE_IS_NULL(pns->nodes[1])) {
        compile_node(comp, pns->nodes[1]);
        qk_emit_bc_call_function(comp->emit, 1, 0, 0);
    }
    qk_emit_bc_raise_varargs(comp->emit, 1);
    qk_emit_bc_label_assign(comp->emit, l_end);
}

// if_stmt: 'if' namedexpr_test ':' suite ('elif' namedexpr_test ':' suite)* ['else' ':' suite]
void compile_if_stmt(compiler_t *comp, pns_t *pns) {
    uint16_t l_end = compile_next_label(comp);
    qk_parse_node_t *elifs;
    // The elif clauses, if any, come as a list.
    size_t n_elif = qk_parse_node_extract_list(&pns->nodes[2], RULE_if_stmt_elif_list, &elifs);
    bool has_else = !QK_PARSE_NODE_IS_NULL(pns->nodes[3]);

    // Branch i: 0 is the `if`, then each `elif`.
    for (size_t i = 0; i <= n_elif; ++i) {
        qk_parse_node_t pn_cond, pn_body;
        if (i == 0) {
            pn_cond = pns->nodes[0];
            pn_body = pns->nodes[1];
        } else {
            pns_t *pns_elif = as_struct(elifs[i - 1]);
            qk_emit_bc_set_source_line(comp->emit, pns_elif->source_line);
            pn_cond = pns_elif->nodes[0];
            pn_body = pns_elif->nodes[1];
        }
        // A constant-false condition emits neither its test nor its body, as in `if 0:`.
        if (qk_parse_node_is_const_false(pn_cond)) {
            continue; // the branch can never run
        }
        // Each branch gets its own fail label, placed just after its body.
        uint16_t l_fail = compile_next_label(comp);
        compile_if_cond(comp, pn_cond, false, l_fail);
        compile_node(comp, pn_body);
        // After a constant-true branch such as `if 1:`, the rest of the chain is unreachable and
        // not compiled. l_end is assigned here so the jumps from earlier branches land after it.
        if (qk_parse_node_is_const_true(pn_cond)) {
            // Nothing after this branch can run.
            qk_emit_bc_label_assign(comp->emit, l_end);
            return;
        }
        // The last branch with no else falls straight through to l_fail, which sits where l_end
        // goes, so no jump is needed.
        if (i < n_elif || has_else) {
            qk_emit_bc_jump(comp->emit, l_end);
        }
        qk_emit_bc_label_assign(comp->emit, l_fail);
    }
    if (has_else) {
        compile_node(comp, pns->nodes[3]);
    }
    qk_emit_bc_label_assign(comp->emit, l_end);
}

// Saves the loop labels; the new break and continue labels are allocated by the caller.
typedef struct {
    uint16_t break_label;
    uint16_t continue_label;
    uint16_t break_continue_except_level;
} loop_save_t;

static loop_save_t loop_begin(compiler_t *comp, uint16_t break_label, uint16_t continue_label) {
    loop_save_t save = {comp->break_label, comp->continue_label, comp->break_continue_except_level};
    comp->break_label = break_label;
    comp->continue_label = continue_label;
    // Records the level at loop start, so a break or continue inside counts only blocks opened
    // within this loop.
    comp->break_continue_except_level = comp->cur_except_level;
    return save;
}

// Callers restore before compiling the else clause, so a break or continue there targets the
// enclosing loop.
static void loop_end(compiler_t *comp, loop_save_t save) {
    comp->break_label = save.break_label;
    comp->continue_label = save.continue_label;
    comp->break_continue_except_level = save.break_continue_except_level;
}

// while_stmt: 'while' namedexpr_test ':' suite ['else' ':' suite]
void compile_while_stmt(compiler_t *comp, pns_t *pns) {
    uint16_t break_label = compile_next_label(comp);
    uint16_t continue_label = compile_next_label(comp);
    loop_save_t save = loop_begin(comp, break_label, continue_label);
    qk_parse_node_t pn_cond = pns->nodes[0];
    // `while 0:` emits no test and no body; only the else clause is compiled.
    if (!qk_parse_node_is_const_false(pn_cond)) {
        uint16_t l_top = compile_next_label(comp);
        // The test sits after the body. With a constant-true condition there is no initial jump,
        // so the body runs first.
        if (!qk_parse_node_is_const_true(pn_cond)) {
            qk_emit_bc_jump(comp->emit, continue_label);
        }
        qk_emit_bc_label_assign(comp->emit, l_top);
        compile_node(comp, pns->nodes[1]);
        // continue jumps to the test, not to the top of the body.
        qk_emit_bc_label_assign(comp->emit, continue_label);
        // Jumps back while the condition holds; falling out leads into the else clause.
        compile_if_cond(comp, pn_cond, true, l_top);
    }
    // The break label comes after the else clause, so a break from the body skips it.
    loop_end(comp, save);
    compile_node(comp, pns->nodes[2]);
    qk_emit_bc_label_assign(comp->emit, break_label);
}

// The end of a loop that keeps n_pop words on the stack (a range loop's counter and end, an async for's
// iterator): they are dropped at the break label, and, when there is an else clause, before it too, so
// that a break or continue in the else clause (which belongs to an enclosing loop) leaves nothing behind.
static void compile_loop_else_and_break(compiler_t *comp, qk_parse_node_t pn_else, uint16_t break_label, int n_pop) {
    // Without an else clause, the break path and the normal exit share the same pops.
    if (QK_PARSE_NODE_IS_NULL(pn_else)) {
        qk_emit_bc_label_assign(comp->emit, break_label);
        for (int i = 0; i < n_pop; ++i) {
            qk_emit_bc_pop_top(comp->emit);
        }
        return;
    }
    uint16_t l_end = compile_next_label(comp);
    // Normal exit: the loop's words are popped before the else clause runs.
    for (int i = 0; i < n_pop; ++i) {
        qk_emit_bc_pop_top(comp->emit);
    }
    compile_node(comp, pn_else);
    // Jumps over the break path, whose pops would otherwise run a second time.
    qk_emit_bc_jump(comp->emit, l_end);
    qk_emit_bc_label_assign(comp->emit, break_label);
    qk_emit_bc_adjust_stack_size(comp->emit, n_pop); // a break arrives with the words still there
    for (int i = 0; i < n_pop; ++i) {
        qk_emit_bc_pop_top(comp->emit);
    }
    qk_emit_bc_label_assign(comp->emit, l_end);
}

// `for x in range(start, end, step)` with the counter kept on the stack.
static void compile_for_stmt_optimised_range(compiler_t *comp, pns_t *pns, qk_parse_node_t pn_var,
                                             qk_parse_node_t pn_start, qk_parse_node_t pn_end, qk_int_t step) {
    uint16_t break_label = compile_next_label(comp);
    uint16_t continue_label = compile_next_label(comp);
    loop_save_t save = loop_begin(comp, break_label, continue_label);
    uint16_t l_body = compile_next_label(comp);
    uint16_t l_test = compile_next_label(comp);
    // A small-int literal end is not kept on the stack but emitted again at each test, so the loop
    // holds one word instead of two.
    bool end_is_literal = QK_PARSE_NODE_IS_SMALL_INT(pn_end);

    // Stack: [end] counter.
    if (!end_is_literal) {
        // end is evaluated before start and stays under the counter for the whole loop.
        compile_node(comp, pn_end);
    }
    compile_node(comp, pn_start);
    // The test comes first, so an empty range such as range(5, 0) runs no iteration.
    qk_emit_bc_jump(comp->emit, l_test);
    qk_emit_bc_label_assign(comp->emit, l_body);
    // The variable gets a copy of the counter, so rebinding it in the body does not change the
    // iteration.
    qk_emit_bc_dup_top(comp->emit);
    compile_assign(comp, pn_var, ASSIGN_STORE);
    compile_node(comp, pns->nodes[2]);
    qk_emit_bc_label_assign(comp->emit, continue_label);
    // counter += step, then fall into the test.
    qk_emit_bc_load_const_small_int(comp->emit, step);
    qk_emit_bc_binary_op(comp->emit, QK_BINARY_OP_INPLACE_ADD);
    qk_emit_bc_label_assign(comp->emit, l_test);
    if (end_is_literal) {
        // Stack counter becomes counter, counter, end.
        qk_emit_bc_dup_top(comp->emit);
        compile_node(comp, pn_end);
    } else {
        // Stack end, counter becomes end, counter, end, counter, then end, counter, counter, end.
        // The comparison is counter against end, and the originals stay below.
        qk_emit_bc_dup_top_two(comp->emit);
        qk_emit_bc_rot_two(comp->emit);
    }
    // The step's sign picks the test: range(5, 0, -2) runs 5, 3, 1, then -1 > 0 fails.
    qk_emit_bc_binary_op(comp->emit, step > 0 ? QK_BINARY_OP_LESS : QK_BINARY_OP_MORE);
    qk_emit_bc_pop_jump_if(comp->emit, true, l_body);
    loop_end(comp, save);
    // The counter and, when not a literal, the end must be dropped on every exit path.
    compile_loop_else_and_break(comp, pns->nodes[3], break_label, end_is_literal ? 1 : 2);
}

// Recognises `for <name> in range(a[, b[, step]])` with plain positional arguments and a non-zero
// integer literal step.
static bool compile_for_stmt_is_range(pns_t *pns, qk_parse_node_t *pn_start, qk_parse_node_t *pn_end, qk_int_t *step) {
    // Only a plain name as loop variable and a name with exactly one trailer as iterable qualify;
    // `range(n).x` has a trailer list and goes the general way.
    if (!QK_PARSE_NODE_IS_ID(pns->nodes[0]) || !QK_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_atom_expr_normal)) {
        return false;
    }
    pns_t *pns_it = as_struct(pns->nodes[1]);
    if (!QK_PARSE_NODE_IS_ID(pns_it->nodes[0]) || leaf_qstr(pns_it->nodes[0]) != QK_QSTR_range ||
        !QK_PARSE_NODE_IS_STRUCT_KIND(pns_it->nodes[1], RULE_trailer_paren)) {
        return false;
    }
    qk_parse_node_t *args;
    size_t n = qk_parse_node_extract_list(&as_struct(pns_it->nodes[1])->nodes[0], RULE_arglist, &args);
    // range with no arguments or with more than three is left to the general loop.
    if (n < 1 || n > 3) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        // Starred, double-starred, keyword and generator arguments are all struct nodes of these rules.
        if (QK_PARSE_NODE_IS_STRUCT_KIND(args[i], RULE_arglist_star) ||
            QK_PARSE_NODE_IS_STRUCT_KIND(args[i], RULE_arglist_dbl_star) ||
            QK_PARSE_NODE_IS_STRUCT_KIND(args[i], RULE_argument)) {
            return false;
        }
    }
    *step = 1;
    if (n == 3) {
        // The step must be a small-int literal other than zero, since its sign picks the loop
        // test; any other step uses the general loop.
        if (!QK_PARSE_NODE_IS_SMALL_INT(args[2]) || QK_PARSE_NODE_LEAF_SMALL_INT(args[2]) == 0) {
            return false;
        }
        *step = QK_PARSE_NODE_LEAF_SMALL_INT(args[2]);
    }
    // range(n) counts from 0: start is a new small-int node 0 and end is n.
    if (n == 1) {
        *pn_start = qk_parse_node_new_small_int(0);
        *pn_end = args[0];
    } else {
        *pn_start = args[0];
        *pn_end = args[1];
    }
    return true;
}

// for_stmt: 'for' exprlist 'in' testlist ':' suite ['else' ':' suite]
void compile_for_stmt(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t pn_start, pn_end;
    qk_int_t step;
    // A call of range with plain arguments skips the iterator entirely.
    if (compile_for_stmt_is_range(pns, &pn_start, &pn_end, &step)) {
        compile_for_stmt_optimised_range(comp, pns, pns->nodes[0], pn_start, pn_end, step);
        return;
    }
    uint16_t break_label = compile_next_label(comp);
    uint16_t continue_label = compile_next_label(comp);
    // The break label is stored tagged with QK_EMIT_BREAK_FROM_FOR, a bit above MAX_LABEL, for the
    // unwind jumps of breaks in this body; it is assigned untagged below.
    loop_save_t save = loop_begin(comp, break_label | QK_EMIT_BREAK_FROM_FOR, continue_label);
    uint16_t pop_label = compile_next_label(comp);

    compile_node(comp, pns->nodes[1]);
    qk_emit_bc_get_iter(comp->emit, true);
    qk_emit_bc_label_assign(comp->emit, continue_label);
    // Each pass fetches the next item, jumping to pop_label when the iterator is done.
    qk_emit_bc_for_iter(comp->emit, pop_label);
    compile_assign(comp, pns->nodes[0], ASSIGN_STORE);
    compile_node(comp, pns->nodes[2]);
    // continue and the end of the body both return to the fetch.
    qk_emit_bc_jump(comp->emit, continue_label);
    qk_emit_bc_label_assign(comp->emit, pop_label);
    qk_emit_bc_for_iter_end(comp->emit);
    // Restored before the else clause, so breaks there belong to the enclosing loop; the break
    // label after the else clause skips it.
    loop_end(comp, save);

    compile_node(comp, pns->nodes[3]);
    qk_emit_bc_label_assign(comp->emit, break_label);
}

// The handler clauses of a try statement.
// try_stmt_except: 'except' [test ['as' NAME]] ':' suite
static void compile_try_except(compiler_t *comp, qk_parse_node_t pn_body, size_t n_except, qk_parse_node_t *pn_excepts,
                               qk_parse_node_t pn_else) {
    // l_handler catches exceptions from the body, l_success is the no-exception path into the else
    // clause, and l_end follows a handled exception.
    uint16_t l_handler = compile_next_label(comp);
    uint16_t l_success = compile_next_label(comp);
    uint16_t l_end = compile_next_label(comp);

    qk_emit_bc_setup_block(comp->emit, l_handler, QK_EMIT_SETUP_BLOCK_EXCEPT);
    // Raising the level makes a break or continue in the body unwind this block.
    compile_increase_except_level(comp);
    compile_node(comp, pn_body);
    // A body that finishes normally pops the block and goes to the else clause.
    qk_emit_bc_pop_except_jump(comp->emit, l_success, false);

    qk_emit_bc_label_assign(comp->emit, l_handler);
    // From here, the exception is on top of the stack.
    qk_emit_bc_start_except_handler(comp->emit);
    for (size_t i = 0; i < n_except; ++i) {
        pns_t *pns_except = as_struct(pn_excepts[i]);
        qk_emit_bc_set_source_line(comp->emit, pns_except->source_line);
        uint16_t l_next = compile_next_label(comp);
        qstr name = QK_QSTRnull;
        qk_parse_node_t pn_type = pns_except->nodes[0];
        if (QK_PARSE_NODE_IS_NULL(pn_type)) {
            // A bare `except` is accepted only as the last clause.
            if (i + 1 < n_except) {
                compile_syntax_error(comp, pn_excepts[i], QK_ERROR_TEXT("default 'except' must be last"));
                return;
            }
        } else {
            // `except E as e`: the type is nodes[0] and the name is nodes[1].
            if (QK_PARSE_NODE_IS_STRUCT_KIND(pn_type, RULE_try_stmt_as_name)) {
                name = leaf_qstr(as_struct(pn_type)->nodes[1]);
                pn_type = as_struct(pn_type)->nodes[0];
            }
            // The exception is copied for the match, which pops the copy and the type. A miss goes
            // to the next clause with the exception still there.
            qk_emit_bc_dup_top(comp->emit);
            compile_node(comp, pn_type);
            qk_emit_bc_binary_op(comp->emit, QK_BINARY_OP_EXCEPTION_MATCH);
            qk_emit_bc_pop_jump_if(comp->emit, false, l_next);
        }

        uint16_t l_clear = INVALID_LABEL;
        // Without a name, the exception is dropped before the clause body.
        if (name == QK_QSTRnull) {
            qk_emit_bc_pop_top(comp->emit);
        } else {
            compile_store_id(comp, name);
            // Whatever the clause does, the name is unbound afterwards.
            l_clear = compile_next_label(comp);
            // The clause body is wrapped in a finally block, so every way out (return, break or
            // raise) clears the name.
            qk_emit_bc_setup_block(comp->emit, l_clear, QK_EMIT_SETUP_BLOCK_FINALLY);
            compile_increase_except_level(comp);
        }
        compile_node(comp, pns_except->nodes[1]);
        if (name != QK_QSTRnull) {
            // None as the marker for the normal path through the finally code.
            qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
            qk_emit_bc_label_assign(comp->emit, l_clear);
            // A return or jump in progress keeps its value under the marker.
            qk_emit_bc_adjust_stack_size(comp->emit, 1);
            // The name is set to None before the delete, so the delete succeeds even if the clause
            // body already deleted it.
            qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
            compile_store_id(comp, name);
            compile_delete_id(comp, name);
            qk_emit_bc_adjust_stack_size(comp->emit, -1);
            compile_decrease_except_level(comp);
            qk_emit_bc_end_finally(comp->emit);
        }
        // Leaves the handler and skips the else clause.
        qk_emit_bc_pop_except_jump(comp->emit, l_end, true);
        qk_emit_bc_label_assign(comp->emit, l_next);
        // The next clause sees the exception again.
        qk_emit_bc_adjust_stack_size(comp->emit, 1);
    }
    // When no clause matched, end_finally acts on the exception still on the stack.
    qk_emit_bc_end_finally(comp->emit);
    compile_decrease_except_level(comp);
    qk_emit_bc_end_except_handler(comp->emit);

    qk_emit_bc_label_assign(comp->emit, l_success);
    // The else clause runs only on the success path, after the except block was popped.
    compile_node(comp, pn_else);
    qk_emit_bc_label_assign(comp->emit, l_end);
}

static void compile_try_finally(compiler_t *comp, qk_parse_node_t pn_body, size_t n_except, qk_parse_node_t *pn_excepts,
                                qk_parse_node_t pn_else, qk_parse_node_t pn_finally) {
    // The finally code is entered on every exit of the try: normal, exception, return or jump.
    uint16_t l_finally = compile_next_label(comp);
    qk_emit_bc_setup_block(comp->emit, l_finally, QK_EMIT_SETUP_BLOCK_FINALLY);
    compile_increase_except_level(comp);
    if (n_except == 0) {
        compile_node(comp, pn_body);
    } else {
        // Except clauses and the else clause are compiled inside the finally block, so the finally
        // covers them as well.
        compile_try_except(comp, pn_body, n_except, pn_excepts, pn_else);
    }
    // None as the marker of a normal exit.
    qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
    qk_emit_bc_label_assign(comp->emit, l_finally);
    // A return or jump in progress keeps its value under the marker.
    qk_emit_bc_adjust_stack_size(comp->emit, 1);
    compile_node(comp, pn_finally);
    qk_emit_bc_adjust_stack_size(comp->emit, -1);
    compile_decrease_except_level(comp);
    // end_finally then acts on the marker left under the finally code.
    qk_emit_bc_end_finally(comp->emit);
}

// try_stmt: 'try' ':' suite ((except_clause ':' suite)+ ['else' ':' suite] ['finally' ':' suite] | 'finally' ':' suite)
void compile_try_stmt(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t pn2 = pns->nodes[1];
    // `try: ... finally: ...` with no except clauses.
    if (QK_PARSE_NODE_IS_STRUCT_KIND(pn2, RULE_try_stmt_finally)) {
        compile_try_finally(comp, pns->nodes[0], 0, nullptr, QK_PARSE_NODE_NULL, as_struct(pn2)->nodes[0]);
        return;
    }
    if (QK_PARSE_NODE_IS_STRUCT_KIND(pn2, RULE_try_stmt_except_and_more)) {
        pns_t *pns2 = as_struct(pn2);
        qk_parse_node_t *excepts;
        size_t n = qk_parse_node_extract_list(&pns2->nodes[0], RULE_try_stmt_except_list, &excepts);
        // Except clauses with an optional else and no finally.
        if (QK_PARSE_NODE_IS_NULL(pns2->nodes[2])) {
            compile_try_except(comp, pns->nodes[0], n, excepts, pns2->nodes[1]);
        } else {
            compile_try_finally(comp, pns->nodes[0], n, excepts, pns2->nodes[1], as_struct(pns2->nodes[2])->nodes[0]);
        }
        return;
    }
    // Remaining shape: except clauses only, compiled without an else clause.
    qk_parse_node_t *excepts;
    size_t n = qk_parse_node_extract_list(&pns->nodes[1], RULE_try_stmt_except_list, &excepts);
    compile_try_except(comp, pns->nodes[0], n, excepts, QK_PARSE_NODE_NULL);
}

// with_stmt: 'with' with_item (',' with_item)* ':' suite
// with_item: test ['as' expr]
void compile_with_stmt(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t *items;
    size_t n = qk_parse_node_extract_list(&pns->nodes[0], RULE_with_stmt_list, &items);
    // One block per item, nested: the labels are consecutive so that no recursion is needed.
    size_t l_base = comp->next_label;
    // Reserving n labels in a row makes l_base + i the label of item i: three items starting from
    // label 40 use 40, 41 and 42.
    for (size_t i = 0; i < n; ++i) {
        compile_next_label(comp);
    }
    for (size_t i = 0; i < n; ++i) {
        // `with m as t`: the value left on top after setup is assigned to the target.
        if (QK_PARSE_NODE_IS_STRUCT_KIND(items[i], RULE_with_item)) {
            pns_t *pns_item = as_struct(items[i]);
            compile_node(comp, pns_item->nodes[0]);
            qk_emit_bc_setup_block(comp->emit, l_base + i, QK_EMIT_SETUP_BLOCK_WITH);
            compile_assign(comp, pns_item->nodes[1], ASSIGN_STORE);
        } else {
            compile_node(comp, items[i]);
            qk_emit_bc_setup_block(comp->emit, l_base + i, QK_EMIT_SETUP_BLOCK_WITH);
            // Without `as`, the entered value is dropped.
            qk_emit_bc_pop_top(comp->emit);
        }
        // Each item adds a level, so a break in the body unwinds every with block.
        compile_increase_except_level(comp);
    }
    compile_node(comp, pns->nodes[1]);
    // Cleanup runs innermost first, the reverse of the setup order.
    for (size_t i = n; i-- > 0;) {
        qk_emit_bc_with_cleanup(comp->emit, l_base + i);
        compile_decrease_except_level(comp);
        qk_emit_bc_end_finally(comp->emit);
    }
}

// --- Asynchronous statements -------------------------------------------------------------------------------

// Awaits the result of calling method `name` of the object on top: get-iter, None, yield from.
static void compile_await_method_call(compiler_t *comp, qstr name) {
    qk_emit_bc_load_method(comp->emit, name, false);
    qk_emit_bc_call_method(comp->emit, 0, 0, 0);
    qk_emit_bc_get_iter(comp->emit, false);
    qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
    qk_emit_bc_yield(comp->emit, QK_EMIT_YIELD_FROM);
}

static void compile_await_result(compiler_t *comp) {
    qk_emit_bc_get_iter(comp->emit, false);
    qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
    qk_emit_bc_yield(comp->emit, QK_EMIT_YIELD_FROM);
}

// async_stmt: 'async' for_stmt    (inside an async function)
static void compile_async_for_stmt(compiler_t *comp, pns_t *pns) {
    uint16_t break_label = compile_next_label(comp);
    uint16_t continue_label = compile_next_label(comp);
    uint16_t l_handler = compile_next_label(comp);
    uint16_t l_body = compile_next_label(comp);
    uint16_t l_reraise = compile_next_label(comp);
    uint16_t l_else = compile_next_label(comp);

    // __aiter__ is called once, and its result stays on the stack for the whole loop; that is why
    // one word is popped on exit.
    compile_node(comp, pns->nodes[1]);
    qk_emit_bc_load_method(comp->emit, QK_QSTR___aiter__, false);
    qk_emit_bc_call_method(comp->emit, 0, 0, 0);

    loop_save_t save = loop_begin(comp, break_label, continue_label);
    // continue re-enters here, so every iteration sets up the handler again.
    qk_emit_bc_label_assign(comp->emit, continue_label);
    qk_emit_bc_setup_block(comp->emit, l_handler, QK_EMIT_SETUP_BLOCK_EXCEPT);
    compile_increase_except_level(comp);
    // The iterator is copied for __anext__. Its awaited result is assigned to the loop variable
    // while still inside the handler block.
    qk_emit_bc_dup_top(comp->emit);
    compile_await_method_call(comp, QK_QSTR___anext__);
    compile_assign(comp, pns->nodes[0], ASSIGN_STORE);
    // A successful fetch leaves the handler and runs the body.
    qk_emit_bc_pop_except_jump(comp->emit, l_body, false);

    qk_emit_bc_label_assign(comp->emit, l_handler);
    qk_emit_bc_start_except_handler(comp->emit);
    // StopAsyncIteration ends the loop: the exception is dropped and control leaves the handler
    // for the else path.
    qk_emit_bc_dup_top(comp->emit);
    qk_emit_bc_load_global(comp->emit, QK_QSTR_StopAsyncIteration, QK_EMIT_IDOP_GLOBAL_GLOBAL);
    qk_emit_bc_binary_op(comp->emit, QK_BINARY_OP_EXCEPTION_MATCH);
    qk_emit_bc_pop_jump_if(comp->emit, false, l_reraise);
    qk_emit_bc_pop_top(comp->emit);
    qk_emit_bc_pop_except_jump(comp->emit, l_else, true);
    // Any other exception is re-raised from here.
    qk_emit_bc_label_assign(comp->emit, l_reraise);
    qk_emit_bc_adjust_stack_size(comp->emit, 1); // the exception, still there
    qk_emit_bc_end_finally(comp->emit);
    compile_decrease_except_level(comp);
    qk_emit_bc_end_except_handler(comp->emit);

    qk_emit_bc_label_assign(comp->emit, l_body);
    compile_node(comp, pns->nodes[2]);
    // Back to fetch the next item.
    qk_emit_bc_jump(comp->emit, continue_label);
    loop_end(comp, save);

    // Normal exit enters the else path with the iterator still on the stack.
    qk_emit_bc_label_assign(comp->emit, l_else);
    compile_loop_else_and_break(comp, pns->nodes[3], break_label, 1);
}

// async_stmt: 'async' with_stmt    (inside an async function)
// Per item, labels F (finally), N (no exception), U (return or unwind in progress), X (end).
static void compile_async_with_stmt(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t *items;
    size_t n = qk_parse_node_extract_list(&pns->nodes[0], RULE_with_stmt_list, &items);
    size_t l_base = comp->next_label;
    // Four labels per item in a row. With labels starting at 20, item 0 uses 20 to 23 and item 1
    // uses 24 to 27, as F, N, U, X.
    for (size_t i = 0; i < 4 * n; ++i) {
        compile_next_label(comp);
    }
    for (size_t i = 0; i < n; ++i) {
        size_t l_finally = l_base + 4 * i;
        qk_parse_node_t pn_target = QK_PARSE_NODE_NULL;
        qk_parse_node_t pn_mgr = items[i];
        if (QK_PARSE_NODE_IS_STRUCT_KIND(pn_mgr, RULE_with_item)) {
            pn_target = as_struct(pn_mgr)->nodes[1];
            pn_mgr = as_struct(pn_mgr)->nodes[0];
        }
        compile_node(comp, pn_mgr);
        // The manager is copied: the copy is used up by __aenter__, and the original stays under
        // the block for __aexit__.
        qk_emit_bc_dup_top(comp->emit);
        compile_await_method_call(comp, QK_QSTR___aenter__);
        if (QK_PARSE_NODE_IS_NULL(pn_target)) {
            qk_emit_bc_pop_top(comp->emit);
        } else {
            compile_assign(comp, pn_target, ASSIGN_STORE);
        }
        // The finally block opens only after __aenter__ and the target store, so it does not cover
        // them.
        qk_emit_bc_setup_block(comp->emit, l_finally, QK_EMIT_SETUP_BLOCK_FINALLY);
        compile_increase_except_level(comp);
    }
    compile_node(comp, pns->nodes[1]);
    // Items close innermost first.
    for (size_t i = n; i-- > 0;) {
        size_t l_finally = l_base + 4 * i;
        size_t l_no_exc = l_finally + 1;
        size_t l_ret_unwind = l_finally + 2;
        size_t l_end = l_finally + 3;
        qk_emit_bc_async_with_setup_finally(comp->emit, l_no_exc, l_finally, l_ret_unwind);
        // An exception: __aexit__(type, exc, None), and re-raise unless it answers true.
        qk_emit_bc_dup_top(comp->emit);
        qk_emit_bc_rot_three(comp->emit);
        qk_emit_bc_rot_two(comp->emit);
        qk_emit_bc_load_method(comp->emit, QK_QSTR___aexit__, false);
        qk_emit_bc_rot_three(comp->emit);
        qk_emit_bc_rot_three(comp->emit);
        qk_emit_bc_dup_top(comp->emit);
        // The type argument is the exception's __class__.
        qk_emit_bc_attr(comp->emit, QK_QSTR___class__, QK_EMIT_ATTR_LOAD);
        qk_emit_bc_rot_two(comp->emit);
        qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
        qk_emit_bc_call_method(comp->emit, 3, 0, 0);
        compile_await_result(comp);
        // A false answer jumps to the end with the exception still there for end_finally. A true
        // answer drops it and leaves None instead.
        qk_emit_bc_pop_jump_if(comp->emit, false, l_end);
        qk_emit_bc_pop_top(comp->emit);
        qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
        qk_emit_bc_jump(comp->emit, l_end);
        // A return or unwind in progress: its value and marker go under the manager.
        qk_emit_bc_label_assign(comp->emit, l_ret_unwind);
        qk_emit_bc_adjust_stack_size(comp->emit, 2);
        qk_emit_bc_rot_three(comp->emit);
        qk_emit_bc_rot_three(comp->emit);
        // No exception, or after the above: __aexit__(None, None, None).
        qk_emit_bc_label_assign(comp->emit, l_no_exc);
        // The result of this __aexit__ call is awaited and discarded.
        qk_emit_bc_load_method(comp->emit, QK_QSTR___aexit__, false);
        qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
        qk_emit_bc_dup_top(comp->emit);
        qk_emit_bc_dup_top(comp->emit);
        qk_emit_bc_call_method(comp->emit, 3, 0, 0);
        compile_await_result(comp);
        qk_emit_bc_pop_top(comp->emit);
        qk_emit_bc_label_assign(comp->emit, l_end);
        compile_decrease_except_level(comp);
        qk_emit_bc_end_finally(comp->emit);
        // The marker case left one more value, consumed by END_FINALLY's return or jump.
        qk_emit_bc_adjust_stack_size(comp->emit, -1);
    }
}

static bool scope_is_async_function(scope_t *scope) {
    return scope->kind == SCOPE_FUNCTION && (scope->scope_flags & QK_SCOPE_FLAG_ASYNC);
}

// async_stmt: 'async' (funcdef | with_stmt | for_stmt)
void compile_async_stmt(compiler_t *comp, pns_t *pns) {
    pns_t *pns2 = as_struct(pns->nodes[0]);
    if (QK_PARSE_NODE_STRUCT_KIND(pns2) == RULE_funcdef) {
        // `async def` compiles like `def`; then its scope is flagged as a generator and async
        // before the name is bound.
        qstr name = compile_funcdef_helper(comp, pns2, comp->scope_cur->emit_options);
        node_scope(pns2)->scope_flags |= QK_SCOPE_FLAG_GENERATOR | QK_SCOPE_FLAG_ASYNC;
        compile_store_id(comp, name);
        return;
    }
    // async for and async with are accepted only when the current scope is an async function.
    if (!scope_is_async_function(comp->scope_cur)) {
        compile_syntax_error(comp, (qk_parse_node_t)pns, QK_ERROR_TEXT("async for/with outside async function"));
        return;
    }
    if (QK_PARSE_NODE_STRUCT_KIND(pns2) == RULE_for_stmt) {
        compile_async_for_stmt(comp, pns2);
    } else {
        compile_async_with_stmt(comp, pns2);
    }
}

// --- Expression statements ---------------------------------------------------------------------------------

// expr_stmt: testlist_star_expr (annassign | augassign (yield_expr|testlist) | ('=' (yield_expr|testlist_star_expr))*)
void compile_expr_stmt(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t pn_target = pns->nodes[0];
    qk_parse_node_t pn_rest = pns->nodes[1];

    if (QK_PARSE_NODE_IS_NULL(pn_rest)) {
        // At the REPL, a module-level expression's value is passed to __repl_print__.
        if (comp->is_repl && comp->scope_cur->kind == SCOPE_MODULE) {
            compile_load_id(comp, QK_QSTR___repl_print__);
            compile_node(comp, pn_target);
            qk_emit_bc_call_function(comp->emit, 1, 0, 0);
            qk_emit_bc_pop_top(comp->emit);
        } else if (!qk_parse_node_is_const(pn_target)) {
            compile_node(comp, pn_target);
            qk_emit_bc_pop_top(comp->emit);
        }
        return;
    }

    if (QK_PARSE_NODE_IS_STRUCT_KIND(pn_rest, RULE_annassign)) {
        pns_t *pns_ann = as_struct(pn_rest);
        if (QK_PARSE_NODE_IS_NULL(pns_ann->nodes[1])) {
            // A declaration only: the annotation is not evaluated.
            if (comp->pass == QK_PASS_SCOPE && QK_PARSE_NODE_IS_ID(pn_target) &&
                SCOPE_IS_FUNC_LIKE(comp->scope_cur->kind)) {
                compile_declare_binding(comp, leaf_qstr(pn_target));
            }
            return;
        }
        // With a value, only the value is compiled and stored; the annotation is not evaluated
        // here either.
        compile_node(comp, pns_ann->nodes[1]);
        compile_assign(comp, pn_target, ASSIGN_STORE);
        return;
    }

    if (QK_PARSE_NODE_IS_STRUCT_KIND(pn_rest, RULE_expr_stmt_augassign)) {
        pns_t *pns_aug = as_struct(pn_rest);
        qk_token_kind_t tok = (qk_token_kind_t)QK_PARSE_NODE_LEAF_ARG(pns_aug->nodes[0]);
        // The augmented-assignment tokens and in-place operators are in matching order. The
        // token's offset from `|=` is therefore the operator's offset from INPLACE_OR, and `x |=
        // y` gives INPLACE_OR itself.
        qk_binary_op_t op = (qk_binary_op_t)(QK_BINARY_OP_INPLACE_OR + (tok - QK_TOKEN_DEL_PIPE_EQUAL));
        // For `a[i] += v`, the base and index are evaluated once and kept on the stack between the
        // load and the store.
        compile_assign(comp, pn_target, ASSIGN_AUG_LOAD);
        compile_node(comp, pns_aug->nodes[1]);
        qk_emit_bc_binary_op(comp->emit, op);
        compile_assign(comp, pn_target, ASSIGN_AUG_STORE);
        return;
    }

    // For `a = b = c = v`, pn_target is a and the list holds b, c, v (n = 3). v is pushed,
    // duplicated and stored to a; i = 0 duplicates again and stores b; i = 1 stores c with the
    // last copy.
    if (QK_PARSE_NODE_IS_STRUCT_KIND(pn_rest, RULE_expr_stmt_assign_list)) {
        // a = b = ... = value: the value once, duplicated for every target but the last.
        pns_t *pns_list = as_struct(pn_rest);
        size_t n = num_nodes(pns_list);
        compile_node(comp, pns_list->nodes[n - 1]);
        qk_emit_bc_dup_top(comp->emit);
        compile_assign(comp, pn_target, ASSIGN_STORE);
        for (size_t i = 0; i + 1 < n; ++i) {
            if (i + 2 < n) {
                qk_emit_bc_dup_top(comp->emit);
            }
            compile_assign(comp, pns_list->nodes[i], ASSIGN_STORE);
        }
        return;
    }

    // target = value
    if (QK_PARSE_NODE_IS_STRUCT_KIND(pn_target, RULE_testlist_star_expr) &&
        QK_PARSE_NODE_IS_STRUCT_KIND(pn_rest, RULE_testlist_star_expr) && num_nodes(as_struct(pn_target)) == 2 &&
        num_nodes(as_struct(pn_rest)) == 2) {
        pns_t *pns_t0 = as_struct(pn_target);
        pns_t *pns_v = as_struct(pn_rest);
        bool plain = true;
        // A starred item on either side, as in `a, *b = v`, needs the general unpack.
        for (size_t i = 0; i < 2; ++i) {
            if (QK_PARSE_NODE_IS_STRUCT_KIND(pns_t0->nodes[i], RULE_star_expr) ||
                QK_PARSE_NODE_IS_STRUCT_KIND(pns_v->nodes[i], RULE_star_expr)) {
                plain = false;
            }
        }
        if (plain) {
            // a, b = c, d: no tuple is built.
            compile_node(comp, pns_v->nodes[0]);
            compile_node(comp, pns_v->nodes[1]);
            qk_emit_bc_rot_two(comp->emit);
            compile_assign(comp, pns_t0->nodes[0], ASSIGN_STORE);
            compile_assign(comp, pns_t0->nodes[1], ASSIGN_STORE);
            return;
        }
    }
    // Any other single assignment: the value is compiled once, then stored to the target,
    // unpacking if the target is a tuple.
    compile_node(comp, pn_rest);
    compile_assign(comp, pn_target, ASSIGN_STORE);
}
