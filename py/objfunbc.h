// Callable objects written in Python and their wrappers: bytecode functions, closures over cells, cells
// and bound methods; and the binding of a call's arguments to the local slots of a bytecode frame.
// (Native function objects are in py/objfun.h.)
#pragma once

#include <string.h>

#include "py/bc.h"
#include "py/map.h"
#include "py/obj.h"
#include "py/objfun.h"
#include "py/pystack.h"
#include "py/vm.h"

struct _qk_raw_code_t;
struct _qk_module_context_t;

// ---- Bytecode functions ----

// The module context (globals and constant tables) the function runs in, the raw codes of the
// functions defined in its body, its body (prelude first), then its defaults: the positional default
// values in order and, when the function has keyword-only defaults, one dict of them.
typedef struct _qk_obj_fun_bc_t {
    qk_obj_base_t base;
    struct _qk_module_context_t *context;
    struct _qk_raw_code_t *const *child_table;
    const byte *bytecode;
    qk_obj_t extra_args[];
} qk_obj_fun_bc_t;
static_assert(offsetof(qk_obj_fun_bc_t, extra_args) == 16, "bytecode function layout");

extern const qk_obj_type_t qk_type_fun_bc;
// Bytecode functions whose body yields: calling one makes a generator (or coroutine) instance.
extern const qk_obj_type_t qk_type_gen_wrap;
extern const qk_obj_type_t qk_type_coro_wrap;

// def_args is null or a 2-array: a tuple of positional defaults (or null) and a dict of keyword-only
// defaults (or null). May allocate.
qk_obj_t qk_obj_new_fun_bc(const qk_obj_t *def_args, const byte *code, struct _qk_module_context_t *context,
                           struct _qk_raw_code_t *const *child_table);
// The function's name from its prelude.
qstr qk_obj_fun_bc_get_name(qk_obj_t fun);
// True for bytecode functions and the generator/coroutine wrappers.
bool qk_obj_is_fun_bc(qk_obj_t o);
// The attr slot of those types: __name__ and __globals__.
void qk_obj_fun_bc_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest);

// Makes a function from a compiled scope (rc must hold bytecode). def_args as for qk_obj_new_fun_bc.
qk_obj_t qk_make_function_from_proto_fun(const struct _qk_raw_code_t *rc, struct _qk_module_context_t *context,
                                         const qk_obj_t *def_args);
// The same wrapped in a closure over cells: the low 8 bits of n_closed_over count the cells in args;
// with bit 8 set, args begins with the two default containers. May allocate.
qk_obj_t qk_make_closure_from_proto_fun(const struct _qk_raw_code_t *rc, struct _qk_module_context_t *context,
                                        size_t n_closed_over, const qk_obj_t *args);

// Binds a call's arguments (n_args positionals, then n_kw key/value pairs) to the locals of a frame
// whose fun_bc and n_state are set, and points ip at the first instruction. Raises TypeError for
// arguments that don't fit the signature. May allocate (star tuple, double-star dict, cells).
void qk_setup_code_state(qk_code_state_t *code_state, size_t n_args, size_t n_kw, const qk_obj_t *args);
// The same for a caller that has decoded the signature already; p points just after it.
struct _qk_bc_signature_t;
void qk_setup_code_state_sig(qk_code_state_t *code_state, const struct _qk_bc_signature_t *sig, const byte *p,
                             size_t n_args, size_t n_kw, const qk_obj_t *args);

// The commonest binding, inline for the calls the interpreter makes: positionals only (defaults fill
// the missing ones) to a function without keyword-only, star or double-star parameters, without cell
// locals and with a one-byte code-info size. Returns false, having bound nothing, for any other call,
// which qk_setup_code_state_sig then binds (or rejects).
static inline bool qk_setup_code_state_positional(qk_code_state_t *code_state, const qk_bc_signature_t *sig,
                                                  const byte *p, size_t n_args, const qk_obj_t *args) {
    const uint8_t size_byte = *p; // n_info << 1 | n_cell when bit 7 is clear
    const size_t A = sig->n_pos_args;
    const size_t D = sig->n_def_pos_args;
    if ((size_byte & 0x81) != 0 || sig->n_kwonly_args != 0 ||
        (sig->scope_flags & (QK_SCOPE_FLAG_VARARGS | QK_SCOPE_FLAG_VARKEYWORDS | QK_SCOPE_FLAG_DEFKWARGS)) != 0 ||
        n_args > A || n_args + D < A) {
        return false;
    }
    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;
    // A few words each: plain loops (the barriers keep the compiler from turning them into vector
    // code or library calls, whose set-up costs more than the copying here).
    qk_obj_t *w = &code_state->state[code_state->n_state - 1];
    for (size_t i = 0; i < n_args; i++) {
        *w-- = args[i];
        __asm__("" : "+r"(w));
    }
    const qk_obj_t *defaults = code_state->fun_bc->extra_args + D - A; // defaults[i]: parameter i's
    for (size_t i = n_args; i < A; i++) {
        *w-- = defaults[i];
    }
    // the other locals and the value stack lie below the parameters
    for (qk_obj_t *z = code_state->state; z <= w; z++) {
        *z = QK_OBJ_NULL;
        __asm__("" : "+r"(z));
    }
    code_state->ip = p + 1 + (size_byte >> 1);
    return true;
}

// A frame for a call of fun, taken from the Python stack with the arguments bound: every case but
// the one qk_fun_bc_frame handles inline. Raises as qk_fun_bc_frame does.
qk_code_state_t *qk_fun_bc_frame_general(qk_obj_fun_bc_t *fun, size_t n_args, size_t n_kw, const qk_obj_t *args);

// A frame for a call of fun, taken from the Python stack with the arguments bound. Raises when they
// don't fit the signature, leaving the block to the caller's exception path (a raise resets the
// Python stack's top). The commonest case is sized and filled inline, straight from the prelude
// bytes: a call with positionals only, of a function without cell locals whose code-info size takes
// one byte and whose signature takes one byte (at most 3 positionals and 16 state words, no
// defaults). Every other call goes to qk_fun_bc_frame_general.
static inline qk_code_state_t *qk_fun_bc_frame(qk_obj_fun_bc_t *fun, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    const byte *p = fun->bytecode;
    const uint32_t z0 = p[0], z1 = p[1];
    if (__builtin_expect((z0 & 0x80) == 0 && (z1 & 0x81) == 0 && n_args == (z0 & 3) && n_kw == 0, 1)) {
        size_t n_state = ((z0 >> 3) & 0xf) + 1;
        qk_code_state_t *frame = (qk_code_state_t *)qk_pystack_alloc(qk_code_state_size(n_state, (z0 >> 2) & 1));
        frame->fun_bc = fun;
        frame->n_state = (uint16_t)n_state;
        frame->sp = &frame->state[0] - 1;
        frame->exc_sp_idx = 0;
        qk_obj_t *w = &frame->state[n_state - 1];
        for (size_t i = 0; i < n_args; i++) {
            *w-- = args[i];
            __asm__("" : "+r"(w)); // no vector code for a few words
        }
        for (qk_obj_t *c = frame->state; c <= w; c++) {
            *c = QK_OBJ_NULL;
            __asm__("" : "+r"(c));
        }
        frame->ip = p + 2 + (z1 >> 1);
        return frame;
    }
    return qk_fun_bc_frame_general(fun, n_args, n_kw, args);
}

// ---- Closures, cells, bound methods ----

typedef struct _qk_obj_cell_t {
    qk_obj_base_t base;
    qk_obj_t obj; // null while the variable is unbound
} qk_obj_cell_t;

typedef struct _qk_obj_closure_t {
    qk_obj_base_t base;
    qk_obj_t fun;
    size_t n_closed;
    qk_obj_t closed[]; // cells
} qk_obj_closure_t;

typedef struct _qk_obj_bound_meth_t {
    qk_obj_base_t base;
    qk_obj_t meth;
    qk_obj_t self;
} qk_obj_bound_meth_t;

extern const qk_obj_type_t qk_type_cell;
extern const qk_obj_type_t qk_type_closure;
extern const qk_obj_type_t qk_type_bound_meth;

// May allocate.
qk_obj_t qk_obj_new_cell(qk_obj_t obj);
qk_obj_t qk_obj_new_closure(qk_obj_t fun, size_t n_closed, const qk_obj_t *closed);
qk_obj_t qk_obj_new_bound_meth(qk_obj_t meth, qk_obj_t self);

static inline qk_obj_t qk_obj_cell_get(qk_obj_t cell) {
    return ((qk_obj_cell_t *)QK_OBJ_TO_PTR(cell))->obj;
}
static inline void qk_obj_cell_set(qk_obj_t cell, qk_obj_t obj) {
    ((qk_obj_cell_t *)QK_OBJ_TO_PTR(cell))->obj = obj;
}

// Calls meth with self in front of the n_args positionals and n_kw pairs in args. The combined array
// comes from the Python stack. May raise.
qk_obj_t qk_call_method_self_n_kw(qk_obj_t meth, qk_obj_t self, size_t n_args, size_t n_kw, const qk_obj_t *args);
