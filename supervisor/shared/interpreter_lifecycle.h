// Starting and tearing down the interpreter around one run, over memory the supervisor provides.
#pragma once

#include <cstddef>

#include "shared/runtime/pyexec.h"

// Stack limits, Python stack, GC heap, interpreter state, sys.path, current directory.
void interpreter_start(void *pystack, size_t pystack_size, void *heap, size_t heap_size);
// The text of `exception` with its traceback, in a port-heap block, or null.
char *interpreter_traceback_text(qk_obj_t exception);
// Exit callbacks, unmounting the run's volumes, interned strings and the GC heap.
void interpreter_teardown(void);
