// Starting and tearing down the interpreter around one run, over memory the supervisor provides.
#pragma once

#include <cstddef>

#include "shared/runtime/pyexec.h"

// Machine-stack limits for the interpreter: the main thread's stack less a margin.
void interpreter_set_stack_limits(void);
// Python stack, GC heap, interpreter state, sys.path ["", "/", "/lib"], sys.argv [], the drive in
// the mount table and "/" as the current directory.
void interpreter_start(void *pystack, size_t pystack_size, void *heap, size_t heap_size);
// The text of `exception` with its traceback, NUL-terminated in a port-heap block, or null when
// there is no memory for it.
char *interpreter_traceback_text(qk_obj_t exception);
// Unmounts the volumes whose mount records are on the GC heap (a program's) and makes the last
// mount (the drive) current again.
void interpreter_unmount_run_volumes(void);
// Forgets interned strings and the GC heap.
void interpreter_teardown(void);
// Registers the collector's roots that live outside the core (port, background callbacks, exit
// callbacks, displays). Once, at start-up.
void interpreter_register_gc_roots(void);
