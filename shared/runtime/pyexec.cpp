// Executing source: compiling and running a file, a buffer, a reader or an exit callback, and
// classifying how the run ended into a result code.
//
// Raises end in the handler of parse_compile_execute, so its frame keeps to trivially
// destructible locals.
#include "shared/runtime/pyexec.h"

#include <cstring>

#include "extmod/vfs_reader.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/objexcept.h"
#include "py/objfunbc.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/qkhal.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "shared/runtime/stdout_cooked.h"

pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

namespace {

constexpr int CHAR_CTRL_C = 3;

void write_eof_marker(int flags) {
    if (flags & RUN_FLAG_EOF_MARKERS) {
        qk_hal_stdout_tx_strn("\x04", 1);
    }
}

qk_lexer_t *make_lexer(const void *source, int flags) {
    if (flags & RUN_FLAG_FROM_BUFFER) {
        const pyexec_buffer_t *buffer = static_cast<const pyexec_buffer_t *>(source);
        return qk_lexer_new_from_str_len(QK_QSTR__lt_stdin_gt_, buffer->text, buffer->length, 0);
    }
    if (flags & RUN_FLAG_FROM_READER) {
        return qk_lexer_new(QK_QSTR__lt_stdin_gt_, *static_cast<const qk_reader_t *>(source));
    }
    qstr name = qstr_from_str(static_cast<const char *>(source));
    qk_reader_t reader;
    qk_reader_new_file(&reader, qstr_str(name));
    return qk_lexer_new(name, reader);
}

// The result code of an exception that ended the run; prints it when that is the rule.
int classify(qk_obj_t exc) {
    if (qk_obj_exception_match(exc, &qk_type_SystemExit)) {
        qk_obj_t value = qk_obj_exception_get_value(exc);
        if (value == qk_const_none) {
            return RESULT_SYSTEM_EXIT;
        }
        if (qk_obj_is_int(value) || qk_obj_is_bool(value)) {
            // The value truncated to the machine word, with the exit bit set on top of it.
            return RESULT_SYSTEM_EXIT | (int)qk_obj_get_int_truncated(value);
        }
        qk_obj_print_helper(&supervisor_cooked_print, value, PRINT_STR);
        qk_print_str(&supervisor_cooked_print, "\n");
        return RESULT_SYSTEM_EXIT | 1;
    }
    if (exc == QK_OBJ_FROM_PTR(&QK_STATE_VM(qk_reload_exception))) {
        return RESULT_RELOAD;
    }
    qk_obj_print_exception(&supervisor_cooked_print, exc);
    return qk_obj_exception_match(exc, &qk_type_KeyboardInterrupt) ? PYEXEC_RESULT_KEYBOARD_INTERRUPT
                                                                   : PYEXEC_RESULT_ERROR;
}

// Where the exception was raised: its innermost traceback entry.
void record_exception(pyexec_result_t *result, qk_obj_t exc) {
    result->exception = exc;
    result->exception_line = -1;
    result->exception_filename[0] = '\0';
    if (!qk_obj_is_exception_instance(exc)) {
        return;
    }
    size_t n;
    size_t *values;
    qk_obj_exception_get_traceback(exc, &n, &values);
    if (n < TRACEBACK_ENTRY_LEN) {
        return;
    }
    result->exception_line = (int32_t)values[1];
    strncpy(result->exception_filename, qstr_str((qstr)values[0]), PYEXEC_EXCEPTION_FILENAME_MAX);
    result->exception_filename[PYEXEC_EXCEPTION_FILENAME_MAX] = '\0';
}

} // namespace

int parse_compile_execute(const void *source, pyexec_input_kind_t input_kind, int flags, pyexec_result_t *result) {
    // Assigned only after a jump, but declared before nlr_push: volatile, as a register may be restored.
    volatile int code = PYEXEC_RESULT_DONE;
    // A reader belongs to the lexer once the lexer exists (the parser closes it, also on error).
    volatile bool reader_taken = false;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_obj_t module_fun = QK_OBJ_NULL;
        if (flags & RUN_FLAG_CALLBACK) {
            // An exit callback runs here, with the interrupt character as it was.
            const atexit_callback_t *callback = static_cast<const atexit_callback_t *>(source);
            qk_call_function_n_kw(callback->func, callback->n_pos, callback->n_kw, callback->args);
        } else {
            qk_lexer_t *lex = make_lexer(source, flags);
            reader_taken = true;
            if (input_kind == PYEXEC_INPUT_FILE) {
                qk_store_global(QK_QSTR___file__, QK_OBJ_NEW_QSTR(lex->source_name));
            }
            // Interactive code prints the values of its expression statements, also when it is a
            // whole module (a paste at the prompt).
            qstr source_name = lex->source_name;
            qk_parse_tree_t tree = qk_parse(lex, (qk_parse_input_kind_t)input_kind);
            qk_module_context_t *context;
            qk_raw_code_t *rc =
                qk_compile_to_raw_code(&tree, source_name, (flags & RUN_FLAG_INTERACTIVE) != 0, &context);
            module_fun = qk_make_function_from_proto_fun(rc, context, nullptr);
        }
        if (input_kind == PYEXEC_INPUT_FILE) {
            gc_collect();
        }
        if (!(flags & RUN_FLAG_NO_CTRL_C)) {
            qk_hal_set_interrupt_char(CHAR_CTRL_C);
        }
        if (module_fun != QK_OBJ_NULL) {
            qk_call_function_0(module_fun);
        }
        qk_hal_set_interrupt_char(-1);
        // A Ctrl-C that arrived at the very end is raised here, inside the handler.
        qk_handle_pending(QK_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        nlr_pop();
        write_eof_marker(flags);
        if (result != nullptr) {
            result->return_code = PYEXEC_RESULT_DONE;
        }
    } else {
        qk_obj_t exc = static_cast<qk_obj_t>(nlr.ret_val);
        qk_hal_set_interrupt_char(-1);
        qk_sched_exception(QK_OBJ_NULL);
        qk_handle_pending(QK_HANDLE_PENDING_CALLBACKS_ONLY);
        if ((flags & RUN_FLAG_FROM_READER) && !reader_taken) {
            const qk_reader_t *reader = static_cast<const qk_reader_t *>(source);
            reader->close(reader->data);
        }
        write_eof_marker(flags);
        code = classify(exc);
        if (result != nullptr) {
            result->return_code = code;
            if (code != PYEXEC_RESULT_DONE) {
                record_exception(result, exc);
            }
        }
    }
    write_eof_marker(flags);
    return code;
}

int pyexec_file(const char *filename, pyexec_result_t *result) {
    return parse_compile_execute(filename, PYEXEC_INPUT_FILE, RUN_FLAG_FROM_FILE, result);
}

int pyexec_exit_handler(const atexit_callback_t *callback, pyexec_result_t *result) {
    return parse_compile_execute(callback, PYEXEC_INPUT_FILE, RUN_FLAG_CALLBACK, result);
}
