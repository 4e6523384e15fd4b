// Executing source text: parse, compile and run with given globals and locals.
#include "py/compile.h"
#include "py/lexer.h"
#include "py/objfunbc.h"
#include "py/parse.h"
#include "py/runtime.h"

namespace {

// Runs both on an exception that unwinds past the jump callback and on the normal exit through
// nlr_pop_jump_callback(true), so the caller's globals and locals are restored either way.
void restore_globals_locals(void *node_in) {
    nlr_jump_callback_node_globals_locals_t *node = (nlr_jump_callback_node_globals_locals_t *)node_in;
    qk_globals_set(node->globals);
    qk_locals_set(node->locals);
}

} // namespace

qk_obj_t qk_parse_compile_execute(qk_lexer_t *lex, int input_kind, qk_obj_dict_t *globals, qk_obj_dict_t *locals) {
    nlr_jump_callback_node_globals_locals_t ctx;
    ctx.globals = qk_globals_get();
    ctx.locals = qk_locals_get();
    nlr_push_jump_callback(&ctx.callback, restore_globals_locals);
    // With null globals the current scope stays in place and the module function is returned
    // uncalled; null locals alone means the globals serve as locals too.
    if (globals != nullptr) {
        qk_globals_set(globals);
        qk_locals_set(locals != nullptr ? locals : globals);
    }

    qstr source_name = lex->source_name;
    qk_parse_tree_t tree = qk_parse(lex, (qk_parse_input_kind_t)input_kind);
    qk_module_context_t *context;
    // The compiler is told whether the input is single (interactive) input.
    qk_raw_code_t *rc = qk_compile_to_raw_code(&tree, source_name, input_kind == QK_PARSE_SINGLE_INPUT, &context);
    qk_obj_t module_fun = qk_make_function_from_proto_fun(rc, context, nullptr);

    qk_obj_t ret = module_fun;
    if (globals != nullptr) {
        ret = qk_call_function_0(module_fun);
    }
    nlr_pop_jump_callback(true);
    return ret;
}
