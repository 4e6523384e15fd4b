// Iteration over native objects by their iteration kind, for the core's own loops (dict update,
// fromkeys). Objects that iterate through __getitem__ or a Python-level __next__ need the runtime.
#pragma once

#include "py/obj.h"

// An iterator for o, built in iter_buf when the type can; TypeError "'%q' object isn't iterable".
qk_obj_t qk_obj_getiter_native(qk_obj_t o, qk_obj_iter_buf_t *iter_buf);
// The next item, or QK_OBJ_NULL at the end; TypeError "'%q' object isn't an iterator".
qk_obj_t qk_obj_iternext_native(qk_obj_t it);
