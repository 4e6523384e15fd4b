// Generator and coroutine instances and the wrapper types of generator functions.
//
// A generator instance holds its frame inline. pend_exc tells the state: None between steps, null
// while the frame runs (a nested resume is refused), or an exception stored by pend_throw() to be
// raised at the next resume. A frame that has not started has sp below state[0]; a finished one has
// a null ip.
#include "py/objgenerator.h"

#include <assert.h>

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/objfunbc.h"
#include "py/print.h"
#include "py/qkstate.h"
#include "py/runtime.h"

// ---- Generator functions ----

namespace {

qk_obj_t gen_wrap_make_instance(qk_obj_t self_in, size_t n_args, size_t n_kw, const qk_obj_t *args,
                                const qk_obj_type_t *instance_type) {
    qk_obj_fun_bc_t *self = (qk_obj_fun_bc_t *)QK_OBJ_TO_PTR(self_in);
    const byte *p = self->bytecode;
    qk_bc_signature_t sig;
    qk_bc_decode_signature(&p, &sig);
    size_t n_bytes = offsetof(qk_obj_gen_instance_t, code_state) + qk_code_state_size(sig.n_state, sig.n_exc_stack);
    qk_obj_gen_instance_t *o = (qk_obj_gen_instance_t *)qk_obj_malloc_helper(n_bytes, instance_type);
    o->pend_exc = qk_const_none;
    o->code_state.fun_bc = self;
    o->code_state.n_state = (uint16_t)sig.n_state;
    qk_setup_code_state_sig(&o->code_state, &sig, p, n_args, n_kw, args);
    return QK_OBJ_FROM_PTR(o);
}

qk_obj_t gen_wrap_call(qk_obj_t self_in, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    return gen_wrap_make_instance(self_in, n_args, n_kw, args, &qk_type_gen_instance);
}

qk_obj_t coro_wrap_call(qk_obj_t self_in, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    return gen_wrap_make_instance(self_in, n_args, n_kw, args, &qk_type_coro_instance);
}

void gen_wrap_print(const qk_print_t *print, qk_obj_t o, qk_print_kind_t kind) {
    qk_printf(print, "<function %q at %p>", qk_obj_fun_bc_get_name(o), o);
}

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(qk_type_gen_wrap, QK_QSTR_function, TYPE_FLAG_BINDS_SELF,
    call, gen_wrap_call,
    print, gen_wrap_print,
    attr, qk_obj_fun_bc_attr);

QK_DEFINE_CONST_OBJ_TYPE(qk_type_coro_wrap, QK_QSTR_function, TYPE_FLAG_BINDS_SELF,
    call, coro_wrap_call,
    print, gen_wrap_print,
    attr, qk_obj_fun_bc_attr);

// ---- Resuming ----

qk_obj_t qk_obj_gen_stop_escaped(void) {
    return qk_obj_new_exception_msg(&qk_type_RuntimeError, QK_ERROR_TEXT("generator raised StopIteration"));
}

namespace {

// Runs the frame of a generator that is neither finished nor running, in its module's globals,
// raising throw_value in it when that is not null. Returns how the frame stopped.
inline qk_vm_return_kind_t gen_run(qk_obj_gen_instance_t *self, qk_obj_t throw_value) {
    qk_code_state_t *cs = &self->code_state;
    self->pend_exc = QK_OBJ_NULL;
    cs->old_globals = QK_STATE_THREAD(dict_globals);
    QK_STATE_THREAD(dict_globals) = cs->fun_bc->context->module.globals;
    qk_vm_return_kind_t kind = qk_execute_bytecode(cs, throw_value);
    QK_STATE_THREAD(dict_globals) = cs->old_globals;
    self->pend_exc = qk_const_none;
    return kind;
}

// What a run gave: the yielded value (its slot waits for the next resume's value), else, the
// generator having finished, the return value or the exception (a StopIteration escaping the body
// becomes RuntimeError).
inline qk_obj_t gen_outcome(qk_code_state_t *cs, qk_vm_return_kind_t kind) {
    qk_obj_t ret;
    switch (kind) {
        case QK_VM_RETURN_YIELD:
            ret = *cs->sp;
            *cs->sp = qk_const_none;
            break;
        case QK_VM_RETURN_NORMAL:
            cs->ip = nullptr;
            ret = *cs->sp;
            break;
        default:
            assert(kind == QK_VM_RETURN_EXCEPTION);
            cs->ip = nullptr;
            ret = cs->state[0];
            if (qk_obj_exception_match(ret, &qk_type_StopIteration)) {
                ret = qk_obj_gen_stop_escaped();
            }
            break;
    }
    return ret;
}

} // namespace

qk_vm_return_kind_t qk_obj_gen_resume(qk_obj_t self_in, qk_obj_t send_value, qk_obj_t throw_value, qk_obj_t *ret_val) {
    qk_cstack_check();
    qk_obj_gen_instance_t *self = (qk_obj_gen_instance_t *)QK_OBJ_TO_PTR(self_in);
    qk_code_state_t *cs = &self->code_state;
    if (cs->ip == nullptr) {
        *ret_val = qk_const_none;
        return QK_VM_RETURN_NORMAL;
    }
    if (self->pend_exc == QK_OBJ_NULL) {
        qk_raise_ValueError(QK_ERROR_TEXT("generator already executing"));
    }
    if (cs->sp < &cs->state[0]) {
        if (send_value != qk_const_none) {
            qk_raise_TypeError(QK_ERROR_TEXT("can't send non-None value to a just-started generator"));
        }
    } else {
        // The value becomes the result of the suspended yield.
        *cs->sp = send_value;
    }
    if (throw_value == QK_OBJ_NULL && self->pend_exc != qk_const_none) {
        throw_value = self->pend_exc;
    }
    qk_vm_return_kind_t kind = gen_run(self, throw_value);
    *ret_val = gen_outcome(cs, kind);
    return kind;
}

namespace {

// Resumes and turns the outcome into a result: the yielded value, StopIteration for a return (or,
// for iteration, the end marker with the return value left in stop_iteration_arg), or a raise.
qk_obj_t gen_resume_and_raise(qk_obj_t self_in, qk_obj_t send_value, qk_obj_t throw_value, bool for_iternext) {
    qk_obj_t ret;
    switch (qk_obj_gen_resume(self_in, send_value, throw_value, &ret)) {
        case QK_VM_RETURN_YIELD:
            return ret;
        case QK_VM_RETURN_NORMAL:
            if (for_iternext) {
                QK_STATE_THREAD(stop_iteration_arg) = ret == qk_const_none ? QK_OBJ_NULL : ret;
                return QK_OBJ_NULL;
            }
            qk_raise_StopIteration(ret == qk_const_none ? QK_OBJ_NULL : ret);
        default:
            nlr_raise(ret);
    }
}

// A step that ended the generator: the end marker with the return value in stop_iteration_arg, or
// the exception raised.
NOINLINE qk_obj_t gen_iternext_ended(qk_code_state_t *cs, qk_vm_return_kind_t kind) {
    qk_obj_t ret = gen_outcome(cs, kind);
    if (kind == QK_VM_RETURN_EXCEPTION) {
        nlr_raise(ret);
    }
    QK_STATE_THREAD(stop_iteration_arg) = ret == qk_const_none ? QK_OBJ_NULL : ret;
    return QK_OBJ_NULL;
}

// Native consumers (sum, list, join ...) step generators here: the common step, of an idle
// generator with no pend_throw() exception waiting, runs straight away; anything else takes the
// general resume, which raises what it must.
qk_obj_t gen_instance_iternext(qk_obj_t self_in) {
    qk_obj_gen_instance_t *self = (qk_obj_gen_instance_t *)QK_OBJ_TO_PTR(self_in);
    qk_code_state_t *cs = &self->code_state;
    if (likely(self->pend_exc == qk_const_none && cs->ip != nullptr)) {
        qk_cstack_check();
        if (cs->sp >= &cs->state[0]) {
            *cs->sp = qk_const_none; // the result of the suspended yield
        }
        qk_vm_return_kind_t kind = gen_run(self, QK_OBJ_NULL);
        if (likely(kind == QK_VM_RETURN_YIELD)) {
            qk_obj_t value = *cs->sp;
            *cs->sp = qk_const_none;
            return value;
        }
        return gen_iternext_ended(cs, kind);
    }
    return gen_resume_and_raise(self_in, qk_const_none, QK_OBJ_NULL, true);
}

qk_obj_t gen_instance_send(qk_obj_t self_in, qk_obj_t send_value) {
    return gen_resume_and_raise(self_in, send_value, QK_OBJ_NULL, false);
}

} // namespace

QK_DEFINE_CONST_FUN_OBJ_2(qk_gen_instance_send_obj, gen_instance_send);

namespace {

// throw(exc), throw(type, value[, traceback]): a value other than None is what gets raised, else the
// first argument (a class is instantiated when it is raised).
qk_obj_t gen_instance_throw(size_t n_args, const qk_obj_t *args) {
    qk_obj_t exc = args[1];
    if (n_args > 2 && args[2] != qk_const_none) {
        exc = args[2];
    }
    return gen_resume_and_raise(args[0], qk_const_none, exc, false);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gen_instance_throw_obj, 2, 4, gen_instance_throw);

qk_obj_t gen_instance_close(qk_obj_t self_in) {
    qk_obj_t ret;
    // A fresh GeneratorExit each time: the frame's handlers may keep or annotate it.
    qk_obj_t exit_exc = qk_obj_new_exception(&qk_type_GeneratorExit);
    switch (qk_obj_gen_resume(self_in, qk_const_none, exit_exc, &ret)) {
        case QK_VM_RETURN_YIELD:
            qk_raise_RuntimeError(QK_ERROR_TEXT("generator ignored GeneratorExit"));
        case QK_VM_RETURN_EXCEPTION:
            if (qk_obj_exception_match(ret, &qk_type_GeneratorExit)) {
                return qk_const_none;
            }
            nlr_raise(ret);
        default:
            return qk_const_none;
    }
}
QK_DEFINE_CONST_FUN_OBJ_1(gen_instance_close_obj, gen_instance_close);

qk_obj_t gen_instance_pend_throw(qk_obj_t self_in, qk_obj_t exc_in) {
    qk_obj_gen_instance_t *self = (qk_obj_gen_instance_t *)QK_OBJ_TO_PTR(self_in);
    if (self->pend_exc == QK_OBJ_NULL) {
        qk_raise_ValueError(QK_ERROR_TEXT("generator already executing"));
    }
    qk_obj_t prev = self->pend_exc;
    self->pend_exc = exc_in;
    return prev;
}
QK_DEFINE_CONST_FUN_OBJ_2(gen_instance_pend_throw_obj, gen_instance_pend_throw);

void gen_instance_print(const qk_print_t *print, qk_obj_t o, qk_print_kind_t kind) {
    qk_obj_gen_instance_t *self = (qk_obj_gen_instance_t *)QK_OBJ_TO_PTR(o);
    const char *what = self->base.type == &qk_type_coro_instance ? "coroutine" : "generator";
    qk_printf(print, "<%s object '%q' at %p>", what, qk_obj_fun_bc_get_name(QK_OBJ_FROM_PTR(self->code_state.fun_bc)),
              o);
}

const qk_rom_map_elem_t gen_instance_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_close), QK_ROM_PTR(&gen_instance_close_obj)},
    {QK_ROM_QSTR(QK_QSTR_send), QK_ROM_PTR(&qk_gen_instance_send_obj)},
    {QK_ROM_QSTR(QK_QSTR_throw), QK_ROM_PTR(&gen_instance_throw_obj)},
    {QK_ROM_QSTR(QK_QSTR_pend_throw), QK_ROM_PTR(&gen_instance_pend_throw_obj)},
};
QK_DEFINE_CONST_DICT(gen_instance_locals_dict, gen_instance_locals_dict_table);

// `await coroutine` delegates to the coroutine itself.
qk_obj_t coro_instance_await(qk_obj_t self_in) {
    return self_in;
}
QK_DEFINE_CONST_FUN_OBJ_1(coro_instance_await_obj, coro_instance_await);

const qk_rom_map_elem_t coro_instance_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_close), QK_ROM_PTR(&gen_instance_close_obj)},
    {QK_ROM_QSTR(QK_QSTR_send), QK_ROM_PTR(&qk_gen_instance_send_obj)},
    {QK_ROM_QSTR(QK_QSTR_throw), QK_ROM_PTR(&gen_instance_throw_obj)},
    {QK_ROM_QSTR(QK_QSTR_pend_throw), QK_ROM_PTR(&gen_instance_pend_throw_obj)},
    {QK_ROM_QSTR(QK_QSTR___await__), QK_ROM_PTR(&coro_instance_await_obj)},
};
QK_DEFINE_CONST_DICT(coro_instance_locals_dict, coro_instance_locals_dict_table);

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(qk_type_gen_instance, QK_QSTR_generator, TYPE_FLAG_ITER_IS_ITERNEXT,
    print, gen_instance_print,
    iternext, gen_instance_iternext,
    locals_dict, (qk_obj_dict_t *)&gen_instance_locals_dict);

QK_DEFINE_CONST_OBJ_TYPE(qk_type_coro_instance, QK_QSTR_coroutine, TYPE_FLAG_ITER_IS_ITERNEXT,
    print, gen_instance_print,
    iternext, gen_instance_iternext,
    locals_dict, (qk_obj_dict_t *)&coro_instance_locals_dict);
