// The compiler: walks the parse tree once per pass and scope, driving the bytecode emitter.
//
// Theory of operation. qk_compile_to_raw_code runs the scope pass over every scope in creation order
// (a scope is created, and appended to the list, when its parent's scope pass meets its definition),
// which records each identifier's use and the nested scopes; then it closes free variables over their
// enclosing bindings and numbers the locals (py/scope.h); then every scope gets its stack-size, code-size
// and emit passes (py/emitbc.h). Each pass calls the same compile functions, one per grammar rule, so
// all passes produce the same instruction sequence; only the emitter's behaviour differs.
//
// Errors: the first compile error is kept (a SyntaxError with the line of the offending node); after it
// compile_node does nothing, so the pass unwinds quickly and compilation stops. Everything the compiler
// allocates is released, and the parse tree cleared, before any error propagates.
#include "py/compile.h"

#include <cassert>
#include <cstring>

#include "py/emitbc.h"
#include "py/malloc.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// Assignment kinds of c_assign.
typedef enum {
    ASSIGN_STORE,
    ASSIGN_AUG_LOAD,
    ASSIGN_AUG_STORE,
} assign_kind_t;

#define INVALID_LABEL (0xffff)
// Labels must stay below the bit that marks a for loop's break label.
#define MAX_LABEL (0x7fff)
// A *x argument may only be in these first positions (bits of a small int).
#define MAX_STAR_ARG_POSITIONS (30)

typedef struct _compiler_t {
    uint8_t is_repl;
    uint8_t pass;
    uint8_t have_star; // a `*` was seen in the parameter list being processed
    qk_obj_t compile_error;
    size_t compile_error_line;
    size_t cur_line; // line of the struct node being compiled, for errors on leaves
    uint16_t next_label;
    uint16_t num_dict_params;
    uint16_t num_default_params;
    uint16_t break_label;
    uint16_t continue_label;
    uint16_t cur_except_level;
    uint16_t break_continue_except_level;
    scope_t *scope_head;
    scope_t *scope_cur;
    emit_t *emit;
    qk_emit_common_t emit_common;
} compiler_t;

typedef struct _qk_parse_node_struct_t pns_t;

static void compile_node(compiler_t *comp, qk_parse_node_t pn);
static void compile_comprehension(compiler_t *comp, pns_t *pns, scope_kind_t kind);

// --- Helpers ------------------------------------------------------------------------------------------

static inline pns_t *as_struct(qk_parse_node_t pn) {
    return (pns_t *)pn;
}

static inline size_t num_nodes(const pns_t *pns) {
    return QK_PARSE_NODE_STRUCT_NUM_NODES(pns);
}

static inline qstr leaf_qstr(qk_parse_node_t pn) {
    return (qstr)QK_PARSE_NODE_LEAF_ARG(pn);
}

static void compile_syntax_error(compiler_t *comp, qk_parse_node_t pn, qk_rom_error_text_t msg) {
    if (comp->compile_error != QK_OBJ_NULL) {
        return; // only the first error is reported
    }
    comp->compile_error = qk_obj_new_exception_msg(&qk_type_SyntaxError, msg);
    size_t line = 0;
    if (QK_PARSE_NODE_IS_STRUCT(pn)) {
        line = as_struct(pn)->source_line;
    }
    comp->compile_error_line = line != 0 ? line : comp->cur_line;
    comp->emit_common.has_error = true;
}

[[noreturn]] static void compile_raise_overflow(void) {
    qk_raise_RuntimeError(QK_ERROR_TEXT("bytecode overflow"));
}

// Deep nesting must not exhaust the machine stack: the compiler recurses along the tree.
static void compile_check_stack(void) {
    size_t limit = QK_STATE_THREAD(stack_limit);
    if (limit != 0 && qk_stack_usage() >= limit) {
        qk_raise_MemoryError();
    }
}

static uint16_t comp_next_label(compiler_t *comp) {
    if (comp->next_label >= MAX_LABEL) {
        compile_raise_overflow();
    }
    return comp->next_label++;
}

static void compile_increase_except_level(compiler_t *comp) {
    comp->cur_except_level += 1;
    if (comp->cur_except_level > comp->scope_cur->exc_stack_size) {
        comp->scope_cur->exc_stack_size = comp->cur_except_level;
    }
}

static void compile_decrease_except_level(compiler_t *comp) {
    assert(comp->cur_except_level > 0);
    comp->cur_except_level -= 1;
}

static scope_t *scope_new_and_link(compiler_t *comp, scope_kind_t kind, qk_parse_node_t pn, qstr name, uint16_t emit_options) {
    scope_t *scope = scope_new(kind, pn, name, emit_options);
    scope->parent = comp->scope_cur;
    scope->next = nullptr;
    if (comp->scope_head == nullptr) {
        comp->scope_head = scope;
    } else {
        scope_t *last = comp->scope_head;
        while (last->next != nullptr) {
            last = last->next;
        }
        last->next = scope;
    }
    return scope;
}

// The scope kept in the blank last slot of a defining node.
static inline scope_t *node_scope(pns_t *pns) {
    return (scope_t *)pns->nodes[num_nodes(pns) - 1];
}

static inline void node_set_scope(pns_t *pns, scope_t *scope) {
    pns->nodes[num_nodes(pns) - 1] = (qk_parse_node_t)scope;
}

static void compile_generic_all_nodes(compiler_t *comp, pns_t *pns) {
    for (size_t i = 0; i < num_nodes(pns); ++i) {
        compile_node(comp, pns->nodes[i]);
    }
}

// --- Identifiers ------------------------------------------------------------------------------------

static void compile_load_id(compiler_t *comp, qstr qst) {
    if (comp->pass == QK_PASS_SCOPE) {
        scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_GLOBAL_IMPLICIT, nullptr);
    }
    qk_emit_common_id_op(comp->emit, comp->scope_cur, qst, QK_EMIT_ID_LOAD);
}

// A binding: local in function-like scopes, a run-time name elsewhere, unless declared otherwise.
static void compile_declare_binding(compiler_t *comp, qstr qst) {
    scope_t *scope = comp->scope_cur;
    id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_UNDECIDED, nullptr);
    if (id->kind == ID_INFO_KIND_UNDECIDED || id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        id->kind = SCOPE_IS_FUNC_LIKE(scope->kind) ? ID_INFO_KIND_LOCAL : ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED;
    }
}

static void compile_store_id(compiler_t *comp, qstr qst) {
    if (comp->pass == QK_PASS_SCOPE) {
        compile_declare_binding(comp, qst);
    }
    qk_emit_common_id_op(comp->emit, comp->scope_cur, qst, QK_EMIT_ID_STORE);
}

static void compile_delete_id(compiler_t *comp, qstr qst) {
    if (comp->pass == QK_PASS_SCOPE) {
        compile_declare_binding(comp, qst);
    }
    qk_emit_common_id_op(comp->emit, comp->scope_cur, qst, QK_EMIT_ID_DELETE);
}

// global_stmt: 'global' NAME (',' NAME)*   (scope pass only)
static void compile_declare_global(compiler_t *comp, qk_parse_node_t pn, qstr qst) {
    id_info_t *id = scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_UNDECIDED, nullptr);
    if (id->kind != ID_INFO_KIND_UNDECIDED && id->kind != ID_INFO_KIND_GLOBAL_EXPLICIT) {
        compile_syntax_error(comp, pn, QK_ERROR_TEXT("identifier redefined as global"));
        return;
    }
    id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    id = scope_find_global(comp->scope_cur, qst);
    if (id != nullptr) {
        id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    }
}

// nonlocal_stmt: 'nonlocal' NAME (',' NAME)*   (scope pass only)
static void compile_declare_nonlocal(compiler_t *comp, qk_parse_node_t pn, qstr qst) {
    if (comp->scope_cur->kind == SCOPE_MODULE) {
        compile_syntax_error(comp, pn, QK_ERROR_TEXT("can't declare nonlocal in outer code"));
        return;
    }
    bool added;
    id_info_t *id = scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_UNDECIDED, &added);
    if (id->kind == ID_INFO_KIND_UNDECIDED) {
        id->kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
        scope_check_to_close_over(comp->scope_cur, id);
        if (id->kind != ID_INFO_KIND_FREE) {
            compile_syntax_error(comp, pn, QK_ERROR_TEXT("no binding for nonlocal found"));
        }
    } else if (id->kind != ID_INFO_KIND_FREE) {
        compile_syntax_error(comp, pn, QK_ERROR_TEXT("identifier redefined as nonlocal"));
    }
}

static void compile_global_nonlocal_stmt(compiler_t *comp, pns_t *pns, bool is_global) {
    if (comp->pass != QK_PASS_SCOPE) {
        return;
    }
    qk_parse_node_t *nodes;
    size_t n = qk_parse_node_extract_list(&pns->nodes[0], RULE_name_list, &nodes);
    for (size_t i = 0; i < n; ++i) {
        if (is_global) {
            compile_declare_global(comp, (qk_parse_node_t)pns, leaf_qstr(nodes[i]));
        } else {
            compile_declare_nonlocal(comp, (qk_parse_node_t)pns, leaf_qstr(nodes[i]));
        }
    }
}

// --- Function and class creation -------------------------------------------------------------------

// Makes a function (or, when it has free variables, a closure) from `this_scope`, with the default
// containers already on the stack when there are defaults.
static void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    if (n_kw_defaults != 0) {
        this_scope->scope_flags |= QK_SCOPE_FLAG_DEFKWARGS;
    }
    this_scope->num_def_pos_args = (uint16_t)n_pos_defaults;

    size_t n_closed = 0;
    if (comp->scope_cur->kind != SCOPE_MODULE) {
        scope_t *cur = comp->scope_cur;
        for (size_t i = 0; i < cur->id_info_len; ++i) {
            id_info_t *id = &cur->id_info[i];
            if (id->kind != ID_INFO_KIND_CELL && id->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < this_scope->id_info_len; ++j) {
                id_info_t *id2 = &this_scope->id_info[j];
                if (id2->kind == ID_INFO_KIND_FREE && id2->qst == id->qst) {
                    // A fast load of the slot gives the cell itself.
                    qk_emit_bc_load_local(comp->emit, id->qst, id->local_num, QK_EMIT_IDOP_LOCAL_FAST);
                    n_closed += 1;
                    break;
                }
            }
        }
    }
    if (n_closed > 0) {
        qk_emit_bc_make_closure(comp->emit, this_scope, n_closed, n_pos_defaults, n_kw_defaults);
    } else {
        qk_emit_bc_make_function(comp->emit, this_scope, n_pos_defaults, n_kw_defaults);
    }
}

// One parameter, evaluated in the defining scope: its default, if any.
// typedargslist_item: typedargslist_name | typedargslist_star | typedargslist_dbl_star (varargslist alike)
static void compile_funcdef_lambdef_param(compiler_t *comp, qk_parse_node_t pn) {
    qk_parse_node_t pn_default = QK_PARSE_NODE_NULL;
    if (QK_PARSE_NODE_IS_STRUCT(pn)) {
        pns_t *pns = as_struct(pn);
        switch (QK_PARSE_NODE_STRUCT_KIND(pns)) {
            case RULE_typedargslist_star:
            case RULE_varargslist_star:
                comp->have_star = true;
                return;
            case RULE_typedargslist_dbl_star:
            case RULE_varargslist_dbl_star:
                return;
            case RULE_typedargslist_name:
                pn_default = pns->nodes[2];
                break;
            case RULE_varargslist_name:
                pn_default = pns->nodes[1];
                break;
            default:
                return;
        }
    }
    if (QK_PARSE_NODE_IS_NULL(pn_default)) {
        if (!comp->have_star && comp->num_default_params > 0) {
            compile_syntax_error(comp, pn, QK_ERROR_TEXT("non-default argument follows default argument"));
        }
        return;
    }
    if (!comp->have_star) {
        comp->num_default_params += 1;
        compile_node(comp, pn_default);
        return;
    }
    // A keyword-only default: the first one packs the positional defaults and starts the dict.
    if (comp->num_dict_params == 0) {
        if (comp->num_default_params == 0) {
            qk_emit_bc_load_null(comp->emit);
        } else {
            qk_emit_bc_build(comp->emit, comp->num_default_params, QK_EMIT_BUILD_TUPLE);
        }
        qk_emit_bc_build(comp->emit, 0, QK_EMIT_BUILD_MAP);
    }
    qstr name = leaf_qstr(as_struct(pn)->nodes[0]);
    compile_node(comp, pn_default);
    qk_emit_bc_load_const_str(comp->emit, name);
    qk_emit_bc_store_map(comp->emit);
    comp->num_dict_params += 1;
}

// Evaluates the defaults of `scope`'s parameters and makes the function.
static void compile_funcdef_lambdef(compiler_t *comp, scope_t *scope, qk_parse_node_t pn_params, size_t pn_list_kind) {
    uint8_t old_have_star = comp->have_star;
    uint16_t old_num_dict_params = comp->num_dict_params;
    uint16_t old_num_default_params = comp->num_default_params;
    comp->have_star = false;
    comp->num_dict_params = 0;
    comp->num_default_params = 0;

    qk_parse_node_t *nodes;
    size_t n = qk_parse_node_extract_list(&pn_params, pn_list_kind, &nodes);
    for (size_t i = 0; i < n && comp->compile_error == QK_OBJ_NULL; ++i) {
        compile_funcdef_lambdef_param(comp, nodes[i]);
    }
    if (comp->compile_error == QK_OBJ_NULL) {
        if (comp->num_default_params > 0 && comp->num_dict_params == 0) {
            qk_emit_bc_build(comp->emit, comp->num_default_params, QK_EMIT_BUILD_TUPLE);
            qk_emit_bc_load_null(comp->emit);
        }
        close_over_variables_etc(comp, scope, comp->num_default_params, comp->num_dict_params);
    }

    comp->have_star = old_have_star;
    comp->num_dict_params = old_num_dict_params;
    comp->num_default_params = old_num_default_params;
}

// funcdef: 'def' NAME '(' [typedargslist] ')' ['->' test] ':' suite
// Leaves the function on the stack and returns its name.
static qstr compile_funcdef_helper(compiler_t *comp, pns_t *pns, uint16_t emit_options) {
    if (comp->pass == QK_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, SCOPE_FUNCTION, (qk_parse_node_t)pns, leaf_qstr(pns->nodes[0]), emit_options);
        node_set_scope(pns, s);
    }
    scope_t *fscope = node_scope(pns);
    compile_funcdef_lambdef(comp, fscope, pns->nodes[1], RULE_typedargslist);
    return fscope->simple_name;
}

static void compile_funcdef(compiler_t *comp, pns_t *pns) {
    qstr name = compile_funcdef_helper(comp, pns, comp->scope_cur->emit_options);
    compile_store_id(comp, name);
}

// lambdef: 'lambda' [varargslist] ':' test
static void compile_lambdef(compiler_t *comp, pns_t *pns) {
    if (comp->pass == QK_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, SCOPE_LAMBDA, (qk_parse_node_t)pns, QK_QSTRnull, comp->scope_cur->emit_options);
        node_set_scope(pns, s);
    }
    compile_funcdef_lambdef(comp, node_scope(pns), pns->nodes[0], RULE_varargslist);
}

static void compile_trailer_paren_helper(compiler_t *comp, qk_parse_node_t pn_arglist, bool is_method_call,
    size_t n_positional_extra);

// classdef: 'class' NAME ['(' [arglist] ')'] ':' suite
// Leaves the class on the stack and returns its name.
static qstr compile_classdef_helper(compiler_t *comp, pns_t *pns, uint16_t emit_options) {
    if (comp->pass == QK_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, SCOPE_CLASS, (qk_parse_node_t)pns, leaf_qstr(pns->nodes[0]), emit_options);
        node_set_scope(pns, s);
    }
    scope_t *cscope = node_scope(pns);
    qk_emit_bc_load_build_class(comp->emit);
    close_over_variables_etc(comp, cscope, 0, 0);
    qk_emit_bc_load_const_str(comp->emit, cscope->simple_name);

    // `class A():` keeps an empty classdef_2 node; with bases the node is their argument list.
    qk_parse_node_t pn_args = pns->nodes[1];
    if (QK_PARSE_NODE_IS_STRUCT_KIND(pn_args, RULE_classdef_2)) {
        pn_args = as_struct(pn_args)->nodes[0];
    }
    compile_trailer_paren_helper(comp, pn_args, false, 2);
    return cscope->simple_name;
}

static void compile_classdef(compiler_t *comp, pns_t *pns) {
    qstr name = compile_classdef_helper(comp, pns, comp->scope_cur->emit_options);
    compile_store_id(comp, name);
}

// A decorator `@quokka.<name>[(...)]`: changes how the definition is compiled instead of being called.
static bool compile_built_in_decorator(compiler_t *comp, size_t name_len, qk_parse_node_t *name_nodes,
    qk_parse_node_t pn_trailer, uint16_t *emit_options) {
    if (name_len != 2) {
        return false;
    }
    qstr attr = leaf_qstr(name_nodes[1]);
    if (attr == QK_QSTR_bytecode) {
        if (!QK_PARSE_NODE_IS_NULL(pn_trailer)) {
            return false;
        }
        *emit_options = QK_EMIT_OPT_BYTECODE;
        return true;
    }
    if (attr == QK_QSTR_native || attr == QK_QSTR_viper) {
        // Accepted only as (optional=True); bytecode is emitted either way.
        if (!QK_PARSE_NODE_IS_STRUCT_KIND(pn_trailer, RULE_trailer_paren)) {
            return false;
        }
        qk_parse_node_t pn_arg = as_struct(pn_trailer)->nodes[0];
        if (!QK_PARSE_NODE_IS_STRUCT_KIND(pn_arg, RULE_argument)) {
            return false;
        }
        pns_t *pns_arg = as_struct(pn_arg);
        return QK_PARSE_NODE_IS_ID(pns_arg->nodes[0]) && leaf_qstr(pns_arg->nodes[0]) == QK_QSTR_optional
            && QK_PARSE_NODE_IS_TOKEN_KIND(pns_arg->nodes[1], QK_TOKEN_KW_TRUE);
    }
    return false;
}

// decorated: decorators (classdef | funcdef | async_funcdef)
// decorator: '@' dotted_name [ '(' [arglist] ')' ] NEWLINE
static void compile_decorated(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t *decorators;
    size_t n_decorators = qk_parse_node_extract_list(&pns->nodes[0], RULE_decorators, &decorators);
    uint16_t emit_options = comp->scope_cur->emit_options;
    size_t n_called = 0;
    for (size_t i = 0; i < n_decorators; ++i) {
        pns_t *pns_dec = as_struct(decorators[i]);
        qk_parse_node_t *name_nodes;
        size_t name_len = qk_parse_node_extract_list(&pns_dec->nodes[0], RULE_dotted_name, &name_nodes);
        if (leaf_qstr(name_nodes[0]) == QK_QSTR_quokka) {
            if (!compile_built_in_decorator(comp, name_len, name_nodes, pns_dec->nodes[1], &emit_options)) {
                compile_syntax_error(comp, decorators[i], QK_ERROR_TEXT("invalid quokka decorator"));
                return;
            }
            continue;
        }
        compile_load_id(comp, leaf_qstr(name_nodes[0]));
        for (size_t j = 1; j < name_len; ++j) {
            qk_emit_bc_attr(comp->emit, leaf_qstr(name_nodes[j]), QK_EMIT_ATTR_LOAD);
        }
        if (!QK_PARSE_NODE_IS_NULL(pns_dec->nodes[1])) {
            compile_trailer_paren_helper(comp, as_struct(pns_dec->nodes[1])->nodes[0], false, 0);
        }
        n_called += 1;
    }

    pns_t *pns_body = as_struct(pns->nodes[1]);
    qstr name;
    switch (QK_PARSE_NODE_STRUCT_KIND(pns_body)) {
        case RULE_funcdef:
            name = compile_funcdef_helper(comp, pns_body, emit_options);
            break;
        case RULE_classdef:
            name = compile_classdef_helper(comp, pns_body, emit_options);
            break;
        default: { // async_funcdef: 'async' funcdef
            pns_t *pns_func = as_struct(pns_body->nodes[0]);
            name = compile_funcdef_helper(comp, pns_func, emit_options);
            node_scope(pns_func)->scope_flags |= QK_SCOPE_FLAG_GENERATOR | QK_SCOPE_FLAG_ASYNC;
            break;
        }
    }
    // Innermost (last written) decorator first.
    for (size_t i = 0; i < n_called; ++i) {
        qk_emit_bc_call_function(comp->emit, 1, 0, 0);
    }
    compile_store_id(comp, name);
}

// --- Assignment and deletion --------------------------------------------------------------------------

static void compile_atom_expr_trailers(compiler_t *comp, qk_parse_node_t pn_atom, size_t n_trailers, qk_parse_node_t *trailers);
static void c_assign(compiler_t *comp, qk_parse_node_t pn, assign_kind_t kind);

// Target `base trailer... [index]` or `base trailer... .name`.
static void c_assign_atom_expr(compiler_t *comp, pns_t *pns, assign_kind_t kind) {
    qk_parse_node_t *trailers;
    size_t n = qk_parse_node_extract_list(&pns->nodes[1], RULE_atom_expr_trailers, &trailers);
    qk_parse_node_t last = trailers[n - 1];
    bool is_subscr = QK_PARSE_NODE_IS_STRUCT_KIND(last, RULE_trailer_bracket);
    if (!is_subscr && !QK_PARSE_NODE_IS_STRUCT_KIND(last, RULE_trailer_period)) {
        compile_syntax_error(comp, (qk_parse_node_t)pns, QK_ERROR_TEXT("can't assign to expression"));
        return;
    }
    pns_t *pns_last = as_struct(last);
    if (kind == ASSIGN_AUG_STORE) {
        // Base (and index) are still on the stack from the augmented load; the new value is on top.
        if (is_subscr) {
            qk_emit_bc_rot_three(comp->emit);
            qk_emit_bc_subscr(comp->emit, QK_EMIT_SUBSCR_STORE);
        } else {
            qk_emit_bc_rot_two(comp->emit);
            qk_emit_bc_attr(comp->emit, leaf_qstr(pns_last->nodes[0]), QK_EMIT_ATTR_STORE);
        }
        return;
    }
    compile_atom_expr_trailers(comp, pns->nodes[0], n - 1, trailers);
    if (is_subscr) {
        compile_node(comp, pns_last->nodes[0]);
        if (kind == ASSIGN_AUG_LOAD) {
            qk_emit_bc_dup_top_two(comp->emit);
            qk_emit_bc_subscr(comp->emit, QK_EMIT_SUBSCR_LOAD);
        } else {
            qk_emit_bc_subscr(comp->emit, QK_EMIT_SUBSCR_STORE);
        }
    } else {
        if (kind == ASSIGN_AUG_LOAD) {
            qk_emit_bc_dup_top(comp->emit);
            qk_emit_bc_attr(comp->emit, leaf_qstr(pns_last->nodes[0]), QK_EMIT_ATTR_LOAD);
        } else {
            qk_emit_bc_attr(comp->emit, leaf_qstr(pns_last->nodes[0]), QK_EMIT_ATTR_STORE);
        }
    }
}

// Targets `a, *b, c`: unpack, then assign each.
static void c_assign_tuple(compiler_t *comp, qk_parse_node_t pn_err, size_t n, qk_parse_node_t *nodes) {
    size_t star_index = n;
    for (size_t i = 0; i < n; ++i) {
        if (QK_PARSE_NODE_IS_STRUCT_KIND(nodes[i], RULE_star_expr)) {
            if (star_index != n) {
                compile_syntax_error(comp, nodes[i], QK_ERROR_TEXT("multiple *x in assignment"));
                return;
            }
            star_index = i;
        }
    }
    if (star_index != n) {
        size_t n_right = n - 1 - star_index;
        if (star_index > 255 || n_right > 255) {
            // The counts are bytes of the operand.
            compile_syntax_error(comp, pn_err, QK_ERROR_TEXT("invalid syntax"));
            return;
        }
        qk_emit_bc_unpack_ex(comp->emit, star_index, n_right);
    } else {
        qk_emit_bc_unpack_sequence(comp->emit, n);
    }
    for (size_t i = 0; i < n; ++i) {
        if (i == star_index) {
            c_assign(comp, as_struct(nodes[i])->nodes[0], ASSIGN_STORE);
        } else {
            c_assign(comp, nodes[i], ASSIGN_STORE);
        }
    }
}

// The items of `(...)`/`[...]` used as targets; false when they form a comprehension.
static bool target_list_items(pns_t *pns_paren_or_bracket, size_t *n, qk_parse_node_t **nodes) {
    qk_parse_node_t *pn = &pns_paren_or_bracket->nodes[0];
    if (QK_PARSE_NODE_IS_STRUCT_KIND(*pn, RULE_testlist_comp)) {
        pns_t *pns = as_struct(*pn);
        if (num_nodes(pns) == 2 && QK_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_comp_for)) {
            return false;
        }
        *n = num_nodes(pns);
        *nodes = pns->nodes;
        return true;
    }
    if (QK_PARSE_NODE_IS_NULL(*pn)) {
        *n = 0;
        *nodes = nullptr;
        return true;
    }
    *n = 1;
    *nodes = pn;
    return true;
}

// Assigns the value on top of the stack to the target pn.
static void c_assign(compiler_t *comp, qk_parse_node_t pn, assign_kind_t kind) {
    compile_check_stack();
    if (QK_PARSE_NODE_IS_ID(pn)) {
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
            case RULE_atom_expr_normal:
                c_assign_atom_expr(comp, pns, kind);
                return;
            case RULE_testlist_star_expr:
            case RULE_exprlist:
                if (kind != ASSIGN_STORE) {
                    break;
                }
                c_assign_tuple(comp, pn, num_nodes(pns), pns->nodes);
                return;
            case RULE_atom_paren:
            case RULE_atom_bracket:
                if (kind != ASSIGN_STORE) {
                    break;
                }
                if (QK_PARSE_NODE_STRUCT_KIND(pns) == RULE_atom_paren && !QK_PARSE_NODE_IS_NULL(pns->nodes[0])
                    && !QK_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[0], RULE_testlist_comp)) {
                    break; // (yield ...)
                }
                if (!target_list_items(pns, &n, &nodes)) {
                    break;
                }
                c_assign_tuple(comp, pn, n, nodes);
                return;
            default:
                break;
        }
    }
    compile_syntax_error(comp, pn, QK_ERROR_TEXT("can't assign to expression"));
}

// del_stmt: 'del' exprlist
static void c_del(compiler_t *comp, qk_parse_node_t pn) {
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
                size_t nt = qk_parse_node_extract_list(&pns->nodes[1], RULE_atom_expr_trailers, &trailers);
                qk_parse_node_t last = trailers[nt - 1];
                if (QK_PARSE_NODE_IS_STRUCT_KIND(last, RULE_trailer_bracket)) {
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
                for (size_t i = 0; i < num_nodes(pns); ++i) {
                    c_del(comp, pns->nodes[i]);
                }
                return;
            case RULE_atom_paren:
            case RULE_atom_bracket:
                if (QK_PARSE_NODE_STRUCT_KIND(pns) == RULE_atom_paren && !QK_PARSE_NODE_IS_NULL(pns->nodes[0])
                    && !QK_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[0], RULE_testlist_comp)) {
                    break;
                }
                if (!target_list_items(pns, &n, &nodes)) {
                    break;
                }
                for (size_t i = 0; i < n; ++i) {
                    c_del(comp, nodes[i]);
                }
                return;
            default:
                break;
        }
    }
    compile_syntax_error(comp, pn, QK_ERROR_TEXT("can't delete expression"));
}

static void compile_del_stmt(compiler_t *comp, pns_t *pns) {
    c_del(comp, pns->nodes[0]);
}

// --- Simple statements -----------------------------------------------------------------------------

// break_stmt: 'break'    continue_stmt: 'continue'
static void compile_break_continue_stmt(compiler_t *comp, pns_t *pns, bool is_break) {
    uint16_t label = is_break ? comp->break_label : comp->continue_label;
    if (label == INVALID_LABEL) {
        compile_syntax_error(comp, (qk_parse_node_t)pns, QK_ERROR_TEXT("'break'/'continue' outside loop"));
        return;
    }
    qk_emit_bc_unwind_jump(comp->emit, label, comp->cur_except_level - comp->break_continue_except_level);
}

// return_stmt: 'return' [testlist]
static void compile_return_stmt(compiler_t *comp, pns_t *pns) {
    if (comp->scope_cur->kind != SCOPE_FUNCTION) {
        compile_syntax_error(comp, (qk_parse_node_t)pns, QK_ERROR_TEXT("'return' outside function"));
        return;
    }
    if (QK_PARSE_NODE_IS_NULL(pns->nodes[0])) {
        qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    qk_emit_bc_return_value(comp->emit);
}

// yield_stmt: yield_expr
static void compile_yield_stmt(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    qk_emit_bc_pop_top(comp->emit);
}

// raise_stmt: 'raise' [test ['from' test]]
static void compile_raise_stmt(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t pn = pns->nodes[0];
    if (QK_PARSE_NODE_IS_NULL(pn)) {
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
    if (n == 1) {
        return leaf_qstr(nodes[0]);
    }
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
    m_del(char, buf, len);
    return q;
}

// import_name: 'import' dotted_as_names
// dotted_as_name: dotted_name ['as' NAME]
static void compile_import_name(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t *items;
    size_t n = qk_parse_node_extract_list(&pns->nodes[0], RULE_dotted_as_names, &items);
    for (size_t i = 0; i < n; ++i) {
        qk_parse_node_t pn_name = items[i];
        qk_parse_node_t pn_as = QK_PARSE_NODE_NULL;
        if (QK_PARSE_NODE_IS_STRUCT_KIND(pn_name, RULE_dotted_as_name)) {
            pn_as = as_struct(pn_name)->nodes[1];
            pn_name = as_struct(pn_name)->nodes[0];
        }
        qk_emit_bc_load_const_small_int(comp->emit, 0);
        qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
        qk_emit_bc_import(comp->emit, compile_dotted_name(pn_name), QK_EMIT_IMPORT_NAME);
        qk_parse_node_t *parts;
        size_t n_parts = qk_parse_node_extract_list(&pn_name, RULE_dotted_name, &parts);
        if (QK_PARSE_NODE_IS_NULL(pn_as)) {
            compile_store_id(comp, leaf_qstr(parts[0]));
        } else {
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
static void compile_import_from(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t pn_source = pns->nodes[0];
    qk_parse_node_t pn_name = QK_PARSE_NODE_NULL;
    size_t level = 0;
    if (QK_PARSE_NODE_IS_TOKEN(pn_source) || QK_PARSE_NODE_IS_STRUCT_KIND(pn_source, RULE_one_or_more_period_or_ellipsis)) {
        level = import_level(pn_source);
    } else if (QK_PARSE_NODE_IS_STRUCT_KIND(pn_source, RULE_import_from_2b)) {
        level = import_level(as_struct(pn_source)->nodes[0]);
        pn_name = as_struct(pn_source)->nodes[1];
    } else {
        pn_name = pn_source;
    }
    qstr module_name = QK_PARSE_NODE_IS_NULL(pn_name) ? (qstr)QK_QSTR_ : compile_dotted_name(pn_name);

    if (QK_PARSE_NODE_IS_TOKEN_KIND(pns->nodes[1], QK_TOKEN_OP_STAR)) {
        if (comp->scope_cur->kind != SCOPE_MODULE) {
            compile_syntax_error(comp, (qk_parse_node_t)pns, QK_ERROR_TEXT("import * not at module level"));
            return;
        }
        qk_emit_bc_load_const_small_int(comp->emit, (qk_int_t)level);
        qk_emit_bc_load_const_str(comp->emit, QK_QSTR__star_);
        qk_emit_bc_build(comp->emit, 1, QK_EMIT_BUILD_TUPLE);
        qk_emit_bc_import(comp->emit, module_name, QK_EMIT_IMPORT_NAME);
        qk_emit_bc_import(comp->emit, QK_QSTRnull, QK_EMIT_IMPORT_STAR);
        return;
    }

    qk_parse_node_t *names;
    size_t n = qk_parse_node_extract_list(&pns->nodes[1], RULE_import_as_names, &names);
    qk_emit_bc_load_const_small_int(comp->emit, (qk_int_t)level);
    for (size_t i = 0; i < n; ++i) {
        qk_emit_bc_load_const_str(comp->emit, leaf_qstr(as_struct(names[i])->nodes[0]));
    }
    qk_emit_bc_build(comp->emit, n, QK_EMIT_BUILD_TUPLE);
    qk_emit_bc_import(comp->emit, module_name, QK_EMIT_IMPORT_NAME);
    for (size_t i = 0; i < n; ++i) {
        pns_t *pns_name = as_struct(names[i]);
        qstr name = leaf_qstr(pns_name->nodes[0]);
        qk_emit_bc_import(comp->emit, name, QK_EMIT_IMPORT_FROM);
        compile_store_id(comp, QK_PARSE_NODE_IS_NULL(pns_name->nodes[1]) ? name : leaf_qstr(pns_name->nodes[1]));
    }
    qk_emit_bc_pop_top(comp->emit);
}

// assert_stmt: 'assert' test [',' test]
static void compile_assert_stmt(compiler_t *comp, pns_t *pns);

// --- Conditions and control flow ----------------------------------------------------------------------

// Jumps to `label` when the truth of pn equals jump_if, without building a value for and/or/not.
static void c_if_cond(compiler_t *comp, qk_parse_node_t pn, bool jump_if, uint16_t label) {
    compile_check_stack();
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
            case RULE_or_test:
                if (jump_if) {
                    for (size_t i = 0; i < n; ++i) {
                        c_if_cond(comp, pns->nodes[i], true, label);
                    }
                } else {
                    uint16_t label2 = comp_next_label(comp);
                    for (size_t i = 0; i + 1 < n; ++i) {
                        c_if_cond(comp, pns->nodes[i], true, label2);
                    }
                    c_if_cond(comp, pns->nodes[n - 1], false, label);
                    qk_emit_bc_label_assign(comp->emit, label2);
                }
                return;
            case RULE_and_test:
                if (jump_if) {
                    uint16_t label2 = comp_next_label(comp);
                    for (size_t i = 0; i + 1 < n; ++i) {
                        c_if_cond(comp, pns->nodes[i], false, label2);
                    }
                    c_if_cond(comp, pns->nodes[n - 1], true, label);
                    qk_emit_bc_label_assign(comp->emit, label2);
                } else {
                    for (size_t i = 0; i < n; ++i) {
                        c_if_cond(comp, pns->nodes[i], false, label);
                    }
                }
                return;
            case RULE_not_test_2:
                c_if_cond(comp, pns->nodes[0], !jump_if, label);
                return;
            default:
                break;
        }
    }
    compile_node(comp, pn);
    qk_emit_bc_pop_jump_if(comp->emit, jump_if, label);
}

static void compile_assert_stmt(compiler_t *comp, pns_t *pns) {
    if (QK_STATE_VM(qk_optimise_value) >= 1) {
        return;
    }
    uint16_t l_end = comp_next_label(comp);
    c_if_cond(comp, pns->nodes[0], true, l_end);
    qk_emit_bc_load_global(comp->emit, QK_QSTR_AssertionError, QK_EMIT_IDOP_GLOBAL_GLOBAL);
    if (!QK_PARSE_NODE_IS_NULL(pns->nodes[1])) {
        compile_node(comp, pns->nodes[1]);
        qk_emit_bc_call_function(comp->emit, 1, 0, 0);
    }
    qk_emit_bc_raise_varargs(comp->emit, 1);
    qk_emit_bc_label_assign(comp->emit, l_end);
}

// if_stmt: 'if' namedexpr_test ':' suite ('elif' namedexpr_test ':' suite)* ['else' ':' suite]
static void compile_if_stmt(compiler_t *comp, pns_t *pns) {
    uint16_t l_end = comp_next_label(comp);
    qk_parse_node_t *elifs;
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
        if (qk_parse_node_is_const_false(pn_cond)) {
            continue; // the branch can never run
        }
        uint16_t l_fail = comp_next_label(comp);
        c_if_cond(comp, pn_cond, false, l_fail);
        compile_node(comp, pn_body);
        if (qk_parse_node_is_const_true(pn_cond)) {
            // Nothing after this branch can run.
            qk_emit_bc_label_assign(comp->emit, l_end);
            return;
        }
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
    comp->break_continue_except_level = comp->cur_except_level;
    return save;
}

static void loop_end(compiler_t *comp, loop_save_t save) {
    comp->break_label = save.break_label;
    comp->continue_label = save.continue_label;
    comp->break_continue_except_level = save.break_continue_except_level;
}

// while_stmt: 'while' namedexpr_test ':' suite ['else' ':' suite]
static void compile_while_stmt(compiler_t *comp, pns_t *pns) {
    uint16_t break_label = comp_next_label(comp);
    uint16_t continue_label = comp_next_label(comp);
    loop_save_t save = loop_begin(comp, break_label, continue_label);
    qk_parse_node_t pn_cond = pns->nodes[0];
    if (!qk_parse_node_is_const_false(pn_cond)) {
        uint16_t l_top = comp_next_label(comp);
        if (!qk_parse_node_is_const_true(pn_cond)) {
            qk_emit_bc_jump(comp->emit, continue_label);
        }
        qk_emit_bc_label_assign(comp->emit, l_top);
        compile_node(comp, pns->nodes[1]);
        qk_emit_bc_label_assign(comp->emit, continue_label);
        c_if_cond(comp, pn_cond, true, l_top);
    }
    loop_end(comp, save);
    compile_node(comp, pns->nodes[2]);
    qk_emit_bc_label_assign(comp->emit, break_label);
}

// `for x in range(start, end, step)` with the counter kept on the stack.
static void compile_for_stmt_optimised_range(compiler_t *comp, pns_t *pns, qk_parse_node_t pn_var, qk_parse_node_t pn_start,
    qk_parse_node_t pn_end, qk_int_t step) {
    uint16_t break_label = comp_next_label(comp);
    uint16_t continue_label = comp_next_label(comp);
    loop_save_t save = loop_begin(comp, break_label, continue_label);
    uint16_t l_body = comp_next_label(comp);
    uint16_t l_test = comp_next_label(comp);
    bool end_is_literal = QK_PARSE_NODE_IS_SMALL_INT(pn_end);

    // Stack: [end] counter.
    if (!end_is_literal) {
        compile_node(comp, pn_end);
    }
    compile_node(comp, pn_start);
    qk_emit_bc_jump(comp->emit, l_test);
    qk_emit_bc_label_assign(comp->emit, l_body);
    qk_emit_bc_dup_top(comp->emit);
    c_assign(comp, pn_var, ASSIGN_STORE);
    compile_node(comp, pns->nodes[2]);
    qk_emit_bc_label_assign(comp->emit, continue_label);
    qk_emit_bc_load_const_small_int(comp->emit, step);
    qk_emit_bc_binary_op(comp->emit, QK_BINARY_OP_INPLACE_ADD);
    qk_emit_bc_label_assign(comp->emit, l_test);
    if (end_is_literal) {
        qk_emit_bc_dup_top(comp->emit);
        compile_node(comp, pn_end);
    } else {
        qk_emit_bc_dup_top_two(comp->emit);
        qk_emit_bc_rot_two(comp->emit);
    }
    qk_emit_bc_binary_op(comp->emit, step > 0 ? QK_BINARY_OP_LESS : QK_BINARY_OP_MORE);
    qk_emit_bc_pop_jump_if(comp->emit, true, l_body);
    loop_end(comp, save);

    compile_node(comp, pns->nodes[3]);
    qk_emit_bc_label_assign(comp->emit, break_label);
    qk_emit_bc_pop_top(comp->emit);
    if (!end_is_literal) {
        qk_emit_bc_pop_top(comp->emit);
    }
}

// Recognises `for <name> in range(a[, b[, step]])` with plain positional arguments and a non-zero
// integer literal step.
static bool compile_for_stmt_is_range(pns_t *pns, qk_parse_node_t *pn_start, qk_parse_node_t *pn_end, qk_int_t *step) {
    if (!QK_PARSE_NODE_IS_ID(pns->nodes[0]) || !QK_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_atom_expr_normal)) {
        return false;
    }
    pns_t *pns_it = as_struct(pns->nodes[1]);
    if (!QK_PARSE_NODE_IS_ID(pns_it->nodes[0]) || leaf_qstr(pns_it->nodes[0]) != QK_QSTR_range
        || !QK_PARSE_NODE_IS_STRUCT_KIND(pns_it->nodes[1], RULE_trailer_paren)) {
        return false;
    }
    qk_parse_node_t *args;
    size_t n = qk_parse_node_extract_list(&as_struct(pns_it->nodes[1])->nodes[0], RULE_arglist, &args);
    if (n < 1 || n > 3) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        // Starred, double-starred, keyword and generator arguments are all struct nodes of these rules.
        if (QK_PARSE_NODE_IS_STRUCT_KIND(args[i], RULE_arglist_star) || QK_PARSE_NODE_IS_STRUCT_KIND(args[i], RULE_arglist_dbl_star)
            || QK_PARSE_NODE_IS_STRUCT_KIND(args[i], RULE_argument)) {
            return false;
        }
    }
    *step = 1;
    if (n == 3) {
        if (!QK_PARSE_NODE_IS_SMALL_INT(args[2]) || QK_PARSE_NODE_LEAF_SMALL_INT(args[2]) == 0) {
            return false;
        }
        *step = QK_PARSE_NODE_LEAF_SMALL_INT(args[2]);
    }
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
static void compile_for_stmt(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t pn_start, pn_end;
    qk_int_t step;
    if (compile_for_stmt_is_range(pns, &pn_start, &pn_end, &step)) {
        compile_for_stmt_optimised_range(comp, pns, pns->nodes[0], pn_start, pn_end, step);
        return;
    }
    uint16_t break_label = comp_next_label(comp);
    uint16_t continue_label = comp_next_label(comp);
    loop_save_t save = loop_begin(comp, break_label | QK_EMIT_BREAK_FROM_FOR, continue_label);
    uint16_t pop_label = comp_next_label(comp);

    compile_node(comp, pns->nodes[1]);
    qk_emit_bc_get_iter(comp->emit, true);
    qk_emit_bc_label_assign(comp->emit, continue_label);
    qk_emit_bc_for_iter(comp->emit, pop_label);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    compile_node(comp, pns->nodes[2]);
    qk_emit_bc_jump(comp->emit, continue_label);
    qk_emit_bc_label_assign(comp->emit, pop_label);
    qk_emit_bc_for_iter_end(comp->emit);
    loop_end(comp, save);

    compile_node(comp, pns->nodes[3]);
    qk_emit_bc_label_assign(comp->emit, break_label);
}

// The handler clauses of a try statement.
// try_stmt_except: 'except' [test ['as' NAME]] ':' suite
static void compile_try_except(compiler_t *comp, qk_parse_node_t pn_body, size_t n_except, qk_parse_node_t *pn_excepts,
    qk_parse_node_t pn_else) {
    uint16_t l_handler = comp_next_label(comp);
    uint16_t l_success = comp_next_label(comp);
    uint16_t l_end = comp_next_label(comp);

    qk_emit_bc_setup_block(comp->emit, l_handler, QK_EMIT_SETUP_BLOCK_EXCEPT);
    compile_increase_except_level(comp);
    compile_node(comp, pn_body);
    qk_emit_bc_pop_except_jump(comp->emit, l_success, false);

    qk_emit_bc_label_assign(comp->emit, l_handler);
    qk_emit_bc_start_except_handler(comp->emit);
    for (size_t i = 0; i < n_except; ++i) {
        pns_t *pns_except = as_struct(pn_excepts[i]);
        qk_emit_bc_set_source_line(comp->emit, pns_except->source_line);
        uint16_t l_next = comp_next_label(comp);
        qstr name = QK_QSTRnull;
        qk_parse_node_t pn_type = pns_except->nodes[0];
        if (QK_PARSE_NODE_IS_NULL(pn_type)) {
            if (i + 1 < n_except) {
                compile_syntax_error(comp, pn_excepts[i], QK_ERROR_TEXT("default 'except' must be last"));
                return;
            }
        } else {
            if (QK_PARSE_NODE_IS_STRUCT_KIND(pn_type, RULE_try_stmt_as_name)) {
                name = leaf_qstr(as_struct(pn_type)->nodes[1]);
                pn_type = as_struct(pn_type)->nodes[0];
            }
            qk_emit_bc_dup_top(comp->emit);
            compile_node(comp, pn_type);
            qk_emit_bc_binary_op(comp->emit, QK_BINARY_OP_EXCEPTION_MATCH);
            qk_emit_bc_pop_jump_if(comp->emit, false, l_next);
        }

        uint16_t l_clear = INVALID_LABEL;
        if (name == QK_QSTRnull) {
            qk_emit_bc_pop_top(comp->emit);
        } else {
            compile_store_id(comp, name);
            // Whatever the clause does, the name is unbound afterwards.
            l_clear = comp_next_label(comp);
            qk_emit_bc_setup_block(comp->emit, l_clear, QK_EMIT_SETUP_BLOCK_FINALLY);
            compile_increase_except_level(comp);
        }
        compile_node(comp, pns_except->nodes[1]);
        if (name != QK_QSTRnull) {
            qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
            qk_emit_bc_label_assign(comp->emit, l_clear);
            // A return or jump in progress keeps its value under the marker.
            qk_emit_bc_adjust_stack_size(comp->emit, 1);
            qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
            compile_store_id(comp, name);
            compile_delete_id(comp, name);
            qk_emit_bc_adjust_stack_size(comp->emit, -1);
            compile_decrease_except_level(comp);
            qk_emit_bc_end_finally(comp->emit);
        }
        qk_emit_bc_pop_except_jump(comp->emit, l_end, true);
        qk_emit_bc_label_assign(comp->emit, l_next);
        // The next clause sees the exception again.
        qk_emit_bc_adjust_stack_size(comp->emit, 1);
    }
    qk_emit_bc_end_finally(comp->emit);
    compile_decrease_except_level(comp);
    qk_emit_bc_end_except_handler(comp->emit);

    qk_emit_bc_label_assign(comp->emit, l_success);
    compile_node(comp, pn_else);
    qk_emit_bc_label_assign(comp->emit, l_end);
}

static void compile_try_finally(compiler_t *comp, qk_parse_node_t pn_body, size_t n_except, qk_parse_node_t *pn_excepts,
    qk_parse_node_t pn_else, qk_parse_node_t pn_finally) {
    uint16_t l_finally = comp_next_label(comp);
    qk_emit_bc_setup_block(comp->emit, l_finally, QK_EMIT_SETUP_BLOCK_FINALLY);
    compile_increase_except_level(comp);
    if (n_except == 0) {
        compile_node(comp, pn_body);
    } else {
        compile_try_except(comp, pn_body, n_except, pn_excepts, pn_else);
    }
    qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
    qk_emit_bc_label_assign(comp->emit, l_finally);
    // A return or jump in progress keeps its value under the marker.
    qk_emit_bc_adjust_stack_size(comp->emit, 1);
    compile_node(comp, pn_finally);
    qk_emit_bc_adjust_stack_size(comp->emit, -1);
    compile_decrease_except_level(comp);
    qk_emit_bc_end_finally(comp->emit);
}

// try_stmt: 'try' ':' suite ((except_clause ':' suite)+ ['else' ':' suite] ['finally' ':' suite] | 'finally' ':' suite)
static void compile_try_stmt(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t pn2 = pns->nodes[1];
    if (QK_PARSE_NODE_IS_STRUCT_KIND(pn2, RULE_try_stmt_finally)) {
        compile_try_finally(comp, pns->nodes[0], 0, nullptr, QK_PARSE_NODE_NULL, as_struct(pn2)->nodes[0]);
        return;
    }
    if (QK_PARSE_NODE_IS_STRUCT_KIND(pn2, RULE_try_stmt_except_and_more)) {
        pns_t *pns2 = as_struct(pn2);
        qk_parse_node_t *excepts;
        size_t n = qk_parse_node_extract_list(&pns2->nodes[0], RULE_try_stmt_except_list, &excepts);
        if (QK_PARSE_NODE_IS_NULL(pns2->nodes[2])) {
            compile_try_except(comp, pns->nodes[0], n, excepts, pns2->nodes[1]);
        } else {
            compile_try_finally(comp, pns->nodes[0], n, excepts, pns2->nodes[1], as_struct(pns2->nodes[2])->nodes[0]);
        }
        return;
    }
    qk_parse_node_t *excepts;
    size_t n = qk_parse_node_extract_list(&pns->nodes[1], RULE_try_stmt_except_list, &excepts);
    compile_try_except(comp, pns->nodes[0], n, excepts, QK_PARSE_NODE_NULL);
}

// with_stmt: 'with' with_item (',' with_item)* ':' suite
// with_item: test ['as' expr]
static void compile_with_stmt(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t *items;
    size_t n = qk_parse_node_extract_list(&pns->nodes[0], RULE_with_stmt_list, &items);
    // One block per item, nested: the labels are consecutive so that no recursion is needed.
    size_t l_base = comp->next_label;
    for (size_t i = 0; i < n; ++i) {
        comp_next_label(comp);
    }
    for (size_t i = 0; i < n; ++i) {
        if (QK_PARSE_NODE_IS_STRUCT_KIND(items[i], RULE_with_item)) {
            pns_t *pns_item = as_struct(items[i]);
            compile_node(comp, pns_item->nodes[0]);
            qk_emit_bc_setup_block(comp->emit, l_base + i, QK_EMIT_SETUP_BLOCK_WITH);
            c_assign(comp, pns_item->nodes[1], ASSIGN_STORE);
        } else {
            compile_node(comp, items[i]);
            qk_emit_bc_setup_block(comp->emit, l_base + i, QK_EMIT_SETUP_BLOCK_WITH);
            qk_emit_bc_pop_top(comp->emit);
        }
        compile_increase_except_level(comp);
    }
    compile_node(comp, pns->nodes[1]);
    for (size_t i = n; i-- > 0;) {
        qk_emit_bc_with_cleanup(comp->emit, l_base + i);
        compile_decrease_except_level(comp);
        qk_emit_bc_end_finally(comp->emit);
    }
}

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
    uint16_t break_label = comp_next_label(comp);
    uint16_t continue_label = comp_next_label(comp);
    uint16_t l_handler = comp_next_label(comp);
    uint16_t l_body = comp_next_label(comp);
    uint16_t l_reraise = comp_next_label(comp);
    uint16_t l_else = comp_next_label(comp);

    compile_node(comp, pns->nodes[1]);
    qk_emit_bc_load_method(comp->emit, QK_QSTR___aiter__, false);
    qk_emit_bc_call_method(comp->emit, 0, 0, 0);

    loop_save_t save = loop_begin(comp, break_label, continue_label);
    qk_emit_bc_label_assign(comp->emit, continue_label);
    qk_emit_bc_setup_block(comp->emit, l_handler, QK_EMIT_SETUP_BLOCK_EXCEPT);
    compile_increase_except_level(comp);
    qk_emit_bc_dup_top(comp->emit);
    compile_await_method_call(comp, QK_QSTR___anext__);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    qk_emit_bc_pop_except_jump(comp->emit, l_body, false);

    qk_emit_bc_label_assign(comp->emit, l_handler);
    qk_emit_bc_start_except_handler(comp->emit);
    qk_emit_bc_dup_top(comp->emit);
    qk_emit_bc_load_global(comp->emit, QK_QSTR_StopAsyncIteration, QK_EMIT_IDOP_GLOBAL_GLOBAL);
    qk_emit_bc_binary_op(comp->emit, QK_BINARY_OP_EXCEPTION_MATCH);
    qk_emit_bc_pop_jump_if(comp->emit, false, l_reraise);
    qk_emit_bc_pop_top(comp->emit);
    qk_emit_bc_pop_except_jump(comp->emit, l_else, true);
    qk_emit_bc_label_assign(comp->emit, l_reraise);
    qk_emit_bc_adjust_stack_size(comp->emit, 1); // the exception, still there
    qk_emit_bc_end_finally(comp->emit);
    compile_decrease_except_level(comp);
    qk_emit_bc_end_except_handler(comp->emit);

    qk_emit_bc_label_assign(comp->emit, l_body);
    compile_node(comp, pns->nodes[2]);
    qk_emit_bc_jump(comp->emit, continue_label);
    loop_end(comp, save);

    qk_emit_bc_label_assign(comp->emit, l_else);
    compile_node(comp, pns->nodes[3]);
    qk_emit_bc_label_assign(comp->emit, break_label);
    qk_emit_bc_pop_top(comp->emit);
}

// async_stmt: 'async' with_stmt    (inside an async function)
// Per item, labels F (finally), N (no exception), U (return or unwind in progress), X (end).
static void compile_async_with_stmt(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t *items;
    size_t n = qk_parse_node_extract_list(&pns->nodes[0], RULE_with_stmt_list, &items);
    size_t l_base = comp->next_label;
    for (size_t i = 0; i < 4 * n; ++i) {
        comp_next_label(comp);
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
        qk_emit_bc_dup_top(comp->emit);
        compile_await_method_call(comp, QK_QSTR___aenter__);
        if (QK_PARSE_NODE_IS_NULL(pn_target)) {
            qk_emit_bc_pop_top(comp->emit);
        } else {
            c_assign(comp, pn_target, ASSIGN_STORE);
        }
        qk_emit_bc_setup_block(comp->emit, l_finally, QK_EMIT_SETUP_BLOCK_FINALLY);
        compile_increase_except_level(comp);
    }
    compile_node(comp, pns->nodes[1]);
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
        qk_emit_bc_attr(comp->emit, QK_QSTR___class__, QK_EMIT_ATTR_LOAD);
        qk_emit_bc_rot_two(comp->emit);
        qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
        qk_emit_bc_call_method(comp->emit, 3, 0, 0);
        compile_await_result(comp);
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
static void compile_async_stmt(compiler_t *comp, pns_t *pns) {
    pns_t *pns2 = as_struct(pns->nodes[0]);
    if (QK_PARSE_NODE_STRUCT_KIND(pns2) == RULE_funcdef) {
        qstr name = compile_funcdef_helper(comp, pns2, comp->scope_cur->emit_options);
        node_scope(pns2)->scope_flags |= QK_SCOPE_FLAG_GENERATOR | QK_SCOPE_FLAG_ASYNC;
        compile_store_id(comp, name);
        return;
    }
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

// --- Expression statements ------------------------------------------------------------------------

// expr_stmt: testlist_star_expr (annassign | augassign (yield_expr|testlist) | ('=' (yield_expr|testlist_star_expr))*)
static void compile_expr_stmt(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t pn_target = pns->nodes[0];
    qk_parse_node_t pn_rest = pns->nodes[1];

    if (QK_PARSE_NODE_IS_NULL(pn_rest)) {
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
            if (comp->pass == QK_PASS_SCOPE && QK_PARSE_NODE_IS_ID(pn_target) && SCOPE_IS_FUNC_LIKE(comp->scope_cur->kind)) {
                compile_declare_binding(comp, leaf_qstr(pn_target));
            }
            return;
        }
        compile_node(comp, pns_ann->nodes[1]);
        c_assign(comp, pn_target, ASSIGN_STORE);
        return;
    }

    if (QK_PARSE_NODE_IS_STRUCT_KIND(pn_rest, RULE_expr_stmt_augassign)) {
        pns_t *pns_aug = as_struct(pn_rest);
        qk_token_kind_t tok = (qk_token_kind_t)QK_PARSE_NODE_LEAF_ARG(pns_aug->nodes[0]);
        qk_binary_op_t op = (qk_binary_op_t)(QK_BINARY_OP_INPLACE_OR + (tok - QK_TOKEN_DEL_PIPE_EQUAL));
        c_assign(comp, pn_target, ASSIGN_AUG_LOAD);
        compile_node(comp, pns_aug->nodes[1]);
        qk_emit_bc_binary_op(comp->emit, op);
        c_assign(comp, pn_target, ASSIGN_AUG_STORE);
        return;
    }

    if (QK_PARSE_NODE_IS_STRUCT_KIND(pn_rest, RULE_expr_stmt_assign_list)) {
        // a = b = ... = value: the value once, duplicated for every target but the last.
        pns_t *pns_list = as_struct(pn_rest);
        size_t n = num_nodes(pns_list);
        compile_node(comp, pns_list->nodes[n - 1]);
        qk_emit_bc_dup_top(comp->emit);
        c_assign(comp, pn_target, ASSIGN_STORE);
        for (size_t i = 0; i + 1 < n; ++i) {
            if (i + 2 < n) {
                qk_emit_bc_dup_top(comp->emit);
            }
            c_assign(comp, pns_list->nodes[i], ASSIGN_STORE);
        }
        return;
    }

    // target = value
    if (QK_PARSE_NODE_IS_STRUCT_KIND(pn_target, RULE_testlist_star_expr) && QK_PARSE_NODE_IS_STRUCT_KIND(pn_rest, RULE_testlist_star_expr)
        && num_nodes(as_struct(pn_target)) == 2 && num_nodes(as_struct(pn_rest)) == 2) {
        pns_t *pns_t0 = as_struct(pn_target);
        pns_t *pns_v = as_struct(pn_rest);
        bool plain = true;
        for (size_t i = 0; i < 2; ++i) {
            if (QK_PARSE_NODE_IS_STRUCT_KIND(pns_t0->nodes[i], RULE_star_expr)
                || QK_PARSE_NODE_IS_STRUCT_KIND(pns_v->nodes[i], RULE_star_expr)) {
                plain = false;
            }
        }
        if (plain) {
            // a, b = c, d: no tuple is built.
            compile_node(comp, pns_v->nodes[0]);
            compile_node(comp, pns_v->nodes[1]);
            qk_emit_bc_rot_two(comp->emit);
            c_assign(comp, pns_t0->nodes[0], ASSIGN_STORE);
            c_assign(comp, pns_t0->nodes[1], ASSIGN_STORE);
            return;
        }
    }
    compile_node(comp, pn_rest);
    c_assign(comp, pn_target, ASSIGN_STORE);
}

// testlist_star_expr, testlist, subscriptlist (as values): a tuple of the items.
static void compile_generic_tuple(compiler_t *comp, pns_t *pns) {
    compile_generic_all_nodes(comp, pns);
    qk_emit_bc_build(comp->emit, num_nodes(pns), QK_EMIT_BUILD_TUPLE);
}

// --- Expressions -------------------------------------------------------------------------------------

// namedexpr_test: test [':=' test]
static void compile_namedexpr_helper(compiler_t *comp, qk_parse_node_t pn_target, qk_parse_node_t pn_value) {
    if (!QK_PARSE_NODE_IS_ID(pn_target)) {
        compile_syntax_error(comp, pn_target, QK_ERROR_TEXT("can't assign to expression"));
        return;
    }
    qstr target = leaf_qstr(pn_target);
    if (comp->pass == QK_PASS_SCOPE && SCOPE_IS_COMP_LIKE(comp->scope_cur->kind)) {
        // The name binds in the nearest enclosing scope that is not a comprehension.
        scope_t *outer = comp->scope_cur->parent;
        while (SCOPE_IS_COMP_LIKE(outer->kind)) {
            outer = outer->parent;
        }
        id_info_t *id_outer = scope_find(outer, target);
        if (outer->kind == SCOPE_MODULE || (id_outer != nullptr && id_outer->kind == ID_INFO_KIND_GLOBAL_EXPLICIT)) {
            compile_declare_global(comp, pn_target, target);
        } else {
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
    qk_emit_bc_dup_top(comp->emit);
    compile_store_id(comp, target);
}

static void compile_namedexpr_test(compiler_t *comp, pns_t *pns) {
    compile_namedexpr_helper(comp, pns->nodes[0], pns->nodes[1]);
}

// test_if_expr: or_test ['if' or_test 'else' test]
static void compile_test_if_expr(compiler_t *comp, pns_t *pns) {
    pns_t *pns_else = as_struct(pns->nodes[1]);
    uint16_t l_fail = comp_next_label(comp);
    uint16_t l_end = comp_next_label(comp);
    c_if_cond(comp, pns_else->nodes[0], false, l_fail);
    compile_node(comp, pns->nodes[0]);
    qk_emit_bc_jump(comp->emit, l_end);
    qk_emit_bc_label_assign(comp->emit, l_fail);
    qk_emit_bc_adjust_stack_size(comp->emit, -1); // the other alternative
    compile_node(comp, pns_else->nodes[1]);
    qk_emit_bc_label_assign(comp->emit, l_end);
}

// or_test: and_test ('or' and_test)*    and_test: not_test ('and' not_test)*
static void compile_or_and_test(compiler_t *comp, pns_t *pns, bool cond) {
    uint16_t l_end = comp_next_label(comp);
    size_t n = num_nodes(pns);
    for (size_t i = 0; i + 1 < n; ++i) {
        compile_node(comp, pns->nodes[i]);
        qk_emit_bc_jump_if_or_pop(comp->emit, cond, l_end);
    }
    compile_node(comp, pns->nodes[n - 1]);
    qk_emit_bc_label_assign(comp->emit, l_end);
}

// not_test: 'not' not_test
static void compile_not_test_2(compiler_t *comp, pns_t *pns) {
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
static void compile_comparison(compiler_t *comp, pns_t *pns) {
    size_t n = num_nodes(pns);
    bool chained = n > 3;
    uint16_t l_fail = chained ? comp_next_label(comp) : INVALID_LABEL;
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
            qk_emit_bc_jump_if_or_pop(comp->emit, false, l_fail);
        }
    }
    if (chained) {
        uint16_t l_end = comp_next_label(comp);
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
static void compile_star_expr(compiler_t *comp, pns_t *pns) {
    compile_syntax_error(comp, (qk_parse_node_t)pns, QK_ERROR_TEXT("*x must be assignment target"));
}

// expr: xor_expr ('|' xor_expr)*   xor_expr: and_expr ('^' and_expr)*   and_expr: shift_expr ('&' shift_expr)*
static void compile_binary_op_chain(compiler_t *comp, pns_t *pns, qk_binary_op_t op) {
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i < num_nodes(pns); ++i) {
        compile_node(comp, pns->nodes[i]);
        qk_emit_bc_binary_op(comp->emit, op);
    }
}

// shift_expr, arith_expr, term: operand (operator operand)*
static void compile_term(compiler_t *comp, pns_t *pns) {
    size_t n = num_nodes(pns);
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        size_t tok = QK_PARSE_NODE_LEAF_ARG(pns->nodes[i]);
        qk_emit_bc_binary_op(comp->emit, (qk_binary_op_t)(QK_BINARY_OP_OR + (tok - QK_TOKEN_OP_PIPE)));
    }
}

// factor: ('+'|'-'|'~') factor | power
static void compile_factor_2(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[1]);
    size_t tok = QK_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
    qk_unary_op_t op = tok == QK_TOKEN_OP_PLUS ? QK_UNARY_OP_POSITIVE
        : tok == QK_TOKEN_OP_MINUS             ? QK_UNARY_OP_NEGATIVE
                                               : QK_UNARY_OP_INVERT;
    qk_emit_bc_unary_op(comp->emit, op);
}

// power: atom_expr ['**' factor]
static void compile_power(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    compile_node(comp, pns->nodes[1]);
    qk_emit_bc_binary_op(comp->emit, QK_BINARY_OP_POWER);
}

// The arguments of a call on the stack above the function (and its self or extra arguments), then the call.
// arglist: argument (',' argument)* [',']     argument: test [comp_for] | test '=' test | test ':=' test | '*' test | '**' test
static void compile_trailer_paren_helper(compiler_t *comp, qk_parse_node_t pn_arglist, bool is_method_call,
    size_t n_positional_extra) {
    qk_parse_node_t *args;
    size_t n_args = qk_parse_node_extract_list(&pn_arglist, RULE_arglist, &args);
    size_t n_positional = n_positional_extra;
    size_t n_keyword = 0;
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
            qk_emit_bc_load_null(comp->emit);
            compile_node(comp, as_struct(pn)->nodes[0]);
            n_keyword += 1;
            continue;
        }
        if (QK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_argument)) {
            pns_t *pns_arg = as_struct(pn);
            if (QK_PARSE_NODE_IS_STRUCT_KIND(pns_arg->nodes[1], RULE_comp_for)) {
                // A generator expression argument.
                if (seen_dbl_star || n_keyword > 0) {
                    compile_syntax_error(comp, pn, seen_dbl_star ? QK_ERROR_TEXT("positional arg after **")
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
                    compile_syntax_error(comp, pn, seen_dbl_star ? QK_ERROR_TEXT("positional arg after **")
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
            qk_emit_bc_load_const_str(comp->emit, leaf_qstr(pns_arg->nodes[0]));
            compile_node(comp, pns_arg->nodes[1]);
            n_keyword += 1;
            continue;
        }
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
    if (n_positional > 255 || n_keyword > 255) {
        // The counts are bytes of the call's operand.
        compile_syntax_error(comp, pn_arglist, QK_ERROR_TEXT("too many args"));
        return;
    }
    if (is_method_call) {
        qk_emit_bc_call_method(comp->emit, n_positional, n_keyword, star_flags);
    } else {
        qk_emit_bc_call_function(comp->emit, n_positional, n_keyword, star_flags);
    }
}

// The first parameter of the current function, for a zero-argument super(); null if there is none.
static id_info_t *first_param(scope_t *scope) {
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        if (scope->id_info[i].flags == ID_FLAG_IS_PARAM) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

// subscriptlist and slices inside trailer_bracket are compiled by compile_node.
static void compile_trailer(compiler_t *comp, qk_parse_node_t pn) {
    pns_t *pns = as_struct(pn);
    switch (QK_PARSE_NODE_STRUCT_KIND(pns)) {
        case RULE_trailer_paren:
            compile_trailer_paren_helper(comp, pns->nodes[0], false, 0);
            break;
        case RULE_trailer_bracket:
            compile_node(comp, pns->nodes[0]);
            qk_emit_bc_subscr(comp->emit, QK_EMIT_SUBSCR_LOAD);
            break;
        default: // trailer_period
            qk_emit_bc_attr(comp->emit, leaf_qstr(pns->nodes[0]), QK_EMIT_ATTR_LOAD);
            break;
    }
}

static bool is_dict_display(qk_parse_node_t pn) {
    if (!QK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_atom_brace)) {
        return false;
    }
    qk_parse_node_t pn_inner = as_struct(pn)->nodes[0];
    if (QK_PARSE_NODE_IS_NULL(pn_inner) || QK_PARSE_NODE_IS_STRUCT_KIND(pn_inner, RULE_dictorsetmaker_item)) {
        return true;
    }
    if (QK_PARSE_NODE_IS_STRUCT_KIND(pn_inner, RULE_dictorsetmaker)) {
        pns_t *pns = as_struct(pn_inner);
        return QK_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[0], RULE_dictorsetmaker_item)
            && QK_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_dictorsetmaker_list);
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
        if (!QK_PARSE_NODE_IS_STRUCT_KIND(rest[i], RULE_dictorsetmaker_item)) {
            compile_syntax_error(comp, rest[i], QK_ERROR_TEXT("expecting key:value for dict"));
            return;
        }
        compile_node(comp, rest[i]);
        qk_emit_bc_store_map(comp->emit);
    }
}

// atom trailer*: the base and the first n trailers, with the method-call, super() and OrderedDict rewrites.
static void compile_atom_expr_trailers(compiler_t *comp, qk_parse_node_t pn_atom, size_t n, qk_parse_node_t *trailers) {
    size_t i = 0;
    bool is_paren0 = n >= 1 && QK_PARSE_NODE_IS_STRUCT_KIND(trailers[0], RULE_trailer_paren);
    if (QK_PARSE_NODE_IS_ID(pn_atom) && leaf_qstr(pn_atom) == QK_QSTR_super && comp->scope_cur->kind == SCOPE_FUNCTION
        && is_paren0 && QK_PARSE_NODE_IS_NULL(as_struct(trailers[0])->nodes[0])) {
        // Zero-argument super(): the class cell and the first parameter.
        id_info_t *self = first_param(comp->scope_cur);
        if (self == nullptr) {
            compile_syntax_error(comp, trailers[0], QK_ERROR_TEXT("super() can't find self"));
            return;
        }
        qstr self_name = self->qst;
        compile_load_id(comp, QK_QSTR_super);
        compile_load_id(comp, QK_QSTR___class__);
        compile_load_id(comp, self_name);
        if (n >= 3 && QK_PARSE_NODE_IS_STRUCT_KIND(trailers[1], RULE_trailer_period)
            && QK_PARSE_NODE_IS_STRUCT_KIND(trailers[2], RULE_trailer_paren)) {
            qk_emit_bc_load_method(comp->emit, leaf_qstr(as_struct(trailers[1])->nodes[0]), true);
            compile_trailer_paren_helper(comp, as_struct(trailers[2])->nodes[0], true, 0);
            i = 3;
        } else {
            qk_emit_bc_call_function(comp->emit, 2, 0, 0);
            i = 1;
        }
    } else if (QK_PARSE_NODE_IS_ID(pn_atom) && leaf_qstr(pn_atom) == QK_QSTR_OrderedDict && is_paren0
               && is_dict_display(as_struct(trailers[0])->nodes[0])) {
        // OrderedDict({k: v, ...}): the items go straight into the new OrderedDict, in order.
        compile_load_id(comp, QK_QSTR_OrderedDict);
        qk_emit_bc_call_function(comp->emit, 0, 0, 0);
        compile_dict_items(comp, as_struct(as_struct(trailers[0])->nodes[0])->nodes[0]);
        i = 1;
    } else {
        compile_node(comp, pn_atom);
    }
    for (; i < n; ++i) {
        if (i + 1 < n && QK_PARSE_NODE_IS_STRUCT_KIND(trailers[i], RULE_trailer_period)
            && QK_PARSE_NODE_IS_STRUCT_KIND(trailers[i + 1], RULE_trailer_paren)) {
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
static void compile_atom_expr_normal(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t *trailers;
    size_t n = qk_parse_node_extract_list(&pns->nodes[1], RULE_atom_expr_trailers, &trailers);
    compile_atom_expr_trailers(comp, pns->nodes[0], n, trailers);
}

// atom_expr: 'await' atom trailer*
static void compile_atom_expr_await(compiler_t *comp, pns_t *pns) {
    if (comp->scope_cur->kind != SCOPE_FUNCTION && comp->scope_cur->kind != SCOPE_LAMBDA) {
        compile_syntax_error(comp, (qk_parse_node_t)pns, QK_ERROR_TEXT("'await' outside function"));
        return;
    }
    qk_parse_node_t *trailers;
    size_t n = qk_parse_node_extract_list(&pns->nodes[1], RULE_atom_expr_trailers, &trailers);
    compile_atom_expr_trailers(comp, pns->nodes[0], n, trailers);
    qk_emit_bc_load_method(comp->emit, QK_QSTR___await__, false);
    qk_emit_bc_call_method(comp->emit, 0, 0, 0);
    qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
    qk_emit_bc_yield(comp->emit, QK_EMIT_YIELD_FROM);
}

// The first iterable of a comprehension is evaluated by the caller; the function is called with it.
// pns: the node holding the element expression and its comp_for (testlist_comp, dictorsetmaker, argument).
static void compile_comprehension(compiler_t *comp, pns_t *pns, scope_kind_t kind) {
    pns_t *pns_for = as_struct(pns->nodes[1]);
    if (comp->pass == QK_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, kind, (qk_parse_node_t)pns, QK_QSTRnull, comp->scope_cur->emit_options);
        node_set_scope(pns_for, s);
    }
    scope_t *this_scope = node_scope(pns_for);
    close_over_variables_etc(comp, this_scope, 0, 0);
    compile_node(comp, pns_for->nodes[1]);
    if (kind == SCOPE_GEN_EXPR) {
        qk_emit_bc_get_iter(comp->emit, false);
    }
    qk_emit_bc_call_function(comp->emit, 1, 0, 0);
}

// testlist_comp used as a tuple or generator: `(a, b)` / `(x for ...)`
static void compile_paren_testlist_comp(compiler_t *comp, pns_t *pns) {
    if (num_nodes(pns) == 2 && QK_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_comp_for)) {
        compile_comprehension(comp, pns, SCOPE_GEN_EXPR);
    } else {
        compile_generic_tuple(comp, pns);
    }
}

// atom: '(' [yield_expr|testlist_comp] ')'
static void compile_atom_paren(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t pn = pns->nodes[0];
    if (QK_PARSE_NODE_IS_NULL(pn)) {
        qk_emit_bc_build(comp->emit, 0, QK_EMIT_BUILD_TUPLE);
    } else if (QK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_testlist_comp)) {
        compile_paren_testlist_comp(comp, as_struct(pn));
    } else {
        compile_node(comp, pn);
    }
}

// atom: '[' [testlist_comp] ']'
static void compile_atom_bracket(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t pn = pns->nodes[0];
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
static void compile_atom_brace(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t pn = pns->nodes[0];
    if (QK_PARSE_NODE_IS_NULL(pn)) {
        qk_emit_bc_build(comp->emit, 0, QK_EMIT_BUILD_MAP);
        return;
    }
    if (QK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_dictorsetmaker_item)) {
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
    bool is_dict = QK_PARSE_NODE_IS_STRUCT_KIND(pns_maker->nodes[0], RULE_dictorsetmaker_item);
    if (QK_PARSE_NODE_IS_STRUCT_KIND(pns_maker->nodes[1], RULE_comp_for)) {
        compile_comprehension(comp, pns_maker, is_dict ? SCOPE_DICT_COMP : SCOPE_SET_COMP);
        return;
    }
    qk_parse_node_t *first, *rest;
    size_t n_rest = brace_items(pns_maker, &first, &rest);
    if (is_dict) {
        qk_emit_bc_build(comp->emit, 1 + n_rest, QK_EMIT_BUILD_MAP);
        compile_dict_items(comp, pn);
        return;
    }
    compile_node(comp, *first);
    for (size_t i = 0; i < n_rest; ++i) {
        if (QK_PARSE_NODE_IS_STRUCT_KIND(rest[i], RULE_dictorsetmaker_item)) {
            compile_syntax_error(comp, rest[i], QK_ERROR_TEXT("expecting just a value for set"));
            return;
        }
        compile_node(comp, rest[i]);
    }
    qk_emit_bc_build(comp->emit, 1 + n_rest, QK_EMIT_BUILD_SET);
}

// dictorsetmaker_item: test ':' test   (value then key, as STORE_MAP and STORE_COMP want them)
static void compile_dictorsetmaker_item(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[1]);
    compile_node(comp, pns->nodes[0]);
}

// The rest of a slice after its first colon: [stop] [':' [step]]; the start is on the stack.
static void compile_subscript_3_helper(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t pn = pns->nodes[0];
    if (QK_PARSE_NODE_IS_NULL(pn)) {
        qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
        qk_emit_bc_build(comp->emit, 2, QK_EMIT_BUILD_SLICE);
        return;
    }
    qk_parse_node_t pn_step = QK_PARSE_NODE_NULL;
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
    if (QK_PARSE_NODE_IS_NULL(pn_step)) {
        qk_emit_bc_build(comp->emit, 2, QK_EMIT_BUILD_SLICE);
    } else {
        compile_node(comp, pn_step);
        qk_emit_bc_build(comp->emit, 3, QK_EMIT_BUILD_SLICE);
    }
}

// subscript: test ':' [test] [sliceop]
static void compile_subscript_2(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    compile_subscript_3_helper(comp, as_struct(pns->nodes[1]));
}

// subscript: ':' [test] [sliceop]
static void compile_subscript_3(compiler_t *comp, pns_t *pns) {
    qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
    compile_subscript_3_helper(comp, pns);
}

// yield_expr: 'yield' [yield_arg]     yield_arg: 'from' test | testlist
static void compile_yield_expr(compiler_t *comp, pns_t *pns) {
    scope_t *scope = comp->scope_cur;
    if (scope->kind != SCOPE_FUNCTION && scope->kind != SCOPE_LAMBDA) {
        compile_syntax_error(comp, (qk_parse_node_t)pns, QK_ERROR_TEXT("'yield' outside function"));
        return;
    }
    qk_parse_node_t pn = pns->nodes[0];
    if (QK_PARSE_NODE_IS_NULL(pn)) {
        qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
        qk_emit_bc_yield(comp->emit, QK_EMIT_YIELD_VALUE);
    } else if (QK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_yield_arg_from)) {
        if (scope->scope_flags & QK_SCOPE_FLAG_ASYNC) {
            compile_syntax_error(comp, (qk_parse_node_t)pns, QK_ERROR_TEXT("'yield from' inside async function"));
            return;
        }
        compile_node(comp, as_struct(pn)->nodes[0]);
        qk_emit_bc_get_iter(comp->emit, false);
        qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
        qk_emit_bc_yield(comp->emit, QK_EMIT_YIELD_FROM);
    } else {
        compile_node(comp, pn);
        qk_emit_bc_yield(comp->emit, QK_EMIT_YIELD_VALUE);
    }
}

// A constant object made by the parser (folded numbers, long strings, bytes, constant tuples).
static void compile_const_object(compiler_t *comp, pns_t *pns) {
    qk_emit_bc_load_const_obj(comp->emit, (qk_obj_t)pns->nodes[0]);
}

// --- Dispatch ----------------------------------------------------------------------------------------

static void compile_node_struct(compiler_t *comp, pns_t *pns) {
    switch (QK_PARSE_NODE_STRUCT_KIND(pns)) {
        case RULE_file_input:
        case RULE_file_input_2:
        case RULE_simple_stmt_2:
        case RULE_suite_block_stmts:
        case RULE_pass_stmt:
            compile_generic_all_nodes(comp, pns);
            break;
        case RULE_decorated:
            compile_decorated(comp, pns);
            break;
        case RULE_funcdef:
            compile_funcdef(comp, pns);
            break;
        case RULE_expr_stmt:
            compile_expr_stmt(comp, pns);
            break;
        case RULE_testlist_star_expr:
        case RULE_testlist:
        case RULE_subscriptlist:
            compile_generic_tuple(comp, pns);
            break;
        case RULE_del_stmt:
            compile_del_stmt(comp, pns);
            break;
        case RULE_break_stmt:
            compile_break_continue_stmt(comp, pns, true);
            break;
        case RULE_continue_stmt:
            compile_break_continue_stmt(comp, pns, false);
            break;
        case RULE_return_stmt:
            compile_return_stmt(comp, pns);
            break;
        case RULE_yield_stmt:
            compile_yield_stmt(comp, pns);
            break;
        case RULE_raise_stmt:
            compile_raise_stmt(comp, pns);
            break;
        case RULE_import_name:
            compile_import_name(comp, pns);
            break;
        case RULE_import_from:
            compile_import_from(comp, pns);
            break;
        case RULE_global_stmt:
            compile_global_nonlocal_stmt(comp, pns, true);
            break;
        case RULE_nonlocal_stmt:
            compile_global_nonlocal_stmt(comp, pns, false);
            break;
        case RULE_assert_stmt:
            compile_assert_stmt(comp, pns);
            break;
        case RULE_async_stmt:
            compile_async_stmt(comp, pns);
            break;
        case RULE_if_stmt:
            compile_if_stmt(comp, pns);
            break;
        case RULE_while_stmt:
            compile_while_stmt(comp, pns);
            break;
        case RULE_for_stmt:
            compile_for_stmt(comp, pns);
            break;
        case RULE_try_stmt:
            compile_try_stmt(comp, pns);
            break;
        case RULE_with_stmt:
            compile_with_stmt(comp, pns);
            break;
        case RULE_namedexpr_test:
            compile_namedexpr_test(comp, pns);
            break;
        case RULE_test_if_expr:
            compile_test_if_expr(comp, pns);
            break;
        case RULE_lambdef:
        case RULE_lambdef_nocond:
            compile_lambdef(comp, pns);
            break;
        case RULE_or_test:
            compile_or_and_test(comp, pns, true);
            break;
        case RULE_and_test:
            compile_or_and_test(comp, pns, false);
            break;
        case RULE_not_test_2:
            compile_not_test_2(comp, pns);
            break;
        case RULE_comparison:
            compile_comparison(comp, pns);
            break;
        case RULE_star_expr:
            compile_star_expr(comp, pns);
            break;
        case RULE_expr:
            compile_binary_op_chain(comp, pns, QK_BINARY_OP_OR);
            break;
        case RULE_xor_expr:
            compile_binary_op_chain(comp, pns, QK_BINARY_OP_XOR);
            break;
        case RULE_and_expr:
            compile_binary_op_chain(comp, pns, QK_BINARY_OP_AND);
            break;
        case RULE_shift_expr:
        case RULE_arith_expr:
        case RULE_term:
            compile_term(comp, pns);
            break;
        case RULE_factor_2:
            compile_factor_2(comp, pns);
            break;
        case RULE_power:
            compile_power(comp, pns);
            break;
        case RULE_atom_expr_await:
            compile_atom_expr_await(comp, pns);
            break;
        case RULE_atom_expr_normal:
            compile_atom_expr_normal(comp, pns);
            break;
        case RULE_atom_paren:
            compile_atom_paren(comp, pns);
            break;
        case RULE_atom_bracket:
            compile_atom_bracket(comp, pns);
            break;
        case RULE_atom_brace:
            compile_atom_brace(comp, pns);
            break;
        case RULE_trailer_paren:
        case RULE_trailer_bracket:
        case RULE_trailer_period:
            compile_trailer(comp, (qk_parse_node_t)pns);
            break;
        case RULE_subscript_2:
            compile_subscript_2(comp, pns);
            break;
        case RULE_subscript_3:
            compile_subscript_3(comp, pns);
            break;
        case RULE_dictorsetmaker_item:
            compile_dictorsetmaker_item(comp, pns);
            break;
        case RULE_classdef:
            compile_classdef(comp, pns);
            break;
        case RULE_yield_expr:
            compile_yield_expr(comp, pns);
            break;
        case RULE_const_object:
            compile_const_object(comp, pns);
            break;
        default:
            // A rule that only appears inside its parent's node, out of place.
            compile_syntax_error(comp, (qk_parse_node_t)pns, QK_ERROR_TEXT("invalid syntax"));
            break;
    }
}

static void compile_node(compiler_t *comp, qk_parse_node_t pn) {
    if (comp->compile_error != QK_OBJ_NULL || QK_PARSE_NODE_IS_NULL(pn)) {
        return;
    }
    compile_check_stack();
    if (QK_PARSE_NODE_IS_SMALL_INT(pn)) {
        qk_emit_bc_load_const_small_int(comp->emit, QK_PARSE_NODE_LEAF_SMALL_INT(pn));
        return;
    }
    if (QK_PARSE_NODE_IS_LEAF(pn)) {
        size_t arg = QK_PARSE_NODE_LEAF_ARG(pn);
        switch (QK_PARSE_NODE_LEAF_KIND(pn)) {
            case QK_PARSE_NODE_ID:
                compile_load_id(comp, arg);
                break;
            case QK_PARSE_NODE_STRING:
                qk_emit_bc_load_const_str(comp->emit, arg);
                break;
            default: // token
                if (arg != QK_TOKEN_NEWLINE) {
                    qk_emit_bc_load_const_tok(comp->emit, (qk_token_kind_t)arg);
                }
                break;
        }
        return;
    }
    pns_t *pns = as_struct(pn);
    if (pns->source_line != 0) {
        comp->cur_line = pns->source_line;
        qk_emit_bc_set_source_line(comp->emit, pns->source_line);
    }
    compile_node_struct(comp, pns);
}

// --- Scopes ------------------------------------------------------------------------------------------

// Declares one parameter of the scope being compiled (scope pass).
static void compile_scope_param(compiler_t *comp, qk_parse_node_t pn) {
    scope_t *scope = comp->scope_cur;
    qstr name = QK_QSTRnull;
    uint8_t flags = ID_FLAG_IS_PARAM;
    bool is_kwonly = comp->have_star;
    if (scope->scope_flags & QK_SCOPE_FLAG_VARKEYWORDS) {
        compile_syntax_error(comp, pn, QK_ERROR_TEXT("invalid syntax")); // nothing may follow **kwargs
        return;
    }
    if (QK_PARSE_NODE_IS_ID(pn)) {
        name = leaf_qstr(pn);
    } else {
        pns_t *pns = as_struct(pn);
        switch (QK_PARSE_NODE_STRUCT_KIND(pns)) {
            case RULE_typedargslist_name:
            case RULE_varargslist_name:
                name = leaf_qstr(pns->nodes[0]);
                break;
            case RULE_typedargslist_star:
            case RULE_varargslist_star: {
                if (comp->have_star) {
                    compile_syntax_error(comp, pn, QK_ERROR_TEXT("invalid syntax")); // a second *
                    return;
                }
                comp->have_star = true;
                qk_parse_node_t pn_name = pns->nodes[0];
                if (QK_PARSE_NODE_IS_NULL(pn_name)) {
                    return; // a bare * only starts the keyword-only parameters
                }
                if (QK_PARSE_NODE_IS_STRUCT_KIND(pn_name, RULE_tfpdef)) {
                    pn_name = as_struct(pn_name)->nodes[0];
                }
                name = leaf_qstr(pn_name);
                flags |= ID_FLAG_IS_STAR_PARAM;
                scope->scope_flags |= QK_SCOPE_FLAG_VARARGS;
                break;
            }
            case RULE_typedargslist_dbl_star:
            case RULE_varargslist_dbl_star:
                name = leaf_qstr(pns->nodes[0]);
                flags |= ID_FLAG_IS_DBL_STAR_PARAM;
                scope->scope_flags |= QK_SCOPE_FLAG_VARKEYWORDS;
                break;
            default:
                compile_syntax_error(comp, pn, QK_ERROR_TEXT("invalid syntax"));
                return;
        }
    }
    bool added;
    id_info_t *id = scope_find_or_add_id(scope, name, ID_INFO_KIND_LOCAL, &added);
    if (!added) {
        compile_syntax_error(comp, pn, QK_ERROR_TEXT("argument name reused"));
        return;
    }
    id->kind = ID_INFO_KIND_LOCAL;
    id->flags = flags;
    if (flags == ID_FLAG_IS_PARAM) {
        if (is_kwonly) {
            scope->num_kwonly_args += 1;
        } else {
            scope->num_pos_args += 1;
        }
    }
}

static void compile_scope_params(compiler_t *comp, qk_parse_node_t pn_params, size_t list_kind) {
    comp->have_star = false;
    qk_parse_node_t *nodes;
    size_t n = qk_parse_node_extract_list(&pn_params, list_kind, &nodes);
    for (size_t i = 0; i < n && comp->compile_error == QK_OBJ_NULL; ++i) {
        compile_scope_param(comp, nodes[i]);
    }
}

// The loops of a comprehension, from comp_for pns_for at nesting depth for_depth.
// comp_for: 'for' exprlist 'in' or_test [comp_iter]     comp_if: 'if' test_nocond [comp_iter]
static void compile_scope_comp_iter(compiler_t *comp, pns_t *pns_for, qk_parse_node_t pn_inner_expr, size_t for_depth) {
    compile_check_stack();
    uint16_t l_top = comp_next_label(comp);
    uint16_t l_end = comp_next_label(comp);
    qk_emit_bc_label_assign(comp->emit, l_top);
    qk_emit_bc_for_iter(comp->emit, l_end);
    c_assign(comp, pns_for->nodes[0], ASSIGN_STORE);
    qk_parse_node_t pn_iter = pns_for->nodes[2];
    for (;;) {
        if (comp->compile_error != QK_OBJ_NULL) {
            return;
        }
        if (QK_PARSE_NODE_IS_NULL(pn_iter)) {
            // The innermost element.
            scope_kind_t kind = comp->scope_cur->kind;
            size_t index = 4 * for_depth + 5;
            if (kind == SCOPE_GEN_EXPR) {
                compile_node(comp, pn_inner_expr);
                qk_emit_bc_yield(comp->emit, QK_EMIT_YIELD_VALUE);
                qk_emit_bc_pop_top(comp->emit);
            } else if (kind == SCOPE_LIST_COMP) {
                compile_node(comp, pn_inner_expr);
                qk_emit_bc_store_comp(comp->emit, QK_BC_STORE_COMP_LIST, index);
            } else if (kind == SCOPE_DICT_COMP) {
                compile_node(comp, pn_inner_expr); // value, then key
                qk_emit_bc_store_comp(comp->emit, QK_BC_STORE_COMP_DICT, index);
            } else {
                compile_node(comp, pn_inner_expr);
                qk_emit_bc_store_comp(comp->emit, QK_BC_STORE_COMP_SET, index);
            }
            break;
        }
        pns_t *pns_iter = as_struct(pn_iter);
        if (QK_PARSE_NODE_STRUCT_KIND(pns_iter) == RULE_comp_if) {
            c_if_cond(comp, pns_iter->nodes[0], false, l_top);
            pn_iter = pns_iter->nodes[1];
            continue;
        }
        // A nested for.
        compile_node(comp, pns_iter->nodes[1]);
        qk_emit_bc_get_iter(comp->emit, true);
        compile_scope_comp_iter(comp, pns_iter, pn_inner_expr, for_depth + 1);
        break;
    }
    qk_emit_bc_jump(comp->emit, l_top);
    qk_emit_bc_label_assign(comp->emit, l_end);
    qk_emit_bc_for_iter_end(comp->emit);
}

// Compiles one scope in one pass; returns what the emitter's end_pass answers.
static bool compile_scope(compiler_t *comp, scope_t *scope, pass_kind_t pass) {
    comp->pass = pass;
    comp->scope_cur = scope;
    comp->next_label = 0;
    comp->cur_except_level = 0;
    comp->break_label = INVALID_LABEL;
    comp->continue_label = INVALID_LABEL;
    comp->break_continue_except_level = 0;
    comp->cur_line = QK_PARSE_NODE_IS_STRUCT(scope->pn) ? as_struct(scope->pn)->source_line : 1;
    if (comp->cur_line == 0) {
        comp->cur_line = 1;
    }

    // Parameters are declared first, so that the scope pass's prelude already names them.
    pns_t *pns = QK_PARSE_NODE_IS_STRUCT(scope->pn) ? as_struct(scope->pn) : nullptr;
    if (pass == QK_PASS_SCOPE) {
        if (scope->kind == SCOPE_FUNCTION) {
            compile_scope_params(comp, pns->nodes[1], RULE_typedargslist);
        } else if (scope->kind == SCOPE_LAMBDA) {
            compile_scope_params(comp, pns->nodes[0], RULE_varargslist);
        } else if (SCOPE_IS_COMP_LIKE(scope->kind)) {
            // One parameter, with the empty name: the iterable (or, for a generator, its iterator).
            id_info_t *id = scope_find_or_add_id(scope, QK_QSTR_, ID_INFO_KIND_LOCAL, nullptr);
            id->kind = ID_INFO_KIND_LOCAL;
            id->flags = ID_FLAG_IS_PARAM;
            scope->num_pos_args = 1;
        } else if (scope->kind == SCOPE_CLASS) {
            scope_find_or_add_id(scope, QK_QSTR___class__, ID_INFO_KIND_LOCAL, nullptr);
        }
    }

    qk_emit_bc_start_pass(comp->emit, pass, scope);

    switch (scope->kind) {
        case SCOPE_MODULE:
            if (pns != nullptr && QK_PARSE_NODE_STRUCT_KIND(pns) == RULE_eval_input) {
                compile_node(comp, pns->nodes[0]);
            } else {
                compile_node(comp, scope->pn);
                qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
            }
            qk_emit_bc_return_value(comp->emit);
            break;
        case SCOPE_FUNCTION:
            compile_node(comp, pns->nodes[3]);
            qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
            qk_emit_bc_return_value(comp->emit);
            break;
        case SCOPE_LAMBDA:
            compile_node(comp, pns->nodes[1]);
            if (scope->scope_flags & QK_SCOPE_FLAG_GENERATOR) {
                qk_emit_bc_pop_top(comp->emit);
                qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
            }
            qk_emit_bc_return_value(comp->emit);
            break;
        case SCOPE_CLASS: {
            compile_load_id(comp, QK_QSTR___name__);
            compile_store_id(comp, QK_QSTR___module__);
            qk_emit_bc_load_const_str(comp->emit, scope->simple_name);
            compile_store_id(comp, QK_QSTR___qualname__);
            compile_node(comp, pns->nodes[2]);
            id_info_t *id = scope_find(scope, QK_QSTR___class__);
            if (id != nullptr && id->kind == ID_INFO_KIND_CELL) {
                qk_emit_bc_load_local(comp->emit, QK_QSTR___class__, id->local_num, QK_EMIT_IDOP_LOCAL_FAST);
            } else {
                qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
            }
            qk_emit_bc_return_value(comp->emit);
            break;
        }
        default: {
            // Comprehensions: pns holds the element expression and the comp_for.
            pns_t *pns_for = as_struct(pns->nodes[1]);
            if (scope->kind == SCOPE_LIST_COMP) {
                qk_emit_bc_build(comp->emit, 0, QK_EMIT_BUILD_LIST);
            } else if (scope->kind == SCOPE_DICT_COMP) {
                qk_emit_bc_build(comp->emit, 0, QK_EMIT_BUILD_MAP);
            } else if (scope->kind == SCOPE_SET_COMP) {
                qk_emit_bc_build(comp->emit, 0, QK_EMIT_BUILD_SET);
            }
            if (scope->kind == SCOPE_GEN_EXPR) {
                // The 4-slot iterator form around the plain iterator passed in.
                qk_emit_bc_load_null(comp->emit);
                compile_load_id(comp, QK_QSTR_);
                qk_emit_bc_load_null(comp->emit);
                qk_emit_bc_load_null(comp->emit);
            } else {
                compile_load_id(comp, QK_QSTR_);
                qk_emit_bc_get_iter(comp->emit, true);
            }
            compile_scope_comp_iter(comp, pns_for, pns->nodes[0], 0);
            if (scope->kind == SCOPE_GEN_EXPR) {
                qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
            }
            qk_emit_bc_return_value(comp->emit);
            break;
        }
    }
    return qk_emit_bc_end_pass(comp->emit);
}

// --- Driver ------------------------------------------------------------------------------------------

static void compile_free_all(compiler_t *comp, qk_parse_tree_t *parse_tree) {
    for (scope_t *s = comp->scope_head; s != nullptr;) {
        scope_t *next = s->next;
        scope_free(s);
        s = next;
    }
    comp->scope_head = nullptr;
    if (comp->emit != nullptr) {
        qk_emit_bc_free(comp->emit);
        comp->emit = nullptr;
    }
    qk_parse_tree_clear(parse_tree);
}

// Builds the module's qstr and object tables in one block.
static void compile_build_tables(compiler_t *comp, qk_module_constants_t *constants) {
    qk_map_t *map = &comp->emit_common.qstr_map;
    size_t n_qstr = map->used;
    size_t n_obj;
    qk_obj_t *objs;
    qk_obj_list_get(comp->emit_common.const_obj_list, &n_obj, &objs);
    size_t qstr_bytes = QK_ALIGN_UP(n_qstr * sizeof(uint16_t), sizeof(qk_obj_t));
    uint8_t *block = (uint8_t *)m_malloc(qstr_bytes + n_obj * sizeof(qk_obj_t));
    constants->qstr_table = (uint16_t *)block;
    constants->obj_table = (qk_obj_t *)(block + qstr_bytes);
    for (size_t i = 0; i < map->alloc; ++i) {
        if (qk_map_slot_is_filled(map, i)) {
            qstr q = QK_OBJ_QSTR_VALUE(map->table[i].key);
            if (q > 0xffff) {
                compile_raise_overflow(); // the table holds 16-bit qstr numbers
            }
            constants->qstr_table[QK_OBJ_SMALL_INT_VALUE(map->table[i].value)] = (uint16_t)q;
        }
    }
    if (n_obj != 0) {
        memcpy(constants->obj_table, objs, n_obj * sizeof(qk_obj_t));
    }
}

static qk_raw_code_t *compile_module(compiler_t *comp, qk_parse_tree_t *parse_tree, qstr source_file,
    qk_module_context_t *context) {
    qk_emit_common_init(&comp->emit_common, source_file);
    comp->emit = qk_emit_bc_new(&comp->emit_common);
    comp->scope_cur = nullptr;
    scope_t *module_scope = scope_new_and_link(comp, SCOPE_MODULE, parse_tree->root, QK_QSTRnull, QK_EMIT_OPT_BYTECODE);

    // Scope pass over every scope, nested ones appended as they are found.
    size_t max_num_labels = 0;
    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == QK_OBJ_NULL; s = s->next) {
        compile_scope(comp, s, QK_PASS_SCOPE);
        for (size_t i = 0; i < s->id_info_len; ++i) {
            if (s->id_info[i].kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                scope_check_to_close_over(s, &s->id_info[i]);
            }
        }
        if (comp->next_label > max_num_labels) {
            max_num_labels = comp->next_label;
        }
    }
    if (comp->compile_error != QK_OBJ_NULL) {
        return nullptr;
    }
    for (scope_t *s = comp->scope_head; s != nullptr; s = s->next) {
        scope_compute_things(s);
    }
    qk_emit_bc_set_max_num_labels(comp->emit, max_num_labels);

    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == QK_OBJ_NULL; s = s->next) {
        compile_scope(comp, s, QK_PASS_STACK_SIZE);
        if (comp->compile_error != QK_OBJ_NULL) {
            break;
        }
        size_t n_children = comp->emit_common.ct_cur_child;
        s->raw_code->children = n_children == 0 ? nullptr : m_new0(qk_raw_code_t *, n_children);
        comp->emit_common.children = s->raw_code->children;
        compile_scope(comp, s, QK_PASS_CODE_SIZE);
        if (comp->compile_error != QK_OBJ_NULL) {
            break;
        }
        while (!compile_scope(comp, s, QK_PASS_EMIT) && comp->compile_error == QK_OBJ_NULL) {
        }
    }
    if (comp->compile_error != QK_OBJ_NULL) {
        return nullptr;
    }
    compile_build_tables(comp, &context->constants);
    return module_scope->raw_code;
}

qk_raw_code_t *qk_compile_to_raw_code(qk_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
    qk_module_context_t **context_out) {
    compiler_t comp_state;
    memset(&comp_state, 0, sizeof(comp_state));
    compiler_t *comp = &comp_state;
    comp->is_repl = is_repl;
    comp->break_label = INVALID_LABEL;
    comp->continue_label = INVALID_LABEL;

    qk_raw_code_t *rc = nullptr;
    qk_module_context_t *context = nullptr;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        context = m_new0(qk_module_context_t, 1);
        context->module.globals = QK_STATE_THREAD(dict_globals);
        rc = compile_module(comp, parse_tree, source_file, context);
        nlr_pop();
    } else {
        compile_free_all(comp, parse_tree);
        nlr_jump(nlr.ret_val);
    }

    if (comp->compile_error != QK_OBJ_NULL) {
        qk_obj_t exc = comp->compile_error;
        size_t line = comp->compile_error_line;
        qstr block = comp->scope_cur != nullptr ? (qstr)comp->scope_cur->simple_name : (qstr)QK_QSTR__lt_module_gt_;
        if (line == 0 && comp->scope_cur != nullptr && QK_PARSE_NODE_IS_STRUCT(comp->scope_cur->pn)) {
            line = as_struct(comp->scope_cur->pn)->source_line;
        }
        compile_free_all(comp, parse_tree);
        qk_obj_exception_add_traceback(exc, source_file, line, block);
        nlr_raise(exc);
    }
    compile_free_all(comp, parse_tree);
    *context_out = context;
    return rc;
}
