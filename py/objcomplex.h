// The complex type: a pair of single-precision floats on the heap.
#pragma once

#include "py/obj.h"

typedef struct _qk_obj_complex_t {
    qk_obj_base_t base;
    qk_float_t real;
    qk_float_t imag;
} qk_obj_complex_t;
static_assert(sizeof(qk_obj_complex_t) == 12, "complex layout");

extern const qk_obj_type_t qk_type_complex;

// A new complex number. May allocate.
qk_obj_t qk_obj_new_complex(qk_float_t real, qk_float_t imag);
// (lhs_real + lhs_imag j) op rhs for any number rhs; null when rhs is no number or op is not an
// arithmetic or equality operator. Raises ZeroDivisionError "complex divide by zero" and "0.0 to a
// complex power", TypeError "can't truncate-divide a complex number". May allocate.
qk_obj_t qk_obj_complex_binary_op(qk_binary_op_t op, qk_float_t lhs_real, qk_float_t lhs_imag, qk_obj_t rhs_in);
