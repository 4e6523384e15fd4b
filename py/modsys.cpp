// The `sys` module: interpreter description, standard streams over the console, argv, modules,
// path and exit.
#include "py/modsys.h"

#include "py/argcheck.h"
#include "py/builtin.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/objstr.h"
#include "py/qkversion.h"
#include "py/qkhal.h"
#include "py/runtime.h"
#include "py/vstr.h"

// ---- Standard streams ----

// The console's input byte is referenced weakly: a program that reads the console links its
// implementation anyway (the supervisor's, or the host interpreter's), and one that doesn't (the unit
// tests) must not get the supervisor's console pulled in for it, as that also takes over the output.
extern int qk_hal_stdin_rx_chr(void) __attribute__((weak));

int qk_sys_stdin_rx_chr(void) {
    return qk_hal_stdin_rx_chr != nullptr ? qk_hal_stdin_rx_chr() : 4;
}

namespace {

// sys.stdin, sys.stdout and sys.stderr: text streams over the console.
typedef struct _console_stream_t {
    qk_obj_base_t base;
    uint8_t fd; // 0, 1, 2
} console_stream_t;

enum {
    CHAR_CTRL_C = 3, // an interrupted wait, when an exception is pending
    CHAR_CTRL_D = 4, // the end of the input
};

// write(text): text to the console; the number of characters written.
qk_obj_t console_write(qk_obj_t self_in, qk_obj_t data) {
    if (!qk_obj_is_str(data)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                                (qstr)qk_obj_get_type(data)->name, (qstr)QK_QSTR_str);
    }
    size_t len;
    const char *text = qk_obj_str_get_data(data, &len);
    const qk_print_t *print = qk_sys_console_print(self_in);
    print->print_strn(print->data, text, len);
    size_t n_chars = 0;
    for (size_t i = 0; i < len; i++) {
        n_chars += ((byte)text[i] & 0xC0) != 0x80;
    }
    return QK_OBJ_NEW_SMALL_INT(n_chars);
}
QK_DEFINE_CONST_FUN_OBJ_2(console_write_obj, console_write);

// Reads up to max characters (all of the input when max is negative), stopping after a line end
// when `line`. Characters are whole UTF-8 sequences.
qk_obj_t console_read_text(qk_int_t max, bool line) {
    vstr_t vstr;
    vstr_init(&vstr, 16);
    qk_int_t n = 0;
    size_t cont = 0; // continuation bytes still due for the current character
    while (max < 0 || n < max || cont > 0) {
        int c = qk_sys_stdin_rx_chr();
        if (c == CHAR_CTRL_D) {
            break;
        }
        if (c == CHAR_CTRL_C && QK_STATE_THREAD(qk_pending_exception) != QK_OBJ_NULL) {
            // The wait was interrupted (the keyboard interrupt is pending): raise it now.
            vstr_clear(&vstr);
            qk_handle_pending(QK_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        }
        if (c == '\r') {
            c = '\n';
        }
        vstr_add_byte(&vstr, (byte)c);
        if (cont > 0) {
            cont--;
        } else {
            n++;
            cont = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        }
        if (line && c == '\n' && cont == 0) {
            break;
        }
    }
    return qk_obj_new_str_from_vstr(&vstr);
}

// read([size])
qk_obj_t console_read(size_t n_args, const qk_obj_t *args) {
    qk_int_t max = n_args > 1 && args[1] != qk_const_none ? qk_obj_get_int(args[1]) : -1;
    return console_read_text(max, false);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(console_read_obj, 1, 2, console_read);

// readline([size])
qk_obj_t console_readline(size_t n_args, const qk_obj_t *args) {
    qk_int_t max = n_args > 1 && args[1] != qk_const_none ? qk_obj_get_int(args[1]) : -1;
    return console_read_text(max, true);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(console_readline_obj, 1, 2, console_readline);

// flush(): writes out what the port holds back (a host interpreter buffers output to a pipe).
qk_obj_t console_flush(qk_obj_t self_in) {
    (void)self_in;
    qk_hal_stdout_flush();
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(console_flush_obj, console_flush);

void console_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    const console_stream_t *self = (const console_stream_t *)QK_OBJ_TO_PTR(self_in);
    qk_printf(print, "<io.%q %d>", (qstr)self->base.type->name, (int)self->fd);
}

const qk_rom_map_elem_t console_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_read), QK_ROM_PTR(&console_read_obj)},
    {QK_ROM_QSTR(QK_QSTR_readline), QK_ROM_PTR(&console_readline_obj)},
    {QK_ROM_QSTR(QK_QSTR_write), QK_ROM_PTR(&console_write_obj)},
    {QK_ROM_QSTR(QK_QSTR_flush), QK_ROM_PTR(&console_flush_obj)},
};
QK_DEFINE_CONST_DICT(console_locals_dict, console_locals_dict_table);

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(qk_type_console_stream, QK_QSTR_TextIOWrapper, 0,
    print, console_print,
    locals_dict, (qk_obj_dict_t *)&console_locals_dict);

namespace {

const console_stream_t sys_stdin_obj = {{&qk_type_console_stream}, 0};
const console_stream_t sys_stdout_obj = {{&qk_type_console_stream}, 1};
const console_stream_t sys_stderr_obj = {{&qk_type_console_stream}, 2};

} // namespace

const qk_print_t *qk_sys_console_print(qk_obj_t stream) {
    if (!qk_obj_is_exact_type(stream, &qk_type_console_stream)) {
        return nullptr;
    }
    const console_stream_t *self = (const console_stream_t *)QK_OBJ_TO_PTR(stream);
    return self->fd == 2 ? qk_sys_stderr_print() : &qk_sys_stdout_print;
}

// On the board the error stream is the console too.
__attribute__((weak)) const qk_print_t *qk_sys_stderr_print(void) {
    return &qk_sys_stdout_print;
}

// ---- The module ----

namespace {

qk_obj_t sys_exit(size_t n_args, const qk_obj_t *args) {
    if (n_args == 0) {
        qk_raise_type(&qk_type_SystemExit);
    }
    qk_raise_type_arg(&qk_type_SystemExit, args[0]);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(sys_exit_obj, 0, 1, sys_exit);

// Read-only text objects.
#define ROM_STR(name, text) const qk_obj_str_t name = {{&qk_type_str}, 0, sizeof(text) - 1, (const byte *)(text)}

ROM_STR(sys_version_obj,
        QUOKKA_LANGUAGE_VERSION "; " CANOPY_FIRMWARE_NAME " " CANOPY_FIRMWARE_VERSION " on " CANOPY_BUILD_DATE);
ROM_STR(sys_machine_obj, CANOPY_MACHINE);
ROM_STR(sys_release_level_obj, CANOPY_FIRMWARE_VERSION_RELEASE_LEVEL);

QK_DEFINE_CONST_TUPLE(sys_version_info_obj, 3, QK_ROM_INT(QUOKKA_LANGUAGE_VERSION_MAJOR),
    QK_ROM_INT(QUOKKA_LANGUAGE_VERSION_MINOR), QK_ROM_INT(QUOKKA_LANGUAGE_VERSION_MICRO));
QK_DEFINE_CONST_TUPLE(sys_impl_version_obj, 4, QK_ROM_INT(CANOPY_FIRMWARE_VERSION_MAJOR),
    QK_ROM_INT(CANOPY_FIRMWARE_VERSION_MINOR), QK_ROM_INT(CANOPY_FIRMWARE_VERSION_MICRO),
    QK_ROM_PTR(&sys_release_level_obj));

// sys.implementation: name, version, _machine and _qky (the compiled-module version word).
QK_DEFINE_CONST_TUPLE(sys_impl_fields_obj, 4, QK_ROM_QSTR(QK_QSTR_name), QK_ROM_QSTR(QK_QSTR_version),
    QK_ROM_QSTR(QK_QSTR__machine), QK_ROM_QSTR(QK_QSTR__qky));

} // namespace

QK_DEFINE_NAMEDTUPLE_TYPE(qk_type_sys_implementation, QK_QSTR_implementation, sys_impl_fields_obj,
    qk_namedtuple_make_new);

namespace {

const struct {
    qk_obj_base_t base;
    size_t len;
    qk_rom_obj_t items[4];
} sys_implementation_obj = {
    {&qk_type_sys_implementation},
    4,
    {QK_ROM_QSTR(QK_QSTR_larkspur), QK_ROM_PTR(&sys_impl_version_obj), QK_ROM_PTR(&sys_machine_obj), QK_ROM_INT(774)}};

// sys.maxsize: the largest machine integer, an int object (it is outside the small-integer range).
const mpz_dig_t maxsize_digits[2] = {0xFFFF, 0x7FFF};
const qk_obj_int_t sys_maxsize_obj = {{&qk_type_int}, {0, 1, 2, 2, (mpz_dig_t *)maxsize_digits}};

const qk_rom_map_elem_t sys_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_sys)},
    {QK_ROM_QSTR(QK_QSTR_argv), QK_ROM_PTR(&qk_state_ctx.vm.qk_sys_argv_obj)},
    {QK_ROM_QSTR(QK_QSTR_version), QK_ROM_PTR(&sys_version_obj)},
    {QK_ROM_QSTR(QK_QSTR_version_info), QK_ROM_PTR(&sys_version_info_obj)},
    {QK_ROM_QSTR(QK_QSTR_implementation), QK_ROM_PTR(&sys_implementation_obj)},
    {QK_ROM_QSTR(QK_QSTR_platform), QK_ROM_QSTR(QK_QSTR_Zephyr)},
    {QK_ROM_QSTR(QK_QSTR_byteorder), QK_ROM_QSTR(QK_QSTR_little)},
    {QK_ROM_QSTR(QK_QSTR_maxsize), QK_ROM_PTR(&sys_maxsize_obj)},
    {QK_ROM_QSTR(QK_QSTR_exit), QK_ROM_PTR(&sys_exit_obj)},
    {QK_ROM_QSTR(QK_QSTR_stdin), QK_ROM_PTR(&sys_stdin_obj)},
    {QK_ROM_QSTR(QK_QSTR_stdout), QK_ROM_PTR(&sys_stdout_obj)},
    {QK_ROM_QSTR(QK_QSTR_stderr), QK_ROM_PTR(&sys_stderr_obj)},
    {QK_ROM_QSTR(QK_QSTR_modules), QK_ROM_PTR(&qk_state_ctx.vm.qk_loaded_modules_dict)},
};
QK_DEFINE_CONST_DICT(sys_module_globals, sys_module_globals_table);

} // namespace

QK_DEFINE_CONST_MODULE(qk_module_sys, sys_module_globals);

void qk_module_sys_attr(qstr attr, qk_obj_t *dest) {
    if (attr != QK_QSTR_path) {
        return;
    }
    if (dest[0] == QK_OBJ_NULL) {
        dest[0] = QK_STATE_VM(sys_mutable)[0];
    } else if (dest[1] != QK_OBJ_NULL) {
        QK_STATE_VM(sys_mutable)[0] = dest[1];
        dest[0] = QK_OBJ_NULL;
    }
}
