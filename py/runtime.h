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
