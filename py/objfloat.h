// The float type: single-precision values stored in the object word.
#pragma once

#include "py/obj.h"

void qk_obj_float_print(const qk_print_t *print, qk_obj_t o, qk_print_kind_t kind);
// lhs_val op rhs, where rhs is any number; null when rhs is not one.
qk_obj_t qk_obj_float_binary_op(qk_binary_op_t op, qk_float_t lhs_val, qk_obj_t rhs);
// The hash of a float: an integral value hashes as that integer.
qk_int_t qk_float_hash(qk_float_t f);
