// The bytecode interpreter: frames (code states), handler blocks and the entry point that runs one frame.
//
// A frame is a qk_code_state_t followed by its state words and its handler-block stack:
//
//   fun_bc ip sp n_state exc_sp_idx old_globals | state[0] ... state[n_state-1] | exc_stack[0] ...
//                                                  value stack grows up ->  <- locals
//
// Local slot i is state[n_state - 1 - i] (locals, cells and free variables, indexed downwards from
// the last word); the value stack starts at state[0] and an empty stack has sp one word before it.
// Handler blocks (three words each) follow the state words. A frame lives on the Python stack for a
// call, or inline in a generator instance on the heap, so it can be suspended and resumed.
#pragma once

#include "py/obj.h"

struct _qk_obj_fun_bc_t;
struct _qk_obj_dict_t;

typedef enum _qk_vm_return_kind_t {
    QK_VM_RETURN_NORMAL = 0,    // the return value is at *sp
    QK_VM_RETURN_YIELD = 1,     // the yielded value is at *sp
    QK_VM_RETURN_EXCEPTION = 2, // the exception is in state[0]
} qk_vm_return_kind_t;

// One handler block, pushed by SETUP_EXCEPT, SETUP_FINALLY and SETUP_WITH.
typedef struct _qk_exc_stack_t {
    const byte *handler; // the handler's first instruction
    qk_obj_t *val_sp;    // value-stack pointer at set-up; bit 1 marks a finally-type block
    qk_obj_t prev_exc;   // the exception this block's handler is handling, or null
} qk_exc_stack_t;
static_assert(sizeof(qk_exc_stack_t) == 3 * sizeof(qk_obj_t), "a handler block is three words");

#define QK_EXC_STACK_FINALLY_BIT ((uintptr_t)2)
#define QK_EXC_STACK_VAL_SP(e) ((qk_obj_t *)((uintptr_t)(e)->val_sp & ~(uintptr_t)3))
#define QK_EXC_STACK_IS_FINALLY(e) (((uintptr_t)(e)->val_sp & QK_EXC_STACK_FINALLY_BIT) != 0)

typedef struct _qk_code_state_t {
    struct _qk_obj_fun_bc_t *fun_bc;
    const byte *ip; // the instruction being executed; null once a generator has finished
    qk_obj_t *sp;   // the top value-stack slot
    uint16_t n_state;
    uint16_t exc_sp_idx; // active handler blocks, kept across a yield or a call the loop runs itself
    union {
        // The frame qk_execute_bytecode was given: the globals to restore when it ends.
        struct _qk_obj_dict_t *old_globals;
        // A frame the loop entered itself for a call or a generator's resume: the calling (or
        // resuming) frame, whose module globals the loop restores when the frame stops. Bit 0 is
        // set when the frame runs __init__ for a class the caller called (py/vm.cpp reads the link
        // only through its helpers).
        struct _qk_code_state_t *caller;
    };
    qk_obj_t state[];
} qk_code_state_t;
static_assert(offsetof(qk_code_state_t, state) == 20, "frame header is five words");

// Bytes of a frame with n_state state words and n_exc_stack handler blocks.
static inline size_t qk_code_state_size(size_t n_state, size_t n_exc_stack) {
    return sizeof(qk_code_state_t) + n_state * sizeof(qk_obj_t) + n_exc_stack * sizeof(qk_exc_stack_t);
}

// Runs the frame from code_state->ip until it returns, yields or lets an exception escape. A call to a
// plain bytecode function from that frame runs in the same invocation: the callee's frame is taken
// from the Python stack above the caller's, and returning (or an exception the callee does not
// handle) goes back to the caller's frame without a native call or return in between. A generator
// resumed by FOR_ITER, YIELD_FROM, next() or send() runs its frame (inline in its instance) the same
// way, linked to its resumer, and its yield, return or exception goes back to the resumer.
// inject_exc, when not null, is raised at the current instruction (generator throw), or handed to
// the delegated iterator when that instruction is YIELD_FROM. May raise only for fatal conditions;
// exceptions of the code come back as QK_VM_RETURN_EXCEPTION.
qk_vm_return_kind_t qk_execute_bytecode(qk_code_state_t *code_state, qk_obj_t inject_exc);

// Adds the traceback entry of the instruction at code_state->ip to exc (file, line, function name).
void qk_code_state_add_traceback(const qk_code_state_t *code_state, qk_obj_t exc);
