// The `supervisor` module: reloads, the next program, settings and the run-time state.
#include "shared-bindings/supervisor/__init__.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/os/__init__.h"
#include "shared-bindings/supervisor/RunReason.h"
#include "shared-bindings/supervisor/Runtime.h"
#include "shared-bindings/supervisor/StatusBar.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/run_state.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/tick.h"

namespace {

qk_obj_t supervisor_reload(void) {
    // Requests a reload tagged SUPERVISOR_RELOAD and returns None.
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_0(supervisor_reload_obj, supervisor_reload);

// A str or None (as null), else TypeError naming the argument.
const char *str_or_none(qk_obj_t obj, qstr arg_name, size_t *len) {
    // None yields a null pointer with length 0, which callers treat as the absent case.
    if (obj == qk_const_none) {
        *len = 0;
        return nullptr;
    }
    if (!qk_obj_is_str(obj)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name, QK_QSTR_str,
                                QK_QSTR_None, (qstr)qk_obj_get_type(obj)->name);
    }
    return qk_obj_str_get_data(obj, len);
}

// Any exception raised by the stat, not only a missing path, counts as the path not existing.
bool path_exists(qk_obj_t path) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        common_hal_os_stat(path);
        // The handler must be popped on the success path; left pushed, a later exception would
        // unwind to this finished frame.
        nlr_pop();
        return true;
    }
    return false;
}

// set_next_code_file(filename, *, working_directory=None, reload_on_success=False,
//     reload_on_error=False, sticky_on_success=False, sticky_on_error=False, sticky_on_reload=False)
qk_obj_t supervisor_set_next_code_file(size_t n_args, const qk_obj_t *pos_args, qk_map_t *kw_args) {
    enum { ARG_filename, ARG_working_directory, ARG_FIRST_OPTION };
    static const qk_arg_t allowed[] = {
        {QK_QSTR_filename, QK_ARG_REQUIRED | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_working_directory, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_reload_on_success, QK_ARG_KW_ONLY | QK_ARG_BOOL, {.u_bool = false}},
        {QK_QSTR_reload_on_error, QK_ARG_KW_ONLY | QK_ARG_BOOL, {.u_bool = false}},
        {QK_QSTR_sticky_on_success, QK_ARG_KW_ONLY | QK_ARG_BOOL, {.u_bool = false}},
        {QK_QSTR_sticky_on_error, QK_ARG_KW_ONLY | QK_ARG_BOOL, {.u_bool = false}},
        {QK_QSTR_sticky_on_reload, QK_ARG_KW_ONLY | QK_ARG_BOOL, {.u_bool = false}},
    };
    constexpr size_t N_ARGS = sizeof(allowed) / sizeof(allowed[0]);
    qk_arg_val_t args[N_ARGS];
    // Parsing fills `args` in the order of `allowed`, so entries from ARG_FIRST_OPTION onward are
    // the five bool options.
    qk_arg_parse_all(n_args, pos_args, kw_args, N_ARGS, allowed, args);

    size_t filename_len;
    const char *filename = str_or_none(args[ARG_filename].u_obj, QK_QSTR_filename, &filename_len);
    size_t directory_len;
    const char *directory = str_or_none(args[ARG_working_directory].u_obj, QK_QSTR_working_directory, &directory_len);
    // Option bits follow the keyword order: reload on success, on error, then the sticky ones.
    uint8_t options = 0;
    for (size_t i = ARG_FIRST_OPTION; i < N_ARGS; ++i) {
        if (args[i].u_bool) {
            // Example: sticky_on_error=True alone is index 5, so bit 5 - 2 = 3 is set and options
            // becomes 0x08.
            options |= uint8_t(1u << (i - ARG_FIRST_OPTION));
        }
    }
    // The checks come first, so that a bad call leaves the current record in place. An empty
    // name stands for no file and has nothing to check.
    if (filename != nullptr && filename_len > 0 && !path_exists(args[ARG_filename].u_obj)) {
        qk_raise_ValueError(QK_ERROR_TEXT("File not found"));
    }
    // An empty working directory string is still checked with a stat, unlike an empty file name.
    if (directory != nullptr && !path_exists(args[ARG_working_directory].u_obj)) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("Invalid %q"), QK_QSTR_working_directory);
    }
    // From here on the previous record is gone, even if the allocation below fails.
    port_free(next_code_configuration);
    next_code_configuration = nullptr;
    // No options and no file name leaves nothing to remember, so the record stays null.
    if (options == 0 && filename_len == 0) {
        return qk_const_none;
    }
    // One block holds the struct, then the file name and its NUL, then the directory and its NUL
    // when given; for code.py and /lib that is sizeof + 8 + 5 bytes.
    size_t size = sizeof(supervisor_next_code_info_t) + filename_len + 1 + (directory ? directory_len + 1 : 0);
    auto *info = static_cast<supervisor_next_code_info_t *>(port_malloc(size, false));
    if (info == nullptr) {
        // Raises the memory error for the requested size; next_code_configuration is already null
        // at this point.
        m_malloc_fail(size);
    }
    // The text area starts just past the struct, inside the same allocation.
    char *text = reinterpret_cast<char *>(info + 1);
    // An absent name copies zero bytes from a literal instead of from a null pointer, leaving an
    // empty string.
    memcpy(text, filename_len > 0 ? filename : "", filename_len);
    text[filename_len] = '\0';
    info->filename = text;
    info->working_directory = nullptr;
    if (directory != nullptr) {
        char *dir = text + filename_len + 1;
        memcpy(dir, directory, directory_len);
        dir[directory_len] = '\0';
        info->working_directory = dir;
    }
    // NEWLY_SET is added on top of the caller's bits to mark a record written during this run.
    info->options = options | SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    next_code_configuration = info;
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_next_code_file_obj, 0, supervisor_set_next_code_file);

// Milliseconds that wrap in 2^29, starting 65.536 s before the wrap, so that programs meet the
// wrap early instead of after days.
qk_obj_t supervisor_ticks_ms(void) {
    uint64_t ms = supervisor_ticks_ms64();
    // 0x1FFF0000 is 2^29 - 65536, so at boot the count reads 536805376 and wraps to 0 after 65536
    // ms; the result is always below 2^29 and fits a small int.
    return QK_OBJ_NEW_SMALL_INT((qk_int_t)((ms + 0x1FFF0000) % (1u << 29)));
}
QK_DEFINE_CONST_FUN_OBJ_0(supervisor_ticks_ms_obj, supervisor_ticks_ms);

qk_obj_t supervisor_get_previous_traceback(void) {
    const char *text = supervisor_previous_traceback();
    // No kept traceback, or an empty one, reads as None.
    if (text == nullptr || text[0] == '\0') {
        return qk_const_none;
    }
    // The str refers to the kept text (on the port heap, outliving the run) rather than a copy.
    qk_obj_str_t *str = static_cast<qk_obj_str_t *>(m_malloc(sizeof(qk_obj_str_t)));
    str->base.type = &qk_type_str;
    // The length comes from the kept NUL-terminated text.
    str->len = strlen(text);
    str->hash = 0;
    str->data = reinterpret_cast<const byte *>(text);
    return QK_OBJ_FROM_PTR(str);
}
QK_DEFINE_CONST_FUN_OBJ_0(supervisor_get_previous_traceback_obj, supervisor_get_previous_traceback);

// get_setting(key, default=None)
qk_obj_t supervisor_get_setting(size_t n_args, const qk_obj_t *args) {
    // A non-str key raises TypeError naming key before the settings are read.
    const char *key = qk_obj_str_get_str(qk_arg_validate_type_string(args[0], QK_QSTR_key));
    qk_obj_t value = qk_const_none;
    settings_err_t err = settings_get_obj(key, &value);
    if (err == SETTINGS_OK) {
        return value;
    }
    // A missing settings file or a missing key both give the caller's default, or None when no
    // default is passed.
    if (err == SETTINGS_ERR_OPEN || err == SETTINGS_ERR_NOT_FOUND) {
        return n_args > 1 ? args[1] : qk_const_none;
    }
    // Any other settings error raises ValueError.
    qk_raise_ValueError_varg(QK_ERROR_TEXT("Invalid %q"), QK_QSTR_value);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(supervisor_get_setting_obj, 1, 2, supervisor_get_setting);

// reset_terminal(x_pixels, y_pixels): this board has no display terminal yet, so only the sizes
// are checked.
qk_obj_t supervisor_reset_terminal(qk_obj_t x_pixels, qk_obj_t y_pixels) {
    // Negative sizes raise; valid sizes are accepted and otherwise ignored.
    qk_arg_validate_int_min(qk_obj_get_int(x_pixels), 0, QK_QSTR_x_pixels);
    qk_arg_validate_int_min(qk_obj_get_int(y_pixels), 0, QK_QSTR_y_pixels);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(supervisor_reset_terminal_obj, supervisor_reset_terminal);

qk_obj_t supervisor_set_usb_identification(size_t n_args, const qk_obj_t *pos_args, qk_map_t *kw_args) {
    (void)n_args;
    (void)pos_args;
    (void)kw_args;
    // Any call raises NotImplementedError.
    qk_raise_NotImplementedError(nullptr);
}
QK_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_usb_identification_obj, 0, supervisor_set_usb_identification);

const qk_rom_map_elem_t supervisor_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_supervisor)},
    {QK_ROM_QSTR(QK_QSTR_runtime), QK_ROM_PTR(&supervisor_runtime_obj)},
    {QK_ROM_QSTR(QK_QSTR_reload), QK_ROM_PTR(&supervisor_reload_obj)},
    {QK_ROM_QSTR(QK_QSTR_RunReason), QK_ROM_PTR(&supervisor_run_reason_type)},
    {QK_ROM_QSTR(QK_QSTR_SafeModeReason), QK_ROM_NONE},
    {QK_ROM_QSTR(QK_QSTR_set_next_code_file), QK_ROM_PTR(&supervisor_set_next_code_file_obj)},
    {QK_ROM_QSTR(QK_QSTR_ticks_ms), QK_ROM_PTR(&supervisor_ticks_ms_obj)},
    {QK_ROM_QSTR(QK_QSTR_get_previous_traceback), QK_ROM_PTR(&supervisor_get_previous_traceback_obj)},
    {QK_ROM_QSTR(QK_QSTR_get_setting), QK_ROM_PTR(&supervisor_get_setting_obj)},
    {QK_ROM_QSTR(QK_QSTR_reset_terminal), QK_ROM_PTR(&supervisor_reset_terminal_obj)},
    {QK_ROM_QSTR(QK_QSTR_set_usb_identification), QK_ROM_PTR(&supervisor_set_usb_identification_obj)},
    {QK_ROM_QSTR(QK_QSTR_status_bar), QK_ROM_PTR(&supervisor_status_bar_obj)},
};
QK_DEFINE_CONST_DICT(supervisor_module_globals, supervisor_module_globals_table);

} // namespace

QK_DEFINE_CONST_MODULE(supervisor_module, supervisor_module_globals);
