// The `traceback` module: print_exception and format_exception.
//
// The text comes from the interpreter's own formatter (py/traceback.h), the one that prints uncaught
// exceptions, with the limit, chain and tb arguments taken as the language defines them. Text for a
// file or for format_exception has plain "\n" line ends; the console gets the console's line ends.
#include "extmod/modules.h"
#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/traceback.h"
#include "py/vstr.h"

namespace {

// Where the text goes: straight to a printer, or collected in `text` with "\r\n" turned into "\n",
// and then, for format_exception, cut into the list `pieces` at the end of each part.
typedef struct _traceback_out_t {
    qk_print_t collect;      // the printer over `text`
    const qk_print_t *print; // the printer everything goes through
    vstr_t *text;
    bool pending_cr;
    qk_obj_t pieces; // list, or null
    size_t piece_start;
} traceback_out_t;

void traceback_collect_strn(void *data, const char *str, size_t len) {
    traceback_out_t *out = (traceback_out_t *)data;
    for (size_t i = 0; i < len; ++i) {
        char c = str[i];
        if (out->pending_cr) {
            out->pending_cr = false;
            if (c != '\n') {
                vstr_add_byte(out->text, '\r');
            }
        }
        if (c == '\r') {
            out->pending_cr = true;
        } else {
            vstr_add_byte(out->text, (byte)c);
        }
    }
}

// Ends one part of the text (a header, an entry, a chain notice, the exception line).
void traceback_end_piece(traceback_out_t *out) {
    if (out->pieces == QK_OBJ_NULL || out->text->len == out->piece_start) {
        return;
    }
    qk_obj_list_append(out->pieces,
                       qk_obj_new_str(out->text->buf + out->piece_start, out->text->len - out->piece_start));
    out->piece_start = out->text->len;
}

void traceback_part_done(void *data) {
    traceback_end_piece((traceback_out_t *)data);
}

// The arguments both functions share: (exc, value, tb, limit=None, chain=True). As in the language,
// value and tb come together (then they name the exception and its traceback, and the first argument
// is ignored) or not at all; tb=None prints no traceback.
void traceback_run(traceback_out_t *out, qk_obj_t exc, qk_obj_t value, qk_obj_t tb, qk_obj_t limit, bool chain) {
    bool with_tb = true;
    if ((value == QK_OBJ_NULL) != (tb == QK_OBJ_NULL)) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("Supply both or neither of %q and %q"), (qstr)QK_QSTR_value,
                                 (qstr)QK_QSTR_tb);
    }
    if (value != QK_OBJ_NULL) {
        exc = value;
        with_tb = tb != qk_const_none;
    }
    qk_traceback_opts_t opts = {};
    opts.chain = chain;
    opts.with_tb = with_tb;
    opts.part_done = traceback_part_done;
    opts.part_data = out;
    if (limit != qk_const_none) {
        opts.limited = true;
        opts.limit = qk_obj_get_int(limit);
    }
    if (exc == qk_const_none) {
        qk_print_str(out->print, "NoneType: None\n");
        traceback_end_piece(out);
        return;
    }
    if (!qk_obj_is_exception_instance(exc)) {
        qk_raise_TypeError(QK_ERROR_TEXT("exceptions must derive from BaseException"));
    }
    qk_traceback_print(out->print, exc, &opts);
}

void traceback_start_collecting(traceback_out_t *out, vstr_t *text) {
    vstr_init(text, 64);
    out->text = text;
    out->collect.data = out;
    out->collect.print_strn = traceback_collect_strn;
    out->print = &out->collect;
}

// print_exception(exc, value, tb, limit=None, file=None, chain=True): to standard output, or as one
// write() of the whole text to file.
qk_obj_t traceback_print_exception(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    enum { ARG_exc, ARG_value, ARG_tb, ARG_limit, ARG_file, ARG_chain };
    static const qk_arg_t allowed[] = {
        {QK_QSTR_exc, QK_ARG_OBJ | QK_ARG_REQUIRED, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_value, QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_tb, QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_limit, QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_file, QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_chain, QK_ARG_BOOL, {.u_bool = true}},
    };
    qk_arg_val_t vals[QK_ARRAY_SIZE(allowed)];
    qk_arg_parse_all(n_args, args, kw, QK_ARRAY_SIZE(allowed), allowed, vals);
    traceback_out_t out = {};
    qk_obj_t file = vals[ARG_file].u_obj;
    if (file == qk_const_none) {
        out.print = &qk_sys_stdout_print;
        traceback_run(&out, vals[ARG_exc].u_obj, vals[ARG_value].u_obj, vals[ARG_tb].u_obj, vals[ARG_limit].u_obj,
                      vals[ARG_chain].u_bool);
        return qk_const_none;
    }
    qk_obj_t dest[3];
    qk_load_method(file, QK_QSTR_write, dest);
    vstr_t text;
    traceback_start_collecting(&out, &text);
    traceback_run(&out, vals[ARG_exc].u_obj, vals[ARG_value].u_obj, vals[ARG_tb].u_obj, vals[ARG_limit].u_obj,
                  vals[ARG_chain].u_bool);
    dest[2] = qk_obj_new_str_from_vstr(&text);
    qk_call_method_n_kw(1, 0, dest);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_KW(traceback_print_exception_obj, 1, traceback_print_exception);

// format_exception(exc, value, tb, limit=None, chain=True): the text print_exception writes, as a list
// of strings each ending in "\n": the header, one per entry, the chain notices, the exception.
qk_obj_t traceback_format_exception(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    enum { ARG_exc, ARG_value, ARG_tb, ARG_limit, ARG_chain };
    static const qk_arg_t allowed[] = {
        {QK_QSTR_exc, QK_ARG_OBJ | QK_ARG_REQUIRED, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_value, QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_tb, QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_limit, QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_chain, QK_ARG_BOOL, {.u_bool = true}},
    };
    qk_arg_val_t vals[QK_ARRAY_SIZE(allowed)];
    qk_arg_parse_all(n_args, args, kw, QK_ARRAY_SIZE(allowed), allowed, vals);
    traceback_out_t out = {};
    vstr_t text;
    traceback_start_collecting(&out, &text);
    out.pieces = qk_obj_new_list(0, nullptr);
    traceback_run(&out, vals[ARG_exc].u_obj, vals[ARG_value].u_obj, vals[ARG_tb].u_obj, vals[ARG_limit].u_obj,
                  vals[ARG_chain].u_bool);
    vstr_clear(&text);
    return out.pieces;
}
QK_DEFINE_CONST_FUN_OBJ_KW(traceback_format_exception_obj, 1, traceback_format_exception);

const qk_rom_map_elem_t traceback_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_traceback)},
    {QK_ROM_QSTR(QK_QSTR_format_exception), QK_ROM_PTR(&traceback_format_exception_obj)},
    {QK_ROM_QSTR(QK_QSTR_print_exception), QK_ROM_PTR(&traceback_print_exception_obj)},
};
QK_DEFINE_CONST_DICT(traceback_module_globals, traceback_module_globals_table);

} // namespace

QK_DEFINE_CONST_MODULE(qk_module_traceback, traceback_module_globals);
