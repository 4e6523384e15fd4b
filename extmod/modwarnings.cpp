// The `warnings` module: warn() and one filter action for all warnings (simplefilter, resetwarnings).
//
// The action lives in the thread state's warnings_action as a small int (null is the default,
// printing). There is no per-category or per-location filtering and no "once" registry: a warning
// that is shown is shown every time it is issued.
#include "extmod/modules.h"
#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/qkstate.h"
#include "py/runtime.h"

namespace {

enum warnings_action_t : qk_int_t {
    WARNINGS_SHOW = 0,
    WARNINGS_IGNORE = 1,
    WARNINGS_ERROR = 2,
};

warnings_action_t warnings_action(void) {
    qk_obj_t a = QK_STATE_THREAD(warnings_action);
    return a == QK_OBJ_NULL ? WARNINGS_SHOW : warnings_action_t(QK_OBJ_SMALL_INT_VALUE(a));
}

// category must be Warning or a class derived from it.
void warnings_check_category(qk_obj_t category) {
    if (!qk_obj_is_exception_type(category) || !qk_obj_is_subclass_fast(category, QK_OBJ_FROM_PTR(&qk_type_Warning))) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("%q must be a subclass of %q"), (qstr)QK_QSTR_category,
                                (qstr)QK_QSTR_Warning);
    }
}

// warn(message, category=Warning, stacklevel=1). A Warning instance as the message is issued as
// itself, with its own class as the category.
qk_obj_t warnings_warn(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    static const qk_arg_t allowed[] = {
        {QK_QSTR_message, QK_ARG_OBJ | QK_ARG_REQUIRED, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_category, QK_ARG_OBJ, {.u_obj = qk_const_none}},
        {QK_QSTR_stacklevel, QK_ARG_INT, {.u_int = 1}},
    };
    qk_arg_val_t vals[3];
    qk_arg_parse_all(n_args, args, kw, QK_ARRAY_SIZE(allowed), allowed, vals);
    qk_obj_t message = vals[0].u_obj;
    qk_obj_t category = vals[1].u_obj;
    if (qk_obj_is_exception_instance(message) &&
        qk_obj_is_subclass_fast(QK_OBJ_FROM_PTR(qk_obj_get_type(message)), QK_OBJ_FROM_PTR(&qk_type_Warning))) {
        category = QK_OBJ_FROM_PTR(qk_obj_get_type(message));
    } else if (category == qk_const_none) {
        category = QK_OBJ_FROM_PTR(&qk_type_Warning);
    } else {
        warnings_check_category(category);
    }
    switch (warnings_action()) {
        case WARNINGS_IGNORE:
            break;
        case WARNINGS_ERROR:
            if (qk_obj_is_exception_instance(message)) {
                nlr_raise(message);
            }
            nlr_raise(qk_call_function_1(category, message));
        case WARNINGS_SHOW: {
            const qk_print_t *print = &qk_sys_stdout_print;
            qk_printf(print, "%q: ", (qstr)((const qk_obj_type_t *)QK_OBJ_TO_PTR(category))->name);
            qk_obj_print_helper(print, message, PRINT_STR);
            qk_print_str(print, "\n");
            break;
        }
    }
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_KW(warnings_warn_obj, 1, warnings_warn);

// simplefilter(action, category=Warning): "error" raises warnings, "ignore" drops them, "default",
// "always", "module" and "once" show them. The action applies to every category.
qk_obj_t warnings_simplefilter(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    static const qk_arg_t allowed[] = {
        {QK_QSTR_action, QK_ARG_OBJ | QK_ARG_REQUIRED, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_category, QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
    };
    qk_arg_val_t vals[2];
    qk_arg_parse_all(n_args, args, kw, QK_ARRAY_SIZE(allowed), allowed, vals);
    if (vals[1].u_obj != QK_OBJ_NULL) {
        warnings_check_category(vals[1].u_obj);
    }
    size_t len;
    const char *text = qk_obj_str_get_data(vals[0].u_obj, &len);
    qstr action = qstr_find_strn(text, len);
    warnings_action_t a;
    if (action == QK_QSTR_error) {
        a = WARNINGS_ERROR;
    } else if (action == QK_QSTR_ignore) {
        a = WARNINGS_IGNORE;
    } else if (action == QK_QSTR_default || action == QK_QSTR_always || action == QK_QSTR_module ||
               action == QK_QSTR_once) {
        a = WARNINGS_SHOW;
    } else {
        qk_arg_error_invalid(QK_QSTR_action);
    }
    QK_STATE_THREAD(warnings_action) = a == WARNINGS_SHOW ? QK_OBJ_NULL : QK_OBJ_NEW_SMALL_INT(a);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_KW(warnings_simplefilter_obj, 1, warnings_simplefilter);

// resetwarnings(): back to showing every warning.
qk_obj_t warnings_resetwarnings(void) {
    QK_STATE_THREAD(warnings_action) = QK_OBJ_NULL;
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_0(warnings_resetwarnings_obj, warnings_resetwarnings);

const qk_rom_map_elem_t warnings_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_warnings)},
    {QK_ROM_QSTR(QK_QSTR_warn), QK_ROM_PTR(&warnings_warn_obj)},
    {QK_ROM_QSTR(QK_QSTR_simplefilter), QK_ROM_PTR(&warnings_simplefilter_obj)},
    {QK_ROM_QSTR(QK_QSTR_resetwarnings), QK_ROM_PTR(&warnings_resetwarnings_obj)},
};
QK_DEFINE_CONST_DICT(warnings_module_globals, warnings_module_globals_table);

} // namespace

QK_DEFINE_CONST_MODULE(qk_module_warnings, warnings_module_globals);
