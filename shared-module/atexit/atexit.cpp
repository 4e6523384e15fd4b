// The exit-callback registry behind the `atexit` module: callbacks run after each program and REPL.
//
// The entries live in one port-heap array grown by one per registration, each entry's arguments in
// a port-heap block of their own. Objects they refer to are kept alive by atexit_gc_collect.
#include "shared-module/atexit/atexit.h"

#include <cstring>

#include "supervisor/port_heap.h"
#include "supervisor/shared/interpreter_hooks.h"

namespace {
atexit_callback_t *callbacks;
size_t callback_count;
} // namespace

bool shared_module_atexit_register(qk_obj_t func, size_t n_pos, size_t n_kw, const qk_obj_t *args) {
    size_t n_args = n_pos + 2 * n_kw;
    qk_obj_t *copy = nullptr;
    if (n_args > 0) {
        copy = static_cast<qk_obj_t *>(port_malloc(n_args * sizeof(qk_obj_t), false));
        if (copy == nullptr) {
            return false;
        }
        memcpy(copy, args, n_args * sizeof(qk_obj_t));
    }
    auto *grown = static_cast<atexit_callback_t *>(
        port_realloc(callbacks, (callback_count + 1) * sizeof(atexit_callback_t), false));
    if (grown == nullptr) {
        port_free(copy);
        return false;
    }
    callbacks = grown;
    callbacks[callback_count++] = {n_pos, n_kw, func, copy};
    return true;
}

void shared_module_atexit_unregister(qk_obj_t func) {
    for (size_t i = 0; i < callback_count; ++i) {
        if (callbacks[i].func == func) {
            port_free(callbacks[i].args);
            callbacks[i] = {0, 0, nullptr, nullptr};
        }
    }
}

void shared_module_atexit_execute_with(pyexec_result_t *result, atexit_runner_t runner) {
    (void)result;
    if (callbacks == nullptr) {
        return;
    }
    for (size_t i = callback_count; i-- > 0;) {
        if (callbacks[i].func == nullptr) {
            continue;
        }
        // A copy: a callback that registers another one may move the array.
        atexit_callback_t entry = callbacks[i];
        pyexec_result_t own = {};
        runner(&entry, &own);
    }
}

void shared_module_atexit_execute(pyexec_result_t *result) {
    shared_module_atexit_execute_with(result, pyexec_exit_handler);
}

void atexit_reset(void) {
    for (size_t i = 0; i < callback_count; ++i) {
        port_free(callbacks[i].args);
    }
    port_free(callbacks);
    callbacks = nullptr;
    callback_count = 0;
}

void atexit_gc_collect(void) {
    for (size_t i = 0; i < callback_count; ++i) {
        supervisor_gc_mark_root(callbacks[i].func);
        for (size_t a = 0; a < callbacks[i].n_pos + 2 * callbacks[i].n_kw; ++a) {
            supervisor_gc_mark_root(callbacks[i].args[a]);
        }
    }
}

size_t atexit_callback_count(void) {
    return callback_count;
}
