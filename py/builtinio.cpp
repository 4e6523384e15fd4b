// The console built-ins: print (to the standard output or any object with a write method) and input.
#include "py/argcheck.h"
#include "py/modbuiltins.h"
#include "py/modsys.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/vstr.h"

// ---- print ----

namespace {

// The write method of a file object, as a print target: each piece of text becomes one write().
typedef struct _write_adapter_t {
    qk_obj_t write[3]; // method, self, argument
} write_adapter_t;

void write_adapter_strn(void *data, const char *str, size_t len) {
    write_adapter_t *w = (write_adapter_t *)data;
    w->write[2] = qk_obj_new_str(str, len);
    qk_call_method_n_kw(1, 0, w->write);
}

// print(*objects, sep=' ', end='\n', file=sys.stdout, flush=False)
qk_obj_t builtin_print(size_t n_args, const qk_obj_t *args, qk_map_t *kw_args) {
    enum { ARG_sep, ARG_end, ARG_file, ARG_flush };
    static const qk_arg_t allowed[] = {
        {QK_QSTR_sep, QK_ARG_OBJ | QK_ARG_KW_ONLY, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_end, QK_ARG_OBJ | QK_ARG_KW_ONLY, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_file, QK_ARG_OBJ | QK_ARG_KW_ONLY, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_flush, QK_ARG_BOOL | QK_ARG_KW_ONLY, {.u_bool = false}},
    };
    qk_arg_val_t vals[QK_ARRAY_SIZE(allowed)];
    qk_arg_parse_all(0, nullptr, kw_args, QK_ARRAY_SIZE(allowed), allowed, vals);

    const char *sep = " ";
    size_t sep_len = 1;
    const char *end = "\n";
    size_t end_len = 1;
    if (vals[ARG_sep].u_obj != qk_const_none) {
        sep = qk_obj_str_get_data(vals[ARG_sep].u_obj, &sep_len);
    }
    if (vals[ARG_end].u_obj != qk_const_none) {
        end = qk_obj_str_get_data(vals[ARG_end].u_obj, &end_len);
    }

    qk_obj_t file = vals[ARG_file].u_obj;
    const qk_print_t *print = file == qk_const_none ? &qk_sys_stdout_print : qk_sys_console_print(file);
    write_adapter_t adapter;
    qk_print_t adapter_print = {&adapter, write_adapter_strn};
    if (print == nullptr) {
        qk_load_method(file, QK_QSTR_write, adapter.write);
        print = &adapter_print;
    }
    for (size_t i = 0; i < n_args; i++) {
        if (i > 0) {
            print->print_strn(print->data, sep, sep_len);
        }
        qk_obj_print_helper(print, args[i], PRINT_STR);
    }
    print->print_strn(print->data, end, end_len);

    if (vals[ARG_flush].u_bool && print == &adapter_print) {
        qk_obj_t flush[2];
        qk_load_method_maybe(file, QK_QSTR_flush, flush);
        if (flush[0] != QK_OBJ_NULL) {
            qk_call_method_n_kw(0, 0, flush);
        }
    }
    return qk_const_none;
}

} // namespace

const qk_obj_fun_builtin_var_t qk_builtin_print_obj = {
    {&qk_type_fun_builtin_var}, QK_OBJ_FUN_MAKE_SIG(0, QK_OBJ_FUN_ARGS_MAX, true), {.kw = builtin_print}};

// ---- input ----

enum {
    CHAR_CTRL_C = 3,
    CHAR_CTRL_D = 4,
};

// The line editor reads a line into `line` after printing `prompt`; 0 when Enter ended it, or the
// control character that ended it (Ctrl-C at any point, Ctrl-A..Ctrl-E on an empty line). The
// console's line editor replaces this plain reader, which neither echoes nor edits.
__attribute__((weak)) int readline(vstr_t *line, const char *prompt) {
    qk_print_str(&qk_sys_stdout_print, prompt);
    size_t start = line->len;
    for (;;) {
        int c = qk_sys_stdin_rx_chr();
        if (c == CHAR_CTRL_C) {
            return c;
        }
        if (c == CHAR_CTRL_D) {
            if (line->len == start) {
                return c;
            }
            continue;
        }
        if (c == '\r' || c == '\n') {
            return 0;
        }
        if (c == 8 || c == 127) {
            // backspace drops the last character (a whole UTF-8 sequence)
            while (line->len > start) {
                char last = line->buf[--line->len];
                if ((last & 0xC0) != 0x80) {
                    break;
                }
            }
            continue;
        }
        vstr_add_byte(line, (byte)c);
    }
}

namespace {

// input(prompt=None): one line without its end; Ctrl-C raises KeyboardInterrupt, Ctrl-D on an empty
// line EOFError.
qk_obj_t builtin_input(size_t n_args, const qk_obj_t *args) {
    vstr_t prompt;
    qk_print_t prompt_print;
    vstr_init_print(&prompt, 16, &prompt_print);
    if (n_args == 1) {
        qk_obj_print_helper(&prompt_print, args[0], PRINT_STR);
    }
    vstr_t line;
    vstr_init(&line, 16);
    int ret = readline(&line, vstr_null_terminated_str(&prompt));
    vstr_clear(&prompt);
    if (ret == CHAR_CTRL_C) {
        vstr_clear(&line);
        // An interrupt that ended the wait is also pending: raise that one, so that it is not
        // raised a second time at the next check.
        qk_handle_pending(QK_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        qk_raise_type(&qk_type_KeyboardInterrupt);
    }
    if (ret == CHAR_CTRL_D && line.len == 0) {
        vstr_clear(&line);
        qk_raise_type(&qk_type_EOFError);
    }
    return qk_obj_new_str_from_vstr(&line);
}

} // namespace

const qk_obj_fun_builtin_var_t qk_builtin_input_obj = {
    {&qk_type_fun_builtin_var}, QK_OBJ_FUN_MAKE_SIG(0, 1, false), {.var = builtin_input}};
