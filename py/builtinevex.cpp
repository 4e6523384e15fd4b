// compile, exec and eval: source text made into code objects and run in given namespaces.
#include "py/emitglue.h"
#include "py/lexer.h"
#include "py/modbuiltins.h"
#include "py/objfunbc.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/runtime.h"

// ---- Code objects ----

namespace {

// What compile() returns: the compiled module code as a function of no arguments.
typedef struct _qk_obj_code_t {
    qk_obj_base_t base;
    qk_obj_t module_fun;
} qk_obj_code_t;

void code_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    qk_printf(print, "<code object at %p>", self_in);
}

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(qk_type_code, QK_QSTR_code, 0,
    print, code_print);

namespace {

// The text of a source argument: a str, or any object with a readable buffer.
const char *source_text(qk_obj_t source, size_t *len) {
    if (qk_obj_is_str(source)) {
        return qk_obj_str_get_data(source, len);
    }
    qk_buffer_info_t bufinfo;
    qk_get_buffer_raise(source, &bufinfo, QK_BUFFER_READ);
    *len = bufinfo.len;
    return (const char *)bufinfo.buf;
}

// compile(source, filename, mode): mode "exec", "eval" or "single".
qk_obj_t builtin_compile(size_t n_args, const qk_obj_t *args) {
    (void)n_args;
    size_t len;
    const char *text = source_text(args[0], &len);
    qstr filename = qk_obj_str_get_qstr(args[1]);
    qstr mode = qk_obj_str_get_qstr(args[2]);
    qk_parse_input_kind_t kind;
    if (mode == QK_QSTR_exec) {
        kind = QK_PARSE_FILE_INPUT;
    } else if (mode == QK_QSTR_eval) {
        kind = QK_PARSE_EVAL_INPUT;
    } else if (mode == QK_QSTR_single) {
        kind = QK_PARSE_SINGLE_INPUT;
    } else {
        qk_raise_ValueError(QK_ERROR_TEXT("bad compile mode"));
    }
    qk_lexer_t *lex = qk_lexer_new_from_str_len(filename, text, len, 0);
    qk_obj_code_t *code = qk_obj_malloc(qk_obj_code_t, &qk_type_code);
    code->module_fun = qk_parse_compile_execute(lex, kind, nullptr, nullptr);
    return QK_OBJ_FROM_PTR(code);
}

void restore_globals_locals(void *node_in) {
    nlr_jump_callback_node_globals_locals_t *node = (nlr_jump_callback_node_globals_locals_t *)node_in;
    qk_globals_set(node->globals);
    qk_locals_set(node->locals);
}

// exec and eval: (code or text, globals=None, locals=None). A namespace other than None must be a
// dict; locals default to globals, both to the current namespaces.
qk_obj_t eval_exec(size_t n_args, const qk_obj_t *args, qk_parse_input_kind_t kind) {
    qk_obj_dict_t *globals = qk_globals_get();
    qk_obj_dict_t *locals = qk_locals_get();
    if (n_args > 1 && args[1] != qk_const_none) {
        if (!qk_obj_is_dict_exact(args[1])) {
            qk_raise_TypeError(nullptr);
        }
        globals = (qk_obj_dict_t *)QK_OBJ_TO_PTR(args[1]);
        locals = globals;
    }
    if (n_args > 2 && args[2] != qk_const_none) {
        if (!qk_obj_is_dict_exact(args[2])) {
            qk_raise_TypeError(nullptr);
        }
        locals = (qk_obj_dict_t *)QK_OBJ_TO_PTR(args[2]);
    }

    if (qk_obj_is_exact_type(args[0], &qk_type_code)) {
        qk_obj_t fun = ((qk_obj_code_t *)QK_OBJ_TO_PTR(args[0]))->module_fun;
        // the code's module runs in the given globals from now on
        ((qk_obj_fun_bc_t *)QK_OBJ_TO_PTR(fun))->context->module.globals = globals;
        nlr_jump_callback_node_globals_locals_t ctx;
        ctx.globals = qk_globals_get();
        ctx.locals = qk_locals_get();
        nlr_push_jump_callback(&ctx.callback, restore_globals_locals);
        qk_globals_set(globals);
        qk_locals_set(locals);
        qk_obj_t ret = qk_call_function_0(fun);
        nlr_pop_jump_callback(true);
        return ret;
    }

    size_t len;
    const char *text = source_text(args[0], &len);
    if (kind == QK_PARSE_EVAL_INPUT) {
        // an expression may be written with spaces or tabs in front
        while (len > 0 && (*text == ' ' || *text == '\t')) {
            text++;
            len--;
        }
    }
    qk_lexer_t *lex = qk_lexer_new_from_str_len(QK_QSTR__lt_string_gt_, text, len, 0);
    return qk_parse_compile_execute(lex, kind, globals, locals);
}

qk_obj_t builtin_exec(size_t n_args, const qk_obj_t *args) {
    eval_exec(n_args, args, QK_PARSE_FILE_INPUT);
    return qk_const_none;
}

qk_obj_t builtin_eval(size_t n_args, const qk_obj_t *args) {
    return eval_exec(n_args, args, QK_PARSE_EVAL_INPUT);
}

} // namespace

const qk_obj_fun_builtin_var_t qk_builtin_compile_obj = {
    {&qk_type_fun_builtin_var}, QK_OBJ_FUN_MAKE_SIG(3, 3, false), {.var = builtin_compile}};
const qk_obj_fun_builtin_var_t qk_builtin_exec_obj = {
    {&qk_type_fun_builtin_var}, QK_OBJ_FUN_MAKE_SIG(1, 3, false), {.var = builtin_exec}};
const qk_obj_fun_builtin_var_t qk_builtin_eval_obj = {
    {&qk_type_fun_builtin_var}, QK_OBJ_FUN_MAKE_SIG(1, 3, false), {.var = builtin_eval}};
