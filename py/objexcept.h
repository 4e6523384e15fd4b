// Exception objects: the built-in exception classes, construction, tracebacks and printing.
//
// An exception object always has an args tuple (the shared empty tuple when there are no
// arguments) and a traceback (the shared read-only empty traceback until the interpreter records
// a frame). Construction never raises for lack of memory: when the heap cannot supply the object
// the VM state's single emergency exception is used instead, when it cannot supply the argument
// tuple or the message text the exception gets fewer arguments or an empty message, and a
// traceback entry that cannot be stored is dropped. So raising itself never fails.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"
#include "supervisor/shared/translate/compressed_string.h"

typedef struct _qk_obj_traceback_t {
    qk_obj_base_t base;
    uint16_t alloc; // capacity of data, in words
    uint16_t len;   // words used: 3 per entry (file qstr, line, block qstr or 0)
    size_t *data;
} qk_obj_traceback_t;

typedef struct _qk_obj_exception_t {
    qk_obj_base_t base;
    qk_obj_t args;                 // a tuple, never null
    qk_obj_traceback_t *traceback; // the empty traceback when there is none
    qk_obj_t cause;                // or QK_OBJ_NULL
    qk_obj_t context;              // or QK_OBJ_NULL
    uint8_t suppress_context;
    uint8_t marked; // set while printing, stops loops in the cause/context chain
} qk_obj_exception_t;

// Words per traceback entry.
inline constexpr size_t TRACEBACK_ENTRY_LEN = 3;

extern const qk_obj_type_t qk_type_traceback;
extern const qk_obj_traceback_t qk_const_empty_traceback_obj;

// The built-in exception classes.
extern const qk_obj_type_t qk_type_BaseException;
extern const qk_obj_type_t qk_type_Exception;
extern const qk_obj_type_t qk_type_ArithmeticError;
extern const qk_obj_type_t qk_type_OverflowError;
extern const qk_obj_type_t qk_type_ZeroDivisionError;
extern const qk_obj_type_t qk_type_AssertionError;
extern const qk_obj_type_t qk_type_AttributeError;
extern const qk_obj_type_t qk_type_EOFError;
extern const qk_obj_type_t qk_type_ImportError;
extern const qk_obj_type_t qk_type_LookupError;
extern const qk_obj_type_t qk_type_IndexError;
extern const qk_obj_type_t qk_type_KeyError;
extern const qk_obj_type_t qk_type_MemoryError;
extern const qk_obj_type_t qk_type_NameError;
extern const qk_obj_type_t qk_type_OSError;
extern const qk_obj_type_t qk_type_ConnectionError;
extern const qk_obj_type_t qk_type_BrokenPipeError;
extern const qk_obj_type_t qk_type_TimeoutError;
extern const qk_obj_type_t qk_type_gaierror;
extern const qk_obj_type_t qk_type_RuntimeError;
extern const qk_obj_type_t qk_type_NotImplementedError;
extern const qk_obj_type_t qk_type_StopAsyncIteration;
extern const qk_obj_type_t qk_type_StopIteration;
extern const qk_obj_type_t qk_type_SyntaxError;
extern const qk_obj_type_t qk_type_IndentationError;
extern const qk_obj_type_t qk_type_TypeError;
extern const qk_obj_type_t qk_type_ValueError;
extern const qk_obj_type_t qk_type_UnicodeError;
extern const qk_obj_type_t qk_type_Warning;
extern const qk_obj_type_t qk_type_FutureWarning;
extern const qk_obj_type_t qk_type_WatchDogTimeout;
extern const qk_obj_type_t qk_type_GeneratorExit;
extern const qk_obj_type_t qk_type_KeyboardInterrupt;
extern const qk_obj_type_t qk_type_ReloadException;
extern const qk_obj_type_t qk_type_SystemExit;

// Slot functions shared by every exception class (and by Python subclasses through their base).
qk_obj_t qk_obj_exception_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args);
void qk_obj_exception_print(const qk_print_t *print, qk_obj_t o, qk_print_kind_t kind);
void qk_obj_exception_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest);

// Construction. None of these raises for lack of memory (see above); a msg/fmt is a compressed
// message and fmt may use the conversions of qk_printf (%q, %d, %s, %S ...).
qk_obj_t qk_obj_new_exception(const qk_obj_type_t *exc_type);
qk_obj_t qk_obj_new_exception_arg1(const qk_obj_type_t *exc_type, qk_obj_t arg);
qk_obj_t qk_obj_new_exception_args(const qk_obj_type_t *exc_type, size_t n_args, const qk_obj_t *args);
qk_obj_t qk_obj_new_exception_msg(const qk_obj_type_t *exc_type, qk_rom_error_text_t msg);
qk_obj_t qk_obj_new_exception_msg_varg(const qk_obj_type_t *exc_type, qk_rom_error_text_t fmt, ...);
qk_obj_t qk_obj_new_exception_msg_vlist(const qk_obj_type_t *exc_type, qk_rom_error_text_t fmt, va_list args);

// Queries.
bool qk_obj_is_exception_type(qk_obj_t self_in);
bool qk_obj_is_exception_instance(qk_obj_t self_in);
bool qk_obj_is_native_exception_instance(qk_obj_t self_in);
// The built-in exception part of an exception instance (also of a Python subclass instance).
qk_obj_exception_t *qk_obj_exception_get_native(qk_obj_t self_in);
// exc is an instance or a class; true when it is exc_type or a subclass of it.
bool qk_obj_exception_match(qk_obj_t exc, const qk_obj_type_t *exc_type);
// The first argument, or None.
qk_obj_t qk_obj_exception_get_value(qk_obj_t self_in);

// Tracebacks: entries are recorded innermost frame first.
void qk_obj_exception_clear_traceback(qk_obj_t self_in);
void qk_obj_exception_add_traceback(qk_obj_t self_in, qstr file, size_t line, qstr block);
// An entry for a frame of a bytecode function (fun_bc) stopped at byte `offset` of its bytecode.
// Only the two are kept: file, line and name are looked up when the traceback is read, so that
// exceptions caught in a loop never decode a line table.
void qk_obj_exception_add_traceback_code(qk_obj_t self_in, const void *fun_bc, size_t offset);
// Fills entry (file qstr, line, block qstr) for such a frame; the interpreter provides it.
void qk_code_traceback_entry(const void *fun_bc, size_t offset, size_t *entry);
// The entries as file, line, block triples.
void qk_obj_exception_get_traceback(qk_obj_t self_in, size_t *n, size_t **values);
// Sets up an exception without arguments in caller-provided storage (no allocation).
void qk_obj_exception_initialize0(qk_obj_exception_t *exc, const qk_obj_type_t *exc_type);

// Prints the chained exceptions, the traceback and the exception (through py/traceback.h). limit 0
// prints every entry, n > 0 the n outermost, n < 0 the |n| innermost; always outermost first.
void qk_obj_print_exception(const qk_print_t *print, qk_obj_t exc);
void qk_obj_print_exception_with_limit(const qk_print_t *print, qk_obj_t exc, qk_int_t limit);

// Sets up the VM state's pre-built KeyboardInterrupt and ReloadException and clears the emergency
// objects; called at VM start (qk_init). Allocates nothing.
void qk_obj_exception_init_vm_state(void);
