// The `os` module: path operations on the mounted volumes, the current directory, os.getenv over
// the settings file, random bytes and the system's names.
#include "shared-bindings/os/__init__.h"

#include <string.h>

#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "supervisor/shared/version.h"

namespace {

qk_obj_t os_chdir(qk_obj_t path) {
    // The path object is passed on unchecked, and the hardware layer deals with its type.
    common_hal_os_chdir(path);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(os_chdir_obj, os_chdir);

qk_obj_t os_getcwd(void) {
    return common_hal_os_getcwd();
}
QK_DEFINE_CONST_FUN_OBJ_0(os_getcwd_obj, os_getcwd);

// getenv(key, default=None)
qk_obj_t os_getenv(size_t n_args, const qk_obj_t *args) {
    // The key must be a str; the default is None when only one argument is given.
    return common_hal_os_getenv(qk_obj_str_get_str(args[0]), n_args > 1 ? args[1] : qk_const_none);
}
// getenv accepts one or two positional arguments.
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_getenv_obj, 1, 2, os_getenv);

qk_obj_t path_or_dot(size_t n_args, const qk_obj_t *args) {
    // With no argument the path is ".", the current directory, for both listdir and ilistdir.
    return n_args > 0 ? args[0] : QK_OBJ_NEW_QSTR(QK_QSTR__dot_);
}

qk_obj_t os_listdir(size_t n_args, const qk_obj_t *args) {
    return common_hal_os_listdir(path_or_dot(n_args, args));
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_listdir_obj, 0, 1, os_listdir);

qk_obj_t os_ilistdir(size_t n_args, const qk_obj_t *args) {
    return common_hal_os_ilistdir(path_or_dot(n_args, args));
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_ilistdir_obj, 0, 1, os_ilistdir);

qk_obj_t os_mkdir(qk_obj_t path) {
    common_hal_os_mkdir(path);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(os_mkdir_obj, os_mkdir);

qk_obj_t os_remove(qk_obj_t path) {
    common_hal_os_remove(path);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(os_remove_obj, os_remove);

qk_obj_t os_rename(qk_obj_t old_path, qk_obj_t new_path) {
    common_hal_os_rename(old_path, new_path);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(os_rename_obj, os_rename);

qk_obj_t os_rmdir(qk_obj_t path) {
    common_hal_os_rmdir(path);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(os_rmdir_obj, os_rmdir);

qk_obj_t os_stat(qk_obj_t path) {
    return common_hal_os_stat(path);
}
QK_DEFINE_CONST_FUN_OBJ_1(os_stat_obj, os_stat);

qk_obj_t os_statvfs(qk_obj_t path) {
    return common_hal_os_statvfs(path);
}
QK_DEFINE_CONST_FUN_OBJ_1(os_statvfs_obj, os_statvfs);

qk_obj_t os_utime(qk_obj_t path, qk_obj_t times) {
    common_hal_os_utime(path, times);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(os_utime_obj, os_utime);

qk_obj_t os_sync(void) {
    common_hal_os_sync();
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_0(os_sync_obj, os_sync);

// urandom(size): size bytes from the board's random source.
qk_obj_t os_urandom(qk_obj_t size_in) {
    qk_int_t size = qk_obj_get_int(size_in);
    // Negative sizes must be rejected before the cast to size_t below, which would otherwise turn
    // them into a huge allocation.
    if (size < 0) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("%q must be >= %d"), QK_QSTR_size, 0);
    }
    vstr_t vstr;
    // The buffer gets the exact length first and is then filled in place by the random source.
    vstr_init_len(&vstr, (size_t)size);
    if (!common_hal_os_urandom((uint8_t *)vstr.buf, (qk_uint_t)size)) {
        // The buffer is released before raising when the board has no random source.
        vstr_clear(&vstr);
        qk_raise_NotImplementedError(QK_ERROR_TEXT("No hardware random available"));
    }
    // The filled buffer becomes the bytes object.
    return qk_obj_new_bytes_from_vstr(&vstr);
}
QK_DEFINE_CONST_FUN_OBJ_1(os_urandom_obj, os_urandom);

// ---- uname(): a tuple of five texts whose items are also attributes ----

const uint16_t uname_fields[5] = {QK_QSTR_sysname, QK_QSTR_nodename, QK_QSTR_release, QK_QSTR_version, QK_QSTR_machine};

void uname_attr(qk_obj_t self, qstr attr, qk_obj_t *dest) {
    // A non-null dest[0] means a store or delete; returning without touching dest leaves it
    // unhandled, so the attributes are read-only.
    if (dest[0] != QK_OBJ_NULL) {
        return; // read-only
    }
    qk_obj_tuple_t *t = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(self);
    // Item i is named by uname_fields[i], so the field table and the texts in os_uname must stay
    // in the same order. A name that matches no field leaves dest[0] null, and the lookup fails.
    for (size_t i = 0; i < 5; i++) {
        if (uname_fields[i] == attr) {
            dest[0] = t->items[i];
            return;
        }
    }
}

// This prints as (sysname='...', nodename='...', ...), using each item's repr.
void uname_print(const qk_print_t *print, qk_obj_t self, qk_print_kind_t kind) {
    (void)kind;
    qk_obj_tuple_t *t = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(self);
    qk_print_str(print, "(");
    for (size_t i = 0; i < 5; i++) {
        // The separator is empty before the first field and ", " before each later one.
        qk_printf(print, "%s%q=", i == 0 ? "" : ", ", (qstr)uname_fields[i]);
        qk_obj_print_helper(print, t->items[i], PRINT_REPR);
    }
    qk_print_str(print, ")");
}

qk_obj_t uname_subscr(qk_obj_t self, qk_obj_t index, qk_obj_t value) {
    // Only loads are supported; stores and deletes return QK_OBJ_NULL.
    if (value != QK_OBJ_SENTINEL) {
        return QK_OBJ_NULL;
    }
    qk_obj_tuple_t *t = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(self);
    // The index is checked against the tuple's own length of 5, the same as for a plain tuple.
    return t->items[qk_get_index(&qk_type_tuple, t->len, index, false)];
}

qk_obj_t uname_unary_op(qk_unary_op_t op, qk_obj_t self) {
    if (op == QK_UNARY_OP_LEN) {
        // The length is always 5 and the truth value always true, because the tuple is never
        // empty.
        return QK_OBJ_NEW_SMALL_INT(5);
    }
    return op == QK_UNARY_OP_BOOL ? qk_const_true : QK_OBJ_NULL;
}

} // namespace

// Iteration uses the plain tuple iterator, which the layout built in os_uname makes possible.
QK_DEFINE_CONST_OBJ_TYPE(os_type_uname_result, QK_QSTR_uname_result, 0,
    print, uname_print,
    unary_op, uname_unary_op,
    attr, uname_attr,
    subscr, uname_subscr,
    iter, qk_obj_tuple_getiter);

namespace {

qk_obj_t os_uname(void) {
    // These are in the same order as uname_fields: sysname, nodename, release, version, machine.
    static const char *const texts[5] = {
        "zephyr", "zephyr", LARKSPUR_VERSION, LARKSPUR_VERSION " on " LARKSPUR_BUILD_DATE, LARKSPUR_BOARD_NAME,
    };
    // This allocates a tuple header plus five item slots under the uname_result type, so the
    // object behaves as a tuple but prints with field names.
    qk_obj_tuple_t *t =
        (qk_obj_tuple_t *)qk_obj_malloc_helper(sizeof(qk_obj_tuple_t) + 5 * sizeof(qk_obj_t), &os_type_uname_result);
    t->len = 5;
    for (size_t i = 0; i < 5; i++) {
        // New strings are made on every call.
        t->items[i] = qk_obj_new_str(texts[i], strlen(texts[i]));
    }
    return QK_OBJ_FROM_PTR(t);
}
QK_DEFINE_CONST_FUN_OBJ_0(os_uname_obj, os_uname);

// sep is a plain qstr constant rather than a function.
const qk_rom_map_elem_t os_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_os)},
    {QK_ROM_QSTR(QK_QSTR_chdir), QK_ROM_PTR(&os_chdir_obj)},
    {QK_ROM_QSTR(QK_QSTR_getcwd), QK_ROM_PTR(&os_getcwd_obj)},
    {QK_ROM_QSTR(QK_QSTR_getenv), QK_ROM_PTR(&os_getenv_obj)},
    {QK_ROM_QSTR(QK_QSTR_ilistdir), QK_ROM_PTR(&os_ilistdir_obj)},
    {QK_ROM_QSTR(QK_QSTR_listdir), QK_ROM_PTR(&os_listdir_obj)},
    {QK_ROM_QSTR(QK_QSTR_mkdir), QK_ROM_PTR(&os_mkdir_obj)},
    {QK_ROM_QSTR(QK_QSTR_remove), QK_ROM_PTR(&os_remove_obj)},
    {QK_ROM_QSTR(QK_QSTR_rename), QK_ROM_PTR(&os_rename_obj)},
    {QK_ROM_QSTR(QK_QSTR_rmdir), QK_ROM_PTR(&os_rmdir_obj)},
    {QK_ROM_QSTR(QK_QSTR_stat), QK_ROM_PTR(&os_stat_obj)},
    {QK_ROM_QSTR(QK_QSTR_statvfs), QK_ROM_PTR(&os_statvfs_obj)},
    {QK_ROM_QSTR(QK_QSTR_sync), QK_ROM_PTR(&os_sync_obj)},
    {QK_ROM_QSTR(QK_QSTR_uname), QK_ROM_PTR(&os_uname_obj)},
    {QK_ROM_QSTR(QK_QSTR_urandom), QK_ROM_PTR(&os_urandom_obj)},
    {QK_ROM_QSTR(QK_QSTR_utime), QK_ROM_PTR(&os_utime_obj)},
    {QK_ROM_QSTR(QK_QSTR_sep), QK_ROM_QSTR(QK_QSTR__slash_)},
};
QK_DEFINE_CONST_DICT(os_module_globals, os_module_globals_table);

} // namespace

QK_DEFINE_CONST_MODULE(os_module, os_module_globals);
