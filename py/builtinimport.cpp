// Import: the interpreter's entry points (import name, from-import, import *) and the default
// __import__, which finds modules among the built-ins, the loaded modules and the source files on
// sys.path, runs them in their own namespace and binds packages and submodules.
#include <string.h>

#include "py/builtin.h"
#include "py/emitglue.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/objfunbc.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/reader.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/vstr.h"

// The core knows no files; the platform (host interpreter, firmware file system) replaces this.
__attribute__((weak)) qk_import_stat_t qk_import_stat(const char *path) {
    return QK_IMPORT_STAT_NO_EXIST;
}

// Host files by default; the firmware reads through its file system instead.
__attribute__((weak)) void qk_import_reader_new(qk_reader_t *reader, qstr filename) {
    qk_reader_new_host_file(reader, qstr_str(filename));
}

// ---- Entry points of the interpreter ----

qk_obj_t qk_import_name(qstr name, qk_obj_t fromlist, qk_obj_t level) {
    qk_obj_t args[5] = {QK_OBJ_NEW_QSTR(name), QK_OBJ_FROM_PTR(qk_globals_get()), qk_const_none, fromlist, level};
    qk_obj_dict_t *override = QK_STATE_VM(qk_module_builtins_override_dict);
    if (override != nullptr) {
        qk_map_elem_t *elem = qk_map_lookup(&override->map, QK_OBJ_NEW_QSTR(QK_QSTR___import__), QK_MAP_LOOKUP);
        if (elem != nullptr) {
            return qk_call_function_n_kw(elem->value, 5, 0, args);
        }
    }
    return qk_builtin___import___default(5, args);
}

qk_obj_t qk_import_from(qk_obj_t module, qstr name) {
    qk_obj_t dest[2];
    qk_load_method_maybe(module, name, dest);
    if (dest[1] != QK_OBJ_NULL) {
        return qk_obj_new_bound_meth(dest[0], dest[1]);
    }
    if (dest[0] != QK_OBJ_NULL) {
        return dest[0];
    }
    // A package's submodule that is not loaded yet: import "package.name".
    qk_obj_t path[2];
    qk_load_method_maybe(module, QK_QSTR___path__, path);
    if (path[0] != QK_OBJ_NULL) {
        qk_obj_t pkg_name_obj = qk_load_attr(module, QK_QSTR___name__);
        size_t pkg_len;
        const char *pkg_name = qk_obj_str_get_data(pkg_name_obj, &pkg_len);
        size_t name_len = qstr_len(name);
        size_t len = pkg_len + 1 + name_len;
        char *buf = (char *)qk_pystack_alloc(len);
        memcpy(buf, pkg_name, pkg_len);
        buf[pkg_len] = '.';
        memcpy(buf + pkg_len + 1, qstr_str(name), name_len);
        qstr dotted = qstr_from_strn(buf, len);
        qk_pystack_free(buf);
        qk_obj_t args[5] = {QK_OBJ_NEW_QSTR(dotted), qk_const_none, qk_const_none, qk_const_true,
                            QK_OBJ_NEW_SMALL_INT(0)};
        return qk_builtin___import___default(5, args);
    }
    qk_raise_msg_varg(&qk_type_ImportError, QK_ERROR_TEXT("can't import name %q"), name);
}

void qk_import_all(qk_obj_t module) {
    qk_obj_t dict = qk_load_attr(module, QK_QSTR___dict__);
    qk_map_t *map = qk_obj_dict_get_map(dict);
    for (size_t i = 0; i < map->alloc; i++) {
        if (!qk_map_slot_is_filled(map, i)) {
            continue;
        }
        qstr name = qk_obj_str_get_qstr(map->table[i].key);
        if (qstr_str(name)[0] != '_') {
            qk_store_name(name, map->table[i].value);
        }
    }
}

// ---- Finding and loading modules ----

namespace {

// Whether path + suffix is a regular file; the suffix stays on the path when it is.
bool try_file(vstr_t *path, const char *suffix) {
    size_t base_len = path->len;
    vstr_add_str(path, suffix);
    if (qk_import_stat(vstr_null_terminated_str(path)) == QK_IMPORT_STAT_FILE) {
        return true;
    }
    path->len = base_len;
    return false;
}

// What a path names as a module. For a module file (path + ".py", else path + ".qky") the path
// gets the file's suffix and the result is FILE. A directory is a package (DIR), whose
// initialisation file, "__init__.py" or else "__init__.qky", is named in *init (null when it has
// none); a directory without one still yields to a module file of the same name beside it.
qk_import_stat_t stat_module(vstr_t *path, const char **init) {
    *init = nullptr;
    if (qk_import_stat(vstr_null_terminated_str(path)) != QK_IMPORT_STAT_DIR) {
        if (try_file(path, ".py") || try_file(path, ".qky")) {
            return QK_IMPORT_STAT_FILE;
        }
        return QK_IMPORT_STAT_NO_EXIST;
    }
    size_t dir_len = path->len;
    if (try_file(path, "/__init__.py")) {
        *init = "/__init__.py";
    } else if (try_file(path, "/__init__.qky")) {
        *init = "/__init__.qky";
    } else if (try_file(path, ".py") || try_file(path, ".qky")) {
        return QK_IMPORT_STAT_FILE;
    }
    path->len = dir_len;
    return QK_IMPORT_STAT_DIR;
}

bool ends_with(const char *text, const char *suffix) {
    size_t n = strlen(text), m = strlen(suffix);
    return n >= m && memcmp(text + n - m, suffix, m) == 0;
}

void restore_globals_locals(void *ctx_in) {
    nlr_jump_callback_node_globals_locals_t *ctx = (nlr_jump_callback_node_globals_locals_t *)ctx_in;
    qk_globals_set(ctx->globals);
    qk_locals_set(ctx->locals);
}

// Runs a compiled module file in the module's namespace: its tables go into a module context over
// the module's globals, and the top-level code runs with those globals as globals and locals.
void do_load_compiled(qk_obj_t module, qstr file_q) {
    qk_obj_module_t *m = (qk_obj_module_t *)QK_OBJ_TO_PTR(module);
    qk_module_context_t *context = m_new0(qk_module_context_t, 1);
    context->module.base.type = &qk_type_module;
    context->module.globals = m->globals;
    qk_compiled_module_t cm = {context, nullptr};
    qk_raw_code_load_file(file_q, &cm);
    qk_obj_dict_store(QK_OBJ_FROM_PTR(m->globals), QK_OBJ_NEW_QSTR(QK_QSTR___file__), QK_OBJ_NEW_QSTR(file_q));

    nlr_jump_callback_node_globals_locals_t ctx;
    ctx.globals = qk_globals_get();
    ctx.locals = qk_locals_get();
    nlr_push_jump_callback(&ctx.callback, restore_globals_locals);
    qk_globals_set(m->globals);
    qk_locals_set(m->globals);
    qk_obj_t fun = qk_make_function_from_proto_fun(cm.rc, context, nullptr);
    qk_call_function_0(fun);
    nlr_pop_jump_callback(true);
}

// Runs a module file (source or compiled) in the module's namespace, with __file__ set.
void do_load(qk_obj_t module, const char *file_path) {
    qstr file_q = qstr_from_str(file_path);
    if (ends_with(file_path, ".qky")) {
        do_load_compiled(module, file_q);
        return;
    }
    qk_obj_module_t *m = (qk_obj_module_t *)QK_OBJ_TO_PTR(module);
    qk_reader_t reader;
    qk_import_reader_new(&reader, file_q);
    qk_lexer_t *lex = qk_lexer_new(file_q, reader);
    qk_obj_dict_store(QK_OBJ_FROM_PTR(m->globals), QK_OBJ_NEW_QSTR(QK_QSTR___file__),
                      QK_OBJ_NEW_QSTR(lex->source_name));
    qk_parse_compile_execute(lex, QK_PARSE_FILE_INPUT, m->globals, m->globals);
}

// Creates and registers the module for full_name and runs what the path found (file or package);
// the module leaves sys.modules again if that raises.
qk_obj_t load_found(qstr full_name, vstr_t *path, qk_import_stat_t st, const char *init) {
    qk_obj_t module = qk_obj_new_module(full_name);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        if (st == QK_IMPORT_STAT_DIR) {
            size_t dir_len = path->len;
            qk_store_attr(module, QK_QSTR___path__, qk_obj_new_str(path->buf, dir_len));
            if (init != nullptr) {
                vstr_add_str(path, init);
                do_load(module, vstr_null_terminated_str(path));
                path->len = dir_len;
            }
        } else {
            do_load(module, vstr_null_terminated_str(path));
        }
        nlr_pop();
    } else {
        qk_map_lookup(&QK_STATE_VM(qk_loaded_modules_dict).map, QK_OBJ_NEW_QSTR(full_name),
                      QK_MAP_LOOKUP_REMOVE_IF_FOUND);
        nlr_jump(nlr.ret_val);
    }
    gc_collect();
    return module;
}

[[noreturn]] void raise_no_module(qstr name) {
    qk_raise_msg_varg(&qk_type_ImportError, QK_ERROR_TEXT("no module named '%q'"), name);
}

} // namespace

qk_obj_t qk_builtin___import___default(size_t n_args, const qk_obj_t *args) {
    qk_obj_t fromlist = n_args > 3 ? args[3] : qk_const_none;
    qk_int_t level = n_args > 4 ? qk_obj_get_int(args[4]) : 0;
    if (level < 0) {
        qk_raise_ValueError(nullptr);
    }
    size_t name_len;
    const char *name = qk_obj_str_get_data(args[0], &name_len);

    vstr_t full; // the absolute dotted name
    vstr_init(&full, name_len + 16);
    if (level > 0) {
        qk_obj_dict_t *globals = qk_globals_get();
        if (n_args > 1 && args[1] != qk_const_none) {
            if (!qk_obj_is_dict_or_ordereddict(args[1])) {
                qk_raise_TypeError(nullptr);
            }
            globals = (qk_obj_dict_t *)QK_OBJ_TO_PTR(args[1]);
        }
        qk_map_elem_t *cur = qk_map_lookup(&globals->map, QK_OBJ_NEW_QSTR(QK_QSTR___name__), QK_MAP_LOOKUP);
        if (cur == nullptr) {
            qk_raise_msg(&qk_type_ImportError, QK_ERROR_TEXT("can't perform relative import"));
        }
        size_t cur_len;
        const char *cur_name = qk_obj_str_get_data(cur->value, &cur_len);
        if (qk_map_lookup(&globals->map, QK_OBJ_NEW_QSTR(QK_QSTR___path__), QK_MAP_LOOKUP) != nullptr) {
            level -= 1; // a package's own name counts as the first level
        }
        while (level > 0) {
            while (cur_len > 0 && cur_name[cur_len - 1] != '.') {
                cur_len--;
            }
            if (cur_len == 0) {
                qk_raise_msg(&qk_type_ImportError, QK_ERROR_TEXT("can't perform relative import"));
            }
            cur_len--; // the dot
            level--;
        }
        if (cur_len == 0) {
            qk_raise_msg(&qk_type_ImportError, QK_ERROR_TEXT("can't perform relative import"));
        }
        vstr_add_strn(&full, cur_name, cur_len);
        if (name_len > 0) {
            vstr_add_byte(&full, '.');
        }
    }
    vstr_add_strn(&full, name, name_len);
    if (full.len == 0) {
        qk_raise_ValueError(nullptr);
    }

    qk_obj_t sys_path = QK_STATE_VM(sys_mutable)[0];
    size_t n_path = 0;
    qk_obj_t *path_items = nullptr;
    if (qk_obj_is_list_exact(sys_path) || qk_obj_is_tuple_exact(sys_path)) {
        qk_obj_get_array(sys_path, &n_path, &path_items);
    }

    vstr_t path;
    vstr_init(&path, 64);
    qk_obj_t first_module = QK_OBJ_NULL;
    qk_obj_t module = QK_OBJ_NULL;
    size_t comp_start = 0;
    for (size_t i = 1; i <= full.len; i++) {
        if (i < full.len && full.buf[i] != '.') {
            continue;
        }
        qstr prefix = qstr_from_strn(full.buf, i);
        const char *comp = full.buf + comp_start;
        size_t comp_len = i - comp_start;
        qk_obj_t parent = module;
        module = QK_OBJ_NULL;

        qk_map_elem_t *loaded = nullptr;
        if (n_path > 0) {
            loaded = qk_map_lookup(&QK_STATE_VM(qk_loaded_modules_dict).map, QK_OBJ_NEW_QSTR(prefix), QK_MAP_LOOKUP);
        }
        if (loaded != nullptr) {
            module = loaded->value;
        } else if (parent == QK_OBJ_NULL) {
            module = qk_module_get_builtin(prefix, false);
            for (size_t p = 0; module == QK_OBJ_NULL && p < n_path; p++) {
                size_t entry_len;
                const char *entry = qk_obj_str_get_data(path_items[p], &entry_len);
                vstr_reset(&path);
                if (entry_len > 0) {
                    vstr_add_strn(&path, entry, entry_len);
                    vstr_add_byte(&path, '/');
                }
                vstr_add_strn(&path, comp, comp_len);
                const char *init;
                qk_import_stat_t st = stat_module(&path, &init);
                if (st != QK_IMPORT_STAT_NO_EXIST) {
                    module = load_found(prefix, &path, st, init);
                }
            }
            if (module == QK_OBJ_NULL) {
                module = qk_module_get_builtin(prefix, true);
            }
            if (module == QK_OBJ_NULL) {
                raise_no_module(prefix);
            }
        } else {
            qstr comp_q = qstr_from_strn(comp, comp_len);
            qk_obj_module_t *pm = (qk_obj_module_t *)QK_OBJ_TO_PTR(parent);
            if (pm->globals->map.is_fixed) {
                qk_map_elem_t *elem = qk_map_lookup(&pm->globals->map, QK_OBJ_NEW_QSTR(comp_q), QK_MAP_LOOKUP);
                if (elem != nullptr && qk_obj_is_exact_type(elem->value, &qk_type_module)) {
                    module = elem->value;
                }
            }
            if (module == QK_OBJ_NULL) {
                qk_obj_t pkg_path[2];
                qk_load_method_maybe(parent, QK_QSTR___path__, pkg_path);
                if (pkg_path[0] == QK_OBJ_NULL) {
                    raise_no_module(prefix);
                }
                size_t dir_len;
                const char *dir = qk_obj_str_get_data(pkg_path[0], &dir_len);
                vstr_reset(&path);
                vstr_add_strn(&path, dir, dir_len);
                vstr_add_byte(&path, '/');
                vstr_add_strn(&path, comp, comp_len);
                const char *init;
                qk_import_stat_t st = stat_module(&path, &init);
                if (st == QK_IMPORT_STAT_NO_EXIST) {
                    raise_no_module(prefix);
                }
                module = load_found(prefix, &path, st, init);
                qk_store_attr(parent, comp_q, module);
            }
        }
        if (first_module == QK_OBJ_NULL) {
            first_module = module;
        }
        comp_start = i + 1;
    }
    vstr_clear(&path);
    vstr_clear(&full);
    return (fromlist == qk_const_none || !qk_obj_is_true(fromlist)) ? first_module : module;
}

constinit const qk_obj_fun_builtin_var_t qk_builtin___import___obj = {
    {&qk_type_fun_builtin_var}, QK_OBJ_FUN_MAKE_SIG(1, 5, false), {.var = qk_builtin___import___default}};
