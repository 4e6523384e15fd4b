// The built-in namespace and the built-in functions the interpreter itself refers to (class creation,
// import, next, interactive printing), plus the module registry.
#pragma once

#include "py/map.h"
#include "py/obj.h"
#include "py/objfun.h"
#include "py/objmodule.h"

// The read-only globals of the `builtins` module: what name lookup reaches last.
extern const qk_obj_dict_t qk_module_builtins_globals;

extern const qk_obj_fun_builtin_var_t qk_builtin___build_class___obj;
extern const qk_obj_fun_builtin_var_t qk_builtin___import___obj;
extern const qk_obj_fun_builtin_fixed_t qk_builtin___repl_print___obj;
extern const qk_obj_fun_builtin_var_t qk_builtin_next_obj;

// __import__(name, globals=None, locals=None, fromlist=None, level=0): the default import.
qk_obj_t qk_builtin___import___default(size_t n_args, const qk_obj_t *args);

// ---- Modules ----

// The built-in module objects the registry knows.
extern const qk_obj_module_t qk_module_builtins;
extern const qk_obj_module_t qk_module_sys;
// The built-in module of that name (from the table that files can't shadow, or with extensible the one
// they can), or null. A module with an __init__ function has it called on every fetch.
qk_obj_t qk_module_get_builtin(qstr module_name, bool extensible);

// What the file system says about a path, for import. The firmware's file system answers; the host
// interpreter asks its own; the core's weak default knows no files.
typedef enum _qk_import_stat_t {
    QK_IMPORT_STAT_NO_EXIST = 0,
    QK_IMPORT_STAT_DIR = 1,
    QK_IMPORT_STAT_FILE = 2,
} qk_import_stat_t;
qk_import_stat_t qk_import_stat(const char *path);
// A byte reader over a file that an import found (a path qk_import_stat answered FILE for): a
// source file or a compiled module. The core's default reads host files; the firmware reads
// through its file system. May raise OSError.
struct _qk_reader_t;
void qk_import_reader_new(struct _qk_reader_t *reader, qstr filename);
