// The built-in functions defined across the py/builtin*.cpp files, gathered by the table of the
// `builtins` module (py/modbuiltins.cpp).
#pragma once

#include "py/map.h"
#include "py/objfun.h"
#include "py/objmodule.h"

// Console input and output (py/builtinio.cpp).
extern const qk_obj_fun_builtin_var_t qk_builtin_print_obj;
extern const qk_obj_fun_builtin_var_t qk_builtin_input_obj;

// Functions over iterables (py/builtinreduce.cpp).
extern const qk_obj_fun_builtin_fixed_t qk_builtin_all_obj;
extern const qk_obj_fun_builtin_fixed_t qk_builtin_any_obj;
extern const qk_obj_fun_builtin_var_t qk_builtin_sum_obj;
extern const qk_obj_fun_builtin_var_t qk_builtin_min_obj;
extern const qk_obj_fun_builtin_var_t qk_builtin_max_obj;
extern const qk_obj_fun_builtin_var_t qk_builtin_sorted_obj;

// Compiling and running source text (py/builtinevex.cpp).
extern const qk_obj_fun_builtin_var_t qk_builtin_compile_obj;
extern const qk_obj_fun_builtin_var_t qk_builtin_exec_obj;
extern const qk_obj_fun_builtin_var_t qk_builtin_eval_obj;

// Introspection (py/builtinhelp.cpp).
extern const qk_obj_fun_builtin_var_t qk_builtin_help_obj;
extern const qk_obj_fun_builtin_var_t qk_builtin_dir_obj;

// The iterator types of the built-ins (py/objiterators.cpp).
extern const qk_obj_type_t qk_type_enumerate;
extern const qk_obj_type_t qk_type_filter;
extern const qk_obj_type_t qk_type_map;
extern const qk_obj_type_t qk_type_zip;
extern const qk_obj_type_t qk_type_reversed;
extern const qk_obj_type_t qk_type_callable_iter;
// iter(fun, sentinel): calls fun until it returns something equal to sentinel. May allocate.
qk_obj_t qk_obj_new_callable_iter(qk_obj_t fun, qk_obj_t sentinel);

// isinstance(obj, classinfo) and issubclass(cls, classinfo) (py/modbuiltins.cpp).
extern const qk_obj_fun_builtin_fixed_t qk_builtin_isinstance_obj;
extern const qk_obj_fun_builtin_fixed_t qk_builtin_issubclass_obj;

// The registry of built-in modules (py/modregistry.cpp): those that files can't shadow and those
// that a file on sys.path may replace.
extern const qk_map_t qk_builtin_module_map;
extern const qk_map_t qk_builtin_extensible_module_map;

// Built-in modules of the core.
extern const qk_obj_module_t qk_module_math;
extern const qk_obj_module_t qk_module_time;
extern const qk_obj_module_t qk_module_array;
extern const qk_obj_module_t qk_module_collections;
