// Guard against machine-stack overflow: how deep the VM may recurse before raising RuntimeError.
#pragma once

#include <stddef.h>

// Records the address of a local of the caller as the stack top; the limit is left as it was.
void qk_stack_ctrl_init(void);
void qk_stack_set_top(void *top);
// Bytes of machine stack the VM may use below the top.
void qk_stack_set_limit(size_t limit);
// Bytes used between the recorded top and the caller's frame.
size_t qk_stack_usage(void);
// Raises RuntimeError "maximum recursion depth exceeded" when the usage has reached the limit.
// Called on entry to every recursive path (calls, printing, iteration). May raise.
void qk_cstack_check(void);
