// Non-local return: the mechanism that carries a raised exception to the newest registered handler.
//
// Theory of operation. nlr_push records the caller's callee-saved registers, stack pointer and
// return address in a buffer that lives in the caller's frame, and links the buffer into the
// thread state's chain (nlr_top). nlr_jump restores the newest buffer's registers and returns a
// second time from that nlr_push, with 1, the raised object in buf.ret_val and the buffer already
// unlinked. Nothing in between runs: no destructors, no cleanup. Code that must clean up while a
// raise passes registers a jump callback (a node in its own frame) which nlr_jump runs when the
// node lies in the part of the machine stack being abandoned. The Python stack is restored to its
// top at registration in one assignment.
//
// Rules for callers: the function that called nlr_push must not return before it calls nlr_pop or
// receives the jump; locals changed after nlr_push and read after the jump must be volatile; no
// C++ object with a destructor may live in a frame that a jump can skip.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Number of saved machine words: return address, ebp, esp, ebx, esi, edi.
inline constexpr size_t NLR_REG_COUNT = 6;
enum : size_t {
    NLR_REG_RETURN = 0,
    NLR_REG_EBP = 1,
    NLR_REG_ESP = 2,
    NLR_REG_EBX = 3,
    NLR_REG_ESI = 4,
    NLR_REG_EDI = 5,
};

typedef struct _nlr_buf_t {
    struct _nlr_buf_t *prev; // the next older handler
    void *ret_val;           // the raised object, set by nlr_jump
    void *regs[NLR_REG_COUNT];
    uint8_t *pystack; // the Python stack's top at registration
} nlr_buf_t;

static_assert(offsetof(nlr_buf_t, ret_val) == 4 && offsetof(nlr_buf_t, regs) == 8 && offsetof(nlr_buf_t, pystack) == 32,
              "the jump code relies on this layout");

typedef struct _nlr_jump_callback_node_t nlr_jump_callback_node_t;
typedef void (*nlr_jump_callback_fun_t)(void *node);

// Embedded at the start of a larger record on the machine stack that holds the callback's data.
struct _nlr_jump_callback_node_t {
    nlr_jump_callback_node_t *prev;
    nlr_jump_callback_fun_t fun; // called with the node
};

extern "C" {
// Registers buf as the newest handler and returns 0; returns 1 when a raise arrives.
__attribute__((returns_twice)) unsigned int nlr_push(nlr_buf_t *buf);
}

// Unregisters the newest handler on the normal path.
void nlr_pop(void);

// Raises val to the newest handler. With no handler at all, nlr_jump_fail.
[[noreturn]] void nlr_jump(void *val);

// Called when a raise finds no handler. The firmware resets into safe mode
// (SAFE_MODE_NLR_JUMP_FAIL); the core's default prints a diagnostic and aborts.
[[noreturn]] void nlr_jump_fail(void *val);

// Registers a function that runs if a raise passes through the caller's frame. node must live in
// the caller's frame.
void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun);
// Unregisters the newest callback on the normal path, running it when run_callback is true.
void nlr_pop_jump_callback(bool run_callback);

// Raise convenience: nlr_raise(o) jumps with the object word o.
#define nlr_raise(val) (nlr_jump((void *)(val)))
