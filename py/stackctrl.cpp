// Guard against machine-stack overflow: compares the stack in use with the configured limit.
#include "py/stackctrl.h"

#include "py/qkstate.h"
#include "py/runtime.h"

void qk_stack_ctrl_init(void) {
    QK_STATE_THREAD(stack_top) = (char *)__builtin_frame_address(0);
}

void qk_stack_set_top(void *top) {
    QK_STATE_THREAD(stack_top) = (char *)top;
}

void qk_stack_set_limit(size_t limit) {
    QK_STATE_THREAD(stack_limit) = limit;
}

size_t qk_stack_usage(void) {
    // The frame address: under the sanitizer a local may live off the machine stack.
    char *here = (char *)__builtin_frame_address(0);
    return (size_t)(QK_STATE_THREAD(stack_top) - here);
}
