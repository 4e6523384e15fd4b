// Integer operations on operands that fit a 64-bit word, done in machine arithmetic.
//
// Products of two small integers and the sums and remainders that follow them (hash and random
// number recurrences, running totals) leave the small-integer range often but rarely pass 63 bits.
// Digit-by-digit arithmetic on such values costs far more than the machine instruction, so these
// operations take the operands as words and fall back to digit arithmetic only when a result would
// overflow the word.
#include "py/objint.h"

#include "py/runtime.h"

namespace {

qk_obj_t int_from_word(long long v) {
    if (v >= QK_SMALL_INT_MIN && v <= QK_SMALL_INT_MAX) {
        return QK_OBJ_NEW_SMALL_INT((qk_int_t)v);
    }
    return qk_obj_new_int_from_ll(v);
}

} // namespace

qk_obj_t qk_obj_int_binary_op_word(qk_binary_op_t op, qk_obj_t lhs, qk_obj_t rhs) {
    long long a, b, r;
    if (!qk_obj_int_as_word(lhs, &a) || !qk_obj_int_as_word(rhs, &b)) {
        return QK_OBJ_NULL;
    }
    switch (op) {
        case QK_BINARY_OP_LESS:
            return qk_obj_new_bool(a < b);
        case QK_BINARY_OP_MORE:
            return qk_obj_new_bool(a > b);
        case QK_BINARY_OP_EQUAL:
            return qk_obj_new_bool(a == b);
        case QK_BINARY_OP_LESS_EQUAL:
            return qk_obj_new_bool(a <= b);
        case QK_BINARY_OP_MORE_EQUAL:
            return qk_obj_new_bool(a >= b);
        case QK_BINARY_OP_ADD:
            if (__builtin_add_overflow(a, b, &r)) {
                return QK_OBJ_NULL;
            }
            break;
        case QK_BINARY_OP_SUBTRACT:
            if (__builtin_sub_overflow(a, b, &r)) {
                return QK_OBJ_NULL;
            }
            break;
        case QK_BINARY_OP_MULTIPLY:
            if (__builtin_mul_overflow(a, b, &r)) {
                return QK_OBJ_NULL;
            }
            break;
        case QK_BINARY_OP_FLOOR_DIVIDE:
        case QK_BINARY_OP_MODULO: {
            if (b == 0) {
                qk_raise_ZeroDivisionError();
            }
            // Both lie inside +-(2^63 - 1), so the quotient fits; round it toward minus infinity
            // and give the remainder the divisor's sign.
            long long q = a / b;
            long long m = a % b;
            if (m != 0 && ((m < 0) != (b < 0))) {
                q -= 1;
                m += b;
            }
            r = op == QK_BINARY_OP_FLOOR_DIVIDE ? q : m;
            break;
        }
        case QK_BINARY_OP_AND:
            r = a & b;
            break;
        case QK_BINARY_OP_OR:
            r = a | b;
            break;
        case QK_BINARY_OP_XOR:
            r = a ^ b;
            break;
        case QK_BINARY_OP_RSHIFT:
            if (b < 0) {
                return QK_OBJ_NULL; // the digit path raises the error
            }
            r = b >= 64 ? (a < 0 ? -1 : 0) : a >> b;
            break;
        default:
            return QK_OBJ_NULL;
    }
    return int_from_word(r);
}
