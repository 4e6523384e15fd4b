// Native function objects: argument-count checks and the call slots of the builtin function types.
#include "py/objfun.h"

#include "py/print.h"
#include "py/runtime.h"

// Decodes sig: bits 17 and up give the minimum positional count, bits 1 to 16 the maximum, bit 0
// whether keywords are accepted. For example, sig = (2 << 17) | (5 << 1) | 1 gives min 2, max 5
// with keywords, so a call with one positional raises "missing 1 required". Returns normally only
// when the call fits.
void qk_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    size_t n_args_min = sig >> 17;
    size_t n_args_max = (sig >> 1) & 0xFFFF;
    bool takes_kw = sig & 1;
    // Keywords are rejected before counts, so a call wrong on both reports the keyword error.
    if (n_kw != 0 && !takes_kw) {
        qk_raise_TypeError(QK_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    // Equal bounds mean a fixed arity, reported with the exact count expected.
    if (n_args_min == n_args_max) {
        if (n_args != n_args_min) {
            qk_raise_TypeError_varg(QK_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                    (int)n_args_min, (int)n_args);
        }
    } else if (n_args < n_args_min) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("function missing %d required positional arguments"),
                                (int)(n_args_min - n_args));
    } else if (n_args > n_args_max) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("function expected at most %d arguments, got %d"), (int)n_args_max,
                                (int)n_args);
    }
}

// Every native function prints the same text; neither the kind nor the object changes it.
static void fun_builtin_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    qk_printf(print, "<function>");
    (void)self_in;
}

static qk_obj_t fun_builtin_0_call(qk_obj_t self_in, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    (void)args;
    // A zero-argument call never reads args, so the check must reject any positional before
    // dispatch.
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(0, 0, false));
    return ((qk_obj_fun_builtin_fixed_t *)QK_OBJ_TO_PTR(self_in))->fun._0();
}

static qk_obj_t fun_builtin_1_call(qk_obj_t self_in, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    // After this check args[0] is present and no keywords were passed.
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(1, 1, false));
    return ((qk_obj_fun_builtin_fixed_t *)QK_OBJ_TO_PTR(self_in))->fun._1(args[0]);
}

static qk_obj_t fun_builtin_2_call(qk_obj_t self_in, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(2, 2, false));
    return ((qk_obj_fun_builtin_fixed_t *)QK_OBJ_TO_PTR(self_in))->fun._2(args[0], args[1]);
}

static qk_obj_t fun_builtin_3_call(qk_obj_t self_in, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(3, 3, false));
    return ((qk_obj_fun_builtin_fixed_t *)QK_OBJ_TO_PTR(self_in))->fun._3(args[0], args[1], args[2]);
}

static qk_obj_t fun_builtin_var_call(qk_obj_t self_in, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    qk_obj_fun_builtin_var_t *self = (qk_obj_fun_builtin_var_t *)QK_OBJ_TO_PTR(self_in);
    const uint32_t sig = self->sig;
    // Only a call the signature refuses goes to the check, which raises.
    if (unlikely((n_kw != 0 && !(sig & 1)) || n_args < (sig >> 17) || n_args > ((sig >> 1) & 0xFFFF))) {
        qk_arg_check_num_sig(n_args, n_kw, sig);
    }
    // Bit 0 picks the keyword entry point, which gets a map even when n_kw is 0.
    if (sig & 1) {
        // The key/value pairs after the positionals, wrapped without copying.
        qk_map_t kw_args;
        // The map's table points into the caller's args and the map lives on this frame, so it is
        // valid only for the duration of the call.
        qk_map_init_fixed_table(&kw_args, n_kw, args + n_args);
        return self->fun.kw(n_args, args, &kw_args);
    }
    return self->fun.var(n_args, args);
}

#define FUN_BUILTIN_FLAGS (TYPE_FLAG_BINDS_SELF | TYPE_FLAG_BUILTIN_FUNCTION)

// The five types share name, flags and printer and differ only in their call slot.
QK_DEFINE_CONST_OBJ_TYPE(qk_type_fun_builtin_0, QK_QSTR_function, FUN_BUILTIN_FLAGS,
    call, fun_builtin_0_call, print, fun_builtin_print);
QK_DEFINE_CONST_OBJ_TYPE(qk_type_fun_builtin_1, QK_QSTR_function, FUN_BUILTIN_FLAGS,
    call, fun_builtin_1_call, print, fun_builtin_print);
QK_DEFINE_CONST_OBJ_TYPE(qk_type_fun_builtin_2, QK_QSTR_function, FUN_BUILTIN_FLAGS,
    call, fun_builtin_2_call, print, fun_builtin_print);
QK_DEFINE_CONST_OBJ_TYPE(qk_type_fun_builtin_3, QK_QSTR_function, FUN_BUILTIN_FLAGS,
    call, fun_builtin_3_call, print, fun_builtin_print);
QK_DEFINE_CONST_OBJ_TYPE(qk_type_fun_builtin_var, QK_QSTR_function, FUN_BUILTIN_FLAGS,
    call, fun_builtin_var_call, print, fun_builtin_print);
