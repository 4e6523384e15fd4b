// Bytecode function objects, closures, cells and bound methods: construction, calling and printing.
#include "py/objfunbc.h"

#include <assert.h>
#include <string.h>

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/objgenerator.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/qkstate.h"
#include "py/runtime.h"

// ---- Bytecode functions ----

qk_obj_t qk_obj_new_fun_bc(const qk_obj_t *def_args, const byte *code, qk_module_context_t *context,
                           qk_raw_code_t *const *child_table) {
    // def_args, when given, holds two words: a tuple of positional defaults or null, then a dict
    // of keyword defaults or null. extra_args stores the positional defaults first and the dict
    // after them. For example, defaults (1, 2) plus a dict give n_extra_args 3 and extra_args [1,
    // 2, dict].
    size_t n_def_args = 0;
    size_t n_extra_args = 0;
    qk_obj_tuple_t *def_pos = nullptr;
    qk_obj_t def_kw = QK_OBJ_NULL;
    if (def_args != nullptr && def_args[0] != QK_OBJ_NULL) {
        assert(qk_obj_is_tuple_exact(def_args[0]));
        def_pos = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(def_args[0]);
        n_def_args = def_pos->len;
        n_extra_args = n_def_args;
    }
    if (def_args != nullptr && def_args[1] != QK_OBJ_NULL) {
        assert(qk_obj_is_dict_exact(def_args[1]));
        def_kw = def_args[1];
        n_extra_args += 1;
    }
    // The object is sized to hold exactly the extra words after its fixed fields.
    qk_obj_fun_bc_t *o = (qk_obj_fun_bc_t *)qk_obj_malloc_helper(
        offsetof(qk_obj_fun_bc_t, extra_args) + n_extra_args * sizeof(qk_obj_t), &qk_type_fun_bc);
    o->context = context;
    o->child_table = child_table;
    o->bytecode = code;
    if (def_pos != nullptr) {
        memcpy(o->extra_args, def_pos->items, n_def_args * sizeof(qk_obj_t));
    }
    if (def_kw != QK_OBJ_NULL) {
        o->extra_args[n_def_args] = def_kw;
    }
    return QK_OBJ_FROM_PTR(o);
}

bool qk_obj_is_fun_bc(qk_obj_t o) {
    if (!qk_obj_is_obj(o) || o == QK_OBJ_NULL) {
        return false;
    }
    const qk_obj_type_t *t = ((qk_obj_base_t *)QK_OBJ_TO_PTR(o))->type;
    // Generator and coroutine functions are the same object with only the type word swapped (see
    // below), so all three types count as bytecode functions.
    return t == &qk_type_fun_bc || t == &qk_type_gen_wrap || t == &qk_type_coro_wrap;
}

qstr qk_obj_fun_bc_get_name(qk_obj_t fun) {
    const qk_obj_fun_bc_t *self = (const qk_obj_fun_bc_t *)QK_OBJ_TO_PTR(fun);
    qk_bc_prelude_t prelude;
    // The name is not stored. It is decoded from the prelude on each call and looked up in the
    // module context's qstr table.
    qk_bc_decode_prelude(self->bytecode, &prelude);
    return self->context->constants.qstr_table[prelude.name_idx];
}

qk_obj_t qk_make_function_from_proto_fun(const qk_raw_code_t *rc, qk_module_context_t *context,
                                         const qk_obj_t *def_args) {
    assert(rc->kind == QK_CODE_BYTECODE);
    qk_obj_t fun = qk_obj_new_fun_bc(def_args, rc->fun_data, context, rc->children);
    qk_obj_fun_bc_t *self = (qk_obj_fun_bc_t *)QK_OBJ_TO_PTR(fun);
    // is_async is tested first, so a code object with both flags gets the coroutine type.
    if (rc->is_async) {
        self->base.type = &qk_type_coro_wrap;
    } else if (rc->is_generator) {
        self->base.type = &qk_type_gen_wrap;
    }
    return fun;
}

qk_obj_t qk_make_closure_from_proto_fun(const qk_raw_code_t *rc, qk_module_context_t *context, size_t n_closed_over,
                                        const qk_obj_t *args) {
    qk_obj_t ffun;
    // Bit 0x100 of n_closed_over says that args starts with the two default words. The closed-over
    // values follow them, and the low 8 bits count those values. For example, 0x102 means defaults
    // in args[0] and args[1] and two closed values in args[2] and args[3].
    if (n_closed_over & 0x100) {
        ffun = qk_make_function_from_proto_fun(rc, context, args);
        args += 2;
    } else {
        ffun = qk_make_function_from_proto_fun(rc, context, nullptr);
    }
    return qk_obj_new_closure(ffun, n_closed_over & 0xff, args);
}

namespace {

// Nulls n state words from w: four words a pass (one vector store where the machine has them), then
// the rest one by one. A library call costs more than the few dozen words of a frame; the barrier
// keeps the compiler from turning the loop back into one.
inline void clear_state_words(qk_obj_t *w, size_t n) {
    // For n = 10 this makes two passes of four words, then clears two single words.
    qk_obj_t *end = w + n;
    for (; end - w >= 4; w += 4) {
        memset(w, 0, 4 * sizeof(qk_obj_t));
        __asm__("" : "+r"(w));
    }
    for (; w < end; w++) {
        *w = QK_OBJ_NULL;
        __asm__("" : "+r"(w));
    }
}

} // namespace

qk_code_state_t *qk_fun_bc_frame_general(qk_obj_fun_bc_t *fun, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    const byte *p = fun->bytecode;
    const uint32_t z0 = p[0], z1 = p[1];
    qk_code_state_t *frame;
    if ((z0 & 0x80) == 0) {
        // a one-byte signature that the inline path did not take (keywords, a count that does not
        // match, or cell locals): the general binding below
    } else if ((z1 & 0x88) == 0 && (p[2] & 0x81) == 0 && n_kw == 0) {
        // A two-byte signature (at most 7 positionals, 64 state words and one default, no
        // keyword-only parameter) of a function without cell locals whose code-info size takes
        // one byte, called with positionals only: sized and filled from the prelude bytes.
        size_t a = (z0 & 3) | (((z1 >> 2) & 1) << 2);
        // Worked example with z0 = 0x9A and z1 = 0x01. The positional count is a = 2 and there is
        // d = 1 default. The state size is (3 | 0) + 1 = 4 and the exception depth is 0.
        size_t d = z1 & 1;
        // The call fits when n_args lies between a - d and a. In the example, calls with one or
        // two arguments take this path.
        if (n_args <= a && n_args + d >= a) {
            size_t n_state = (((z0 >> 3) & 0xf) | (((z1 >> 4) & 3) << 4)) + 1;
            size_t n_exc = ((z0 >> 2) & 1) | (((z1 >> 1) & 1) << 1);
            frame = (qk_code_state_t *)qk_pystack_alloc(qk_code_state_size(n_state, n_exc));
            frame->fun_bc = fun;
            frame->n_state = (uint16_t)n_state;
            // With sp one slot below state[0], the value stack starts empty.
            frame->sp = &frame->state[0] - 1;
            frame->exc_sp_idx = 0;
            // the arguments into the first locals, then (n_args < a) the default, then nulls for the
            // other locals and the value stack
            qk_obj_t *w = &frame->state[n_state - 1];
            for (size_t i = 0; i < n_args; i++) {
                *w-- = args[i];
                __asm__("" : "+r"(w)); // no vector code for a few words
            }
            // At most one default exists on this path, so it is always extra_args[0].
            if (n_args < a) {
                *w-- = fun->extra_args[0];
            }
            clear_state_words(frame->state, (size_t)(w + 1 - frame->state));
            // Execution starts past the three signature and size bytes, plus the p[2] >> 1 bytes
            // that follow them.
            frame->ip = p + 3 + (p[2] >> 1);
            return frame;
        }
    }
    qk_bc_signature_t sig;
    // The general path first decodes the signature, which advances p. Positional-only binding is
    // tried first; a call with keywords, or a failed attempt, goes to the full binder on the same
    // frame.
    qk_bc_decode_signature(&p, &sig);
    frame = (qk_code_state_t *)qk_pystack_alloc(qk_code_state_size(sig.n_state, sig.n_exc_stack));
    frame->fun_bc = fun;
    frame->n_state = (uint16_t)sig.n_state;
    if (n_kw != 0 || !qk_setup_code_state_positional(frame, &sig, p, n_args, args)) {
        qk_setup_code_state_sig(frame, &sig, p, n_args, n_kw, args);
    }
    return frame;
}

namespace {

qk_obj_t fun_bc_call(qk_obj_t self_in, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    qk_cstack_check();
    qk_obj_fun_bc_t *self = (qk_obj_fun_bc_t *)QK_OBJ_TO_PTR(self_in);
    qk_code_state_t *code_state = qk_fun_bc_frame(self, n_args, n_kw, args);

    // While the body runs, the function's module globals are current. The caller's globals are
    // saved in the frame and restored before the result is read.
    code_state->old_globals = QK_STATE_THREAD(dict_globals);
    QK_STATE_THREAD(dict_globals) = self->context->module.globals;
    qk_vm_return_kind_t kind = qk_execute_bytecode(code_state, QK_OBJ_NULL);
    QK_STATE_THREAD(dict_globals) = code_state->old_globals;

    qk_obj_t result;
    if (likely(kind == QK_VM_RETURN_NORMAL)) {
        result = *code_state->sp;
    } else {
        assert(kind == QK_VM_RETURN_EXCEPTION);
        // On a normal return the result is at the top of the value stack. On an exception the
        // exception object is left in state[0].
        result = code_state->state[0];
    }
    // The frame is freed before raising, since nlr_raise leaves this function without returning.
    qk_pystack_free(code_state);
    if (unlikely(kind != QK_VM_RETURN_NORMAL)) {
        nlr_raise(result);
    }
    return result;
}

void fun_bc_print(const qk_print_t *print, qk_obj_t o, qk_print_kind_t kind) {
    qk_printf(print, "<function %q at %p>", qk_obj_fun_bc_get_name(o), o);
}

} // namespace

void qk_obj_fun_bc_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    // A non-null dest[0] is a store or delete request and is ignored. Names other than the two
    // below also leave dest unchanged.
    if (dest[0] != QK_OBJ_NULL) {
        return; // stores are not supported
    }
    qk_obj_fun_bc_t *self = (qk_obj_fun_bc_t *)QK_OBJ_TO_PTR(self_in);
    if (attr == QK_QSTR___name__) {
        dest[0] = QK_OBJ_NEW_QSTR(qk_obj_fun_bc_get_name(self_in));
    } else if (attr == QK_QSTR___globals__) {
        dest[0] = QK_OBJ_FROM_PTR(self->context->module.globals);
    }
}

QK_DEFINE_CONST_OBJ_TYPE(qk_type_fun_bc, QK_QSTR_function, TYPE_FLAG_BINDS_SELF,
    call, fun_bc_call,
    print, fun_bc_print,
    attr, qk_obj_fun_bc_attr);

// ---- Cells ----

QK_DEFINE_CONST_OBJ_TYPE(qk_type_cell, QK_QSTR_cell, 0);

qk_obj_t qk_obj_new_cell(qk_obj_t obj) {
    qk_obj_cell_t *o = qk_obj_malloc(qk_obj_cell_t, &qk_type_cell);
    o->obj = obj;
    return QK_OBJ_FROM_PTR(o);
}

// ---- Closures ----

namespace {

// Up to this many argument words are assembled on the machine stack.
constexpr size_t CLOSURE_STACK_ARGS = 5;

// The closed-over values are put in front of the call's arguments, and each keyword takes two
// words (name and value). Up to five words are built on the machine stack and more go to the heap.
// For example, 2 closed values, 2 positionals and 1 keyword make 6 words, which are allocated and
// freed after the call.
qk_obj_t closure_call(qk_obj_t self_in, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    qk_obj_closure_t *self = (qk_obj_closure_t *)QK_OBJ_TO_PTR(self_in);
    size_t n_words = self->n_closed + n_args + 2 * n_kw;
    qk_obj_t stack_args[CLOSURE_STACK_ARGS];
    qk_obj_t *args2 = n_words <= CLOSURE_STACK_ARGS ? stack_args : m_new(qk_obj_t, n_words);
    memcpy(args2, self->closed, self->n_closed * sizeof(qk_obj_t));
    // The copy is skipped when there are no arguments, so args is never read in that case.
    if (n_args + n_kw > 0) {
        memcpy(args2 + self->n_closed, args, (n_args + 2 * n_kw) * sizeof(qk_obj_t));
    }
    // The positional count passed on includes the closed-over values, since they occupy the first
    // argument slots.
    qk_obj_t res = qk_call_function_n_kw(self->fun, self->n_closed + n_args, n_kw, args2);
    if (args2 != stack_args) {
        m_del(qk_obj_t, args2, n_words);
    }
    return res;
}

void closure_print(const qk_print_t *print, qk_obj_t o, qk_print_kind_t kind) {
    qk_obj_closure_t *self = (qk_obj_closure_t *)QK_OBJ_TO_PTR(o);
    qk_obj_print_helper(print, self->fun, kind);
}

void closure_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    if (dest[0] != QK_OBJ_NULL) {
        return;
    }
    qk_obj_closure_t *self = (qk_obj_closure_t *)QK_OBJ_TO_PTR(self_in);
    // Attribute loads go to the wrapped function, so a closure reports that function's __name__
    // and __globals__.
    qk_load_method_maybe(self->fun, attr, dest);
}

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(qk_type_closure, QK_QSTR_closure, TYPE_FLAG_BINDS_SELF,
    call, closure_call,
    print, closure_print,
    attr, closure_attr);

qk_obj_t qk_obj_new_closure(qk_obj_t fun, size_t n_closed, const qk_obj_t *closed) {
    qk_obj_closure_t *o = (qk_obj_closure_t *)qk_obj_malloc_helper(
        offsetof(qk_obj_closure_t, closed) + n_closed * sizeof(qk_obj_t), &qk_type_closure);
    o->fun = fun;
    o->n_closed = n_closed;
    // The closed values are copied into the closure, so the caller's array need not outlive it.
    memcpy(o->closed, closed, n_closed * sizeof(qk_obj_t));
    return QK_OBJ_FROM_PTR(o);
}

// ---- Bound methods ----

qk_obj_t qk_call_method_self_n_kw(qk_obj_t meth, qk_obj_t self, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    size_t n_words = n_args + 2 * n_kw;
    // self goes first in a pystack buffer that holds the arguments and keyword pairs. The buffer
    // is released after the call returns.
    qk_obj_t *args2 = (qk_obj_t *)qk_pystack_alloc((1 + n_words) * sizeof(qk_obj_t));
    args2[0] = self;
    if (n_words > 0) {
        memcpy(args2 + 1, args, n_words * sizeof(qk_obj_t));
    }
    qk_obj_t res = qk_call_function_n_kw(meth, n_args + 1, n_kw, args2);
    qk_pystack_free(args2);
    return res;
}

namespace {

qk_obj_t bound_meth_call(qk_obj_t self_in, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    qk_obj_bound_meth_t *self = (qk_obj_bound_meth_t *)QK_OBJ_TO_PTR(self_in);
    return qk_call_method_self_n_kw(self->meth, self->self, n_args, n_kw, args);
}

void bound_meth_print(const qk_print_t *print, qk_obj_t o, qk_print_kind_t kind) {
    qk_obj_bound_meth_t *self = (qk_obj_bound_meth_t *)QK_OBJ_TO_PTR(o);
    qk_print_str(print, "<bound_method ");
    qk_obj_print_helper(print, self->meth, PRINT_REPR);
    qk_print_str(print, " of ");
    qk_obj_print_helper(print, self->self, PRINT_REPR);
    qk_print_str(print, ">");
}

qk_obj_t bound_meth_unary_op(qk_unary_op_t op, qk_obj_t o) {
    if (op != QK_UNARY_OP_HASH) {
        return QK_OBJ_NULL;
    }
    qk_obj_bound_meth_t *self = (qk_obj_bound_meth_t *)QK_OBJ_TO_PTR(o);
    // The hash XORs the same two words that equality compares, so equal bound methods always hash
    // equally.
    qk_uint_t h = (qk_uint_t)(uintptr_t)self->meth ^ (qk_uint_t)(uintptr_t)self->self;
    return QK_OBJ_NEW_SMALL_INT(h);
}

qk_obj_t bound_meth_binary_op(qk_binary_op_t op, qk_obj_t lhs, qk_obj_t rhs) {
    // Only equality: the same function bound to the same object.
    if (op != QK_BINARY_OP_EQUAL || !qk_obj_is_exact_type(rhs, &qk_type_bound_meth)) {
        return QK_OBJ_NULL;
    }
    qk_obj_bound_meth_t *a = (qk_obj_bound_meth_t *)QK_OBJ_TO_PTR(lhs);
    qk_obj_bound_meth_t *b = (qk_obj_bound_meth_t *)QK_OBJ_TO_PTR(rhs);
    return qk_obj_new_bool(a->meth == b->meth && a->self == b->self);
}

void bound_meth_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    if (dest[0] != QK_OBJ_NULL) {
        return;
    }
    qk_obj_bound_meth_t *self = (qk_obj_bound_meth_t *)QK_OBJ_TO_PTR(self_in);
    // Attribute loads go to the underlying method, so names such as __name__ come from the
    // function that was bound.
    qk_load_method_maybe(self->meth, attr, dest);
}

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(qk_type_bound_meth, QK_QSTR_bound_method, 0,
    call, bound_meth_call,
    print, bound_meth_print,
    unary_op, bound_meth_unary_op,
    binary_op, bound_meth_binary_op,
    attr, bound_meth_attr);

qk_obj_t qk_obj_new_bound_meth(qk_obj_t meth, qk_obj_t self) {
    // The bound method keeps the method and self as given; calling it passes self as the first
    // argument.
    qk_obj_bound_meth_t *o = qk_obj_malloc(qk_obj_bound_meth_t, &qk_type_bound_meth);
    o->meth = meth;
    o->self = self;
    return QK_OBJ_FROM_PTR(o);
}
