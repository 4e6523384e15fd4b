// The float type: single-precision values kept in the object word (never on the heap).
#pragma once

#include "py/obj.h"

// lhs_val op rhs for any number rhs (an int or bool is taken as a float); null when rhs is not
// one, so that the runtime's fallbacks apply. May raise ZeroDivisionError.
qk_obj_t qk_obj_float_binary_op(qk_binary_op_t op, qk_float_t lhs_val, qk_obj_t rhs);
// repr and str: the shortest text that reads back as the same stored value, with ".0" added when
// it would otherwise read as an integer. JSON writes infinities and NaN as Infinity, -Infinity, NaN.
void qk_obj_float_print(const qk_print_t *print, qk_obj_t o, qk_print_kind_t kind);
// float(), float(x): x a number, an object with __float__, or text (str, bytes, any buffer).
qk_obj_t qk_obj_float_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args);
