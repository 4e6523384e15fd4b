// Runtime operations: interpreter state set-up, pending work, name lookup, unary and binary operators
// with their small-integer fast paths and reflected fallbacks, and the raise-object conversion.
#include "py/runtime.h"
#include "py/smallint.h"

#include <assert.h>
#include <math.h>
#include <string.h>

#include "py/builtin.h"
#include "py/map_find.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qkstate.h"

// ---- State ----

void qk_init(void) {
    // The interned-name pools and the recent-id table are reset before any dictionary below stores
    // qstr keys.
    qstr_init();
    QK_STATE_THREAD(qk_pending_exception) = QK_OBJ_NULL;
    QK_STATE_THREAD(stop_iteration_arg) = QK_OBJ_NULL;
    qk_obj_exception_init_vm_state();
    QK_STATE_VM(qk_optimise_value) = 0;
    // Zeroing empties the map lookup cache, so no entry from a previous run is reused.
    memset(QK_STATE_VM(map_lookup_cache), 0, sizeof(QK_STATE_VM(map_lookup_cache)));

    qk_obj_dict_init(&QK_STATE_VM(qk_loaded_modules_dict), 3);
    qk_obj_dict_init(&QK_STATE_VM(dict_main), 1);
    qk_obj_dict_store(QK_OBJ_FROM_PTR(&QK_STATE_VM(dict_main)), QK_OBJ_NEW_QSTR(QK_QSTR___name__),
                      QK_OBJ_NEW_QSTR(QK_QSTR___main__));
    // __main__'s dictionary serves as both locals and globals, so at top level qk_load_name skips
    // its separate locals lookup.
    qk_locals_set(&QK_STATE_VM(dict_main));
    qk_globals_set(&QK_STATE_VM(dict_main));
    QK_STATE_VM(qk_module_builtins_override_dict) = nullptr;

    qk_obj_t empty = QK_OBJ_NEW_QSTR(QK_QSTR_);
    // sys.path starts as a list holding the single empty string.
    QK_STATE_VM(sys_mutable)[0] = qk_obj_new_list(1, &empty); // sys.path
    qk_obj_list_init(&QK_STATE_VM(qk_sys_argv_obj), 0);
}

void qk_deinit(void) {}

// Background callbacks run on every call. A pending exception is raised only when the caller asks
// for exceptions too.
void qk_handle_pending(qk_handle_pending_behaviour_t behaviour) {
    background_callback_run_all();
    if (behaviour == QK_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS) {
        // The exchange takes the exception and clears the slot in one step. An exception stored
        // concurrently by qk_sched_exception is therefore either raised now or left for the next
        // call, and is never raised twice.
        qk_obj_t obj = __atomic_exchange_n(&QK_STATE_THREAD(qk_pending_exception), QK_OBJ_NULL, __ATOMIC_SEQ_CST);
        if (obj != QK_OBJ_NULL) {
            // These two exception objects live in the VM state and are raised again and again.
            // Clearing their traceback makes each raise start with an empty one.
            if (obj == QK_OBJ_FROM_PTR(&QK_STATE_VM(qk_kbd_exception)) ||
                obj == QK_OBJ_FROM_PTR(&QK_STATE_VM(qk_reload_exception))) {
                qk_obj_exception_clear_traceback(obj);
            }
            nlr_raise(obj);
        }
    }
}

void qk_sched_exception(qk_obj_t exc) {
    __atomic_store_n(&QK_STATE_THREAD(qk_pending_exception), exc, __ATOMIC_SEQ_CST);
}

// Adapter for the nlr jump callback: it unpacks the node and calls its function with its single
// argument.
void qk_call_function_1_from_nlr_jump_callback(void *ctx_in) {
    nlr_jump_callback_node_call_function_1_t *ctx = (nlr_jump_callback_node_call_function_1_t *)ctx_in;
    ctx->func(ctx->arg);
}

// ---- Names ----

qk_obj_t qk_load_name(qstr qst) {
    // When locals and globals are the same dictionary (module level), the locals lookup is
    // skipped. Otherwise locals shadow globals, which shadow built-ins.
    if (qk_locals_get() != qk_globals_get()) {
        qk_map_elem_t *elem = qk_map_find(&qk_locals_get()->map, QK_OBJ_NEW_QSTR(qst));
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return qk_load_global(qst);
}

// The override dictionary, when set, is searched before the fixed built-ins. A miss in both raises
// NameError naming the identifier.
qk_obj_t qk_load_builtin(qstr qst) {
    qk_obj_t key = QK_OBJ_NEW_QSTR(qst);
    qk_map_elem_t *elem = nullptr;
    qk_obj_dict_t *override = QK_STATE_VM(qk_module_builtins_override_dict);
    if (override != nullptr) {
        elem = qk_map_lookup(&override->map, key, QK_MAP_LOOKUP);
    }
    if (elem == nullptr) {
        elem = qk_map_find((qk_map_t *)&qk_module_builtins_globals.map, key);
    }
    if (elem == nullptr) {
        qk_raise_msg_varg(&qk_type_NameError, QK_ERROR_TEXT("name '%q' isn't defined"), qst);
    }
    return elem->value;
}

// Globals first; a miss falls through to qk_load_builtin, which raises NameError if the name is
// absent there too.
qk_obj_t qk_load_global(qstr qst) {
    qk_map_elem_t *elem = qk_map_find(&qk_globals_get()->map, QK_OBJ_NEW_QSTR(qst));
    if (elem == nullptr) {
        return qk_load_builtin(qst);
    }
    return elem->value;
}

// An override entry for __build_class__ wins; otherwise the built-in one is returned. This never
// raises, even when an override dictionary lacks the name.
qk_obj_t qk_load_build_class(void) {
    qk_obj_dict_t *override = QK_STATE_VM(qk_module_builtins_override_dict);
    if (override != nullptr) {
        qk_map_elem_t *elem = qk_map_lookup(&override->map, QK_OBJ_NEW_QSTR(QK_QSTR___build_class__), QK_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return QK_OBJ_FROM_PTR((void *)&qk_builtin___build_class___obj);
}

void qk_store_name(qstr qst, qk_obj_t obj) {
    qk_obj_dict_store(QK_OBJ_FROM_PTR(qk_locals_get()), QK_OBJ_NEW_QSTR(qst), obj);
}

void qk_store_global(qstr qst, qk_obj_t obj) {
    qk_obj_dict_store(QK_OBJ_FROM_PTR(qk_globals_get()), QK_OBJ_NEW_QSTR(qst), obj);
}

void qk_delete_name(qstr qst) {
    qk_obj_dict_delete(QK_OBJ_FROM_PTR(qk_locals_get()), QK_OBJ_NEW_QSTR(qst));
}

void qk_delete_global(qstr qst) {
    qk_obj_dict_delete(QK_OBJ_FROM_PTR(qk_globals_get()), QK_OBJ_NEW_QSTR(qst));
}

// ---- Operator names ----

namespace {

// Method-name ids take one byte per operator. That works only because these names have ids below
// 256, which the static_assert below checks for two of them.
struct unary_names {
    uint8_t n[QK_UNARY_OP_NUM];
};
constexpr unary_names make_unary_names() {
    unary_names t{};
    // Every entry starts as the empty name QK_QSTR_, so operators without a special method, such
    // as NOT or EXCEPTION_MATCH, show an empty name in error messages.
    for (uint8_t &q : t.n) {
        q = QK_QSTR_;
    }
    t.n[QK_UNARY_OP_POSITIVE] = QK_QSTR___pos__;
    t.n[QK_UNARY_OP_NEGATIVE] = QK_QSTR___neg__;
    t.n[QK_UNARY_OP_INVERT] = QK_QSTR___invert__;
    t.n[QK_UNARY_OP_BOOL] = QK_QSTR___bool__;
    t.n[QK_UNARY_OP_LEN] = QK_QSTR___len__;
    t.n[QK_UNARY_OP_HASH] = QK_QSTR___hash__;
    t.n[QK_UNARY_OP_ABS] = QK_QSTR___abs__;
    t.n[QK_UNARY_OP_INT_MAYBE] = QK_QSTR___int__;
    t.n[QK_UNARY_OP_FLOAT_MAYBE] = QK_QSTR___float__;
    t.n[QK_UNARY_OP_COMPLEX_MAYBE] = QK_QSTR___complex__;
    return t;
}

struct binary_names {
    uint8_t n[QK_BINARY_OP_NUM];
};
constexpr binary_names make_binary_names() {
    binary_names t{};
    for (uint8_t &q : t.n) {
        q = QK_QSTR_;
    }
    t.n[QK_BINARY_OP_LESS] = QK_QSTR___lt__;
    t.n[QK_BINARY_OP_MORE] = QK_QSTR___gt__;
    t.n[QK_BINARY_OP_EQUAL] = QK_QSTR___eq__;
    t.n[QK_BINARY_OP_LESS_EQUAL] = QK_QSTR___le__;
    t.n[QK_BINARY_OP_MORE_EQUAL] = QK_QSTR___ge__;
    t.n[QK_BINARY_OP_NOT_EQUAL] = QK_QSTR___ne__;
    t.n[QK_BINARY_OP_INPLACE_ADD] = QK_QSTR___iadd__;
    t.n[QK_BINARY_OP_INPLACE_SUBTRACT] = QK_QSTR___isub__;
    const uint8_t plain[] = {
        QK_QSTR___or__,      QK_QSTR___xor__, QK_QSTR___and__, QK_QSTR___lshift__, QK_QSTR___rshift__,
        QK_QSTR___add__,     QK_QSTR___sub__, QK_QSTR___mul__, QK_QSTR___matmul__, QK_QSTR___floordiv__,
        QK_QSTR___truediv__, QK_QSTR___mod__, QK_QSTR___pow__,
    };
    const uint8_t reflected[] = {
        QK_QSTR___ror__,      QK_QSTR___rxor__, QK_QSTR___rand__, QK_QSTR___rlshift__, QK_QSTR___rrshift__,
        QK_QSTR___radd__,     QK_QSTR___rsub__, QK_QSTR___rmul__, QK_QSTR___rmatmul__, QK_QSTR___rfloordiv__,
        QK_QSTR___rtruediv__, QK_QSTR___rmod__, QK_QSTR___rpow__,
    };
    // Relies on OR..POWER and REVERSE_OR..REVERSE_POWER each being contiguous, in the same order
    // as the plain and reflected arrays: i from 0 (or) to 12 (pow), 13 entries each.
    for (int i = 0; i <= QK_BINARY_OP_POWER - QK_BINARY_OP_OR; i++) {
        t.n[QK_BINARY_OP_OR + i] = plain[i];
        t.n[QK_BINARY_OP_REVERSE_OR + i] = reflected[i];
    }
    t.n[QK_BINARY_OP_DIVMOD] = QK_QSTR___divmod__;
    t.n[QK_BINARY_OP_CONTAINS] = QK_QSTR___contains__;
    return t;
}

constexpr unary_names unary_name_table = make_unary_names();
constexpr binary_names binary_name_table = make_binary_names();
static_assert(QK_QSTR___rpow__ < 256 && QK_QSTR___complex__ < 256, "method names fit a byte");

} // namespace

// N(i) copies from the constexpr table, so this plain byte array is filled at compile time. A new
// operator needs another N(i) here, and the static_assert below fails until it is added.
const uint8_t qk_unary_op_method_name[QK_UNARY_OP_NUM] = {
#define N(i) unary_name_table.n[i]
    N(0), N(1), N(2), N(3), N(4), N(5), N(6), N(7), N(8), N(9), N(10), N(11),
#undef N
};
static_assert(QK_UNARY_OP_NUM == 12, "table above lists every unary operator");

const uint8_t qk_binary_op_method_name[QK_BINARY_OP_NUM] = {
#define N(i) binary_name_table.n[i]
    N(0),  N(1),  N(2),  N(3),  N(4),  N(5),  N(6),  N(7),  N(8),  N(9),  N(10), N(11), N(12),
    N(13), N(14), N(15), N(16), N(17), N(18), N(19), N(20), N(21), N(22), N(23), N(24), N(25),
    N(26), N(27), N(28), N(29), N(30), N(31), N(32), N(33), N(34), N(35), N(36), N(37), N(38),
    N(39), N(40), N(41), N(42), N(43), N(44), N(45), N(46), N(47), N(48), N(49), N(50), N(51),
#undef N
};
static_assert(QK_BINARY_OP_NUM == 52, "table above lists every binary operator");

// ---- Unary operators ----

namespace {

[[noreturn]] NOINLINE void raise_unsupported_unary(qk_unary_op_t op, qk_obj_t arg) {
    // The table holds bytes, so the entry is widened to a qstr for %q.
    qk_raise_TypeError_varg(QK_ERROR_TEXT("unsupported type for %q: '%s'"), (qstr)qk_unary_op_method_name[op],
                            qk_obj_get_type_str(arg));
}

[[noreturn]] NOINLINE void raise_unsupported_binary(qk_binary_op_t op, qk_obj_t lhs, qk_obj_t rhs) {
    // Both operand types appear in the message, through their qstr type names.
    qk_raise_TypeError_varg(QK_ERROR_TEXT("unsupported types for %q: '%q', '%q'"), (qstr)qk_binary_op_method_name[op],
                            (qstr)qk_obj_get_type(lhs)->name, (qstr)qk_obj_get_type(rhs)->name);
}

} // namespace

qk_obj_t qk_unary_op(qk_unary_op_t op, qk_obj_t arg) {
    // NOT works on any object through truthiness, before any type slot is consulted.
    if (op == QK_UNARY_OP_NOT) {
        return qk_obj_new_bool(!qk_obj_is_true(arg));
    }
    // Small-int fast path: only the cases listed here are answered directly, and the rest fall
    // through to the type's slot.
    if (qk_obj_is_small_int(arg)) {
        qk_int_t val = QK_OBJ_SMALL_INT_VALUE(arg);
        switch (op) {
            case QK_UNARY_OP_POSITIVE:
            // A small int is its own hash and its own int conversion.
            case QK_UNARY_OP_HASH:
            case QK_UNARY_OP_INT_MAYBE:
                return arg;
            case QK_UNARY_OP_INVERT:
                return QK_OBJ_NEW_SMALL_INT(~val);
            case QK_UNARY_OP_BOOL:
                return qk_obj_new_bool(val != 0);
            case QK_UNARY_OP_ABS:
                // abs of a negative value falls through to negation.
                if (val >= 0) {
                    return arg;
                }
                [[fallthrough]];
            case QK_UNARY_OP_NEGATIVE:
                // -(-2^30) leaves the small range
                return qk_obj_new_int(-val);
            default:
                break;
        }
    } else if (op == QK_UNARY_OP_HASH && qk_obj_is_str_or_bytes(arg)) {
        return qk_obj_hash(arg);
    }
    const qk_obj_type_t *type = qk_obj_get_type(arg);
    // The slot may return QK_OBJ_NULL to decline, in which case the defaults below apply. Types
    // with no slot at all hash by identity.
    if (QK_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        qk_obj_t result = QK_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
        if (result != QK_OBJ_NULL) {
            return result;
        }
    } else if (op == QK_UNARY_OP_HASH) {
        // hashed by identity
        return QK_OBJ_NEW_SMALL_INT((qk_uint_t)(uintptr_t)arg);
    }
    // Defaults when the type declines or has no slot. bool is true, so objects are truthy by
    // default. The conversion ops return QK_OBJ_NULL, meaning "not convertible", for the caller to
    // handle. Any other op raises TypeError naming the method and the type.
    switch (op) {
        case QK_UNARY_OP_BOOL:
            return qk_const_true;
        case QK_UNARY_OP_INT_MAYBE:
        case QK_UNARY_OP_FLOAT_MAYBE:
        case QK_UNARY_OP_COMPLEX_MAYBE:
            return QK_OBJ_NULL;
        default:
            raise_unsupported_unary(op, arg);
    }
}

// ---- Binary operators ----

namespace {


// Small-int operation for both operands small. Returns null when the left operand must be promoted
// to a big integer and the general path asked instead.
qk_obj_t small_int_binary_op(qk_binary_op_t op, qk_int_t a, qk_int_t b, bool *unsupported) {
    // Comparisons and bitwise operations on two small ints always stay in range. Equality is
    // absent because qk_binary_op handles it before reaching this function.
    switch (op) {
        case QK_BINARY_OP_LESS:
            return qk_obj_new_bool(a < b);
        case QK_BINARY_OP_MORE:
            return qk_obj_new_bool(a > b);
        case QK_BINARY_OP_LESS_EQUAL:
            return qk_obj_new_bool(a <= b);
        case QK_BINARY_OP_MORE_EQUAL:
            return qk_obj_new_bool(a >= b);
        case QK_BINARY_OP_OR:
        case QK_BINARY_OP_INPLACE_OR:
            return QK_OBJ_NEW_SMALL_INT(a | b);
        case QK_BINARY_OP_XOR:
        case QK_BINARY_OP_INPLACE_XOR:
            return QK_OBJ_NEW_SMALL_INT(a ^ b);
        case QK_BINARY_OP_AND:
        case QK_BINARY_OP_INPLACE_AND:
            return QK_OBJ_NEW_SMALL_INT(a & b);
        case QK_BINARY_OP_ADD:
        case QK_BINARY_OP_INPLACE_ADD:
            // Sums and differences go through qk_obj_new_int, which the negation case above also
            // relies on for results outside the small range.
            return qk_obj_new_int(a + b);
        case QK_BINARY_OP_SUBTRACT:
        case QK_BINARY_OP_INPLACE_SUBTRACT:
            return qk_obj_new_int(a - b);
        case QK_BINARY_OP_LSHIFT:
        case QK_BINARY_OP_INPLACE_LSHIFT:
            if (b < 0) {
                qk_raise_ValueError(QK_ERROR_TEXT("negative shift count"));
            }
            // Zero shifted by any amount is zero. Checking it first keeps the range test below
            // from promoting 0 << 40.
            if (a == 0) {
                return QK_OBJ_NEW_SMALL_INT(0);
            }
            // From 31 on, -1 >> b no longer bounds the range (-1 << 31 is below the smallest small int).
            if (b >= 31 || a > (QK_SMALL_INT_MAX >> b) || a < (QK_SMALL_INT_MIN >> b)) {
                return QK_OBJ_NULL;
            }
            // The shift is done on the unsigned value, because left-shifting a negative signed
            // value is undefined in C++ before C++20.
            return QK_OBJ_NEW_SMALL_INT((qk_int_t)((qk_uint_t)a << b));
        case QK_BINARY_OP_RSHIFT:
        case QK_BINARY_OP_INPLACE_RSHIFT:
            if (b < 0) {
                qk_raise_ValueError(QK_ERROR_TEXT("negative shift count"));
            }
            // For any small int, a shift of 31 already yields 0 or -1, so larger counts are
            // clamped to 31 rather than passed to >>.
            return QK_OBJ_NEW_SMALL_INT(a >> (b < 31 ? b : 31));
        case QK_BINARY_OP_MULTIPLY:
        case QK_BINARY_OP_INPLACE_MULTIPLY: {
            // The product is formed in long long so it cannot overflow. A product outside 32 bits
            // is promoted; within that range, qk_obj_new_int handles values beyond the small
            // range.
            long long r = (long long)a * (long long)b;
            if (r < INT32_MIN || r > INT32_MAX) {
                return QK_OBJ_NULL;
            }
            return qk_obj_new_int((qk_int_t)r);
        }
        case QK_BINARY_OP_FLOOR_DIVIDE:
        case QK_BINARY_OP_INPLACE_FLOOR_DIVIDE:
            // Every division by zero raises ZeroDivisionError before any helper is called.
            if (b == 0) {
                qk_raise_ZeroDivisionError();
            }
            // The quotient goes through qk_obj_new_int because the smallest small int divided by
            // -1 leaves the range. A remainder is smaller in magnitude than b, so it always stays
            // small.
            return qk_obj_new_int(qk_small_int_floor_divide(a, b));
        case QK_BINARY_OP_MODULO:
        case QK_BINARY_OP_INPLACE_MODULO:
            if (b == 0) {
                qk_raise_ZeroDivisionError();
            }
            return QK_OBJ_NEW_SMALL_INT(qk_small_int_modulo(a, b));
        case QK_BINARY_OP_TRUE_DIVIDE:
        case QK_BINARY_OP_INPLACE_TRUE_DIVIDE:
            if (b == 0) {
                qk_raise_ZeroDivisionError();
            }
            // True division always gives a float, even for exact quotients: 6 / 3 gives 2.0.
            return qk_obj_new_float((qk_float_t)a / (qk_float_t)b);
        case QK_BINARY_OP_POWER:
        case QK_BINARY_OP_INPLACE_POWER: {
            // A negative exponent gives a float through powf, and 0 raised to a negative power
            // raises ZeroDivisionError.
            if (b < 0) {
                // a negative exponent gives a float
                if (a == 0) {
                    qk_raise_ZeroDivisionError();
                }
                return qk_obj_new_float(powf((qk_float_t)a, (qk_float_t)b));
            }
            // square and multiply, promoting on any overflow
            qk_int_t result = 1;
            // For 3 ** 5: b = 5 makes result 3 and base 9; b = 2 makes base 81; b = 1 makes result
            // 243. b then reaches 0, and 243 is returned.
            qk_int_t base = a;
            while (b > 0) {
                if (b & 1) {
                    long long r = (long long)result * base;
                    if (r < QK_SMALL_INT_MIN || r > QK_SMALL_INT_MAX) {
                        return QK_OBJ_NULL;
                    }
                    result = (qk_int_t)r;
                }
                b >>= 1;
                // Stopping before the last squaring avoids a square that could overflow and
                // promote a result that fits.
                if (b == 0) {
                    break;
                }
                long long sq = (long long)base * base;
                if (sq < QK_SMALL_INT_MIN || sq > QK_SMALL_INT_MAX) {
                    return QK_OBJ_NULL;
                }
                base = (qk_int_t)sq;
            }
            return QK_OBJ_NEW_SMALL_INT(result);
        }
        case QK_BINARY_OP_DIVMOD: {
            if (b == 0) {
                qk_raise_ZeroDivisionError();
            }
            // The pair holds the floor quotient and the remainder, built from the same helpers as
            // // and %.
            qk_obj_t items[2] = {qk_obj_new_int(qk_small_int_floor_divide(a, b)),
                                 QK_OBJ_NEW_SMALL_INT(qk_small_int_modulo(a, b))};
            return qk_obj_new_tuple(2, items);
        }
        default:
            *unsupported = true;
            return QK_OBJ_NULL;
    }
}

// `item in container` when the container's type doesn't answer: compare with each element.
qk_obj_t contains_by_iteration(qk_obj_t container, qk_obj_t item) {
    // Stops at the first element equal to item, or answers false when the iterator is exhausted
    // (QK_OBJ_NULL).
    qk_obj_iter_buf_t iter_buf;
    qk_obj_t iterable = qk_getiter(container, &iter_buf);
    qk_obj_t next;
    while ((next = qk_iternext(iterable)) != QK_OBJ_NULL) {
        if (qk_obj_equal(next, item)) {
            return qk_const_true;
        }
    }
    return qk_const_false;
}

// An object counts as iterable with an iter slot, or with a __getitem__ method found by the
// lookup.
bool is_iterable(qk_obj_t o) {
    if (QK_OBJ_TYPE_HAS_SLOT(qk_obj_get_type(o), iter)) {
        return true;
    }
    qk_obj_t dest[2];
    qk_load_method_maybe(o, QK_QSTR___getitem__, dest);
    return dest[0] != QK_OBJ_NULL;
}

// rhs must be an exception type or a tuple of them. Tuple items are checked in order, so a
// non-type item raises TypeError if no earlier item matched. Items after a match are never
// checked.
qk_obj_t exception_match(qk_obj_t lhs, qk_obj_t rhs) {
    if (qk_obj_is_exception_type(rhs)) {
        return qk_obj_new_bool(qk_obj_exception_match(lhs, (const qk_obj_type_t *)QK_OBJ_TO_PTR(rhs)));
    }
    if (qk_obj_is_tuple_compatible(rhs)) {
        size_t n;
        qk_obj_t *items;
        qk_obj_tuple_get(rhs, &n, &items);
        for (size_t i = 0; i < n; i++) {
            if (!qk_obj_is_exception_type(items[i])) {
                raise_unsupported_binary(QK_BINARY_OP_EXCEPTION_MATCH, lhs, items[i]);
            }
            if (qk_obj_exception_match(lhs, (const qk_obj_type_t *)QK_OBJ_TO_PTR(items[i]))) {
                return qk_const_true;
            }
        }
        return qk_const_false;
    }
    raise_unsupported_binary(QK_BINARY_OP_EXCEPTION_MATCH, lhs, rhs);
}

} // namespace

qk_obj_t qk_binary_op(qk_binary_op_t op, qk_obj_t lhs, qk_obj_t rhs) {
    // Equality, identity and exception matching are answered here, so they never reach the
    // small-int path or the slot fallbacks.
    switch (op) {
        case QK_BINARY_OP_EQUAL:
        case QK_BINARY_OP_NOT_EQUAL:
            return qk_obj_equal_not_equal(op, lhs, rhs);
        case QK_BINARY_OP_IS:
            return qk_obj_new_bool(lhs == rhs);
        case QK_BINARY_OP_EXCEPTION_MATCH:
            return exception_match(lhs, rhs);
        default:
            break;
    }

    if (qk_obj_is_small_int(lhs)) {
        qk_int_t a = QK_OBJ_SMALL_INT_VALUE(lhs);
        if (qk_obj_is_small_int(rhs)) {
            bool unsupported = false;
            qk_obj_t res = small_int_binary_op(op, a, QK_OBJ_SMALL_INT_VALUE(rhs), &unsupported);
            if (res != QK_OBJ_NULL) {
                return res;
            }
            // An operation with no small-int meaning raises at once, without asking any type slot.
            if (unsupported) {
                raise_unsupported_binary(op, lhs, rhs);
            }
            // overflow: a word holds most such results, else continue with big integers
            qk_binary_op_t plain = op >= QK_BINARY_OP_INPLACE_OR && op <= QK_BINARY_OP_INPLACE_POWER
                ? (qk_binary_op_t)(op + QK_BINARY_OP_INPLACE_TO_PLAIN)
                : op;
            res = qk_obj_int_binary_op_word(plain, lhs, rhs);
            if (res != QK_OBJ_NULL) {
                return res;
            }
            // Rebuilding lhs as a big integer lets the int type's binary_op slot finish the
            // operation on the general path.
            lhs = qk_obj_new_int_from_ll(a);
        } else if (qk_obj_is_float(rhs)) {
            // A small int mixed with a float is converted to a float and handed to float's slot
            // directly. A decline raises TypeError without trying any reflected form.
            qk_obj_t res = QK_OBJ_TYPE_GET_SLOT(&qk_type_float, binary_op)(op, qk_obj_new_float((qk_float_t)a), rhs);
            if (res == QK_OBJ_NULL) {
                raise_unsupported_binary(op, lhs, rhs);
            }
            return res;
        }
    }

    // general case: ask the types, falling back from in-place to plain to reflected
    qk_binary_op_t orig_op = op;
    qk_obj_t orig_lhs = lhs;
    qk_obj_t orig_rhs = rhs;
    // x in y is asked of the container as y.__contains__(x): the operands are swapped and the op
    // becomes CONTAINS.
    if (op == QK_BINARY_OP_IN) {
        op = QK_BINARY_OP_CONTAINS;
        qk_obj_t t = lhs;
        lhs = rhs;
        rhs = t;
    }
    // Each round asks the left operand's type, and on a decline an in-place op falls back to plain
    // with the same operands. A plain op falls back to reflected with the operands swapped. Any
    // other op stops. For a += b: INPLACE_ADD on a, then ADD on a, then REVERSE_ADD on b.
    for (;;) {
        const qk_obj_type_t *type = qk_obj_get_type(lhs);
        if (QK_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
            qk_obj_t res = QK_OBJ_TYPE_GET_SLOT(type, binary_op)(op, lhs, rhs);
            if (res != QK_OBJ_NULL) {
                return res;
            }
        }
        if (op >= QK_BINARY_OP_INPLACE_OR && op <= QK_BINARY_OP_INPLACE_POWER) {
            op = (qk_binary_op_t)(op + QK_BINARY_OP_INPLACE_TO_PLAIN);
        } else if (op >= QK_BINARY_OP_OR && op <= QK_BINARY_OP_POWER) {
            op = (qk_binary_op_t)(op + QK_BINARY_OP_PLAIN_TO_REVERSE);
            qk_obj_t t = lhs;
            lhs = rhs;
            rhs = t;
        } else {
            break;
        }
    }
    // After a failed reflected attempt, the plain op and the original operand order are restored,
    // so the error names the operator as written.
    if (op >= QK_BINARY_OP_REVERSE_OR && op <= QK_BINARY_OP_REVERSE_POWER) {
        op = (qk_binary_op_t)(op - QK_BINARY_OP_PLAIN_TO_REVERSE);
        qk_obj_t t = lhs;
        lhs = rhs;
        rhs = t;
    }
    if (op == QK_BINARY_OP_CONTAINS) {
        // When the container does not answer, any iterable is searched element by element.
        if (is_iterable(lhs)) {
            return contains_by_iteration(lhs, rhs);
        }
        if (orig_op == QK_BINARY_OP_IN) {
            // reported as the operator that was written, with its operands in order
            raise_unsupported_binary(orig_op, orig_lhs, orig_rhs);
        }
    }
    // Raises TypeError naming the method and both operand types.
    raise_unsupported_binary(op, lhs, rhs);
}

// ---- Raising ----

qk_obj_t qk_make_raise_obj(qk_obj_t o) {
    // An exception class is instantiated with no arguments, and an instance passes through
    // unchanged. Anything else is replaced by a TypeError instance, which is returned for the
    // caller to raise rather than raised here.
    if (qk_obj_is_exception_type(o)) {
        o = qk_call_function_n_kw(o, 0, 0, nullptr);
    }
    if (qk_obj_is_exception_instance(o)) {
        return o;
    }
    return qk_obj_new_exception_msg(&qk_type_TypeError, QK_ERROR_TEXT("exceptions must derive from BaseException"));
}
