// Guard against machine-stack overflow: how deep the VM may recurse before raising RuntimeError.
#pragma once

#include <stddef.h>

#include "py/qkstate.h"

// Records the address of a local of the caller as the stack top; the limit is left as it was.
void qk_stack_ctrl_init(void);
void qk_stack_set_top(void *top);
// Bytes of machine stack the VM may use below the top.
void qk_stack_set_limit(size_t limit);
// Bytes used between the recorded top and the caller's frame.
size_t qk_stack_usage(void);
// Raises RuntimeError "maximum recursion depth exceeded".
[[noreturn]] void qk_raise_recursion_depth(void);

// Raises RuntimeError "maximum recursion depth exceeded" when the usage has reached the limit.
// Called on entry to every recursive path (calls, printing, iteration, hashing and comparing
// containers), so it is inline. May raise.
static inline void qk_cstack_check(void) {
    // The frame address: under the sanitizer a local may live off the machine stack.
    char *here = (char *)__builtin_frame_address(0);
    if (__builtin_expect((size_t)(QK_STATE_THREAD(stack_top) - here) >= QK_STATE_THREAD(stack_limit), 0)) {
        qk_raise_recursion_depth();
    }
}
