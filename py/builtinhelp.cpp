// help() and dir(): what the interpreter can say about its modules and objects.
#include <string.h>

#include "py/builtin.h"
#include "py/modbuiltins.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/qkstate.h"
#include "py/qkversion.h"
#include "py/runtime.h"

namespace {

// ---- help ----

// Names of the built-in modules, four columns filled top to bottom, 18 characters a field.
void print_module_names(const qk_print_t *print) {
    // Both tables are walked in turn, built-in modules first; the list is sized to the sum of
    // their used counts, and k fills it slot by slot in the order the names are met.
    const qk_map_t *maps[2] = {&qk_builtin_module_map, &qk_builtin_extensible_module_map};
    size_t n = maps[0]->used + maps[1]->used;
    qk_obj_t list = qk_obj_new_list(n, nullptr);
    size_t k = 0;
    for (const qk_map_t *map : maps) {
        for (size_t i = 0; i < map->alloc; i++) {
            if (qk_map_slot_is_filled(map, i)) {
                qk_obj_list_store(list, QK_OBJ_NEW_SMALL_INT(k++), map->table[i].key);
            }
        }
    }
    // No key and not reversed, so the names print in ascending order whatever order the tables
    // hold them in.
    qk_obj_list_sort_impl(list, qk_const_none, false);
    size_t len;
    qk_obj_t *names;
    qk_obj_list_get(list, &len, &names);

    const size_t columns = 4;
    const size_t field = 18;
    // Rows is the name count divided by four, rounded up; for example 10 names give 3 rows, so
    // columns 0 to 2 hold three names each and column 3 holds one.
    size_t rows = (len + columns - 1) / columns;
    for (size_t r = 0; r < rows; r++) {
        for (size_t c = 0; c < columns; c++) {
            // Names run down each column before moving right: with 3 rows, row 1 of column 2 shows
            // name 2 * 3 + 1 = 7.
            size_t i = c * rows + r;
            if (i >= len) {
                break;
            }
            size_t name_len;
            const char *name = qk_obj_str_get_data(names[i], &name_len);
            qk_print_strn(print, name, name_len, 0, ' ', 0);
            // A name ends its row when it sits in the fourth column or the next column has nothing
            // at this row; with 10 names and 3 rows, row 1 of column 3 would be index 10, so name
            // 7 is printed unpadded and the row carries no trailing spaces.
            bool last = c + 1 == columns || (c + 1) * rows + r >= len;
            if (!last) {
                // pad to the end of the field; a longer name takes further 18-character steps
                size_t width = name_len <= field ? field : (name_len + field - 1) / field * field;
                for (size_t p = name_len; p < width; p++) {
                    qk_print_str(print, " ");
                }
            }
        }
        qk_print_str(print, "\n");
    }
    qk_cprintf(print, QK_ERROR_TEXT("Plus any modules on the filesystem\r\n"));
}

// Prints every filled slot as two spaces, key, " -- " and value, in table order and unsorted.
void print_table(const qk_print_t *print, const qk_map_t *map) {
    for (size_t i = 0; i < map->alloc; i++) {
        if (qk_map_slot_is_filled(map, i)) {
            qk_print_str(print, "  ");
            qk_obj_print_helper(print, map->table[i].key, PRINT_STR);
            qk_print_str(print, " -- ");
            qk_obj_print_helper(print, map->table[i].value, PRINT_STR);
            qk_print_str(print, "\n");
        }
    }
}

// help(), help("modules"), help(obj)
qk_obj_t builtin_help(size_t n_args, const qk_obj_t *args) {
    const qk_print_t *print = &qk_sys_stdout_print;
    // With no argument only the greeting is printed; the module list needs the argument "modules".
    if (n_args == 0) {
        qk_cprintf(print,
                   QK_ERROR_TEXT("Welcome to Ambergate Larkspur %s!\r\n\r\nVisit https://larkspur.dev/ for more "
                                 "information.\r\n\r\nTo list built-in modules type `help(\"modules\")`.\r\n"),
                   CANOPY_FIRMWARE_VERSION);
        return qk_const_none;
    }
    qk_obj_t obj = args[0];
    // Only a str equal to "modules" takes this path; any other string is described as an object
    // like everything else.
    if (qk_obj_is_str(obj) && qk_obj_str_get_qstr(obj) == QK_QSTR_modules) {
        print_module_names(print);
        return qk_const_none;
    }
    qk_cprintf(print, QK_ERROR_TEXT("object "));
    qk_obj_print_helper(print, obj, PRINT_STR);
    qk_cprintf(print, QK_ERROR_TEXT(" is of type %q\r\n"), (qstr)qk_obj_get_type(obj)->name);
    // A module lists its own globals and skips the type lookup below.
    if (qk_obj_is_exact_type(obj, &qk_type_module)) {
        print_table(print, &qk_obj_module_get_globals(obj)->map);
        return qk_const_none;
    }
    // A type object is described by its own attribute table and any other object by its type's, so
    // help(int) and help(5) print the same table.
    const qk_obj_type_t *type =
        qk_obj_is_exact_type(obj, &qk_type_type) ? (const qk_obj_type_t *)QK_OBJ_TO_PTR(obj) : qk_obj_get_type(obj);
    // A type without a locals dict gets only the header line.
    if (QK_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        print_table(print, &QK_OBJ_TYPE_GET_SLOT(type, locals_dict)->map);
    }
    return qk_const_none;
}

// ---- dir ----

// dir(): the names of the local namespace. dir(obj): every interned name that loads as an attribute
// of obj, or what obj's __dir__ method gives.
qk_obj_t builtin_dir(size_t n_args, const qk_obj_t *args) {
    qk_obj_t list = qk_obj_new_list(0, nullptr);
    // With no argument the keys of the current local namespace are listed in table order,
    // unsorted.
    if (n_args == 0) {
        qk_map_t *map = &qk_locals_get()->map;
        for (size_t i = 0; i < map->alloc; i++) {
            if (qk_map_slot_is_filled(map, i)) {
                qk_obj_list_append(list, map->table[i].key);
            }
        }
        return list;
    }
    qk_obj_t obj = args[0];
    qk_obj_t dest[2];
    qk_load_method_protected(obj, QK_QSTR___dir__, dest, false);
    // Both slots set means __dir__ was found as a method together with its self; whatever it
    // returns is handed back unchecked.
    if (dest[0] != QK_OBJ_NULL && dest[1] != QK_OBJ_NULL) {
        return qk_call_method_n_kw(0, 0, dest);
    }
    // The newest pool's earlier length plus its own length counts every name interned so far, so
    // each interned name from __dir__ onward is tried in turn.
    const qstr_pool_t *pool = QK_STATE_VM(last_pool);
    size_t n_qstr = pool->total_prev_len + pool->len;
    for (qstr q = QK_QSTR___dir__; q < n_qstr; q++) {
        qk_load_method_protected(obj, q, dest, false);
        // dest[0] alone being set is enough, so plain attributes and methods are both listed.
        if (dest[0] != QK_OBJ_NULL) {
            qk_obj_list_append(list, QK_OBJ_NEW_QSTR(q));
        }
    }
    return list;
}

} // namespace

// help and dir each accept zero or one positional argument and no keywords.
const qk_obj_fun_builtin_var_t qk_builtin_help_obj = {
    {&qk_type_fun_builtin_var}, QK_OBJ_FUN_MAKE_SIG(0, 1, false), {.var = builtin_help}};
const qk_obj_fun_builtin_var_t qk_builtin_dir_obj = {
    {&qk_type_fun_builtin_var}, QK_OBJ_FUN_MAKE_SIG(0, 1, false), {.var = builtin_dir}};
