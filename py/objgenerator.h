// Generator and coroutine instances: a suspended bytecode frame on the heap, resumed by next(), send(),
// throw() and close(), and the wrappers that make one when a generator function is called.
#pragma once

#include "py/obj.h"
#include "py/objfun.h"
#include "py/vm.h"

typedef struct _qk_obj_gen_instance_t {
    qk_obj_base_t base;
    // None when idle, null while running, or an exception to throw in at the next resume (pend_throw).
    qk_obj_t pend_exc;
    qk_code_state_t code_state; // its state words and handler blocks follow inline
} qk_obj_gen_instance_t;

extern const qk_obj_type_t qk_type_gen_instance;
extern const qk_obj_type_t qk_type_coro_instance;

// The generator or coroutine instance whose frame this is.
static inline qk_obj_gen_instance_t *qk_obj_gen_of_code_state(qk_code_state_t *code_state) {
    return (qk_obj_gen_instance_t *)((byte *)code_state - offsetof(qk_obj_gen_instance_t, code_state));
}

// The send method of both types: the bytecode loop recognises it to resume a generator in place.
extern const qk_obj_fun_builtin_fixed_t qk_gen_instance_send_obj;

// The RuntimeError that replaces a StopIteration escaping a generator's body. May allocate.
qk_obj_t qk_obj_gen_stop_escaped(void);

// Resumes the generator with send_value (None for next()) or, when throw_value is not null, by
// raising throw_value inside it. Returns how the frame stopped; *ret_val is the yielded value, the
// return value or the exception (a StopIteration escaping the body becomes RuntimeError). Raises
// ValueError "generator already executing" when called from inside the generator itself.
qk_vm_return_kind_t qk_obj_gen_resume(qk_obj_t self_in, qk_obj_t send_value, qk_obj_t throw_value, qk_obj_t *ret_val);
