// The `builtins` module: its read-only table of types, constants, functions and exception classes,
// and the small built-in functions (class creation, attributes, numbers, characters, iteration).
#include <math.h>
#include <string.h>

#include "py/builtin.h"
#include "py/malloc.h"
#include "py/modbuiltins.h"
#include "py/objarray.h"
#include "py/objcomplex.h"
#include "py/objexcept.h"
#include "py/objfunbc.h"
#include "py/objint.h"
#include "py/objrange.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/vstr.h"

// ---- Hooks of the interpreter ----

namespace {

// Run when a non-local jump passes the pushed node, and when the node is popped with true; it puts
// back the locals saved in the node.
void restore_locals(void *node_in) {
    nlr_jump_callback_node_globals_locals_t *node = (nlr_jump_callback_node_globals_locals_t *)node_in;
    qk_locals_set(node->locals);
}

// __build_class__(body, name, *bases): runs the class body with a fresh dict as its local
// namespace, then calls the metaclass (the type of the first base, or `type`) with (name, bases,
// namespace). A body that returns a cell (for __class__) gets the new class stored into it.
qk_obj_t builtin___build_class__(size_t n_args, const qk_obj_t *args) {
    qk_obj_t body = args[0];
    qk_obj_t name = args[1];
    size_t n_bases = n_args - 2;
    // The signature at the object definition guarantees at least 2 arguments, so n_bases is never
    // negative; every argument after the name becomes a base.
    qk_obj_t bases = qk_obj_new_tuple(n_bases, args + 2);
    qk_obj_t dict = qk_obj_new_dict(0);

    nlr_jump_callback_node_globals_locals_t ctx;
    ctx.globals = qk_globals_get();
    ctx.locals = qk_locals_get();
    // The node is pushed before locals are switched, so an exception raised in the class body
    // still restores the caller's locals.
    nlr_push_jump_callback(&ctx.callback, restore_locals);
    qk_locals_set((qk_obj_dict_t *)QK_OBJ_TO_PTR(dict));
    qk_obj_t cell = qk_call_function_0(body);
    // Popping with true is how the caller's locals come back on the normal path; no other line
    // here resets them.
    nlr_pop_jump_callback(true);

    // Only the first base picks the metaclass: for class C(A, B) with A's type M, M is called;
    // with no bases it is type.
    const qk_obj_type_t *meta = n_bases > 0 ? qk_obj_get_type(args[2]) : &qk_type_type;
    qk_obj_t cls;
    if (meta == &qk_type_type) {
        // The plain-type case builds the class directly, with the name taken as an interned
        // string.
        cls = qk_obj_new_type(qk_obj_str_get_qstr(name), bases, dict);
    } else {
        qk_obj_t meta_args[3] = {name, bases, dict};
        // Any other metaclass is called as an object with the three positional arguments (name,
        // bases, namespace).
        cls = qk_call_function_n_kw(QK_OBJ_FROM_PTR((void *)meta), 3, 0, meta_args);
    }
    // A body that returns a cell gets the class stored into it; any other return value from the
    // body is dropped.
    if (qk_obj_is_exact_type(cell, &qk_type_cell)) {
        qk_obj_cell_set(cell, cls);
    }
    return cls;
}

// __repl_print__(obj): an expression statement typed at the prompt shows its value and keeps it as `_`.
qk_obj_t builtin___repl_print__(qk_obj_t o) {
    // None is neither printed nor stored, so `_` keeps the previous result.
    if (o != qk_const_none) {
        qk_obj_print(o, PRINT_REPR);
        qk_print_str(&qk_sys_stdout_print, "\n");
        // The builtins table is read-only, so `_` goes into an override dict in the VM state,
        // created on first use with room for one entry.
        qk_obj_dict_t *override = QK_STATE_VM(qk_module_builtins_override_dict);
        if (override == nullptr) {
            override = (qk_obj_dict_t *)QK_OBJ_TO_PTR(qk_obj_new_dict(1));
            QK_STATE_VM(qk_module_builtins_override_dict) = override;
        }
        qk_obj_dict_store(QK_OBJ_FROM_PTR(override), QK_OBJ_NEW_QSTR(QK_QSTR__), o);
    }
    return qk_const_none;
}

// next(iterator[, default])
qk_obj_t builtin_next(size_t n_args, const qk_obj_t *args) {
    // Exhaustion is signalled by QK_OBJ_NULL rather than by an exception.
    qk_obj_t ret = qk_iternext(args[0]);
    if (ret != QK_OBJ_NULL) {
        return ret;
    }
    if (n_args > 1) {
        return args[1];
    }
    // Without a default, StopIteration is raised with the thread state's stop_iteration_arg as its
    // argument.
    qk_raise_StopIteration(QK_STATE_THREAD(stop_iteration_arg));
}

} // namespace

// At least the body and the name, then any number of bases.
constinit const qk_obj_fun_builtin_var_t qk_builtin___build_class___obj = {
    {&qk_type_fun_builtin_var}, QK_OBJ_FUN_MAKE_SIG(2, QK_OBJ_FUN_ARGS_MAX, false), {.var = builtin___build_class__}};
constinit const qk_obj_fun_builtin_fixed_t qk_builtin___repl_print___obj = {{&qk_type_fun_builtin_1},
                                                                            {._1 = builtin___repl_print__}};
constinit const qk_obj_fun_builtin_var_t qk_builtin_next_obj = {
    {&qk_type_fun_builtin_var}, QK_OBJ_FUN_MAKE_SIG(1, 2, false), {.var = builtin_next}};

// ---- Attributes and objects ----

namespace {

qk_obj_t builtin_getattr(size_t n_args, const qk_obj_t *args) {
    qstr attr = qk_obj_str_get_qstr(args[1]);
    // The two-argument form raises when the attribute is missing.
    if (n_args == 2) {
        return qk_load_attr(args[0], attr);
    }
    qk_obj_t dest[2];
    // The three-argument form uses the protected lookup, so a missing attribute yields the
    // default. A method comes back as function plus self in dest and is bound before it is
    // returned.
    qk_load_method_protected(args[0], attr, dest, false);
    if (dest[0] == QK_OBJ_NULL) {
        return args[2];
    }
    return dest[1] == QK_OBJ_NULL ? dest[0] : qk_obj_new_bound_meth(dest[0], dest[1]);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_getattr_obj, 2, 3, builtin_getattr);

qk_obj_t builtin_setattr(qk_obj_t obj, qk_obj_t attr, qk_obj_t value) {
    qk_store_attr(obj, qk_obj_str_get_qstr(attr), value);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_3(builtin_setattr_obj, builtin_setattr);

qk_obj_t builtin_delattr(qk_obj_t obj, qk_obj_t attr) {
    // Storing QK_OBJ_NULL is the delete form of qk_store_attr.
    qk_store_attr(obj, qk_obj_str_get_qstr(attr), QK_OBJ_NULL);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(builtin_delattr_obj, builtin_delattr);

qk_obj_t builtin_hasattr(qk_obj_t obj, qk_obj_t attr) {
    qk_obj_t dest[2];
    qk_load_method_protected(obj, qk_obj_str_get_qstr(attr), dest, false);
    // True whenever the protected lookup filled dest[0], whether with a plain value or a method.
    return qk_obj_new_bool(dest[0] != QK_OBJ_NULL);
}
QK_DEFINE_CONST_FUN_OBJ_2(builtin_hasattr_obj, builtin_hasattr);

// Wrapped by qk_builtin_isinstance_obj below, which has external linkage unlike the objects in
// this namespace.
qk_obj_t builtin_isinstance(qk_obj_t obj, qk_obj_t classinfo) {
    return qk_obj_new_bool(qk_obj_isinstance(obj, classinfo));
}

qk_obj_t builtin_issubclass(qk_obj_t cls, qk_obj_t classinfo) {
    return qk_obj_new_bool(qk_obj_issubclass(cls, classinfo));
}

qk_obj_t builtin_callable(qk_obj_t o) {
    return qk_obj_new_bool(qk_obj_is_callable(o));
}
QK_DEFINE_CONST_FUN_OBJ_1(builtin_callable_obj, builtin_callable);

qk_obj_t builtin_id(qk_obj_t o) {
    return qk_obj_id(o);
}
QK_DEFINE_CONST_FUN_OBJ_1(builtin_id_obj, builtin_id);

qk_obj_t builtin_hash(qk_obj_t o) {
    return qk_unary_op(QK_UNARY_OP_HASH, o);
}
QK_DEFINE_CONST_FUN_OBJ_1(builtin_hash_obj, builtin_hash);

qk_obj_t builtin_len(qk_obj_t o) {
    return qk_obj_len(o);
}
QK_DEFINE_CONST_FUN_OBJ_1(builtin_len_obj, builtin_len);

qk_obj_t builtin_repr(qk_obj_t o) {
    vstr_t vstr;
    qk_print_t print;
    // The vstr starts with 16 bytes and grows as the repr is printed into it.
    vstr_init_print(&vstr, 16, &print);
    qk_obj_print_helper(&print, o, PRINT_REPR);
    return qk_obj_new_str_from_vstr(&vstr);
}
QK_DEFINE_CONST_FUN_OBJ_1(builtin_repr_obj, builtin_repr);

qk_obj_t builtin_globals(void) {
    return QK_OBJ_FROM_PTR(qk_globals_get());
}
QK_DEFINE_CONST_FUN_OBJ_0(builtin_globals_obj, builtin_globals);

qk_obj_t builtin_locals(void) {
    return QK_OBJ_FROM_PTR(qk_locals_get());
}
QK_DEFINE_CONST_FUN_OBJ_0(builtin_locals_obj, builtin_locals);

// iter(iterable), iter(callable, sentinel)
qk_obj_t builtin_iter(size_t n_args, const qk_obj_t *args) {
    if (n_args == 1) {
        return qk_getiter(args[0], nullptr);
    }
    // The two-argument form needs a callable; the sentinel is taken as is.
    if (!qk_obj_is_callable(args[0])) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("'%q' object isn't callable"), (qstr)qk_obj_get_type(args[0])->name);
    }
    return qk_obj_new_callable_iter(args[0], args[1]);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_iter_obj, 1, 2, builtin_iter);

} // namespace

const qk_obj_fun_builtin_fixed_t qk_builtin_isinstance_obj = {{&qk_type_fun_builtin_2}, {._2 = builtin_isinstance}};
const qk_obj_fun_builtin_fixed_t qk_builtin_issubclass_obj = {{&qk_type_fun_builtin_2}, {._2 = builtin_issubclass}};

// ---- Numbers and characters ----

namespace {

qk_obj_t builtin_abs(qk_obj_t o) {
    return qk_unary_op(QK_UNARY_OP_ABS, o);
}
QK_DEFINE_CONST_FUN_OBJ_1(builtin_abs_obj, builtin_abs);

qk_obj_t builtin_divmod(qk_obj_t a, qk_obj_t b) {
    return qk_binary_op(QK_BINARY_OP_DIVMOD, a, b);
}
QK_DEFINE_CONST_FUN_OBJ_2(builtin_divmod_obj, builtin_divmod);

// The integer text of o in base with prefix ("0b", "0o", "0x" after any sign).
qk_obj_t int_text(qk_obj_t o, unsigned base, const char *prefix) {
    // A bool is written as 0 or 1, so bin(True) gives '0b1'.
    if (qk_obj_is_bool(o)) {
        o = QK_OBJ_NEW_SMALL_INT(o == qk_const_true);
    } else if (qk_obj_is_instance_of_user_class(o)) {
        // an instance of a class derived from int is written as its built-in part
        qk_obj_t native = qk_obj_cast_to_native_base(o, &qk_type_int);
        // A user class derived from int is formatted from its int part; if the cast finds none,
        // the object falls through to the type check and raises.
        o = native != QK_OBJ_NULL ? native : o;
    }
    if (!qk_obj_is_int(o)) {
        qk_raise_TypeError_int_conversion(o);
    }
    // The exact size is computed first: up to 40 bytes fit on the stack, and larger numbers get a
    // heap buffer that is freed once the str holds a copy of the text.
    size_t size = qk_obj_int_format_size(o, base, prefix, '\0');
    char small[40];
    char *buf = size <= sizeof(small) ? small : (char *)m_malloc(size);
    // 'a' is the first letter digit, so hex gives lowercase digits.
    size_t len = qk_obj_int_formatted(buf, o, base, prefix, 'a', '\0');
    qk_obj_t s = qk_obj_new_str(buf, len);
    if (buf != small) {
        m_free(buf);
    }
    return s;
}

qk_obj_t builtin_bin(qk_obj_t o) {
    return int_text(o, 2, "0b");
}
QK_DEFINE_CONST_FUN_OBJ_1(builtin_bin_obj, builtin_bin);

qk_obj_t builtin_oct(qk_obj_t o) {
    return int_text(o, 8, "0o");
}
QK_DEFINE_CONST_FUN_OBJ_1(builtin_oct_obj, builtin_oct);

qk_obj_t builtin_hex(qk_obj_t o) {
    return int_text(o, 16, "0x");
}
QK_DEFINE_CONST_FUN_OBJ_1(builtin_hex_obj, builtin_hex);

// pow(base, exp[, mod]): the three-argument form is for integers only.
qk_obj_t builtin_pow(size_t n_args, const qk_obj_t *args) {
    // The two-argument form accepts any types through the ** operator.
    if (n_args == 2) {
        return qk_binary_op(QK_BINARY_OP_POWER, args[0], args[1]);
    }
    // All three values are checked before any is converted, so pow(2.0, 3, 5) raises the
    // TypeError.
    for (size_t i = 0; i < 3; i++) {
        if (!qk_obj_is_int(args[i]) && !qk_obj_is_bool(args[i])) {
            qk_raise_TypeError(QK_ERROR_TEXT("3-arg pow() not supported"));
        }
    }
    qk_obj_t ints[3];
    for (size_t i = 0; i < 3; i++) {
        // Bools become 0 or 1 so the integer routine sees only ints.
        ints[i] = qk_obj_is_bool(args[i]) ? QK_OBJ_NEW_SMALL_INT(args[i] == qk_const_true) : args[i];
    }
    return qk_obj_int_pow3(ints[0], ints[1], ints[2]);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_pow_obj, 2, 3, builtin_pow);

// round(int, -n): the nearest multiple of 10**n, ties to the even multiple, in integer arithmetic.
qk_obj_t round_int(qk_obj_t x, qk_int_t digits) {
    if (digits >= 0) {
        return x;
    }
    qk_obj_t mult = qk_binary_op(QK_BINARY_OP_POWER, QK_OBJ_NEW_SMALL_INT(10), QK_OBJ_NEW_SMALL_INT(-digits));
    // mult is a power of ten of at least 10, so half is exact.
    qk_obj_t half = qk_binary_op(QK_BINARY_OP_FLOOR_DIVIDE, mult, QK_OBJ_NEW_SMALL_INT(2));
    qk_obj_t qr = qk_binary_op(QK_BINARY_OP_DIVMOD, x, mult);
    qk_obj_t *parts;
    qk_obj_get_array_fixed_n(qr, 2, &parts);
    qk_obj_t quo = parts[0];
    qk_obj_t rem = parts[1];
    // Floor division keeps the remainder from 0 to mult-1, so comparing it with half decides the
    // direction for negative x too.
    bool up = qk_obj_is_true(qk_binary_op(QK_BINARY_OP_MORE, rem, half));
    if (!up && qk_obj_equal(rem, half)) {
        // a tie: to the even multiple
        up = qk_obj_is_true(qk_binary_op(QK_BINARY_OP_AND, quo, QK_OBJ_NEW_SMALL_INT(1)));
    }
    if (up) {
        quo = qk_binary_op(QK_BINARY_OP_ADD, quo, QK_OBJ_NEW_SMALL_INT(1));
    }
    return qk_binary_op(QK_BINARY_OP_MULTIPLY, quo, mult);
}

// round(x[, n]): ints as above; floats to the nearest (ties to even) in single precision; other
// objects through their __round__.
qk_obj_t builtin_round(size_t n_args, const qk_obj_t *args) {
    qk_obj_t x = args[0];
    // round(x, None) behaves exactly like round(x).
    bool has_digits = n_args > 1 && args[1] != qk_const_none;
    if (qk_obj_is_bool(x)) {
        x = QK_OBJ_NEW_SMALL_INT(x == qk_const_true);
    } else if (qk_obj_is_instance_of_user_class(x)) {
        // a class derived from int or float rounds as its built-in part unless it has __round__
        qk_obj_t dest[2];
        // A subclass with its own __round__ keeps it; it is not cast, and it reaches the method
        // call below.
        qk_load_method_maybe(x, QK_QSTR___round__, dest);
        const qk_obj_type_t *native = qk_obj_type_native_base(qk_obj_get_type(x));
        if (dest[0] == QK_OBJ_NULL && (native == &qk_type_int || native == &qk_type_float)) {
            x = qk_obj_cast_to_native_base(x, native);
        }
    }
    if (qk_obj_is_int(x)) {
        // round(int) with no digits returns the same object.
        return has_digits ? round_int(x, qk_obj_get_int(args[1])) : x;
    }
    if (qk_obj_is_float(x)) {
        qk_float_t f = qk_obj_float_get(x);
        if (!has_digits) {
            // nearbyintf in the default rounding mode sends ties to even, so round(2.5) is 2; the
            // result is an int.
            return qk_obj_new_int_from_float(nearbyintf(f));
        }
        qk_int_t digits = qk_obj_get_int(args[1]);
        // Negative digits round to tens, hundreds and so on: digits -2 gives mult 0.01.
        qk_float_t mult = powf(10.0f, (qk_float_t)digits);
        qk_float_t r = nearbyintf(f * mult) / mult;
        // far beyond the float's precision the value is already as rounded as it gets
        return qk_obj_new_float(isfinite(r) || !isfinite(f) ? r : f);
    }
    // Three slots: method, self, and room for the digits argument at dest[2].
    qk_obj_t dest[3];
    qk_load_method_maybe(x, QK_QSTR___round__, dest);
    if (dest[0] == QK_OBJ_NULL) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("unsupported type for %q: '%s'"), (qstr)QK_QSTR___round__,
                                qk_obj_get_type_str(x));
    }
    if (!has_digits) {
        return qk_call_method_n_kw(0, 0, dest);
    }
    dest[2] = args[1];
    return qk_call_method_n_kw(1, 0, dest);
}

// round(number, ndigits=None): the digits may also be given by name.
qk_obj_t builtin_round_kw(size_t n_args, const qk_obj_t *args, qk_map_t *kw_args) {
    // More than two positional arguments is an error before keywords are looked at.
    if (n_args > 2) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("function expected at most %d arguments, got %d"), 2, (int)n_args);
    }
    qk_obj_t parts[2] = {args[0], n_args > 1 ? args[1] : qk_const_none};
    // Scans every filled slot. Any keyword other than ndigits, or ndigits given together with a
    // second positional argument, raises. Keys are read as interned strings.
    for (size_t i = 0; i < kw_args->alloc; i++) {
        if (!qk_map_slot_is_filled(kw_args, i)) {
            continue;
        }
        qstr name = QK_OBJ_QSTR_VALUE(kw_args->table[i].key);
        if (n_args > 1 || strcmp(qstr_str(name), "ndigits") != 0) {
            qk_raise_TypeError_varg(QK_ERROR_TEXT("unexpected keyword argument '%q'"), name);
        }
        parts[1] = kw_args->table[i].value;
    }
    // Always two arguments: a missing ndigits stays None, which builtin_round treats as absent.
    return builtin_round(2, parts);
}
// At least one positional argument, with keywords accepted.
QK_DEFINE_CONST_FUN_OBJ_KW(builtin_round_obj, 1, builtin_round_kw);

// chr(i): the one-character str of code point i.
qk_obj_t builtin_chr(qk_obj_t o) {
    qk_int_t c = qk_obj_get_int(o);
    // Code points run from 0 to 0x10FFFF; anything outside raises before encoding.
    if (c < 0 || c > 0x10FFFF) {
        qk_raise_ValueError(QK_ERROR_TEXT("char not in range(0x110000)"));
    }
    // Eight bytes hold the longest encoded character.
    VSTR_FIXED(vstr, 8);
    vstr_add_char(&vstr, (uint32_t)c);
    return qk_obj_new_str(vstr.buf, vstr.len);
}
QK_DEFINE_CONST_FUN_OBJ_1(builtin_chr_obj, builtin_chr);

// ord(c): the code point of a one-character str, or the byte of a one-byte buffer.
qk_obj_t builtin_ord(qk_obj_t o) {
    if (qk_obj_is_str(o)) {
        size_t len;
        const byte *s = (const byte *)qk_obj_str_get_data(o, &len);
        size_t n_chars = 0;
        for (size_t i = 0; i < len; i++) {
            // Counts characters by skipping continuation bytes, those of the form 10xxxxxx.
            n_chars += (s[i] & 0xC0) != 0x80;
        }
        if (n_chars != 1) {
            qk_raise_TypeError_varg(QK_ERROR_TEXT("ord() expected a character, but string of length %d found"),
                                    (int)n_chars);
        }
        uint32_t c = s[0];
        if (c >= 0x80) {
            // the lead byte's payload bits, then six bits from each continuation byte
            size_t n_cont = len - 1;
            // The lead byte keeps 0x3F >> n_cont payload bits. For "é" (0xC3 0xA9): n_cont 1 keeps
            // 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 233.
            c &= 0x3F >> n_cont;
            for (size_t i = 1; i < len; i++) {
                c = (c << 6) | (s[i] & 0x3F);
            }
        }
        return QK_OBJ_NEW_SMALL_INT(c);
    }
    qk_buffer_info_t bufinfo;
    // Anything other than a str must provide a readable buffer of exactly one byte, such as b'A'
    // giving 65; the message still says string.
    qk_get_buffer_raise(o, &bufinfo, QK_BUFFER_READ);
    if (bufinfo.len != 1) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("ord() expected a character, but string of length %d found"),
                                (int)bufinfo.len);
    }
    return QK_OBJ_NEW_SMALL_INT(((const byte *)bufinfo.buf)[0]);
}
QK_DEFINE_CONST_FUN_OBJ_1(builtin_ord_obj, builtin_ord);

} // namespace

// ---- The table ----

static const qk_rom_map_elem_t qk_module_builtins_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_builtins)},
    {QK_ROM_QSTR(QK_QSTR___build_class__), QK_ROM_PTR(&qk_builtin___build_class___obj)},
    {QK_ROM_QSTR(QK_QSTR___import__), QK_ROM_PTR(&qk_builtin___import___obj)},
    {QK_ROM_QSTR(QK_QSTR___repl_print__), QK_ROM_PTR(&qk_builtin___repl_print___obj)},

    // types
    {QK_ROM_QSTR(QK_QSTR_bool), QK_ROM_PTR(&qk_type_bool)},
    {QK_ROM_QSTR(QK_QSTR_bytes), QK_ROM_PTR(&qk_type_bytes)},
    {QK_ROM_QSTR(QK_QSTR_bytearray), QK_ROM_PTR(&qk_type_bytearray)},
    {QK_ROM_QSTR(QK_QSTR_complex), QK_ROM_PTR(&qk_type_complex)},
    {QK_ROM_QSTR(QK_QSTR_dict), QK_ROM_PTR(&qk_type_dict)},
    {QK_ROM_QSTR(QK_QSTR_enumerate), QK_ROM_PTR(&qk_type_enumerate)},
    {QK_ROM_QSTR(QK_QSTR_filter), QK_ROM_PTR(&qk_type_filter)},
    {QK_ROM_QSTR(QK_QSTR_float), QK_ROM_PTR(&qk_type_float)},
    {QK_ROM_QSTR(QK_QSTR_frozenset), QK_ROM_PTR(&qk_type_frozenset)},
    {QK_ROM_QSTR(QK_QSTR_int), QK_ROM_PTR(&qk_type_int)},
    {QK_ROM_QSTR(QK_QSTR_list), QK_ROM_PTR(&qk_type_list)},
    {QK_ROM_QSTR(QK_QSTR_map), QK_ROM_PTR(&qk_type_map)},
    {QK_ROM_QSTR(QK_QSTR_memoryview), QK_ROM_PTR(&qk_type_memoryview)},
    {QK_ROM_QSTR(QK_QSTR_object), QK_ROM_PTR(&qk_type_object)},
    {QK_ROM_QSTR(QK_QSTR_property), QK_ROM_PTR(&qk_type_property)},
    {QK_ROM_QSTR(QK_QSTR_range), QK_ROM_PTR(&qk_type_range)},
    {QK_ROM_QSTR(QK_QSTR_reversed), QK_ROM_PTR(&qk_type_reversed)},
    {QK_ROM_QSTR(QK_QSTR_set), QK_ROM_PTR(&qk_type_set)},
    {QK_ROM_QSTR(QK_QSTR_slice), QK_ROM_PTR(&qk_type_slice)},
    {QK_ROM_QSTR(QK_QSTR_str), QK_ROM_PTR(&qk_type_str)},
    {QK_ROM_QSTR(QK_QSTR_super), QK_ROM_PTR(&qk_type_super)},
    {QK_ROM_QSTR(QK_QSTR_tuple), QK_ROM_PTR(&qk_type_tuple)},
    {QK_ROM_QSTR(QK_QSTR_type), QK_ROM_PTR(&qk_type_type)},
    {QK_ROM_QSTR(QK_QSTR_zip), QK_ROM_PTR(&qk_type_zip)},
    {QK_ROM_QSTR(QK_QSTR_classmethod), QK_ROM_PTR(&qk_type_classmethod)},
    {QK_ROM_QSTR(QK_QSTR_staticmethod), QK_ROM_PTR(&qk_type_staticmethod)},

    // constants
    {QK_ROM_QSTR(QK_QSTR_Ellipsis), QK_ROM_PTR(&qk_const_ellipsis_obj)},
    {QK_ROM_QSTR(QK_QSTR_NotImplemented), QK_ROM_PTR(&qk_const_notimplemented_obj)},

    // functions
    {QK_ROM_QSTR(QK_QSTR_abs), QK_ROM_PTR(&builtin_abs_obj)},
    {QK_ROM_QSTR(QK_QSTR_all), QK_ROM_PTR(&qk_builtin_all_obj)},
    {QK_ROM_QSTR(QK_QSTR_any), QK_ROM_PTR(&qk_builtin_any_obj)},
    {QK_ROM_QSTR(QK_QSTR_bin), QK_ROM_PTR(&builtin_bin_obj)},
    {QK_ROM_QSTR(QK_QSTR_callable), QK_ROM_PTR(&builtin_callable_obj)},
    {QK_ROM_QSTR(QK_QSTR_compile), QK_ROM_PTR(&qk_builtin_compile_obj)},
    {QK_ROM_QSTR(QK_QSTR_chr), QK_ROM_PTR(&builtin_chr_obj)},
    {QK_ROM_QSTR(QK_QSTR_delattr), QK_ROM_PTR(&builtin_delattr_obj)},
    {QK_ROM_QSTR(QK_QSTR_dir), QK_ROM_PTR(&qk_builtin_dir_obj)},
    {QK_ROM_QSTR(QK_QSTR_divmod), QK_ROM_PTR(&builtin_divmod_obj)},
    {QK_ROM_QSTR(QK_QSTR_eval), QK_ROM_PTR(&qk_builtin_eval_obj)},
    {QK_ROM_QSTR(QK_QSTR_exec), QK_ROM_PTR(&qk_builtin_exec_obj)},
    {QK_ROM_QSTR(QK_QSTR_getattr), QK_ROM_PTR(&builtin_getattr_obj)},
    {QK_ROM_QSTR(QK_QSTR_setattr), QK_ROM_PTR(&builtin_setattr_obj)},
    {QK_ROM_QSTR(QK_QSTR_globals), QK_ROM_PTR(&builtin_globals_obj)},
    {QK_ROM_QSTR(QK_QSTR_hasattr), QK_ROM_PTR(&builtin_hasattr_obj)},
    {QK_ROM_QSTR(QK_QSTR_hash), QK_ROM_PTR(&builtin_hash_obj)},
    {QK_ROM_QSTR(QK_QSTR_help), QK_ROM_PTR(&qk_builtin_help_obj)},
    {QK_ROM_QSTR(QK_QSTR_hex), QK_ROM_PTR(&builtin_hex_obj)},
    {QK_ROM_QSTR(QK_QSTR_id), QK_ROM_PTR(&builtin_id_obj)},
    {QK_ROM_QSTR(QK_QSTR_input), QK_ROM_PTR(&qk_builtin_input_obj)},
    {QK_ROM_QSTR(QK_QSTR_isinstance), QK_ROM_PTR(&qk_builtin_isinstance_obj)},
    {QK_ROM_QSTR(QK_QSTR_issubclass), QK_ROM_PTR(&qk_builtin_issubclass_obj)},
    {QK_ROM_QSTR(QK_QSTR_iter), QK_ROM_PTR(&builtin_iter_obj)},
    {QK_ROM_QSTR(QK_QSTR_len), QK_ROM_PTR(&builtin_len_obj)},
    {QK_ROM_QSTR(QK_QSTR_locals), QK_ROM_PTR(&builtin_locals_obj)},
    {QK_ROM_QSTR(QK_QSTR_max), QK_ROM_PTR(&qk_builtin_max_obj)},
    {QK_ROM_QSTR(QK_QSTR_min), QK_ROM_PTR(&qk_builtin_min_obj)},
    {QK_ROM_QSTR(QK_QSTR_next), QK_ROM_PTR(&qk_builtin_next_obj)},
    {QK_ROM_QSTR(QK_QSTR_oct), QK_ROM_PTR(&builtin_oct_obj)},
    {QK_ROM_QSTR(QK_QSTR_ord), QK_ROM_PTR(&builtin_ord_obj)},
    {QK_ROM_QSTR(QK_QSTR_pow), QK_ROM_PTR(&builtin_pow_obj)},
    {QK_ROM_QSTR(QK_QSTR_print), QK_ROM_PTR(&qk_builtin_print_obj)},
    {QK_ROM_QSTR(QK_QSTR_repr), QK_ROM_PTR(&builtin_repr_obj)},
    {QK_ROM_QSTR(QK_QSTR_round), QK_ROM_PTR(&builtin_round_obj)},
    {QK_ROM_QSTR(QK_QSTR_sorted), QK_ROM_PTR(&qk_builtin_sorted_obj)},
    {QK_ROM_QSTR(QK_QSTR_sum), QK_ROM_PTR(&qk_builtin_sum_obj)},

    // exception classes
    {QK_ROM_QSTR(QK_QSTR_BaseException), QK_ROM_PTR(&qk_type_BaseException)},
    {QK_ROM_QSTR(QK_QSTR_ArithmeticError), QK_ROM_PTR(&qk_type_ArithmeticError)},
    {QK_ROM_QSTR(QK_QSTR_AssertionError), QK_ROM_PTR(&qk_type_AssertionError)},
    {QK_ROM_QSTR(QK_QSTR_AttributeError), QK_ROM_PTR(&qk_type_AttributeError)},
    {QK_ROM_QSTR(QK_QSTR_EOFError), QK_ROM_PTR(&qk_type_EOFError)},
    {QK_ROM_QSTR(QK_QSTR_Exception), QK_ROM_PTR(&qk_type_Exception)},
    {QK_ROM_QSTR(QK_QSTR_GeneratorExit), QK_ROM_PTR(&qk_type_GeneratorExit)},
    {QK_ROM_QSTR(QK_QSTR_ImportError), QK_ROM_PTR(&qk_type_ImportError)},
    {QK_ROM_QSTR(QK_QSTR_IndentationError), QK_ROM_PTR(&qk_type_IndentationError)},
    {QK_ROM_QSTR(QK_QSTR_IndexError), QK_ROM_PTR(&qk_type_IndexError)},
    {QK_ROM_QSTR(QK_QSTR_KeyboardInterrupt), QK_ROM_PTR(&qk_type_KeyboardInterrupt)},
    {QK_ROM_QSTR(QK_QSTR_ReloadException), QK_ROM_PTR(&qk_type_ReloadException)},
    {QK_ROM_QSTR(QK_QSTR_KeyError), QK_ROM_PTR(&qk_type_KeyError)},
    {QK_ROM_QSTR(QK_QSTR_LookupError), QK_ROM_PTR(&qk_type_LookupError)},
    {QK_ROM_QSTR(QK_QSTR_MemoryError), QK_ROM_PTR(&qk_type_MemoryError)},
    {QK_ROM_QSTR(QK_QSTR_NameError), QK_ROM_PTR(&qk_type_NameError)},
    {QK_ROM_QSTR(QK_QSTR_NotImplementedError), QK_ROM_PTR(&qk_type_NotImplementedError)},
    {QK_ROM_QSTR(QK_QSTR_OSError), QK_ROM_PTR(&qk_type_OSError)},
    {QK_ROM_QSTR(QK_QSTR_TimeoutError), QK_ROM_PTR(&qk_type_TimeoutError)},
    {QK_ROM_QSTR(QK_QSTR_ConnectionError), QK_ROM_PTR(&qk_type_ConnectionError)},
    {QK_ROM_QSTR(QK_QSTR_BrokenPipeError), QK_ROM_PTR(&qk_type_BrokenPipeError)},
    {QK_ROM_QSTR(QK_QSTR_OverflowError), QK_ROM_PTR(&qk_type_OverflowError)},
    {QK_ROM_QSTR(QK_QSTR_RuntimeError), QK_ROM_PTR(&qk_type_RuntimeError)},
    {QK_ROM_QSTR(QK_QSTR_StopAsyncIteration), QK_ROM_PTR(&qk_type_StopAsyncIteration)},
    {QK_ROM_QSTR(QK_QSTR_StopIteration), QK_ROM_PTR(&qk_type_StopIteration)},
    {QK_ROM_QSTR(QK_QSTR_SyntaxError), QK_ROM_PTR(&qk_type_SyntaxError)},
    {QK_ROM_QSTR(QK_QSTR_SystemExit), QK_ROM_PTR(&qk_type_SystemExit)},
    {QK_ROM_QSTR(QK_QSTR_TypeError), QK_ROM_PTR(&qk_type_TypeError)},
    {QK_ROM_QSTR(QK_QSTR_UnicodeError), QK_ROM_PTR(&qk_type_UnicodeError)},
    {QK_ROM_QSTR(QK_QSTR_ValueError), QK_ROM_PTR(&qk_type_ValueError)},
    {QK_ROM_QSTR(QK_QSTR_ZeroDivisionError), QK_ROM_PTR(&qk_type_ZeroDivisionError)},
    {QK_ROM_QSTR(QK_QSTR_Warning), QK_ROM_PTR(&qk_type_Warning)},
    {QK_ROM_QSTR(QK_QSTR_FutureWarning), QK_ROM_PTR(&qk_type_FutureWarning)},
};

// The builtins namespace is this read-only table; `_` from the prompt lives in the separate
// override dict instead.
QK_DEFINE_CONST_DICT(qk_module_builtins_globals, qk_module_builtins_globals_table);
