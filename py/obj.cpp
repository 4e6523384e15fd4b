// Generic object operations: type of a word, printing, truth, equality, length, subscription,
// hashing, conversions to machine numbers, sequences, buffers and the generic subscript iterator.
#include "py/obj.h"

#include <assert.h>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// Types of the immediates by (word >> 3) & 3: qstrs have bit 3 clear and bit 4 either way.
const qk_obj_type_t *const qk_obj_immediate_types[4] = {
    &qk_type_str,
    &qk_type_NoneType,
    &qk_type_str,
    &qk_type_bool,
};

// Returns the C text of the interned name of the object's type; the error messages below use it
// through %s.
const char *qk_obj_get_type_str(qk_const_obj_t o) {
    return qstr_str(qk_obj_get_type(o)->name);
}

// A null from gc_alloc is handed to m_malloc_fail. Otherwise the type word is stored before the
// pointer is returned, so the caller only fills the fields that follow the base.
void *qk_obj_malloc_helper(size_t num_bytes, const qk_obj_type_t *type) {
    // Straight to the heap: objects are allocated more than anything else.
    qk_obj_base_t *base = (qk_obj_base_t *)gc_alloc(num_bytes, 0);
    if (base == nullptr) {
        m_malloc_fail(num_bytes);
    }
    base->type = type;
    return base;
}

// Like the helper above, but the block comes from m_malloc_with_finaliser; the type word is again
// stored here.
void *qk_obj_malloc_with_finaliser_helper(size_t num_bytes, const qk_obj_type_t *type) {
    qk_obj_base_t *base = (qk_obj_base_t *)m_malloc_with_finaliser(num_bytes);
    base->type = type;
    return base;
}

// A one-argument function that hands its argument back unchanged, for any slot that needs exactly
// that.
qk_obj_t qk_identity(qk_obj_t self) {
    return self;
}

// ---- Printing ----

// Background work and the interrupt check before printing. The supervisor's callback queue
// replaces the default, which has nothing to run.
__attribute__((weak)) void background_callback_run_all(void) {}

// Compares by identity with the VM's own keyboard-interrupt object, so only that exception counts,
// not any other pending one.
static bool keyboard_interrupt_pending(void) {
    qk_obj_t pending = QK_STATE_THREAD(qk_pending_exception);
    return pending != QK_OBJ_NULL && pending == QK_OBJ_FROM_PTR(&QK_STATE_VM(qk_kbd_exception));
}

// The order matters: the C stack check comes first because printing containers recurses.
// Background work runs before each object. When a keyboard interrupt is pending the object is
// silently skipped, so a long nested print unwinds quickly instead of finishing its output.
void qk_obj_print_helper(const qk_print_t *print, qk_obj_t o, qk_print_kind_t kind) {
    qk_cstack_check();
    background_callback_run_all();
    if (keyboard_interrupt_pending()) {
        return;
    }
    if (o == QK_OBJ_NULL) {
        qk_print_str(print, "(nil)");
        return;
    }
    const qk_obj_type_t *type = qk_obj_get_type(o);
    // PRINT_EXC_SUBCLASS is masked off so that a JSON print of an exception subclass is still
    // treated as JSON. Types without the JSON flag raise TypeError rather than print something
    // that is not JSON.
    if ((kind & ~PRINT_EXC_SUBCLASS) == PRINT_JSON && !(type->flags & TYPE_FLAG_JSON_PRINTABLE)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("can't convert %q to %q"), (qstr)type->name, (qstr)QK_QSTR_json);
    }
    if (QK_OBJ_TYPE_HAS_SLOT(type, print)) {
        QK_OBJ_TYPE_GET_SLOT(type, print)(print, o, kind);
    } else {
        // Types with no print slot show only their name, for example <module>.
        qk_printf(print, "<%q>", (qstr)type->name);
    }
}

// Prints to sys.stdout through the helper, so the stack check, background work and interrupt test
// all apply.
void qk_obj_print(qk_obj_t o, qk_print_kind_t kind) {
    qk_obj_print_helper(&qk_sys_stdout_print, o, kind);
}

// ---- Truth, callability ----

bool qk_obj_is_true(qk_obj_t o) {
    // Truth is decided in order: the constants by identity, small integers by value, then the
    // type's BOOL unary operation, then its length, and otherwise true.
    if (o == qk_const_false || o == qk_const_none) {
        return false;
    }
    if (o == qk_const_true) {
        return true;
    }
    if (qk_obj_is_small_int(o)) {
        return QK_OBJ_SMALL_INT_VALUE(o) != 0;
    }
    const qk_obj_type_t *type = qk_obj_get_type(o);
    if (QK_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        qk_obj_t result = QK_OBJ_TYPE_GET_SLOT(type, unary_op)(QK_UNARY_OP_BOOL, o);
        if (result != QK_OBJ_NULL) {
            // Any non-null answer other than the true constant counts as false.
            return result == qk_const_true;
        }
    }
    qk_obj_t len = qk_obj_len_maybe(o);
    if (len != QK_OBJ_NULL) {
        // The length comes back as a small integer, so comparing words against small 0 is enough;
        // for example, an empty list with no BOOL answer gives 0 and so false.
        return len != QK_OBJ_NEW_SMALL_INT(0);
    }
    return true;
}

// Instances of classes created by class statements share one call slot, which works only when the
// class provides __call__. The classes module replaces this default, which lets every such
// instance count as callable.
__attribute__((weak)) bool qk_obj_instance_is_callable(qk_obj_t self_in) {
    (void)self_in;
    return true;
}

// Null and types with no call slot are not callable. Instances of class-statement classes all
// share a call slot, so for them the hook decides.
bool qk_obj_is_callable(qk_obj_t o) {
    if (o == QK_OBJ_NULL) {
        return false;
    }
    const qk_obj_type_t *type = qk_obj_get_type(o);
    if (!QK_OBJ_TYPE_HAS_SLOT(type, call)) {
        return false;
    }
    if (type->flags & TYPE_FLAG_USER_CLASS) {
        return qk_obj_instance_is_callable(o);
    }
    return true;
}

// ---- Equality ----

// One pass of the equality protocol with a in front; null when a's type doesn't answer.
static qk_obj_t equality_pass(qk_binary_op_t op, qk_obj_t a, qk_obj_t b) {
    // Without TYPE_FLAG_EQ_ANY_TYPE, a's type answers only when b has exactly the same type. For
    // != the type's own NOT_EQUAL is tried first if it is flagged; otherwise == is computed and
    // its truth inverted. For example, if == returns true, the pass returns false.
    const qk_obj_type_t *type = qk_obj_get_type(a);
    if (!QK_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
        return QK_OBJ_NULL;
    }
    if (!(type->flags & TYPE_FLAG_EQ_ANY_TYPE) && qk_obj_get_type(b) != type) {
        return QK_OBJ_NULL;
    }
    qk_binary_op_fun_t binary_op = QK_OBJ_TYPE_GET_SLOT(type, binary_op);
    if (op == QK_BINARY_OP_NOT_EQUAL && (type->flags & TYPE_FLAG_EQ_HAS_NE)) {
        qk_obj_t r = binary_op(QK_BINARY_OP_NOT_EQUAL, a, b);
        if (r != QK_OBJ_NULL) {
            return r;
        }
    }
    qk_obj_t r = binary_op(QK_BINARY_OP_EQUAL, a, b);
    if (r == QK_OBJ_NULL || op == QK_BINARY_OP_EQUAL) {
        return r;
    }
    return qk_obj_new_bool(!qk_obj_is_true(r));
}

// Equality of two exact tuples, as their binary operation decides it, without dispatching through
// it: tuples are the commonest composite keys of dictionaries and sets. Items that are the same small
// integer are equal, two different small integers or interned strings are not; anything else is
// compared in full.
static bool tuples_equal(qk_obj_t o1, qk_obj_t o2) {
    // Tuples of different length are unequal before any item is read.
    const qk_obj_tuple_t *t1 = (const qk_obj_tuple_t *)QK_OBJ_TO_PTR(o1);
    const qk_obj_tuple_t *t2 = (const qk_obj_tuple_t *)QK_OBJ_TO_PTR(o2);
    if (t1->len != t2->len) {
        return false;
    }
    qk_cstack_check(); // nested tuples recurse
    for (size_t i = 0; i < t1->len; i++) {
        qk_obj_t a = t1->items[i];
        qk_obj_t b = t2->items[i];
        // A small integer's value is its word, so equal words mean equal values and different
        // words mean different values.
        if (qk_obj_is_small_int(a) && qk_obj_is_small_int(b)) {
            if (a != b) {
                return false;
            }
        } else if (qk_obj_is_qstr(a) && qk_obj_is_qstr(b)) {
            if (a != b) {
                return false;
            }
        } else if (!qk_obj_equal(a, b)) {
            return false;
        }
    }
    return true;
}

// local_true and local_false swap meaning for !=, so one code path serves both operators. The
// steps are the identity fast path, exact tuples, str against str, then the type protocol. In the
// protocol o1's type is asked first, then o2's type with the operands swapped. If neither answers,
// identity decides.
qk_obj_t qk_obj_equal_not_equal(qk_binary_op_t op, qk_obj_t o1, qk_obj_t o2) {
    assert(op == QK_BINARY_OP_EQUAL || op == QK_BINARY_OP_NOT_EQUAL);
    qk_obj_t local_true = op == QK_BINARY_OP_NOT_EQUAL ? qk_const_false : qk_const_true;
    qk_obj_t local_false = op == QK_BINARY_OP_NOT_EQUAL ? qk_const_true : qk_const_false;

    // fast path: identity implies equality unless the type says otherwise
    if (o1 == o2 && (qk_obj_is_small_int(o1) || !(qk_obj_get_type(o1)->flags & TYPE_FLAG_EQ_IRREFLEXIVE))) {
        return local_true;
    }
    bool reverse_only = false;
    if (qk_obj_is_exact_type(o1, &qk_type_tuple) && qk_obj_is_exact_type(o2, &qk_type_tuple)) {
        return tuples_equal(o1, o2) ? local_true : local_false;
    }
    if (qk_obj_is_str(o1)) {
        if (qk_obj_is_str(o2)) {
            return qk_obj_str_equal(o1, o2) ? local_true : local_false;
        }
        // A str on the left with a non-str on the right: only the right operand's type may still
        // answer.
        reverse_only = true;
    } else if (qk_obj_is_small_int(o1)) {
        if (qk_obj_is_small_int(o2)) {
            // The identity test above already took equal words, so two small integers reaching
            // this point differ.
            return local_false;
        }
        reverse_only = true;
    }
    if (!reverse_only) {
        qk_obj_t r = equality_pass(op, o1, o2);
        if (r != QK_OBJ_NULL) {
            return r;
        }
    }
    qk_obj_t r = equality_pass(op, o2, o1);
    if (r != QK_OBJ_NULL) {
        return r;
    }
    // Reached when no type answered; an irreflexive object compared with itself still ends up
    // equal here.
    return o1 == o2 ? local_true : local_false;
}

bool qk_obj_equal(qk_obj_t o1, qk_obj_t o2) {
    // Runs the == protocol and reads the truth of its result, which need not be a bool.
    return qk_obj_is_true(qk_obj_equal_not_equal(QK_BINARY_OP_EQUAL, o1, o2));
}

// ---- Length, subscription, identity, hashing ----

qk_obj_t qk_obj_len_maybe(qk_obj_t o) {
    // Exact bytes are answered from the stored length without dispatch. Otherwise the LEN unary
    // operation answers, and it may itself return null to decline.
    if (qk_obj_is_exact_type(o, &qk_type_bytes)) {
        return QK_OBJ_NEW_SMALL_INT(((qk_obj_str_t *)QK_OBJ_TO_PTR(o))->len);
    }
    const qk_obj_type_t *type = qk_obj_get_type(o);
    if (QK_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        return QK_OBJ_TYPE_GET_SLOT(type, unary_op)(QK_UNARY_OP_LEN, o);
    }
    return QK_OBJ_NULL;
}

qk_obj_t qk_obj_len(qk_obj_t o) {
    qk_obj_t len = qk_obj_len_maybe(o);
    if (len == QK_OBJ_NULL) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("object of type '%s' has no len()"), qk_obj_get_type_str(o));
    }
    return len;
}

// value selects the operation: null deletes, QK_OBJ_SENTINEL loads and anything else stores. A
// missing slot, or a slot that returns null, raises a TypeError whose message names that
// operation.
qk_obj_t qk_obj_subscr(qk_obj_t base, qk_obj_t index, qk_obj_t value) {
    const qk_obj_type_t *type = qk_obj_get_type(base);
    if (QK_OBJ_TYPE_HAS_SLOT(type, subscr)) {
        qk_obj_t ret = QK_OBJ_TYPE_GET_SLOT(type, subscr)(base, index, value);
        if (ret != QK_OBJ_NULL) {
            return ret;
        }
    }
    if (value == QK_OBJ_NULL) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("'%s' object doesn't support item deletion"), qk_obj_get_type_str(base));
    } else if (value == QK_OBJ_SENTINEL) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("'%s' object isn't subscriptable"), qk_obj_get_type_str(base));
    } else {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("'%s' object doesn't support item assignment"),
                                qk_obj_get_type_str(base));
    }
}

// Immediates such as small integers, qstrs and constants report their raw word. For heap objects
// the address is returned; for example, the address 0x80001000 is negative as a qk_int_t, so it
// becomes the big integer 2147487744 through the unsigned path.
qk_obj_t qk_obj_id(qk_obj_t o) {
    if (!qk_obj_is_obj(o)) {
        return qk_obj_new_int((qk_int_t)QK_OBJ_WORD(o));
    }
    qk_uint_t addr = QK_OBJ_WORD(o);
    if ((qk_int_t)addr >= 0) {
        // The address shifted into a small integer; its top bit, here 0, is what is lost.
        return QK_OBJ_NEW_SMALL_INT(addr);
    }
    return qk_obj_new_int_from_ull(addr);
}

// Small integers hash to themselves and qstrs to their stored hash. Types sharing the str binary
// operation use the string hash. Types with no unary operation hash by their word, that is, by
// identity. A unary operation that declines HASH raises TypeError.
qk_obj_t qk_obj_hash(qk_obj_t o) {
    if (qk_obj_is_small_int(o)) {
        return o;
    }
    if (qk_obj_is_qstr(o)) {
        return QK_OBJ_NEW_SMALL_INT(qstr_hash_fast(QK_OBJ_QSTR_VALUE(o)));
    }
    const qk_obj_type_t *type = qk_obj_get_type(o);
    if (QK_OBJ_TYPE_HAS_SLOT(type, binary_op) && QK_OBJ_TYPE_GET_SLOT(type, binary_op) == qk_obj_str_binary_op) {
        return QK_OBJ_NEW_SMALL_INT(qk_obj_str_get_hash(o));
    }
    if (!QK_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        return QK_OBJ_NEW_SMALL_INT(QK_OBJ_WORD(o));
    }
    qk_obj_t h = QK_OBJ_TYPE_GET_SLOT(type, unary_op)(QK_UNARY_OP_HASH, o);
    if (h == QK_OBJ_NULL) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("unsupported type for %q: '%s'"), (qstr)QK_QSTR___hash__,
                                qk_obj_get_type_str(o));
    }
    return h;
}

// ---- Conversions ----

bool qk_obj_get_int_maybe(qk_const_obj_t arg, qk_int_t *value) {
    // False and True read as 0 and 1. Exact big integers go through qk_obj_int_get_checked.
    qk_obj_t o = (qk_obj_t)arg;
    if (o == qk_const_false) {
        *value = 0;
        return true;
    }
    if (o == qk_const_true) {
        *value = 1;
        return true;
    }
    if (qk_obj_is_small_int(o)) {
        *value = QK_OBJ_SMALL_INT_VALUE(o);
        return true;
    }
    if (qk_obj_is_exact_type(o, &qk_type_int)) {
        *value = qk_obj_int_get_checked(o);
        return true;
    }
    if (o == QK_OBJ_NULL) {
        return false;
    }
    const qk_obj_type_t *type = qk_obj_get_type(o);
    if (QK_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        qk_obj_t r = QK_OBJ_TYPE_GET_SLOT(type, unary_op)(QK_UNARY_OP_INT_MAYBE, o);
        // The r != o guard stops endless recursion when a type answers INT_MAYBE with itself. Any
        // other answer is converted again, so a chain of conversions is followed through.
        if (r != QK_OBJ_NULL && r != o) {
            return qk_obj_get_int_maybe(r, value);
        }
    }
    return false;
}

qk_int_t qk_obj_get_int(qk_const_obj_t o) {
    qk_int_t value;
    if (!qk_obj_get_int_maybe(o, &value)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("can't convert %s to int"), qk_obj_get_type_str(o));
    }
    return value;
}

// Exact big integers give their low bits instead of the checked value. Everything else falls back
// to qk_obj_get_int, which raises on failure.
qk_int_t qk_obj_get_int_truncated(qk_const_obj_t o) {
    if (qk_obj_is_small_int(o)) {
        return QK_OBJ_SMALL_INT_VALUE(o);
    }
    if (qk_obj_is_exact_type(o, &qk_type_int)) {
        return qk_obj_int_get_truncated(o);
    }
    return qk_obj_get_int(o);
}

// The same ladder as for int, with floats added. A FLOAT_MAYBE answer counts only when it is a
// float object; an int answer is rejected.
bool qk_obj_get_float_maybe(qk_obj_t o, qk_float_t *value) {
    if (o == qk_const_false) {
        *value = 0;
    } else if (o == qk_const_true) {
        *value = 1;
    } else if (qk_obj_is_small_int(o)) {
        *value = (qk_float_t)QK_OBJ_SMALL_INT_VALUE(o);
    } else if (qk_obj_is_exact_type(o, &qk_type_int)) {
        *value = qk_obj_int_as_float_impl(o);
    } else if (qk_obj_is_float(o)) {
        *value = qk_obj_float_get(o);
    } else {
        if (o == QK_OBJ_NULL) {
            return false;
        }
        const qk_obj_type_t *type = qk_obj_get_type(o);
        if (!QK_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
            return false;
        }
        qk_obj_t r = QK_OBJ_TYPE_GET_SLOT(type, unary_op)(QK_UNARY_OP_FLOAT_MAYBE, o);
        if (r == QK_OBJ_NULL || !qk_obj_is_float(r)) {
            return false;
        }
        *value = qk_obj_float_get(r);
    }
    return true;
}

qk_float_t qk_obj_get_float(qk_obj_t o) {
    qk_float_t value;
    if (!qk_obj_get_float_maybe(o, &value)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("can't convert %s to float"), qk_obj_get_type_str(o));
    }
    return value;
}

// The complex type (a later addition) provides its parts through this hook.
__attribute__((weak)) bool qk_obj_complex_get_maybe(qk_obj_t o, qk_float_t *real, qk_float_t *imag) {
    (void)o;
    (void)real;
    (void)imag;
    return false;
}

// Anything convertible to a real number gets an imaginary part of 0. Everything else goes to the
// hook, whose default declines.
bool qk_obj_get_complex_maybe(qk_obj_t o, qk_float_t *real, qk_float_t *imag) {
    if (qk_obj_get_float_maybe(o, real)) {
        *imag = 0;
        return true;
    }
    return qk_obj_complex_get_maybe(o, real, imag);
}

void qk_obj_get_complex(qk_obj_t o, qk_float_t *real, qk_float_t *imag) {
    if (!qk_obj_get_complex_maybe(o, real, imag)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("can't convert %s to complex"), qk_obj_get_type_str(o));
    }
}

// ---- Sequences ----

void qk_obj_get_array(qk_obj_t o, size_t *len, qk_obj_t **items) {
    // Only tuple-compatible objects and exact lists are accepted, so list subclasses raise
    // TypeError here.
    if (qk_obj_is_tuple_compatible(o)) {
        qk_obj_tuple_get(o, len, items);
    } else if (qk_obj_is_list_exact(o)) {
        qk_obj_list_get(o, len, items);
    } else {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("object '%s' isn't a tuple or list"), qk_obj_get_type_str(o));
    }
}

void qk_obj_get_array_fixed_n(qk_obj_t o, size_t len, qk_obj_t **items) {
    size_t seq_len;
    qk_obj_get_array(o, &seq_len, items);
    // For example, asking for 2 items from a 3-tuple raises ValueError with both lengths.
    if (seq_len != len) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("requested length %d but object has length %d"), (int)len, (int)seq_len);
    }
}

// Negative indices count from the end. Slice bounds are clamped to [0, len]; plain indices must
// fall in [0, len). For example, with len 5, index -2 gives 3; index -7 gives -2, which becomes 0
// for a slice and raises IndexError otherwise; index 9 becomes 5 for a slice.
size_t qk_get_index(const qk_obj_type_t *type, size_t len, qk_obj_t index, bool is_slice) {
    qk_int_t i;
    if (qk_obj_is_small_int(index)) {
        i = QK_OBJ_SMALL_INT_VALUE(index);
    } else if (!qk_obj_get_int_maybe(index, &i)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("%q indices must be integers, not %s"), (qstr)type->name,
                                qk_obj_get_type_str(index));
    }
    if (i < 0) {
        i += (qk_int_t)len;
    }
    if (is_slice) {
        if (i < 0) {
            i = 0;
        } else if ((size_t)i > len) {
            i = (qk_int_t)len;
        }
        return (size_t)i;
    }
    if (i < 0 || (size_t)i >= len) {
        qk_raise_msg_varg(&qk_type_IndexError, QK_ERROR_TEXT("%q out of range"), (qstr)QK_QSTR_index);
    }
    return (size_t)i;
}

// ---- Buffers ----

bool qk_get_buffer(qk_obj_t obj, qk_buffer_info_t *bufinfo, qk_uint_t flags) {
    // Only the RW bit is passed to the slot, which returns 0 on success. On failure the RAISE flag
    // decides between TypeError and false.
    const qk_obj_type_t *type = qk_obj_get_type(obj);
    if (QK_OBJ_TYPE_HAS_SLOT(type, buffer) &&
        QK_OBJ_TYPE_GET_SLOT(type, buffer)(obj, bufinfo, flags & QK_BUFFER_RW) == 0) {
        return true;
    }
    if (flags & QK_BUFFER_RAISE_IF_UNSUPPORTED) {
        qk_raise_TypeError(QK_ERROR_TEXT("object with buffer protocol required"));
    }
    return false;
}

void qk_get_buffer_raise(qk_obj_t obj, qk_buffer_info_t *bufinfo, qk_uint_t flags) {
    qk_get_buffer(obj, bufinfo, flags | QK_BUFFER_RAISE_IF_UNSUPPORTED);
}

// ---- Iterators ----

static qk_obj_t polymorph_it_iternext(qk_obj_t self_in) {
    // Dispatches through the function pointer stored in the object, so a single type serves many
    // iterators. generic_subscript_it_t begins with base and then iternext so that this cast reads
    // it.
    qk_obj_polymorph_iter_t *self = (qk_obj_polymorph_iter_t *)QK_OBJ_TO_PTR(self_in);
    return self->iternext(self_in);
}

QK_DEFINE_CONST_OBJ_TYPE(qk_type_polymorph_iter, QK_QSTR_iterator, TYPE_FLAG_ITER_IS_ITERNEXT,
    iternext, polymorph_it_iternext);

// The generic subscript iterator, laid out over a qk_obj_iter_buf_t.
typedef struct _generic_subscript_it_t {
    qk_obj_base_t base;
    qk_iternext_fun_t iternext;
    // The sequence being walked.
    qk_obj_t obj;
    // The next index to fetch, starting at 0.
    size_t cur;
} generic_subscript_it_t;
static_assert(sizeof(generic_subscript_it_t) <= sizeof(qk_obj_iter_buf_t), "fits an iter buffer");

static qk_obj_t generic_subscript_it_iternext(qk_obj_t self_in) {
    generic_subscript_it_t *self = (generic_subscript_it_t *)QK_OBJ_TO_PTR(self_in);
    // Both the unary_op and the subscr slots are called without a check, so the object must have
    // both.
    const qk_obj_type_t *type = qk_obj_get_type(self->obj);
    // The length is read afresh each step so that a sequence that shrinks stops early.
    qk_obj_t len = QK_OBJ_TYPE_GET_SLOT(type, unary_op)(QK_UNARY_OP_LEN, self->obj);
    // A null length ends the iteration too. For example, a 3-item sequence yields indices 0, 1 and
    // 2, then returns null at cur 3.
    if (len == QK_OBJ_NULL || self->cur >= (size_t)QK_OBJ_SMALL_INT_VALUE(len)) {
        return QK_OBJ_NULL;
    }
    qk_obj_t item = QK_OBJ_TYPE_GET_SLOT(type, subscr)(self->obj, QK_OBJ_NEW_SMALL_INT(self->cur), QK_OBJ_SENTINEL);
    self->cur += 1;
    return item;
}

// The iterator is built inside the caller's iter_buf without allocating. The returned object
// points into that buffer, so it is only usable while the buffer lives.
qk_obj_t qk_obj_generic_subscript_getiter(qk_obj_t o, qk_obj_iter_buf_t *iter_buf) {
    generic_subscript_it_t *it = (generic_subscript_it_t *)iter_buf;
    it->base.type = &qk_type_polymorph_iter;
    it->iternext = generic_subscript_it_iternext;
    it->obj = o;
    it->cur = 0;
    return QK_OBJ_FROM_PTR(it);
}
