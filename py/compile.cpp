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

#include "py/compile_internal.h"
#include "py/malloc.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// --- Helpers -------------------------------------------------------------------------------------------

void compile_syntax_error(compiler_t *comp, qk_parse_node_t pn, qk_rom_error_text_t msg) {
    // Kept errors are objects, so QK_OBJ_NULL means no error yet. A later error, including one
    // raised by a pass that keeps running a little after the first, returns here and leaves the
    // first message and line in place.
    if (comp->compile_error != QK_OBJ_NULL) {
        return; // only the first error is reported
    }
    comp->compile_error = qk_obj_new_exception_msg(&qk_type_SyntaxError, msg);
    // Leaf nodes carry no line, so a leaf gets the line of the last struct node that compile_node
    // passed through (cur_line). The same fallback applies to a struct whose own line is 0.
    size_t line = 0;
    if (QK_PARSE_NODE_IS_STRUCT(pn)) {
        line = as_struct(pn)->source_line;
    }
    comp->compile_error_line = line != 0 ? line : comp->cur_line;
    // Marks the failure in the state shared with the emitter as well, not only in the compiler.
    comp->emit_common.has_error = true;
}

// Unlike syntax errors, which are only recorded, this raises at once. It unwinds to the nlr
// handler in compile_to_raw_code, which frees everything before re-raising.
[[noreturn]] static void compile_raise_overflow(void) {
    qk_raise_RuntimeError(QK_ERROR_TEXT("bytecode overflow"));
}

// Deep nesting must not exhaust the machine stack: the compiler recurses along the tree.
void compile_check_stack(void) {
    // A limit of 0 turns the check off. Otherwise MemoryError is raised and unwinds through
    // compile_to_raw_code's handler like any other raise.
    size_t limit = QK_STATE_THREAD(stack_limit);
    if (limit != 0 && qk_stack_usage() >= limit) {
        qk_raise_MemoryError();
    }
}

// compile_scope resets next_label to 0 for every scope and pass, so the same code gets the same
// label numbers in each pass. Each call hands out the current number and moves on; once MAX_LABEL
// numbers are out, the next call raises instead of wrapping around.
uint16_t compile_next_label(compiler_t *comp) {
    if (comp->next_label >= MAX_LABEL) {
        compile_raise_overflow();
    }
    return comp->next_label++;
}

// Tracks the deepest handler nesting reached in the current scope. With a try inside a try, the
// level reaches 2 and exc_stack_size stays 2 after both levels drop again. Each increase must be
// matched by compile_decrease_except_level.
void compile_increase_except_level(compiler_t *comp) {
    comp->cur_except_level += 1;
    if (comp->cur_except_level > comp->scope_cur->exc_stack_size) {
        comp->scope_cur->exc_stack_size = comp->cur_except_level;
    }
}

void compile_decrease_except_level(compiler_t *comp) {
    assert(comp->cur_except_level > 0);
    comp->cur_except_level -= 1;
}

// The parent is whatever scope is being compiled when the definition is met. The new scope goes at
// the tail, so the list stays in creation order. compile_module's scope-pass loop walks this list
// while it grows, which is how nested scopes get their own scope pass after their parent's.
scope_t *compile_new_scope(compiler_t *comp, scope_kind_t kind, qk_parse_node_t pn, qstr name, uint16_t emit_options) {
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

// After an error each compile_node call returns at once, so the rest of the children cost almost
// nothing.
void compile_generic_all_nodes(compiler_t *comp, pns_t *pns) {
    for (size_t i = 0; i < num_nodes(pns); ++i) {
        compile_node(comp, pns->nodes[i]);
    }
}

// --- Identifiers -------------------------------------------------------------------------------------------

void compile_load_id(compiler_t *comp, qstr qst) {
    // In the scope pass, a name first met as a load is recorded as an implicit global. A later
    // binding in the same scope turns it into a local (compile_declare_binding). The emit call
    // runs in every pass, and only the emitter's behaviour differs.
    if (comp->pass == QK_PASS_SCOPE) {
        scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_GLOBAL_IMPLICIT, nullptr);
    }
    qk_emit_common_id_op(comp->emit, comp->scope_cur, qst, QK_EMIT_ID_LOAD);
}

// A binding: local in function-like scopes, a run-time name elsewhere, unless declared otherwise.
void compile_declare_binding(compiler_t *comp, qstr qst) {
    scope_t *scope = comp->scope_cur;
    id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_UNDECIDED, nullptr);
    // Only undecided or implicit-global names are changed. Explicit globals, free names, cells and
    // parameters keep their kind. For example, in a function `print(x); x = 1` makes x LOCAL.
    if (id->kind == ID_INFO_KIND_UNDECIDED || id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        id->kind = SCOPE_IS_FUNC_LIKE(scope->kind) ? ID_INFO_KIND_LOCAL : ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED;
    }
}

void compile_store_id(compiler_t *comp, qstr qst) {
    if (comp->pass == QK_PASS_SCOPE) {
        compile_declare_binding(comp, qst);
    }
    qk_emit_common_id_op(comp->emit, comp->scope_cur, qst, QK_EMIT_ID_STORE);
}

// A `del` counts as a binding, exactly like a store, when names are classified.
void compile_delete_id(compiler_t *comp, qstr qst) {
    if (comp->pass == QK_PASS_SCOPE) {
        compile_declare_binding(comp, qst);
    }
    qk_emit_common_id_op(comp->emit, comp->scope_cur, qst, QK_EMIT_ID_DELETE);
}

// global_stmt: 'global' NAME (',' NAME)*   (scope pass only)
void compile_declare_global(compiler_t *comp, qk_parse_node_t pn, qstr qst) {
    id_info_t *id = scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_UNDECIDED, nullptr);
    // Any other kind means the name was already used, bound or made a parameter in this scope, so
    // `x = 1` then `global x` fails. Repeating `global x` is accepted.
    if (id->kind != ID_INFO_KIND_UNDECIDED && id->kind != ID_INFO_KIND_GLOBAL_EXPLICIT) {
        compile_syntax_error(comp, pn, QK_ERROR_TEXT("identifier redefined as global"));
        return;
    }
    id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    // Also marks the entry that scope_find_global returns, if there is one, as an explicit global.
    id = scope_find_global(comp->scope_cur, qst);
    if (id != nullptr) {
        id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    }
}

// nonlocal_stmt: 'nonlocal' NAME (',' NAME)*   (scope pass only)
void compile_declare_nonlocal(compiler_t *comp, qk_parse_node_t pn, qstr qst) {
    if (comp->scope_cur->kind == SCOPE_MODULE) {
        compile_syntax_error(comp, pn, QK_ERROR_TEXT("can't declare nonlocal in outer code"));
        return;
    }
    bool added;
    id_info_t *id = scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_UNDECIDED, &added);
    // A fresh name is tentatively made an implicit global so that scope_check_to_close_over can
    // turn it FREE when an enclosing scope binds it. If it stays anything else, no enclosing
    // binding exists.
    if (id->kind == ID_INFO_KIND_UNDECIDED) {
        id->kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
        scope_check_to_close_over(comp->scope_cur, id);
        if (id->kind != ID_INFO_KIND_FREE) {
            compile_syntax_error(comp, pn, QK_ERROR_TEXT("no binding for nonlocal found"));
        }
    } else if (id->kind != ID_INFO_KIND_FREE) {
        // An already FREE name, such as the second of two `nonlocal x`, is accepted. A name used
        // or bound before the declaration fails.
        compile_syntax_error(comp, pn, QK_ERROR_TEXT("identifier redefined as nonlocal"));
    }
}

static void compile_global_nonlocal_stmt(compiler_t *comp, pns_t *pns, bool is_global) {
    // global and nonlocal only classify names, so the later passes emit nothing for them.
    if (comp->pass != QK_PASS_SCOPE) {
        return;
    }
    qk_parse_node_t *nodes;
    // The extraction yields one node for a single name and every name for a comma list, so both
    // shapes loop the same way.
    size_t n = qk_parse_node_extract_list(&pns->nodes[0], RULE_name_list, &nodes);
    for (size_t i = 0; i < n; ++i) {
        if (is_global) {
            compile_declare_global(comp, (qk_parse_node_t)pns, leaf_qstr(nodes[i]));
        } else {
            compile_declare_nonlocal(comp, (qk_parse_node_t)pns, leaf_qstr(nodes[i]));
        }
    }
}

// --- Functions, classes and decorators ---------------------------------------------------------------------

// Makes a function (or, when it has free variables, a closure) from `this_scope`, with the default
// containers already on the stack when there are defaults.
void compile_close_over_variables(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    if (n_kw_defaults != 0) {
        this_scope->scope_flags |= QK_SCOPE_FLAG_DEFKWARGS;
    }
    this_scope->num_def_pos_args = (uint16_t)n_pos_defaults;

    size_t n_closed = 0;
    // Module-level names are never cells, so a function defined at module level is always a plain
    // function.
    if (comp->scope_cur->kind != SCOPE_MODULE) {
        scope_t *cur = comp->scope_cur;
        // For each cell or free name of the enclosing scope that the new scope uses as free, one
        // cell is pushed, in the enclosing scope's id order. Example: the outer scope has cells a
        // and b and the inner one uses only b, so one cell is loaded and make_closure gets
        // n_closed = 1.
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
    // A missing default is detected as a null node, and bare-name parameters (plain ID leaves)
    // keep this null.
    qk_parse_node_t pn_default = QK_PARSE_NODE_NULL;
    if (QK_PARSE_NODE_IS_STRUCT(pn)) {
        pns_t *pns = as_struct(pn);
        switch (QK_PARSE_NODE_STRUCT_KIND(pns)) {
            case RULE_typedargslist_star:
            case RULE_varargslist_star:
                // Every parameter after * or *args is keyword-only, so their defaults go to the
                // dict branch below. **kwargs takes no default.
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
        // Only before the star: `def f(a=1, b)` fails, while `def f(a=1, *, b)` is accepted
        // because b is keyword-only.
        if (!comp->have_star && comp->num_default_params > 0) {
            compile_syntax_error(comp, pn, QK_ERROR_TEXT("non-default argument follows default argument"));
        }
        return;
    }
    if (!comp->have_star) {
        // A positional default is evaluated onto the stack in order, then counted, so the count
        // equals the number of values pushed.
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
void compile_funcdef_lambdef(compiler_t *comp, scope_t *scope, qk_parse_node_t pn_params, size_t pn_list_kind) {
    // Defaults can contain lambdas, which re-enter this function through compile_node. The three
    // counters are therefore saved here and restored at the end.
    uint8_t old_have_star = comp->have_star;
    uint16_t old_num_dict_params = comp->num_dict_params;
    uint16_t old_num_default_params = comp->num_default_params;
    comp->have_star = false;
    comp->num_dict_params = 0;
    comp->num_default_params = 0;

    qk_parse_node_t *nodes;
    size_t n = qk_parse_node_extract_list(&pn_params, pn_list_kind, &nodes);
    // Stops at the first error. The parameters already compiled leave values on the stack, but
    // that pass ends anyway.
    for (size_t i = 0; i < n && comp->compile_error == QK_OBJ_NULL; ++i) {
        compile_funcdef_lambdef_param(comp, nodes[i]);
    }
    if (comp->compile_error == QK_OBJ_NULL) {
        // With positional defaults but no keyword ones, the tuple is built here and a null stands
        // in for the dict. For `def f(a=1, b=2)` this means push 1 and 2, build a 2-tuple, push
        // null, and call make_function with (2, 0). With no defaults at all nothing is pushed.
        if (comp->num_default_params > 0 && comp->num_dict_params == 0) {
            qk_emit_bc_build(comp->emit, comp->num_default_params, QK_EMIT_BUILD_TUPLE);
            qk_emit_bc_load_null(comp->emit);
        }
        compile_close_over_variables(comp, scope, comp->num_default_params, comp->num_dict_params);
    }

    comp->have_star = old_have_star;
    comp->num_dict_params = old_num_dict_params;
    comp->num_default_params = old_num_default_params;
}

// funcdef: 'def' NAME '(' [typedargslist] ')' ['->' test] ':' suite
// Leaves the function on the stack and returns its name.
qstr compile_funcdef_helper(compiler_t *comp, pns_t *pns, uint16_t emit_options) {
    // The scope exists only from the scope pass on. It is stored on the parse node so that each
    // later pass finds the same scope_t.
    if (comp->pass == QK_PASS_SCOPE) {
        scope_t *s =
            compile_new_scope(comp, SCOPE_FUNCTION, (qk_parse_node_t)pns, leaf_qstr(pns->nodes[0]), emit_options);
        node_set_scope(pns, s);
    }
    scope_t *fscope = node_scope(pns);
    // Defaults are compiled here, in the defining scope, not in the new function's scope.
    compile_funcdef_lambdef(comp, fscope, pns->nodes[1], RULE_typedargslist);
    return fscope->simple_name;
}

static void compile_funcdef(compiler_t *comp, pns_t *pns) {
    qstr name = compile_funcdef_helper(comp, pns, comp->scope_cur->emit_options);
    // The new function is bound in the current scope under its simple name.
    compile_store_id(comp, name);
}

// classdef: 'class' NAME ['(' [arglist] ')'] ':' suite
// Leaves the class on the stack and returns its name.
static qstr compile_classdef_helper(compiler_t *comp, pns_t *pns, uint16_t emit_options) {
    if (comp->pass == QK_PASS_SCOPE) {
        scope_t *s = compile_new_scope(comp, SCOPE_CLASS, (qk_parse_node_t)pns, leaf_qstr(pns->nodes[0]), emit_options);
        node_set_scope(pns, s);
    }
    scope_t *cscope = node_scope(pns);
    // build_class is loaded first so it lies under the class-body function and the name, which
    // follow it as its first arguments.
    qk_emit_bc_load_build_class(comp->emit);
    compile_close_over_variables(comp, cscope, 0, 0);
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
    // Only `quokka.<attr>`, exactly two dotted parts, is recognised. Longer names under quokka are
    // rejected by the caller as invalid.
    if (name_len != 2) {
        return false;
    }
    qstr attr = leaf_qstr(name_nodes[1]);
    if (attr == QK_QSTR_bytecode) {
        // `@quokka.bytecode()` with parentheses is rejected. Only the bare form sets the option.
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
        // The argument must be exactly one keyword `optional=True`. Positional arguments, other
        // keywords and other values all fail. When accepted, emit_options is left unchanged.
        qk_parse_node_t pn_arg = as_struct(pn_trailer)->nodes[0];
        if (!QK_PARSE_NODE_IS_STRUCT_KIND(pn_arg, RULE_argument)) {
            return false;
        }
        pns_t *pns_arg = as_struct(pn_arg);
        return QK_PARSE_NODE_IS_ID(pns_arg->nodes[0]) && leaf_qstr(pns_arg->nodes[0]) == QK_QSTR_optional &&
            QK_PARSE_NODE_IS_TOKEN_KIND(pns_arg->nodes[1], QK_TOKEN_KW_TRUE);
    }
    return false;
}

// decorated: decorators (classdef | funcdef | async_funcdef)
// decorator: '@' dotted_name [ '(' [arglist] ')' ] NEWLINE
static void compile_decorated(compiler_t *comp, pns_t *pns) {
    qk_parse_node_t *decorators;
    size_t n_decorators = qk_parse_node_extract_list(&pns->nodes[0], RULE_decorators, &decorators);
    // Starts from the enclosing scope's options, so only a built-in decorator can change how the
    // definition is compiled.
    uint16_t emit_options = comp->scope_cur->emit_options;
    size_t n_called = 0;
    for (size_t i = 0; i < n_decorators; ++i) {
        pns_t *pns_dec = as_struct(decorators[i]);
        qk_parse_node_t *name_nodes;
        size_t name_len = qk_parse_node_extract_list(&pns_dec->nodes[0], RULE_dotted_name, &name_nodes);
        // A built-in decorator is neither loaded nor counted, so it is never called at run time.
        if (leaf_qstr(name_nodes[0]) == QK_QSTR_quokka) {
            if (!compile_built_in_decorator(comp, name_len, name_nodes, pns_dec->nodes[1], &emit_options)) {
                compile_syntax_error(comp, decorators[i], QK_ERROR_TEXT("invalid quokka decorator"));
                return;
            }
            continue;
        }
        // Pushes the decorator object: the first name, each dotted attribute, then a call if
        // arguments were written. `@a.b(1)` therefore pushes the result of a.b(1).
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
            // Set after the helper so the scope exists. This runs on every pass, and OR-ing the
            // same flags again changes nothing.
            node_scope(pns_func)->scope_flags |= QK_SCOPE_FLAG_GENERATOR | QK_SCOPE_FLAG_ASYNC;
            break;
        }
    }
    // Innermost (last written) decorator first.
    for (size_t i = 0; i < n_called; ++i) {
        // Each call takes the object on top as its single positional argument. Given `@a @b def
        // f`, the stack holds a, b, f; the first call gives b(f) and the second gives a(b(f)).
        qk_emit_bc_call_function(comp->emit, 1, 0, 0);
    }
    // The name is bound to the fully decorated object, not to the bare function or class.
    compile_store_id(comp, name);
}

// --- Dispatch ----------------------------------------------------------------------------------------------

// Rules whose node is compiled by a function shared with other rules, under the rule's own name so
// that the table below can be built from the grammar's list.
static void compile_file_input(compiler_t *comp, pns_t *pns) {
    compile_generic_all_nodes(comp, pns);
}
static void compile_file_input_2(compiler_t *comp, pns_t *pns) {
    compile_generic_all_nodes(comp, pns);
}
static void compile_simple_stmt_2(compiler_t *comp, pns_t *pns) {
    compile_generic_all_nodes(comp, pns);
}
static void compile_suite_block_stmts(compiler_t *comp, pns_t *pns) {
    compile_generic_all_nodes(comp, pns);
}
static void compile_pass_stmt(compiler_t *comp, pns_t *pns) {
    compile_generic_all_nodes(comp, pns);
}
static void compile_testlist_star_expr(compiler_t *comp, pns_t *pns) {
    compile_generic_tuple(comp, pns);
}
static void compile_testlist(compiler_t *comp, pns_t *pns) {
    compile_generic_tuple(comp, pns);
}
static void compile_subscriptlist(compiler_t *comp, pns_t *pns) {
    compile_generic_tuple(comp, pns);
}
static void compile_break_stmt(compiler_t *comp, pns_t *pns) {
    compile_break_continue_stmt(comp, pns, true);
}
static void compile_continue_stmt(compiler_t *comp, pns_t *pns) {
    compile_break_continue_stmt(comp, pns, false);
}
static void compile_global_stmt(compiler_t *comp, pns_t *pns) {
    compile_global_nonlocal_stmt(comp, pns, true);
}
static void compile_nonlocal_stmt(compiler_t *comp, pns_t *pns) {
    compile_global_nonlocal_stmt(comp, pns, false);
}
static void compile_lambdef_nocond(compiler_t *comp, pns_t *pns) {
    compile_lambdef(comp, pns);
}
static void compile_or_test(compiler_t *comp, pns_t *pns) {
    compile_or_and_test(comp, pns, true);
}
static void compile_and_test(compiler_t *comp, pns_t *pns) {
    compile_or_and_test(comp, pns, false);
}
static void compile_expr(compiler_t *comp, pns_t *pns) {
    compile_binary_op_chain(comp, pns, QK_BINARY_OP_OR);
}
static void compile_xor_expr(compiler_t *comp, pns_t *pns) {
    compile_binary_op_chain(comp, pns, QK_BINARY_OP_XOR);
}
static void compile_and_expr(compiler_t *comp, pns_t *pns) {
    compile_binary_op_chain(comp, pns, QK_BINARY_OP_AND);
}
static void compile_shift_expr(compiler_t *comp, pns_t *pns) {
    compile_term(comp, pns);
}
static void compile_arith_expr(compiler_t *comp, pns_t *pns) {
    compile_term(comp, pns);
}
static void compile_trailer_paren(compiler_t *comp, pns_t *pns) {
    compile_trailer(comp, (qk_parse_node_t)pns);
}
static void compile_trailer_bracket(compiler_t *comp, pns_t *pns) {
    compile_trailer(comp, (qk_parse_node_t)pns);
}
static void compile_trailer_period(compiler_t *comp, pns_t *pns) {
    compile_trailer(comp, (qk_parse_node_t)pns);
}

// One function per rule up to const_object, indexed by rule id; the list comes from the grammar, so
// a rule added or moved there cannot leave the dispatch behind.
typedef void (*compile_function_t)(compiler_t *comp, pns_t *pns);
// Expands each rule name from the grammar list into compile_<rule>, so position k in the table is
// the function for rule id k.
#define COMPILE_FUNCTION(name) compile_##name,
static constexpr compile_function_t compile_function[] = {
    QK_GRAMMAR_RULES_COMPILED(COMPILE_FUNCTION) compile_const_object,
};
#undef COMPILE_FUNCTION
// Fails the build if the table and the rule ids drift apart, which would otherwise send nodes to
// the wrong function.
static_assert(sizeof(compile_function) / sizeof(compile_function[0]) == RULE_const_object + 1,
              "one compile function per rule up to const_object");

static void compile_node_struct(compiler_t *comp, pns_t *pns) {
    size_t kind = QK_PARSE_NODE_STRUCT_KIND(pns);
    // Rules numbered after const_object have no compile function. Such a node showing up as a node
    // of its own becomes a syntax error instead of reading past the table.
    if (kind < sizeof(compile_function) / sizeof(compile_function[0])) {
        compile_function[kind](comp, pns);
    } else {
        // A rule that only appears inside its parent's node, out of place.
        compile_syntax_error(comp, (qk_parse_node_t)pns, QK_ERROR_TEXT("invalid syntax"));
    }
}

void compile_node(compiler_t *comp, qk_parse_node_t pn) {
    // Null nodes compile to nothing, so optional parts of a rule can be passed in without a test.
    // After the first error every call returns here.
    if (comp->compile_error != QK_OBJ_NULL || QK_PARSE_NODE_IS_NULL(pn)) {
        return;
    }
    // Checked once per node, so deep recursion through any rule is bounded.
    compile_check_stack();
    // Small ints are tested before leaves because their value is stored in the node itself and is
    // loaded as a constant.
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
                // A NEWLINE leaf, such as the root of an empty input, emits nothing. Other token
                // leaves load as constants.
                if (arg != QK_TOKEN_NEWLINE) {
                    qk_emit_bc_load_const_tok(comp->emit, (qk_token_kind_t)arg);
                }
                break;
        }
        return;
    }
    pns_t *pns = as_struct(pn);
    // cur_line follows only struct nodes that carry a line, and compile_syntax_error falls back to
    // it for leaves.
    if (pns->source_line != 0) {
        comp->cur_line = pns->source_line;
        qk_emit_bc_set_source_line(comp->emit, pns->source_line);
    }
    compile_node_struct(comp, pns);
}

// --- Scopes ------------------------------------------------------------------------------------------------

// Declares one parameter of the scope being compiled (scope pass).
static void compile_scope_param(compiler_t *comp, qk_parse_node_t pn) {
    scope_t *scope = comp->scope_cur;
    qstr name = QK_QSTRnull;
    uint8_t flags = ID_FLAG_IS_PARAM;
    // Read before this parameter is handled, so `*args` itself is not counted as keyword-only.
    bool is_kwonly = comp->have_star;
    // The flag is set by an earlier **kwargs, so any parameter after it is rejected.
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
                // In a typed list the star's target may be a tfpdef whose first node is the name.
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
    // A duplicate name, as in `def f(a, a)`, is found because the first one was already added.
    if (!added) {
        compile_syntax_error(comp, pn, QK_ERROR_TEXT("argument name reused"));
        return;
    }
    id->kind = ID_INFO_KIND_LOCAL;
    id->flags = flags;
    // Only plain parameters are counted. `def f(a, *b, c, **d)` gives num_pos_args 1 and
    // num_kwonly_args 1, while b and d are only flagged.
    if (flags == ID_FLAG_IS_PARAM) {
        if (is_kwonly) {
            scope->num_kwonly_args += 1;
        } else {
            scope->num_pos_args += 1;
        }
    }
}

static void compile_scope_params(compiler_t *comp, qk_parse_node_t pn_params, size_t list_kind) {
    // Resets the flag that compile_funcdef_lambdef saves and restores, since each scope's
    // parameters start before any star.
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
    // Two labels per loop level: l_top re-enters for_iter for the next item, and l_end is where
    // for_iter goes once the iterator is exhausted.
    uint16_t l_top = compile_next_label(comp);
    uint16_t l_end = compile_next_label(comp);
    qk_emit_bc_label_assign(comp->emit, l_top);
    qk_emit_bc_for_iter(comp->emit, l_end);
    compile_assign(comp, pns_for->nodes[0], ASSIGN_STORE);
    qk_parse_node_t pn_iter = pns_for->nodes[2];
    for (;;) {
        if (comp->compile_error != QK_OBJ_NULL) {
            return;
        }
        if (QK_PARSE_NODE_IS_NULL(pn_iter)) {
            // The innermost element.
            scope_kind_t kind = comp->scope_cur->kind;
            // The slot index grows with nesting: depth 0 gives 5, depth 1 gives 9.
            size_t index = 4 * for_depth + 5;
            if (kind == SCOPE_GEN_EXPR) {
                compile_node(comp, pn_inner_expr);
                qk_emit_bc_yield(comp->emit, QK_EMIT_YIELD_VALUE);
                // The value sent back into the generator by the yield is not used, so it is
                // popped.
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
            // A filter's test branches back to l_top, so an item that fails it skips the rest of
            // this level and fetches the next item.
            compile_if_cond(comp, pns_iter->nodes[0], false, l_top);
            pn_iter = pns_iter->nodes[1];
            continue;
        }
        // A nested for.
        compile_node(comp, pns_iter->nodes[1]);
        // The inner iterable is evaluated inside the outer loop, once per outer item. The
        // recursion then builds the inner loop at depth + 1 and falls through to the outer jump
        // once it ends.
        qk_emit_bc_get_iter(comp->emit, true);
        compile_scope_comp_iter(comp, pns_iter, pn_inner_expr, for_depth + 1);
        break;
    }
    // After the element or the inner loop, control returns to l_top. Only exhaustion leaves
    // through l_end.
    qk_emit_bc_jump(comp->emit, l_top);
    qk_emit_bc_label_assign(comp->emit, l_end);
    qk_emit_bc_for_iter_end(comp->emit);
}

// Statement rules come first in the grammar (up to suite_block_stmts), classdef apart; any other root
// is an expression, which only an eval input produces.
static bool root_is_expression(qk_parse_node_t pn) {
    // A null root or a bare NEWLINE, as from empty input, is an empty statement list, not an
    // expression.
    if (QK_PARSE_NODE_IS_NULL(pn) || QK_PARSE_NODE_IS_TOKEN_KIND(pn, QK_TOKEN_NEWLINE)) {
        return false;
    }
    if (QK_PARSE_NODE_IS_LEAF(pn)) {
        return true;
    }
    size_t kind = QK_PARSE_NODE_STRUCT_KIND(as_struct(pn));
    // For example, a classdef root has a kind above suite_block_stmts but is a statement, hence
    // the exception.
    return kind > RULE_suite_block_stmts && kind != RULE_classdef;
}
// Pins the rule ordering that root_is_expression relies on, so a change to the grammar list breaks
// the build rather than the test.
static_assert(RULE_file_input == 0 && RULE_with_stmt < RULE_suite_block_stmts && RULE_suite_block_stmts == 25,
              "statement rules precede the expression rules");

// Compiles one scope in one pass; returns what the emitter's end_pass answers.
static bool compile_scope(compiler_t *comp, scope_t *scope, pass_kind_t pass) {
    // Every per-pass field is reset so that each pass of a scope starts from the same state and
    // emits the same sequence, including the same label numbers.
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
            // Declared in every class scope so that nested code can close over it. If it ends up a
            // cell, the body returns that cell (see below).
            scope_find_or_add_id(scope, QK_QSTR___class__, ID_INFO_KIND_LOCAL, nullptr);
        }
    }

    qk_emit_bc_start_pass(comp->emit, pass, scope);
    if (scope->kind == SCOPE_LAMBDA || SCOPE_IS_COMP_LIKE(scope->kind)) {
        // The body of an expression scope may begin without a line of its own (a name, the loop): it is
        // on the line of the lambda or comprehension.
        qk_emit_bc_set_source_line(comp->emit, pns->source_line);
    }

    switch (scope->kind) {
        case SCOPE_MODULE:
            // An eval input returns its expression's value. Input with no such root runs its
            // statements and returns None, so `1+2` as an eval gives 3 and as a file gives None.
            if (pns != nullptr && QK_PARSE_NODE_STRUCT_KIND(pns) == RULE_eval_input) {
                compile_node(comp, pns->nodes[0]);
            } else if (root_is_expression(scope->pn)) {
                // An eval input whose trailing NEWLINE part was left out is the bare expression.
                compile_node(comp, scope->pn);
            } else {
                compile_node(comp, scope->pn);
                qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
            }
            qk_emit_bc_return_value(comp->emit);
            break;
        case SCOPE_FUNCTION:
            // nodes[3] is the suite. Falling off its end returns None, while an explicit return
            // leaves earlier.
            compile_node(comp, pns->nodes[3]);
            qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
            qk_emit_bc_return_value(comp->emit);
            break;
        case SCOPE_LAMBDA:
            compile_node(comp, pns->nodes[1]);
            // A lambda containing yield is a generator, so the value of its body is dropped and
            // None returned instead.
            if (scope->scope_flags & QK_SCOPE_FLAG_GENERATOR) {
                qk_emit_bc_pop_top(comp->emit);
                qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
            }
            qk_emit_bc_return_value(comp->emit);
            break;
        case SCOPE_CLASS: {
            // __module__ is taken from the defining module's __name__, and __qualname__ is set to
            // the simple name only.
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
            // The empty container is pushed before the iterator, so it stays under the loop for
            // the whole comprehension. Generator expressions have no container.
            if (scope->kind == SCOPE_LIST_COMP) {
                qk_emit_bc_build(comp->emit, 0, QK_EMIT_BUILD_LIST);
            } else if (scope->kind == SCOPE_DICT_COMP) {
                qk_emit_bc_build(comp->emit, 0, QK_EMIT_BUILD_MAP);
            } else if (scope->kind == SCOPE_SET_COMP) {
                qk_emit_bc_build(comp->emit, 0, QK_EMIT_BUILD_SET);
            }
            // A generator expression's parameter is already an iterator, so it is wrapped in the
            // 4-slot form with null fillers instead of calling get_iter.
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
            // A generator finishes with None. The other comprehensions return the container they
            // filled.
            if (scope->kind == SCOPE_GEN_EXPR) {
                qk_emit_bc_load_const_tok(comp->emit, QK_TOKEN_KW_NONE);
            }
            qk_emit_bc_return_value(comp->emit);
            break;
        }
    }
    // A false answer in the emit pass makes compile_module run that pass again.
    return qk_emit_bc_end_pass(comp->emit);
}

// --- Driver ------------------------------------------------------------------------------------------------

static void compile_free_all(compiler_t *comp, qk_parse_tree_t *parse_tree) {
    // next is read before scope_free so that the walk never touches freed memory.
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
    // Called on every exit path, success or error, so the parse tree is always cleared once
    // compilation ends.
    qk_parse_tree_clear(parse_tree);
}

// Builds the module's qstr and object tables in one block.
static void compile_build_tables(compiler_t *comp, qk_module_constants_t *constants, qk_compile_sizes_t *sizes) {
    // qstr_map maps each qstr to its table position, stored as a small int. used is the number of
    // entries.
    qk_map_t *map = &comp->emit_common.qstr_map;
    size_t n_qstr = map->used;
    size_t n_obj;
    qk_obj_t *objs;
    qk_obj_list_get(comp->emit_common.const_obj_list, &n_obj, &objs);
    sizes->n_qstr = n_qstr;
    sizes->n_obj = n_obj;
    // The 16-bit qstr table is padded so the object table after it is aligned. Three qstrs take 6
    // bytes, rounded up to 8 when qk_obj_t is 8 bytes.
    size_t qstr_bytes = QK_ALIGN_UP(n_qstr * sizeof(uint16_t), sizeof(qk_obj_t));
    uint8_t *block = (uint8_t *)m_malloc(qstr_bytes + n_obj * sizeof(qk_obj_t));
    constants->qstr_table = (uint16_t *)block;
    constants->obj_table = (qk_obj_t *)(block + qstr_bytes);
    // All slots are scanned and the filled ones placed at their recorded positions, so the table
    // order follows first use, not hash order.
    for (size_t i = 0; i < map->alloc; ++i) {
        if (qk_map_slot_is_filled(map, i)) {
            qstr q = QK_OBJ_QSTR_VALUE(map->table[i].key);
            // A qstr number above 0xffff cannot be stored in the 16-bit table, so compilation
            // raises.
            if (q > 0xffff) {
                compile_raise_overflow(); // the table holds 16-bit qstr numbers
            }
            constants->qstr_table[QK_OBJ_SMALL_INT_VALUE(map->table[i].value)] = (uint16_t)q;
        }
    }
    // With no objects, the copy is skipped.
    if (n_obj != 0) {
        memcpy(constants->obj_table, objs, n_obj * sizeof(qk_obj_t));
    }
}

static qk_raw_code_t *compile_module(compiler_t *comp, qk_parse_tree_t *parse_tree, qstr source_file,
                                     qk_module_context_t *context, qk_compile_sizes_t *sizes) {
    qk_emit_common_init(&comp->emit_common, source_file);
    comp->emit = qk_emit_bc_new(&comp->emit_common);
    // With no current scope, the module scope gets a null parent.
    comp->scope_cur = nullptr;
    scope_t *module_scope = compile_new_scope(comp, SCOPE_MODULE, parse_tree->root, QK_QSTRnull, QK_EMIT_OPT_BYTECODE);

    // Scope pass over every scope, nested ones appended as they are found.
    size_t max_num_labels = 0;
    // New scopes are appended during this loop and visited by it. A parent's scope pass completes
    // before any child's pass starts.
    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == QK_OBJ_NULL; s = s->next) {
        compile_scope(comp, s, QK_PASS_SCOPE);
        for (size_t i = 0; i < s->id_info_len; ++i) {
            // Only names still implicit global after the whole scope pass are checked. By then
            // every enclosing scope has finished its own pass and its bindings are known.
            if (s->id_info[i].kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                scope_check_to_close_over(s, &s->id_info[i]);
            }
        }
        // The emitter is given the largest label count over all scopes before any later pass runs.
        if (comp->next_label > max_num_labels) {
            max_num_labels = comp->next_label;
        }
    }
    if (comp->compile_error != QK_OBJ_NULL) {
        return nullptr;
    }
    // Locals are numbered only after every scope pass and every closing over is done.
    for (scope_t *s = comp->scope_head; s != nullptr; s = s->next) {
        scope_compute_things(s);
    }
    qk_emit_bc_set_max_num_labels(comp->emit, max_num_labels);

    // Each scope runs its stack-size, code-size and emit passes before the next scope starts.
    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == QK_OBJ_NULL; s = s->next) {
        compile_scope(comp, s, QK_PASS_STACK_SIZE);
        if (comp->compile_error != QK_OBJ_NULL) {
            break;
        }
        size_t n_children = comp->emit_common.ct_cur_child;
        // ct_cur_child after the stack-size pass gives the number of nested raw codes. The zeroed
        // array is handed to the emitter before the code-size pass.
        s->raw_code->children = n_children == 0 ? nullptr : m_new0(qk_raw_code_t *, n_children);
        comp->emit_common.children = s->raw_code->children;
        compile_scope(comp, s, QK_PASS_CODE_SIZE);
        if (comp->compile_error != QK_OBJ_NULL) {
            break;
        }
        // The emit pass repeats while end_pass returns false and no error has been recorded.
        while (!compile_scope(comp, s, QK_PASS_EMIT) && comp->compile_error == QK_OBJ_NULL) {
        }
    }
    if (comp->compile_error != QK_OBJ_NULL) {
        return nullptr;
    }
    // Tables are built only after every scope has emitted without error.
    compile_build_tables(comp, &context->constants, sizes);
    return module_scope->raw_code;
}

static qk_raw_code_t *compile_to_raw_code(qk_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                                          qk_module_context_t **context_out, qk_compile_sizes_t *sizes) {
    compiler_t comp_state;
    // Zeroing leaves every pointer null, every count at 0 and no error recorded.
    memset(&comp_state, 0, sizeof(comp_state));
    compiler_t *comp = &comp_state;
    comp->is_repl = is_repl;
    comp->break_label = INVALID_LABEL;
    comp->continue_label = INVALID_LABEL;

    qk_raw_code_t *rc = nullptr;
    qk_module_context_t *context = nullptr;
    nlr_buf_t nlr;
    // Anything raised inside, such as overflow, MemoryError or an allocation failure, lands in the
    // else branch. That branch frees all compiler state and re-raises the same exception.
    if (nlr_push(&nlr) == 0) {
        context = m_new0(qk_module_context_t, 1);
        context->module.base.type = &qk_type_module;
        context->module.globals = QK_STATE_THREAD(dict_globals);
        rc = compile_module(comp, parse_tree, source_file, context, sizes);
        nlr_pop();
    } else {
        compile_free_all(comp, parse_tree);
        nlr_jump(nlr.ret_val);
    }

    // Syntax errors were only recorded, so they are raised here, after the protected region has
    // been left.
    if (comp->compile_error != QK_OBJ_NULL) {
        qk_obj_t exc = comp->compile_error;
        size_t line = comp->compile_error_line;
        // The block name and line are read from scope_cur before compile_free_all frees the scopes
        // it points to.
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

qk_raw_code_t *qk_compile_to_raw_code(qk_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                                      qk_module_context_t **context) {
    qk_compile_sizes_t sizes;
    // The sizes are filled in but dropped. Callers that need them use
    // qk_compile_to_raw_code_sized.
    return compile_to_raw_code(parse_tree, source_file, is_repl, context, &sizes);
}

qk_raw_code_t *qk_compile_to_raw_code_sized(qk_parse_tree_t *parse_tree, qstr source_file,
                                            qk_module_context_t **context, qk_compile_sizes_t *sizes) {
    // The sized variant always compiles with is_repl false.
    return compile_to_raw_code(parse_tree, source_file, false, context, sizes);
}
