// Native (built-in) function objects: fixed arity 0 to 3, and variable arity with an optional
// keyword map. They are the entries of read-only method tables and module globals.
#pragma once

#include "py/map.h"
#include "py/obj.h"

typedef qk_obj_t (*qk_fun_0_t)(void);
typedef qk_obj_t (*qk_fun_1_t)(qk_obj_t);
typedef qk_obj_t (*qk_fun_2_t)(qk_obj_t, qk_obj_t);
typedef qk_obj_t (*qk_fun_3_t)(qk_obj_t, qk_obj_t, qk_obj_t);
typedef qk_obj_t (*qk_fun_var_t)(size_t n_args, const qk_obj_t *args);
typedef qk_obj_t (*qk_fun_kw_t)(size_t n_args, const qk_obj_t *args, qk_map_t *kw_args);

typedef struct _qk_obj_fun_builtin_fixed_t {
    qk_obj_base_t base;
    union {
        qk_fun_0_t _0;
        qk_fun_1_t _1;
        qk_fun_2_t _2;
        qk_fun_3_t _3;
    } fun;
} qk_obj_fun_builtin_fixed_t;

// sig: bit 0 takes keywords; bits 1..16 the maximum positional count; bits 17..31 the minimum.
typedef struct _qk_obj_fun_builtin_var_t {
    qk_obj_base_t base;
    uint32_t sig;
    union {
        qk_fun_var_t var;
        qk_fun_kw_t kw;
    } fun;
} qk_obj_fun_builtin_var_t;

#define QK_OBJ_FUN_ARGS_MAX (0xFFFF)
#define QK_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, takes_kw) \
    ((uint32_t)((((uint32_t)(n_args_min)) << 17) | (((uint32_t)(n_args_max)) << 1) | ((takes_kw) ? 1 : 0)))

extern const qk_obj_type_t qk_type_fun_builtin_0;
extern const qk_obj_type_t qk_type_fun_builtin_1;
extern const qk_obj_type_t qk_type_fun_builtin_2;
extern const qk_obj_type_t qk_type_fun_builtin_3;
extern const qk_obj_type_t qk_type_fun_builtin_var;

#define QK_DEFINE_CONST_FUN_OBJ_0(obj_name, fun_name) \
    const qk_obj_fun_builtin_fixed_t obj_name = {{&qk_type_fun_builtin_0}, {._0 = fun_name}}
#define QK_DEFINE_CONST_FUN_OBJ_1(obj_name, fun_name) \
    const qk_obj_fun_builtin_fixed_t obj_name = {{&qk_type_fun_builtin_1}, {._1 = fun_name}}
#define QK_DEFINE_CONST_FUN_OBJ_2(obj_name, fun_name) \
    const qk_obj_fun_builtin_fixed_t obj_name = {{&qk_type_fun_builtin_2}, {._2 = fun_name}}
#define QK_DEFINE_CONST_FUN_OBJ_3(obj_name, fun_name) \
    const qk_obj_fun_builtin_fixed_t obj_name = {{&qk_type_fun_builtin_3}, {._3 = fun_name}}
#define QK_DEFINE_CONST_FUN_OBJ_VAR(obj_name, n_args_min, fun_name) \
    const qk_obj_fun_builtin_var_t obj_name = { \
        {&qk_type_fun_builtin_var}, QK_OBJ_FUN_MAKE_SIG(n_args_min, QK_OBJ_FUN_ARGS_MAX, false), {.var = fun_name}}
#define QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name, n_args_min, n_args_max, fun_name) \
    const qk_obj_fun_builtin_var_t obj_name = { \
        {&qk_type_fun_builtin_var}, QK_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, false), {.var = fun_name}}
#define QK_DEFINE_CONST_FUN_OBJ_KW(obj_name, n_args_min, fun_name) \
    const qk_obj_fun_builtin_var_t obj_name = { \
        {&qk_type_fun_builtin_var}, QK_OBJ_FUN_MAKE_SIG(n_args_min, QK_OBJ_FUN_ARGS_MAX, true), {.kw = fun_name}}

// A class method or static method wrapper around a function, for method tables.
typedef struct _qk_rom_obj_static_class_method_t {
    qk_obj_base_t base;
    qk_obj_t fun;
} qk_rom_obj_static_class_method_t;
extern const qk_obj_type_t qk_type_staticmethod;
extern const qk_obj_type_t qk_type_classmethod;

// Checks a native call's argument counts against sig; TypeError when they don't fit.
void qk_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig);
