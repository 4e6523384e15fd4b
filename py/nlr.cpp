// Non-local return: the handler chain, jump callbacks, and the register save/restore for 32-bit x86.
#include "py/nlr.h"

#include <stdio.h>
#include <stdlib.h>

#include "py/qkstate.h"

#if defined(LARKSPUR_SANITIZE)
extern "C" void __asan_handle_no_return(void);
#endif

#if !defined(__i386__)
#error "non-local return is written for 32-bit x86: build with -m32"
#endif

extern "C" {
// Links buf into the chain. Reached from nlr_push by a tail jump, so it returns to nlr_push's caller.
__attribute__((visibility("hidden"), used)) unsigned int nlr_push_tail(nlr_buf_t *buf);
// Restores the registers saved in top and returns 1 from the nlr_push that saved them.
__attribute__((visibility("hidden"), noreturn)) void nlr_jump_tail(nlr_buf_t *top);
}

// regs: [0] return address, [1] ebp, [2] esp after the return, [3] ebx, [4] esi, [5] edi.
__asm__("    .text\n"
        "    .globl nlr_push\n"
        "    .type nlr_push, @function\n"
        "nlr_push:\n"
        "    movl 4(%esp), %edx\n" // buf
        "    movl (%esp), %eax\n"
        "    movl %eax, 8(%edx)\n" // return address
        "    movl %ebp, 12(%edx)\n"
        "    leal 4(%esp), %eax\n"
        "    movl %eax, 16(%edx)\n" // stack pointer as it is after the return
        "    movl %ebx, 20(%edx)\n"
        "    movl %esi, 24(%edx)\n"
        "    movl %edi, 28(%edx)\n"
        "    jmp nlr_push_tail\n" // same stack: nlr_push_tail returns to our caller
        "    .size nlr_push, .-nlr_push\n"
        "\n"
        "    .globl nlr_jump_tail\n"
        "    .hidden nlr_jump_tail\n"
        "    .type nlr_jump_tail, @function\n"
        "nlr_jump_tail:\n"
        "    movl 4(%esp), %edx\n" // top
        "    movl 20(%edx), %ebx\n"
        "    movl 24(%edx), %esi\n"
        "    movl 28(%edx), %edi\n"
        "    movl 12(%edx), %ebp\n"
        "    movl 16(%edx), %esp\n"
        "    movl $1, %eax\n"
        "    jmp *8(%edx)\n" // continue after the nlr_push call, returning 1
        "    .size nlr_jump_tail, .-nlr_jump_tail\n");

unsigned int nlr_push_tail(nlr_buf_t *buf) {
    buf->prev = QK_STATE_THREAD(nlr_top);
    buf->ret_val = nullptr;
    buf->pystack = QK_STATE_THREAD(pystack_cur);
    QK_STATE_THREAD(nlr_top) = buf;
    return 0;
}

void nlr_pop(void) {
    QK_STATE_THREAD(nlr_top) = QK_STATE_THREAD(nlr_top)->prev;
}

void nlr_jump(void *val) {
    nlr_buf_t *top = QK_STATE_THREAD(nlr_top);
    if (top == nullptr) {
        nlr_jump_fail(val);
    }
    top->ret_val = val;
    // Callbacks registered in frames that the jump abandons: the stack grows downwards, so those
    // nodes lie below the handler's buffer.
    for (;;) {
        nlr_jump_callback_node_t *node = QK_STATE_THREAD(nlr_jump_callback_top);
        if (node == nullptr || (void *)node >= (void *)top) {
            break;
        }
        QK_STATE_THREAD(nlr_jump_callback_top) = node->prev;
        node->fun(node);
    }
    QK_STATE_THREAD(pystack_cur) = top->pystack;
    QK_STATE_THREAD(nlr_top) = top->prev;
#if defined(LARKSPUR_SANITIZE)
    // The frames between here and the handler are abandoned: drop their redzones.
    __asan_handle_no_return();
#endif
    nlr_jump_tail(top);
}

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun) {
    node->prev = QK_STATE_THREAD(nlr_jump_callback_top);
    node->fun = fun;
    QK_STATE_THREAD(nlr_jump_callback_top) = node;
}

void nlr_pop_jump_callback(bool run_callback) {
    nlr_jump_callback_node_t *node = QK_STATE_THREAD(nlr_jump_callback_top);
    QK_STATE_THREAD(nlr_jump_callback_top) = node->prev;
    if (run_callback) {
        node->fun(node);
    }
}

__attribute__((weak)) void nlr_jump_fail(void *val) {
    fprintf(stderr, "NLR jump failed. Likely memory corruption. (raised %p)\n", val);
    abort();
}
