// The exit-callback registry behind the `atexit` module: callbacks run after each program and REPL.
#pragma once

#include <cstddef>

#include "shared/runtime/pyexec.h"

// Appends a callback; `args` holds `n_pos` positional values then `n_kw` key/value pairs and is
// copied. The binding checks that `func` is callable. Returns false when no memory is left.
bool shared_module_atexit_register(qk_obj_t func, size_t n_pos, size_t n_kw, const qk_obj_t *args);
// Every entry whose func is `func` becomes unregistered (kept, skipped when running).
void shared_module_atexit_unregister(qk_obj_t func);
// Runs the callbacks from the last registered to the first, each with its own result record;
// `result` (the program's) is not changed. A failing callback does not stop the others.
void shared_module_atexit_execute(pyexec_result_t *result);
// The same with a given runner (the interpreter's exit handler in normal use).
typedef int (*atexit_runner_t)(const atexit_callback_t *callback, pyexec_result_t *result);
void shared_module_atexit_execute_with(pyexec_result_t *result, atexit_runner_t runner);
// Forgets every callback.
void atexit_reset(void);
// Marks every callback's function and arguments.
void atexit_gc_collect(void);
size_t atexit_callback_count(void);
