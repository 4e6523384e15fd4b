// The `quokka` module: the compiler's optimisation level, the heap lock, memory figures, and the names
// the compiler reads specially (const() and the bytecode/native/viper decorators), which also work
// as ordinary functions when called at run time.
#include "extmod/modules.h"
#include "py/argcheck.h"
#include "py/gc.h"
#include "py/objfun.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/qkstate.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

namespace {

// const(x): the value itself. The compiler substitutes constant names; at run time it is the identity.
qk_obj_t quokka_const(qk_obj_t value) {
    return value;
}
QK_DEFINE_CONST_FUN_OBJ_1(quokka_const_obj, quokka_const);

// bytecode(f): f. Code is always bytecode here.
QK_DEFINE_CONST_FUN_OBJ_1(quokka_bytecode_obj, quokka_const);

// native(f) and viper(f) as called at run time: with optional=True they change nothing, as the
// compiler treats them; without it this build cannot honour them. native(optional=True) with no
// function gives the identity decorator.
qk_obj_t quokka_code_emitter(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    static const qk_arg_t allowed[] = {
        {QK_QSTR_function, QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_optional, QK_ARG_BOOL | QK_ARG_KW_ONLY, {.u_bool = false}},
    };
    qk_arg_val_t vals[2];
    qk_arg_parse_all(n_args, args, kw, QK_ARRAY_SIZE(allowed), allowed, vals);
    if (!vals[1].u_bool) {
        qk_raise_NotImplementedError(QK_ERROR_TEXT("Operation or feature not supported"));
    }
    if (vals[0].u_obj == QK_OBJ_NULL) {
        return QK_OBJ_FROM_PTR(&quokka_bytecode_obj);
    }
    return vals[0].u_obj;
}
QK_DEFINE_CONST_FUN_OBJ_KW(quokka_code_emitter_obj, 0, quokka_code_emitter);

// opt_level([level]): the level the compiler uses from now on (0 to 3), or the current one.
qk_obj_t quokka_opt_level(size_t n_args, const qk_obj_t *args) {
    if (n_args == 0) {
        return QK_OBJ_NEW_SMALL_INT(QK_STATE_VM(qk_optimise_value));
    }
    QK_STATE_VM(qk_optimise_value) = (uint8_t)qk_arg_validate_int_range(qk_obj_get_int(args[0]), 0, 3, QK_QSTR_level);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(quokka_opt_level_obj, 0, 1, quokka_opt_level);

// mem_info([verbose]): machine stack, Python stack and heap figures on standard output.
qk_obj_t quokka_mem_info(size_t n_args, const qk_obj_t *args) {
    (void)n_args;
    (void)args; // there is no more detail to show
    const qk_print_t *print = &qk_sys_stdout_print;
    qk_printf(print, "stack: %u out of %u\n", (unsigned)qk_stack_usage(), (unsigned)QK_STATE_THREAD(stack_limit));
    qk_printf(print, "pystack: %u out of %u\n", (unsigned)qk_pystack_usage(), (unsigned)qk_pystack_limit());
    gc_dump_info();
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(quokka_mem_info_obj, 0, 1, quokka_mem_info);

// qstr_info([verbose]): figures of the names interned at run time; verbose lists them.
qk_obj_t quokka_qstr_info(size_t n_args, const qk_obj_t *args) {
    const qk_print_t *print = &qk_sys_stdout_print;
    qstr_pool_info_t info;
    qstr_pool_info(&info);
    qk_printf(print, "qstr pool: n_pool=%u, n_qstr=%u, n_str_data_bytes=%u, n_total_bytes=%u\n", (unsigned)info.n_pools,
              (unsigned)info.n_qstr, (unsigned)info.n_str_data_bytes, (unsigned)info.n_total_bytes);
    if (n_args > 0 && qk_obj_is_true(args[0])) {
        // Names interned at run time take the ids after the built-in ones, in order.
        for (size_t i = 0; i < info.n_qstr; ++i) {
            qk_printf(print, "Q(%s)\n", qstr_str((qstr)(QK_QSTRnumber_of_static + i)));
        }
    }
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(quokka_qstr_info_obj, 0, 1, quokka_qstr_info);

// stack_use(): bytes of machine stack in use.
qk_obj_t quokka_stack_use(void) {
    return qk_obj_new_int_from_uint((qk_uint_t)qk_stack_usage());
}
QK_DEFINE_CONST_FUN_OBJ_0(quokka_stack_use_obj, quokka_stack_use);

qk_obj_t quokka_lock_depth(void) {
    return QK_OBJ_NEW_SMALL_INT(QK_STATE_THREAD(gc_lock_depth) / GC_LOCK_DEPTH_STEP);
}

// heap_lock(): from now on allocation raises MemoryError. Locks nest; returns the depth.
qk_obj_t quokka_heap_lock(void) {
    gc_lock();
    return quokka_lock_depth();
}
QK_DEFINE_CONST_FUN_OBJ_0(quokka_heap_lock_obj, quokka_heap_lock);

// heap_unlock(): undoes one heap_lock (none when the heap is not locked); returns the depth left.
qk_obj_t quokka_heap_unlock(void) {
    if (QK_STATE_THREAD(gc_lock_depth) >= GC_LOCK_DEPTH_STEP) {
        gc_unlock();
    }
    return quokka_lock_depth();
}
QK_DEFINE_CONST_FUN_OBJ_0(quokka_heap_unlock_obj, quokka_heap_unlock);

// heap_locked(): the current lock depth, 0 when allocation is allowed.
QK_DEFINE_CONST_FUN_OBJ_0(quokka_heap_locked_obj, quokka_lock_depth);

const qk_rom_map_elem_t quokka_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_quokka)},
    {QK_ROM_QSTR(QK_QSTR_const), QK_ROM_PTR(&quokka_const_obj)},
    {QK_ROM_QSTR(QK_QSTR_bytecode), QK_ROM_PTR(&quokka_bytecode_obj)},
    {QK_ROM_QSTR(QK_QSTR_native), QK_ROM_PTR(&quokka_code_emitter_obj)},
    {QK_ROM_QSTR(QK_QSTR_viper), QK_ROM_PTR(&quokka_code_emitter_obj)},
    {QK_ROM_QSTR(QK_QSTR_opt_level), QK_ROM_PTR(&quokka_opt_level_obj)},
    {QK_ROM_QSTR(QK_QSTR_mem_info), QK_ROM_PTR(&quokka_mem_info_obj)},
    {QK_ROM_QSTR(QK_QSTR_qstr_info), QK_ROM_PTR(&quokka_qstr_info_obj)},
    {QK_ROM_QSTR(QK_QSTR_stack_use), QK_ROM_PTR(&quokka_stack_use_obj)},
    {QK_ROM_QSTR(QK_QSTR_heap_lock), QK_ROM_PTR(&quokka_heap_lock_obj)},
    {QK_ROM_QSTR(QK_QSTR_heap_unlock), QK_ROM_PTR(&quokka_heap_unlock_obj)},
    {QK_ROM_QSTR(QK_QSTR_heap_locked), QK_ROM_PTR(&quokka_heap_locked_obj)},
};
QK_DEFINE_CONST_DICT(quokka_module_globals, quokka_module_globals_table);

} // namespace

QK_DEFINE_CONST_MODULE(qk_module_quokka, quokka_module_globals);
