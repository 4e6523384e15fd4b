// The `traceback` module: print_exception and format_exception.
//
// The text is the interpreter's own traceback text (the same entries and messages as an uncaught
// exception), with the limit, chain and tb arguments taken as the language defines them. Text for a
// file or for format_exception has plain "\n" line ends; the console gets the console's line ends.
#include "extmod/modules.h"
#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/vstr.h"

namespace {

// Where the text goes: straight to a printer, or collected in `text` with "\r\n" turned into "\n",
// and then, for format_exception, cut into the list `pieces` at the end of each part.
typedef struct _traceback_out_t {
    qk_print_t collect;      // the printer over `text`
    const qk_print_t *print; // the printer everything goes through
    vstr_t *text;
    bool pending_cr;
    qk_obj_t pieces;         // list, or null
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

typedef struct _traceback_opts_t {
    bool limited;   // false: every entry
    qk_int_t limit; // >= 0: that many outermost entries; < 0: that many innermost
    bool chain;
} traceback_opts_t;

// The entries of exc (innermost recorded first) chosen by the limit, printed outermost first.
void traceback_print_entries(traceback_out_t *out, qk_obj_t exc, const traceback_opts_t *opts) {
    size_t n;
    size_t *values;
    qk_obj_exception_get_traceback(exc, &n, &values);
    size_t entries = n / TRACEBACK_ENTRY_LEN;
    size_t first = entries; // outermost entry printed, counting from 1 = innermost
    size_t count = entries;
    if (opts->limited && opts->limit >= 0) {
        count = (size_t)opts->limit < entries ? (size_t)opts->limit : entries;
    } else if (opts->limited) {
        count = (size_t)-opts->limit < entries ? (size_t)-opts->limit : entries;
        first = count;
    }
    if (count == 0) {
        return;
    }
    qk_printf(out->print, "%S", QK_ERROR_TEXT("Traceback (most recent call last):\r\n"));
    traceback_end_piece(out);
    for (size_t i = 0; i < count; ++i) {
        const size_t *entry = &values[(first - 1 - i) * TRACEBACK_ENTRY_LEN];
        qk_cprintf(out->print, QK_ERROR_TEXT("  File \"%q\", line %d"), (qstr)entry[0], (int)entry[1]);
        if (entry[2] != 0) {
            qk_cprintf(out->print, QK_ERROR_TEXT(", in %q\r\n"), (qstr)entry[2]);
        } else {
            qk_print_str(out->print, "\n");
        }
        traceback_end_piece(out);
    }
}

// The chained exceptions (oldest first, each with its notice), then exc with its traceback unless
// with_tb is false. Exceptions already being printed further up the chain are marked and skipped.
void traceback_print(traceback_out_t *out, qk_obj_t exc, const traceback_opts_t *opts, bool with_tb) {
    qk_cstack_check();
    qk_obj_exception_t *self = qk_obj_exception_get_native(exc);
    if (opts->chain) {
        qk_obj_t context = self->suppress_context ? QK_OBJ_NULL : self->context;
        qk_obj_t chained = context;
        qk_rom_error_text_t notice = QK_ERROR_TEXT("During handling of the above exception, another exception occurred:");
        if (context == QK_OBJ_NULL || context == qk_const_none) {
            chained = self->cause;
            notice = QK_ERROR_TEXT("The above exception was the direct cause of the following exception:");
        }
        if (chained != QK_OBJ_NULL && qk_obj_is_exception_instance(chained)) {
            qk_obj_exception_t *inner = qk_obj_exception_get_native(chained);
            if (!inner->marked) {
                // A raise while printing leaves the mark set; the chain printer of the interpreter then
                // only skips that exception, so nothing worse than a shorter chain can follow.
                inner->marked = 1;
                traceback_print(out, chained, opts, true);
                inner->marked = 0;
                qk_printf(out->print, "\n%S\n\n", notice);
                traceback_end_piece(out);
            }
        }
    }
    if (with_tb) {
        traceback_print_entries(out, exc, opts);
    }
    qk_obj_print_helper(out->print, exc, PRINT_EXC);
    qk_print_str(out->print, "\n");
    traceback_end_piece(out);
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
    traceback_opts_t opts = {false, 0, chain};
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
    traceback_print(out, exc, &opts, with_tb);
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
