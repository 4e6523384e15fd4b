// Runtime operations. For now: the raise helpers, which build an exception and jump to the
// newest handler. None of them returns.
#pragma once

#include <stdarg.h>
#include <stddef.h>

#include "py/nlr.h"
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/stackctrl.h"
#include "supervisor/shared/translate/compressed_string.h"

// Raises exc_type with msg as its one argument; a null msg raises it without arguments.
[[noreturn]] void qk_raise_msg(const qk_obj_type_t *exc_type, qk_rom_error_text_t msg);
// fmt is a compressed message used as a qk_printf format.
[[noreturn]] void qk_raise_msg_varg(const qk_obj_type_t *exc_type, qk_rom_error_text_t fmt, ...);
[[noreturn]] void qk_raise_msg_vlist(const qk_obj_type_t *exc_type, qk_rom_error_text_t fmt, va_list argptr);
// Raises exc_type (a class) without arguments.
[[noreturn]] void qk_raise_type(const qk_obj_type_t *exc_type);
// Raises exc_type with one argument object.
[[noreturn]] void qk_raise_type_arg(const qk_obj_type_t *exc_type, qk_obj_t arg);

[[noreturn]] void qk_raise_ValueError(qk_rom_error_text_t msg);
[[noreturn]] void qk_raise_ValueError_varg(qk_rom_error_text_t fmt, ...);
[[noreturn]] void qk_raise_TypeError(qk_rom_error_text_t msg);
[[noreturn]] void qk_raise_TypeError_varg(qk_rom_error_text_t fmt, ...);
[[noreturn]] void qk_raise_IndexError(qk_rom_error_text_t msg);
[[noreturn]] void qk_raise_IndexError_varg(qk_rom_error_text_t fmt, ...);
[[noreturn]] void qk_raise_RuntimeError(qk_rom_error_text_t msg);
[[noreturn]] void qk_raise_RuntimeError_varg(qk_rom_error_text_t fmt, ...);
[[noreturn]] void qk_raise_AttributeError(qk_rom_error_text_t msg);
[[noreturn]] void qk_raise_NotImplementedError(qk_rom_error_text_t msg);
[[noreturn]] void qk_raise_NotImplementedError_varg(qk_rom_error_text_t fmt, ...);
[[noreturn]] void qk_raise_OverflowError(qk_rom_error_text_t msg);
[[noreturn]] void qk_raise_KeyError(qk_obj_t key);
// OSError with the error number as its one argument (a small int).
[[noreturn]] void qk_raise_OSError(int errno_);
[[noreturn]] void qk_raise_OSError_msg(qk_rom_error_text_t msg);
[[noreturn]] void qk_raise_OSError_msg_varg(qk_rom_error_text_t fmt, ...);
// OSError(errno_, str): two arguments.
[[noreturn]] void qk_raise_OSError_errno_str(int errno_, qk_obj_t str);
[[noreturn]] void qk_raise_BrokenPipeError(void);
// arg null raises StopIteration without arguments.
[[noreturn]] void qk_raise_StopIteration(qk_obj_t arg);
[[noreturn]] void qk_raise_ZeroDivisionError(void);
// TypeError "can't convert %s to int" with obj's type name.
[[noreturn]] void qk_raise_TypeError_int_conversion(qk_obj_t obj);
// RuntimeError "maximum recursion depth exceeded".
[[noreturn]] void qk_raise_recursion_depth(void);
// MemoryError without a message (the heap may be full: allocates nothing but what it can).
[[noreturn]] void qk_raise_MemoryError(void);

// Calls fun(arg) with every exception caught: an exception is printed to the platform console
// and swallowed. Used for finalisers and callbacks. May allocate.
void qk_call_function_1_protected(qk_obj_t fun, qk_obj_t arg);
// Looks up a method for calling: dest[0] the function and dest[1] self for a method, dest[0]
// the value and dest[1] null for a plain attribute, dest[0] null when absent. May raise.
void qk_load_method_maybe(qk_obj_t base, qstr attr, qk_obj_t *dest);
// Calls fun with positional and keyword arguments. May raise.
qk_obj_t qk_call_function_n_kw(qk_obj_t fun, size_t n_args, size_t n_kw, const qk_obj_t *args);

// ---- Execution engine: interpreter state, names, operators, calls, attributes, iteration, import ----

#include "py/qkstate.h"
#include "py/vm.h"

// Sets up the interpreter state for a run (after the heap): interned strings, pending exception,
// pre-built exceptions, module registry, __main__, sys.path and sys.argv. Allocates.
void qk_init(void);
// Nothing to undo: the heap goes with the run.
void qk_deinit(void);

// Pending work at the interpreter's check points.
typedef enum _qk_handle_pending_behaviour_t {
    QK_HANDLE_PENDING_CALLBACKS_ONLY,
    QK_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS,
} qk_handle_pending_behaviour_t;
// Runs queued background callbacks; with exceptions, takes the pending exception (clearing the slot
// atomically) and raises it. Pre-built exceptions lose their old traceback first.
void qk_handle_pending(qk_handle_pending_behaviour_t behaviour);
// Runs the background-callback queue (the supervisor's; the core carries an empty weak default).
void background_callback_run_all(void);
// Asks the running code to raise exc at its next check point (used from signal handlers and
// interrupt-like contexts). The keyboard interrupt schedules QK_STATE_VM(qk_kbd_exception).
void qk_sched_exception(qk_obj_t exc);

static inline qk_obj_dict_t *qk_locals_get(void) {
    return QK_STATE_THREAD(dict_locals);
}
static inline void qk_locals_set(qk_obj_dict_t *d) {
    QK_STATE_THREAD(dict_locals) = d;
}
static inline qk_obj_dict_t *qk_globals_get(void) {
    return QK_STATE_THREAD(dict_globals);
}
static inline void qk_globals_set(qk_obj_dict_t *d) {
    QK_STATE_THREAD(dict_globals) = d;
}

// A jump callback that restores saved globals and locals when an exception passes.
typedef struct _nlr_jump_callback_node_globals_locals_t {
    nlr_jump_callback_node_t callback;
    qk_obj_dict_t *globals;
    qk_obj_dict_t *locals;
} nlr_jump_callback_node_globals_locals_t;
// A jump callback that calls func(arg) when an exception passes (e.g. to close a reader).
typedef struct _nlr_jump_callback_node_call_function_1_t {
    nlr_jump_callback_node_t callback;
    void (*func)(void *);
    void *arg;
} nlr_jump_callback_node_call_function_1_t;
void qk_call_function_1_from_nlr_jump_callback(void *ctx_in);

// Names. NameError "name '%q' isn't defined"; deleting a missing name raises KeyError.
qk_obj_t qk_load_name(qstr qst);
qk_obj_t qk_load_global(qstr qst);
// A name that the current globals lack: from the builtins (or their override), else NameError.
qk_obj_t qk_load_builtin(qstr qst);
qk_obj_t qk_load_build_class(void);
void qk_store_name(qstr qst, qk_obj_t obj);
void qk_store_global(qstr qst, qk_obj_t obj);
void qk_delete_name(qstr qst);
void qk_delete_global(qstr qst);

// Operators (may raise, may allocate). Small integers take fast paths; other operands go through
// the types' slots with in-place -> plain -> reflected fallbacks.
qk_obj_t qk_unary_op(qk_unary_op_t op, qk_obj_t arg);
qk_obj_t qk_binary_op(qk_binary_op_t op, qk_obj_t lhs, qk_obj_t rhs);
// The special-method name of each operator (QK_QSTR_ when it has none); all are in the first pool.
extern const uint8_t qk_unary_op_method_name[QK_UNARY_OP_NUM];
extern const uint8_t qk_binary_op_method_name[QK_BINARY_OP_NUM];

// Calls. args holds n_args positionals followed by n_kw key/value pairs (keys interned strings).
qk_obj_t qk_call_function_0(qk_obj_t fun);
qk_obj_t qk_call_function_1(qk_obj_t fun, qk_obj_t arg);
qk_obj_t qk_call_function_2(qk_obj_t fun, qk_obj_t arg1, qk_obj_t arg2);
// args[0] the function, args[1] the self or null, then the arguments.
qk_obj_t qk_call_method_n_kw(size_t n_args, size_t n_kw, const qk_obj_t *args);
// A call with * and ** arguments (see the CALL_*_VAR_KW instructions): flattened on the Python stack.
qk_obj_t qk_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const qk_obj_t *args);

// Attributes. qk_load_attr returns a bound method for methods; qk_load_method fills dest[0..1] as
// (function, self) or (value, null) and raises AttributeError when absent.
qk_obj_t qk_load_attr(qk_obj_t base, qstr attr);
void qk_load_method(qk_obj_t base, qstr attr, qk_obj_t *dest);
// Swallows AttributeError (or every exception with catch_all_exc); dest[0] null means not found.
void qk_load_method_protected(qk_obj_t obj, qstr attr, qk_obj_t *dest, bool catch_all_exc);
// For `super().name`: dest[1] holds the class and dest[2] the instance on entry; dest[0..1] get the
// method and self.
void qk_load_super_method(qstr attr, qk_obj_t *dest);
// Turns a member found in type's dictionary into what an attribute load gives (bound, unbound,
// static, class method, property value). self is null for a lookup on the class itself.
void qk_convert_member_lookup(qk_obj_t self, const qk_obj_type_t *type, qk_obj_t member, qk_obj_t *dest);
// value null deletes. AttributeError "can't set attribute '%q'" when refused.
void qk_store_attr(qk_obj_t base, qstr attr, qk_obj_t value);

// A native function whose first argument must be exactly of `type` (a native method loaded through
// its class).
typedef struct _qk_obj_type_checked_fun_t {
    qk_obj_base_t base;
    const qk_obj_type_t *type;
    qk_obj_t fun;
} qk_obj_type_checked_fun_t;
extern const qk_obj_type_t qk_type_checked_fun;

// Iteration. iter_buf (may be null) is caller storage for the iterator. The end is QK_OBJ_NULL; the
// value carried by a StopIteration goes to the thread's stop_iteration_arg.
qk_obj_t qk_getiter(qk_obj_t o, qk_obj_iter_buf_t *iter_buf);
qk_obj_t qk_iternext(qk_obj_t o);
// The same, but a StopIteration raised by __next__ propagates.
qk_obj_t qk_iternext_allow_raise(qk_obj_t o);

// Unpacking writes the items in reverse (items[0] gets the last), as the interpreter pushes them.
void qk_unpack_sequence(qk_obj_t seq, size_t num, qk_obj_t *items);
// num_in: targets before the star in the low 8 bits, after it in the next 8.
void qk_unpack_ex(qk_obj_t seq, size_t num_in, qk_obj_t *items);

// One step of a loop whose target unpacks into num names (`for a, b in zip(x, y)`), without the tuple
// that the iterator would make only for the loop to take apart: the items go to items in reverse, as
// qk_unpack_sequence leaves them. Iterators that build a fresh tuple of num items each step (zip,
// enumerate, a dict's items) can do this; for any other the answer is QK_ITER_UNPACK_UNSUPPORTED and
// nothing happened.
typedef enum {
    QK_ITER_UNPACK_UNSUPPORTED = -1,
    QK_ITER_UNPACK_DONE = 0, // the iterator is exhausted (items may hold some of a partial step)
    QK_ITER_UNPACK_ITEMS = 1,
} qk_iter_unpack_t;
qk_iter_unpack_t qk_iternext_unpacked(qk_obj_t iter, size_t num, qk_obj_t *items);
// The part for a dict's items view iterator (py/objdict.cpp), and the step function of every dict
// view's iterator, by which such an iterator is known.
qk_iter_unpack_t qk_dict_items_iternext_unpacked(qk_obj_t iter, size_t num, qk_obj_t *items);
qk_obj_t qk_dict_view_it_iternext(qk_obj_t self_in);

// Import entry points of the interpreter.
qk_obj_t qk_import_name(qstr name, qk_obj_t fromlist, qk_obj_t level);
qk_obj_t qk_import_from(qk_obj_t module, qstr name);
void qk_import_all(qk_obj_t module);

// The object a raise statement raises: a class is instantiated; anything that is not an exception
// becomes TypeError "exceptions must derive from BaseException".
qk_obj_t qk_make_raise_obj(qk_obj_t o);

// Resumes the iterator of a `yield from` with send_value or throw_value (exactly one is given).
qk_vm_return_kind_t qk_resume(qk_obj_t self_in, qk_obj_t send_value, qk_obj_t throw_value, qk_obj_t *ret_val);

// Parses and compiles what lex reads (input_kind: a qk_parse_input_kind_t) as module code; with
// globals, runs it with those globals and locals (restored afterwards, also on error) and returns its
// result, otherwise returns the compiled function. Takes ownership of the lexer.
struct _qk_lexer_t;
qk_obj_t qk_parse_compile_execute(struct _qk_lexer_t *lex, int input_kind, qk_obj_dict_t *globals,
                                  qk_obj_dict_t *locals);
