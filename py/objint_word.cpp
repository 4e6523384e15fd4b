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

// The value of an int (small or big) that lies strictly between -2^63 and 2^63.
bool int_as_word(qk_obj_t o, long long *value) {
    if (qk_obj_is_small_int(o)) {
        *value = QK_OBJ_SMALL_INT_VALUE(o);
        return true;
    }
    static_assert(MPZ_DIG_SIZE == 16, "four digits make a word");
    const mpz_t *z = &((const qk_obj_int_t *)QK_OBJ_TO_PTR(o))->mpz;
    const mpz_dig_t *d = z->dig;
    // Two 32-bit halves: 64-bit shifts by a variable count are slow on this machine.
    uint32_t lo = 0, hi = 0;
    switch (z->len) {
        case 0:
            break;
        case 1:
            lo = d[0];
            break;
        case 2:
            lo = d[0] | ((uint32_t)d[1] << 16);
            break;
        case 3:
            lo = d[0] | ((uint32_t)d[1] << 16);
            hi = d[2];
            break;
        case 4:
            if (d[3] & 0x8000) {
                return false;
            }
            lo = d[0] | ((uint32_t)d[1] << 16);
            hi = d[2] | ((uint32_t)d[3] << 16);
            break;
        default:
            return false;
    }
    unsigned long long v = ((unsigned long long)hi << 32) | lo;
    *value = z->neg ? -(long long)v : (long long)v;
    return true;
}

qk_obj_t int_from_word(long long v) {
    if (v >= QK_SMALL_INT_MIN && v <= QK_SMALL_INT_MAX) {
        return QK_OBJ_NEW_SMALL_INT((qk_int_t)v);
    }
    return qk_obj_new_int_from_ll(v);
}

} // namespace

qk_obj_t qk_obj_int_binary_op_word(qk_binary_op_t op, qk_obj_t lhs, qk_obj_t rhs) {
    long long a, b, r;
    if (!int_as_word(lhs, &a) || !int_as_word(rhs, &b)) {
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
