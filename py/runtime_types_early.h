// Provisional declarations of the runtime operations the built-in types call (operators,
// iteration, calls), until the execution engine's py/runtime.h provides them. Removed when the
// engine lands.
#pragma once

#include "py/obj.h"
#include "py/runtime.h"

qk_obj_t qk_unary_op(qk_unary_op_t op, qk_obj_t arg);
qk_obj_t qk_binary_op(qk_binary_op_t op, qk_obj_t lhs, qk_obj_t rhs);
qk_obj_t qk_getiter(qk_obj_t o, qk_obj_iter_buf_t *iter_buf);
qk_obj_t qk_iternext(qk_obj_t o);
qk_obj_t qk_call_function_1(qk_obj_t fun, qk_obj_t arg);
qk_obj_t qk_load_attr(qk_obj_t base, qstr attr);
void qk_load_method(qk_obj_t base, qstr attr, qk_obj_t *dest);
