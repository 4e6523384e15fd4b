// A minimal `builtins` module: the names the interpreter and its tests need (print, repr, len, iter,
// next, isinstance, attribute functions, a few numeric functions, eval, class creation hooks, the
// built-in types and exceptions).
// The built-in functions issue replaces this file with the complete table.
#include <string.h>

#include "py/builtin.h"
#include "py/lexer.h"
#include "py/objarray.h"
#include "py/objint.h"
#include "py/parse.h"
#include "py/objexcept.h"
#include "py/objfunbc.h"
#include "py/objrange.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype_minimal.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/vstr.h"



namespace {

// ---- Output ----

// print(*objects, sep=' ', end='\n'): each object's str form on the interpreter's standard output.
qk_obj_t builtin_print(size_t n_args, const qk_obj_t *args, qk_map_t *kw_args) {
    // sep and end start as one space and one newline, and a keyword passed as None keeps that
    // default, so print(1, 2, sep=None) still writes "1 2".
    const char *sep = " ";
    size_t sep_len = 1;
    const char *end = "\n";
    size_t end_len = 1;
    // The null check covers both an absent keyword and a call with no keywords at all; only a
    // found entry with a non-None value replaces the default.
    qk_map_elem_t *elem = qk_map_lookup(kw_args, QK_OBJ_NEW_QSTR(QK_QSTR_sep), QK_MAP_LOOKUP);
    if (elem != nullptr && elem->value != qk_const_none) {
        // The length comes back through sep_len and is what print_strn uses, so the separator is
        // written by its length rather than up to a terminator.
        sep = qk_obj_str_get_data(elem->value, &sep_len);
    }
    elem = qk_map_lookup(kw_args, QK_OBJ_NEW_QSTR(QK_QSTR_end), QK_MAP_LOOKUP);
    if (elem != nullptr && elem->value != qk_const_none) {
        end = qk_obj_str_get_data(elem->value, &end_len);
    }
    // All output goes to the interpreter's standard output print object; no file keyword is looked
    // up.
    const qk_print_t *print = &qk_sys_stdout_print;
    // The separator is written before every object except the first, so print(a, b, c) writes a,
    // sep, b, sep, c and then end; with no objects only end is written.
    for (size_t i = 0; i < n_args; i++) {
        if (i > 0) {
            print->print_strn(print->data, sep, sep_len);
        }
        qk_obj_print_helper(print, args[i], PRINT_STR);
    }
    print->print_strn(print->data, end, end_len);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_KW(builtin_print_obj, 0, builtin_print);

// repr builds its text in a growable vstr, starting at 16 bytes, then turns that buffer into a new
// str object.
qk_obj_t builtin_repr(qk_obj_t o) {
    vstr_t vstr;
    qk_print_t print;
    // vstr_init_print ties the printer to the vstr, so everything qk_obj_print_helper emits below
    // is appended to the buffer instead of going to the console.
    vstr_init_print(&vstr, 16, &print);
    qk_obj_print_helper(&print, o, PRINT_REPR);
    return qk_obj_new_str_from_vstr(&vstr);
}
QK_DEFINE_CONST_FUN_OBJ_1(builtin_repr_obj, builtin_repr);

qk_obj_t builtin_len(qk_obj_t o) {
    return qk_obj_len(o);
}
QK_DEFINE_CONST_FUN_OBJ_1(builtin_len_obj, builtin_len);

// ---- Iteration ----

qk_obj_t builtin_iter(qk_obj_t o) {
    // No caller buffer is given as the second argument, because the iterator is handed back to
    // Python code and must outlive this call.
    return qk_getiter(o, nullptr);
}
QK_DEFINE_CONST_FUN_OBJ_1(builtin_iter_obj, builtin_iter);

// ---- Numbers ----

qk_obj_t builtin_divmod(qk_obj_t a, qk_obj_t b) {
    // divmod goes through the ordinary binary-operator dispatch, so each numeric type's own
    // operator handles it, as with a // b and a % b.
    return qk_binary_op(QK_BINARY_OP_DIVMOD, a, b);
}
QK_DEFINE_CONST_FUN_OBJ_2(builtin_divmod_obj, builtin_divmod);

// The signature admits only two or three arguments: two give the same result as a ** b, and three
// go to the integer three-argument power.
qk_obj_t builtin_pow(size_t n_args, const qk_obj_t *args) {
    if (n_args == 2) {
        return qk_binary_op(QK_BINARY_OP_POWER, args[0], args[1]);
    }
    return qk_obj_int_pow3(args[0], args[1], args[2]);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_pow_obj, 2, 3, builtin_pow);

// The text of an integer in a base, with the base's prefix.
qk_obj_t int_in_base(qk_obj_t o, unsigned base, const char *prefix) {
    if (!qk_obj_is_int(o)) {
        qk_raise_TypeError_int_conversion(o);
    }
    // The size is asked for with the same base, prefix and '\0' separator (no digit grouping) that
    // the formatting call uses, so the buffer is large enough.
    size_t size = qk_obj_int_format_size(o, base, prefix, '\0');
    char *buf = m_new(char, size);
    // 'a' is the letter passed for digit ten, so hex(255) comes out as "0xff" in lower case.
    size_t len = qk_obj_int_formatted(buf, o, base, prefix, 'a', '\0');
    qk_obj_t s = qk_obj_new_str(buf, len);
    m_del(char, buf, size);
    return s;
}

qk_obj_t builtin_bin(qk_obj_t o) {
    return int_in_base(o, 2, "0b");
}
QK_DEFINE_CONST_FUN_OBJ_1(builtin_bin_obj, builtin_bin);

qk_obj_t builtin_oct(qk_obj_t o) {
    return int_in_base(o, 8, "0o");
}
QK_DEFINE_CONST_FUN_OBJ_1(builtin_oct_obj, builtin_oct);

qk_obj_t builtin_hex(qk_obj_t o) {
    return int_in_base(o, 16, "0x");
}
QK_DEFINE_CONST_FUN_OBJ_1(builtin_hex_obj, builtin_hex);

// ---- Evaluation ----

// eval(text[, globals[, locals]]): an expression in the given (or current) namespaces.
qk_obj_t builtin_eval(size_t n_args, const qk_obj_t *args) {
    // Without arguments the current globals and locals are used. A globals dict, when given, also
    // becomes the locals unless a third argument overrides them, so eval("x", {"x": 1}) reads x
    // from that dict.
    qk_obj_dict_t *globals = qk_globals_get();
    qk_obj_dict_t *locals = qk_locals_get();
    if (n_args > 1 && args[1] != qk_const_none) {
        // Only an exact dict is accepted; anything else, including a dict subclass, raises
        // TypeError with no message.
        if (!qk_obj_is_dict_exact(args[1])) {
            qk_raise_TypeError(nullptr);
        }
        globals = locals = (qk_obj_dict_t *)QK_OBJ_TO_PTR(args[1]);
    }
    if (n_args > 2 && args[2] != qk_const_none) {
        if (!qk_obj_is_dict_exact(args[2])) {
            qk_raise_TypeError(nullptr);
        }
        locals = (qk_obj_dict_t *)QK_OBJ_TO_PTR(args[2]);
    }
    size_t len;
    const char *text = qk_obj_str_get_data(args[0], &len);
    qk_lexer_t *lex = qk_lexer_new_from_str_len(QK_QSTR__lt_string_gt_, text, len, 0);
    // QK_PARSE_EVAL_INPUT parses the text as a single expression, and the value of that expression
    // is what eval returns.
    return qk_parse_compile_execute(lex, QK_PARSE_EVAL_INPUT, globals, locals);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_eval_obj, 1, 3, builtin_eval);

// ---- Types and attributes ----

qk_obj_t builtin_isinstance(qk_obj_t obj, qk_obj_t classinfo) {
    return qk_obj_new_bool(qk_obj_isinstance(obj, classinfo));
}
QK_DEFINE_CONST_FUN_OBJ_2(builtin_isinstance_obj, builtin_isinstance);

qk_obj_t builtin_issubclass(qk_obj_t cls, qk_obj_t classinfo) {
    return qk_obj_new_bool(qk_obj_issubclass(cls, classinfo));
}
QK_DEFINE_CONST_FUN_OBJ_2(builtin_issubclass_obj, builtin_issubclass);

// With two arguments a missing attribute raises from qk_load_attr. With a default, the protected
// lookup leaves dest[0] as QK_OBJ_NULL instead, and the default is returned.
qk_obj_t builtin_getattr(size_t n_args, const qk_obj_t *args) {
    qstr attr = qk_obj_str_get_qstr(args[1]);
    if (n_args == 2) {
        return qk_load_attr(args[0], attr);
    }
    qk_obj_t dest[2];
    qk_load_method_protected(args[0], attr, dest, false);
    if (dest[0] == QK_OBJ_NULL) {
        return args[2];
    }
    // A method lookup may yield a function in dest[0] and its self in dest[1]. In that case the
    // two are joined into a bound method, so the result behaves like the attribute read directly.
    return dest[1] == QK_OBJ_NULL ? dest[0] : qk_obj_new_bound_meth(dest[0], dest[1]);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_getattr_obj, 2, 3, builtin_getattr);

qk_obj_t builtin_setattr(qk_obj_t obj, qk_obj_t attr, qk_obj_t value) {
    qk_store_attr(obj, qk_obj_str_get_qstr(attr), value);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_3(builtin_setattr_obj, builtin_setattr);

qk_obj_t builtin_delattr(qk_obj_t obj, qk_obj_t attr) {
    // delattr uses the same store path as setattr, with QK_OBJ_NULL in place of a value.
    qk_store_attr(obj, qk_obj_str_get_qstr(attr), QK_OBJ_NULL);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(builtin_delattr_obj, builtin_delattr);

qk_obj_t builtin_hasattr(qk_obj_t obj, qk_obj_t attr) {
    qk_obj_t dest[2];
    // hasattr uses the same protected lookup as getattr with a default, and the attribute counts
    // as present when dest[0] was filled.
    qk_load_method_protected(obj, qk_obj_str_get_qstr(attr), dest, false);
    return qk_obj_new_bool(dest[0] != QK_OBJ_NULL);
}
QK_DEFINE_CONST_FUN_OBJ_2(builtin_hasattr_obj, builtin_hasattr);

qk_obj_t builtin_id(qk_obj_t o) {
    return qk_obj_id(o);
}
QK_DEFINE_CONST_FUN_OBJ_1(builtin_id_obj, builtin_id);

qk_obj_t builtin_hash(qk_obj_t o) {
    return qk_unary_op(QK_UNARY_OP_HASH, o);
}
QK_DEFINE_CONST_FUN_OBJ_1(builtin_hash_obj, builtin_hash);

qk_obj_t builtin_abs(qk_obj_t o) {
    return qk_unary_op(QK_UNARY_OP_ABS, o);
}
QK_DEFINE_CONST_FUN_OBJ_1(builtin_abs_obj, builtin_abs);

qk_obj_t builtin_callable(qk_obj_t o) {
    return qk_obj_new_bool(qk_obj_is_callable(o));
}
QK_DEFINE_CONST_FUN_OBJ_1(builtin_callable_obj, builtin_callable);

// The live namespace dicts are returned, not snapshots, so writes through them change the running
// namespace.
qk_obj_t builtin_globals(void) {
    return QK_OBJ_FROM_PTR(qk_globals_get());
}
QK_DEFINE_CONST_FUN_OBJ_0(builtin_globals_obj, builtin_globals);

qk_obj_t builtin_locals(void) {
    return QK_OBJ_FROM_PTR(qk_locals_get());
}
QK_DEFINE_CONST_FUN_OBJ_0(builtin_locals_obj, builtin_locals);

// staticmethod(f) and classmethod(f): the wrappers that member lookup recognises.
qk_obj_t wrap_method(const qk_obj_type_t *type, qk_obj_t fun) {
    // staticmethod and classmethod share one object layout; only the type pointer differs, and
    // that is what member lookup tells them apart by.
    qk_rom_obj_static_class_method_t *o = qk_obj_malloc(qk_rom_obj_static_class_method_t, type);
    o->fun = fun;
    return QK_OBJ_FROM_PTR(o);
}

qk_obj_t builtin_staticmethod(qk_obj_t fun) {
    return wrap_method(&qk_type_staticmethod, fun);
}
QK_DEFINE_CONST_FUN_OBJ_1(builtin_staticmethod_obj, builtin_staticmethod);

qk_obj_t builtin_classmethod(qk_obj_t fun) {
    return wrap_method(&qk_type_classmethod, fun);
}
QK_DEFINE_CONST_FUN_OBJ_1(builtin_classmethod_obj, builtin_classmethod);

// ---- Class statements ----

void restore_locals(void *node_in) {
    nlr_jump_callback_node_globals_locals_t *node = (nlr_jump_callback_node_globals_locals_t *)node_in;
    qk_locals_set(node->locals);
}

} // namespace

// next(iterator[, default])
static qk_obj_t builtin_next(size_t n_args, const qk_obj_t *args) {
    // qk_iternext signals exhaustion by returning QK_OBJ_NULL rather than raising, which lets a
    // default be returned without catching anything.
    qk_obj_t ret = qk_iternext(args[0]);
    if (ret != QK_OBJ_NULL) {
        return ret;
    }
    if (n_args > 1) {
        return args[1];
    }
    // With no default, StopIteration is raised carrying the value the exhausted iterator left in
    // the thread state.
    qk_obj_t value = QK_STATE_THREAD(stop_iteration_arg);
    qk_raise_StopIteration(value);
}
// The signature allows one or two positional arguments: the iterator and an optional default.
constinit const qk_obj_fun_builtin_var_t qk_builtin_next_obj = {{&qk_type_fun_builtin_var},
    QK_OBJ_FUN_MAKE_SIG(1, 2, false), {.var = builtin_next}};

// __build_class__(body, name, *bases): runs the body with a fresh dict as its local namespace, then
// makes the class from it.
static qk_obj_t builtin___build_class__(size_t n_args, const qk_obj_t *args) {
    qk_obj_t body = args[0];
    qk_obj_t name = args[1];
    // Every argument after the body and the name is a base, so class A: gives an empty bases
    // tuple.
    qk_obj_t bases = qk_obj_new_tuple(n_args - 2, args + 2);
    qk_obj_t dict = qk_obj_new_dict(0);

    // The caller's globals and locals are saved in a jump-callback node before the locals are
    // switched. If the body raises, restore_locals puts the caller's locals back before the
    // exception propagates.
    nlr_jump_callback_node_globals_locals_t ctx;
    ctx.globals = qk_globals_get();
    ctx.locals = qk_locals_get();
    nlr_push_jump_callback(&ctx.callback, restore_locals);
    // The fresh dict becomes the local namespace, so the body's assignments and defs land in it
    // and become the class members.
    qk_locals_set((qk_obj_dict_t *)QK_OBJ_TO_PTR(dict));
    qk_obj_t cell = qk_call_function_0(body);
    // Popping with true restores the caller's locals on the normal path too, not only on an
    // exception.
    nlr_pop_jump_callback(true);

    size_t n_bases = n_args - 2;
    // Only the type of the first base picks the metaclass, and with no bases it is type. Example:
    // class A(B) with an ordinary class B has type(B) == type, so the direct type constructor is
    // used.
    const qk_obj_type_t *meta = n_bases > 0 ? qk_obj_get_type(args[2]) : &qk_type_type;
    qk_obj_t cls;
    if (meta == &qk_type_type) {
        cls = qk_obj_new_type(qk_obj_str_get_qstr(name), bases, dict);
    } else {
        qk_obj_t meta_args[3] = {name, bases, dict};
        // Any other metaclass is called like a function with (name, bases, dict).
        cls = qk_call_function_n_kw(QK_OBJ_FROM_PTR((void *)meta), 3, 0, meta_args);
    }
    // The body returns a cell when it needs a reference to the class it defines. The cell is
    // filled only after the class exists.
    if (qk_obj_is_exact_type(cell, &qk_type_cell)) {
        qk_obj_cell_set(cell, cls);
    }
    return cls;
}
constinit const qk_obj_fun_builtin_var_t qk_builtin___build_class___obj = {{&qk_type_fun_builtin_var},
    QK_OBJ_FUN_MAKE_SIG(2, QK_OBJ_FUN_ARGS_MAX, false), {.var = builtin___build_class__}};

// __repl_print__(obj): interactive input prints the value of an expression statement.
static qk_obj_t builtin___repl_print__(qk_obj_t o) {
    // None is neither printed nor stored. Any other value is shown in repr form with a newline and
    // bound to _ in the builtins override dict, which is created on first use with room for one
    // entry.
    if (o != qk_const_none) {
        qk_obj_print(o, PRINT_REPR);
        qk_print_str(&qk_sys_stdout_print, "\n");
        qk_obj_dict_t *override = QK_STATE_VM(qk_module_builtins_override_dict);
        if (override == nullptr) {
            override = (qk_obj_dict_t *)QK_OBJ_TO_PTR(qk_obj_new_dict(1));
            QK_STATE_VM(qk_module_builtins_override_dict) = override;
        }
        qk_obj_dict_store(QK_OBJ_FROM_PTR(override), QK_OBJ_NEW_QSTR(QK_QSTR__), o);
    }
    return qk_const_none;
}
constinit const qk_obj_fun_builtin_fixed_t qk_builtin___repl_print___obj = {{&qk_type_fun_builtin_1},
    {._1 = builtin___repl_print__}};

// Each entry maps a qstr name to a constant object: module hooks, types, constants, functions and
// exception classes. Anything missing here is not visible as a builtin name.
static const qk_rom_map_elem_t qk_module_builtins_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_builtins)},
    {QK_ROM_QSTR(QK_QSTR___build_class__), QK_ROM_PTR(&qk_builtin___build_class___obj)},
    {QK_ROM_QSTR(QK_QSTR___import__), QK_ROM_PTR(&qk_builtin___import___obj)},
    {QK_ROM_QSTR(QK_QSTR___repl_print__), QK_ROM_PTR(&qk_builtin___repl_print___obj)},

    // types
    {QK_ROM_QSTR(QK_QSTR_bool), QK_ROM_PTR(&qk_type_bool)},
    {QK_ROM_QSTR(QK_QSTR_bytes), QK_ROM_PTR(&qk_type_bytes)},
    {QK_ROM_QSTR(QK_QSTR_bytearray), QK_ROM_PTR(&qk_type_bytearray)},
    {QK_ROM_QSTR(QK_QSTR_dict), QK_ROM_PTR(&qk_type_dict)},
    {QK_ROM_QSTR(QK_QSTR_float), QK_ROM_PTR(&qk_type_float)},
    {QK_ROM_QSTR(QK_QSTR_frozenset), QK_ROM_PTR(&qk_type_frozenset)},
    {QK_ROM_QSTR(QK_QSTR_int), QK_ROM_PTR(&qk_type_int)},
    {QK_ROM_QSTR(QK_QSTR_memoryview), QK_ROM_PTR(&qk_type_memoryview)},
    {QK_ROM_QSTR(QK_QSTR_list), QK_ROM_PTR(&qk_type_list)},
    {QK_ROM_QSTR(QK_QSTR_object), QK_ROM_PTR(&qk_type_object)},
    {QK_ROM_QSTR(QK_QSTR_property), QK_ROM_PTR(&qk_type_property)},
    {QK_ROM_QSTR(QK_QSTR_range), QK_ROM_PTR(&qk_type_range)},
    {QK_ROM_QSTR(QK_QSTR_set), QK_ROM_PTR(&qk_type_set)},
    {QK_ROM_QSTR(QK_QSTR_slice), QK_ROM_PTR(&qk_type_slice)},
    {QK_ROM_QSTR(QK_QSTR_str), QK_ROM_PTR(&qk_type_str)},
    {QK_ROM_QSTR(QK_QSTR_super), QK_ROM_PTR(&qk_type_super)},
    {QK_ROM_QSTR(QK_QSTR_tuple), QK_ROM_PTR(&qk_type_tuple)},
    {QK_ROM_QSTR(QK_QSTR_type), QK_ROM_PTR(&qk_type_type)},
    {QK_ROM_QSTR(QK_QSTR_classmethod), QK_ROM_PTR(&builtin_classmethod_obj)},
    {QK_ROM_QSTR(QK_QSTR_staticmethod), QK_ROM_PTR(&builtin_staticmethod_obj)},

    // constants
    {QK_ROM_QSTR(QK_QSTR_Ellipsis), QK_ROM_PTR(&qk_const_ellipsis_obj)},
    {QK_ROM_QSTR(QK_QSTR_NotImplemented), QK_ROM_PTR(&qk_const_notimplemented_obj)},

    // functions
    {QK_ROM_QSTR(QK_QSTR_abs), QK_ROM_PTR(&builtin_abs_obj)},
    {QK_ROM_QSTR(QK_QSTR_bin), QK_ROM_PTR(&builtin_bin_obj)},
    {QK_ROM_QSTR(QK_QSTR_divmod), QK_ROM_PTR(&builtin_divmod_obj)},
    {QK_ROM_QSTR(QK_QSTR_eval), QK_ROM_PTR(&builtin_eval_obj)},
    {QK_ROM_QSTR(QK_QSTR_hex), QK_ROM_PTR(&builtin_hex_obj)},
    {QK_ROM_QSTR(QK_QSTR_oct), QK_ROM_PTR(&builtin_oct_obj)},
    {QK_ROM_QSTR(QK_QSTR_pow), QK_ROM_PTR(&builtin_pow_obj)},
    {QK_ROM_QSTR(QK_QSTR_callable), QK_ROM_PTR(&builtin_callable_obj)},
    {QK_ROM_QSTR(QK_QSTR_delattr), QK_ROM_PTR(&builtin_delattr_obj)},
    {QK_ROM_QSTR(QK_QSTR_getattr), QK_ROM_PTR(&builtin_getattr_obj)},
    {QK_ROM_QSTR(QK_QSTR_setattr), QK_ROM_PTR(&builtin_setattr_obj)},
    {QK_ROM_QSTR(QK_QSTR_globals), QK_ROM_PTR(&builtin_globals_obj)},
    {QK_ROM_QSTR(QK_QSTR_hasattr), QK_ROM_PTR(&builtin_hasattr_obj)},
    {QK_ROM_QSTR(QK_QSTR_hash), QK_ROM_PTR(&builtin_hash_obj)},
    {QK_ROM_QSTR(QK_QSTR_id), QK_ROM_PTR(&builtin_id_obj)},
    {QK_ROM_QSTR(QK_QSTR_isinstance), QK_ROM_PTR(&builtin_isinstance_obj)},
    {QK_ROM_QSTR(QK_QSTR_issubclass), QK_ROM_PTR(&builtin_issubclass_obj)},
    {QK_ROM_QSTR(QK_QSTR_iter), QK_ROM_PTR(&builtin_iter_obj)},
    {QK_ROM_QSTR(QK_QSTR_len), QK_ROM_PTR(&builtin_len_obj)},
    {QK_ROM_QSTR(QK_QSTR_locals), QK_ROM_PTR(&builtin_locals_obj)},
    {QK_ROM_QSTR(QK_QSTR_next), QK_ROM_PTR(&qk_builtin_next_obj)},
    {QK_ROM_QSTR(QK_QSTR_print), QK_ROM_PTR(&builtin_print_obj)},
    {QK_ROM_QSTR(QK_QSTR_repr), QK_ROM_PTR(&builtin_repr_obj)},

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

// The table is wrapped as a constant dict, so the builtins namespace is fixed at build time; only
// the override dict used by __repl_print__ can add names at run time.
QK_DEFINE_CONST_DICT(qk_module_builtins_globals, qk_module_builtins_globals_table);
