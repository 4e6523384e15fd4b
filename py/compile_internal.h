// State and helpers shared by the compiler's files (compile.cpp: driver, scopes and definitions;
// compile_stmt.cpp: statements; compile_expr.cpp: expressions). Only these files include it.
#pragma once

#include "py/compile.h"
#include "py/emitbc.h"
#include "py/scope.h"
#include "supervisor/shared/translate/compressed_string.h"

// Assignment kinds of compile_assign.
typedef enum {
    // Plain store: the target consumes the value on top of the stack.
    ASSIGN_STORE,
    // First half of `t op= v`. It pushes the target's current value. For `a[i]` or `a.b` it also
    // keeps the base (and index) under that value for the matching store, so they are evaluated
    // once.
    ASSIGN_AUG_LOAD,
    // Second half: stores the result on top through the base (and index) left by the load. It must
    // follow an ASSIGN_AUG_LOAD of the same target.
    ASSIGN_AUG_STORE,
} assign_kind_t;

// The no-label mark: break_label and continue_label hold it outside any loop, where
// compile_break_continue_stmt reports an error.
#define INVALID_LABEL (0xffff)
// Labels must stay below the bit that marks a for loop's break label.
#define MAX_LABEL (0x7fff)
// A *x argument may only be in these first positions (bits of a small int).
#define MAX_STAR_ARG_POSITIONS (30)

// Per-compilation state shared by the compiler files. Every block opened must restore the label
// and except-level fields when it closes.
typedef struct _compiler_t {
    // Nonzero for interactive input: a bare expression statement at module scope is passed to
    // __repl_print__ instead of being discarded.
    uint8_t is_repl;
    uint8_t pass;
    uint8_t have_star; // a `*` was seen in the parameter list being processed
    qk_obj_t compile_error;
    size_t compile_error_line;
    size_t cur_line; // line of the struct node being compiled, for errors on leaves
    // Next free label; compile_next_label hands it out, and with statements reserve a run of
    // consecutive labels starting at its current value.
    uint16_t next_label;
    uint16_t num_dict_params;
    uint16_t num_default_params;
    // Targets of break and continue in the innermost loop, INVALID_LABEL outside one. loop_begin
    // and loop_end save and restore them, and a for loop's break label carries
    // QK_EMIT_BREAK_FROM_FOR.
    uint16_t break_label;
    uint16_t continue_label;
    // Count of open except, finally and with blocks. break_continue_except_level is its value
    // where the innermost loop began, and the difference is how many blocks a break or continue
    // unwinds.
    uint16_t cur_except_level;
    uint16_t break_continue_except_level;
    scope_t *scope_head;
    scope_t *scope_cur;
    emit_t *emit;
    qk_emit_common_t emit_common;
} compiler_t;

typedef struct _qk_parse_node_struct_t pns_t;

// --- Parse-node access ---

inline pns_t *as_struct(qk_parse_node_t pn) {
    return (pns_t *)pn;
}

inline size_t num_nodes(const pns_t *pns) {
    return QK_PARSE_NODE_STRUCT_NUM_NODES(pns);
}

inline qstr leaf_qstr(qk_parse_node_t pn) {
    // Only meaningful for a leaf holding a qstr, such as a name; callers check QK_PARSE_NODE_IS_ID
    // or rely on the grammar putting a NAME there.
    return (qstr)QK_PARSE_NODE_LEAF_ARG(pn);
}

// The scope kept in the blank last slot of a defining node.
inline scope_t *node_scope(pns_t *pns) {
    // Valid once node_set_scope has filled the slot; compile_async_stmt reads it right after
    // compile_funcdef_helper to flag the new function.
    return (scope_t *)pns->nodes[num_nodes(pns) - 1];
}

inline void node_set_scope(pns_t *pns, scope_t *scope) {
    pns->nodes[num_nodes(pns) - 1] = (qk_parse_node_t)scope;
}

// --- compile.cpp ---

void compile_syntax_error(compiler_t *comp, qk_parse_node_t pn, qk_rom_error_text_t msg);
// compile_assign and compile_del call this on entry, because nested targets such as `((a, b), c)`
// recurse.
void compile_check_stack(void);
uint16_t compile_next_label(compiler_t *comp);
void compile_increase_except_level(compiler_t *comp);
void compile_decrease_except_level(compiler_t *comp);
scope_t *compile_new_scope(compiler_t *comp, scope_kind_t kind, qk_parse_node_t pn, qstr name, uint16_t emit_options);
void compile_generic_all_nodes(compiler_t *comp, pns_t *pns);
void compile_load_id(compiler_t *comp, qstr qst);
void compile_declare_binding(compiler_t *comp, qstr qst);
void compile_store_id(compiler_t *comp, qstr qst);
void compile_delete_id(compiler_t *comp, qstr qst);
void compile_declare_global(compiler_t *comp, qk_parse_node_t pn, qstr qst);
void compile_declare_nonlocal(compiler_t *comp, qk_parse_node_t pn, qstr qst);
void compile_close_over_variables(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults, size_t n_kw_defaults);
void compile_funcdef_lambdef(compiler_t *comp, scope_t *scope, qk_parse_node_t pn_params, size_t pn_list_kind);
qstr compile_funcdef_helper(compiler_t *comp, pns_t *pns, uint16_t emit_options);
void compile_node(compiler_t *comp, qk_parse_node_t pn);

// --- compile_stmt.cpp ---

void compile_assign(compiler_t *comp, qk_parse_node_t pn, assign_kind_t kind);
void compile_del_stmt(compiler_t *comp, pns_t *pns);
void compile_break_continue_stmt(compiler_t *comp, pns_t *pns, bool is_break);
void compile_return_stmt(compiler_t *comp, pns_t *pns);
void compile_yield_stmt(compiler_t *comp, pns_t *pns);
void compile_raise_stmt(compiler_t *comp, pns_t *pns);
void compile_import_name(compiler_t *comp, pns_t *pns);
void compile_import_from(compiler_t *comp, pns_t *pns);
void compile_assert_stmt(compiler_t *comp, pns_t *pns);
void compile_if_stmt(compiler_t *comp, pns_t *pns);
void compile_while_stmt(compiler_t *comp, pns_t *pns);
void compile_for_stmt(compiler_t *comp, pns_t *pns);
void compile_try_stmt(compiler_t *comp, pns_t *pns);
void compile_with_stmt(compiler_t *comp, pns_t *pns);
void compile_async_stmt(compiler_t *comp, pns_t *pns);
void compile_expr_stmt(compiler_t *comp, pns_t *pns);

// --- compile_expr.cpp ---

void compile_if_cond(compiler_t *comp, qk_parse_node_t pn, bool jump_if, uint16_t label);
void compile_generic_tuple(compiler_t *comp, pns_t *pns);
void compile_namedexpr_test(compiler_t *comp, pns_t *pns);
void compile_test_if_expr(compiler_t *comp, pns_t *pns);
void compile_lambdef(compiler_t *comp, pns_t *pns);
void compile_or_and_test(compiler_t *comp, pns_t *pns, bool cond);
void compile_not_test_2(compiler_t *comp, pns_t *pns);
void compile_comparison(compiler_t *comp, pns_t *pns);
void compile_star_expr(compiler_t *comp, pns_t *pns);
void compile_binary_op_chain(compiler_t *comp, pns_t *pns, qk_binary_op_t op);
void compile_term(compiler_t *comp, pns_t *pns);
void compile_factor_2(compiler_t *comp, pns_t *pns);
void compile_power(compiler_t *comp, pns_t *pns);
void compile_trailer_paren_helper(compiler_t *comp, qk_parse_node_t pn_arglist, bool is_method_call,
                                  size_t n_positional_extra);
void compile_trailer(compiler_t *comp, qk_parse_node_t pn);
// Compiles pn_atom and its first n trailers; targets pass all but the last trailer and handle that
// one themselves as a store or delete.
void compile_atom_expr_trailers(compiler_t *comp, qk_parse_node_t pn_atom, size_t n, qk_parse_node_t *trailers);
void compile_atom_expr_normal(compiler_t *comp, pns_t *pns);
void compile_atom_expr_await(compiler_t *comp, pns_t *pns);
void compile_atom_paren(compiler_t *comp, pns_t *pns);
void compile_atom_bracket(compiler_t *comp, pns_t *pns);
void compile_atom_brace(compiler_t *comp, pns_t *pns);
void compile_dictorsetmaker_item(compiler_t *comp, pns_t *pns);
void compile_subscript_2(compiler_t *comp, pns_t *pns);
void compile_subscript_3(compiler_t *comp, pns_t *pns);
void compile_yield_expr(compiler_t *comp, pns_t *pns);
void compile_const_object(compiler_t *comp, pns_t *pns);
