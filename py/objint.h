// The int type: small integers in the object word and int objects carrying an mpz value.
#pragma once

#include "py/mpz.h"
#include "py/obj.h"

typedef struct _qk_obj_int_t {
    qk_obj_base_t base;
    mpz_t mpz;
} qk_obj_int_t;

// A fresh int object with value zero. May allocate.
qk_obj_int_t *qk_obj_int_new_mpz(void);
// -1, 0 or 1 for a small integer or an int object.
int qk_obj_int_sign(qk_obj_t self_in);
qk_float_t qk_obj_int_as_float_impl(qk_const_obj_t self_in);

void qk_obj_int_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind);
// The slots for int objects: comparisons, equality and hashing across both representations.
qk_obj_t qk_obj_int_unary_op(qk_unary_op_t op, qk_obj_t o_in);
qk_obj_t qk_obj_int_binary_op(qk_binary_op_t op, qk_obj_t lhs_in, qk_obj_t rhs_in);
