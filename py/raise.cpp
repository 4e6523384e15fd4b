// The raise helpers: build an exception (never failing for lack of memory) and jump to the handler.
#include <stdarg.h>

#include "py/objexcept.h"
#include "py/runtime.h"

// A null msg raises the bare exception type with no arguments. nlr_raise does not return, so the
// raise with a message is reached only when msg is non-null.
void qk_raise_msg(const qk_obj_type_t *exc_type, qk_rom_error_text_t msg) {
    if (msg == nullptr) {
        nlr_raise(qk_obj_new_exception(exc_type));
    }
    nlr_raise(qk_obj_new_exception_msg(exc_type, msg));
}

// Formats from an argument list the caller has already started; the caller still owns argptr and
// ends it with va_end.
void qk_raise_msg_vlist(const qk_obj_type_t *exc_type, qk_rom_error_text_t fmt, va_list argptr) {
    nlr_raise(qk_obj_new_exception_msg_vlist(exc_type, fmt, argptr));
}

// va_end runs before nlr_raise because the raise jumps away and would skip anything placed after
// it.
void qk_raise_msg_varg(const qk_obj_type_t *exc_type, qk_rom_error_text_t fmt, ...) {
    va_list argptr;
    va_start(argptr, fmt);
    qk_obj_t exc = qk_obj_new_exception_msg_vlist(exc_type, fmt, argptr);
    va_end(argptr);
    nlr_raise(exc);
}

void qk_raise_type(const qk_obj_type_t *exc_type) {
    nlr_raise(qk_obj_new_exception(exc_type));
}

void qk_raise_type_arg(const qk_obj_type_t *exc_type, qk_obj_t arg) {
    nlr_raise(qk_obj_new_exception_arg1(exc_type, arg));
}

// Defines a printf-style raiser for one fixed exception type, following qk_raise_msg_varg: it
// formats, ends the argument list, then jumps.
#define QK_DEFINE_RAISE_VARG(name, exc_type) \
    void name(qk_rom_error_text_t fmt, ...) { \
        va_list argptr; \
        va_start(argptr, fmt); \
        qk_obj_t exc = qk_obj_new_exception_msg_vlist(exc_type, fmt, argptr); \
        va_end(argptr); \
        nlr_raise(exc); \
    }

void qk_raise_ValueError(qk_rom_error_text_t msg) {
    qk_raise_msg(&qk_type_ValueError, msg);
}
QK_DEFINE_RAISE_VARG(qk_raise_ValueError_varg, &qk_type_ValueError)

void qk_raise_TypeError(qk_rom_error_text_t msg) {
    qk_raise_msg(&qk_type_TypeError, msg);
}
QK_DEFINE_RAISE_VARG(qk_raise_TypeError_varg, &qk_type_TypeError)

void qk_raise_IndexError(qk_rom_error_text_t msg) {
    qk_raise_msg(&qk_type_IndexError, msg);
}
QK_DEFINE_RAISE_VARG(qk_raise_IndexError_varg, &qk_type_IndexError)

void qk_raise_RuntimeError(qk_rom_error_text_t msg) {
    qk_raise_msg(&qk_type_RuntimeError, msg);
}
QK_DEFINE_RAISE_VARG(qk_raise_RuntimeError_varg, &qk_type_RuntimeError)

void qk_raise_AttributeError(qk_rom_error_text_t msg) {
    qk_raise_msg(&qk_type_AttributeError, msg);
}

void qk_raise_NotImplementedError(qk_rom_error_text_t msg) {
    qk_raise_msg(&qk_type_NotImplementedError, msg);
}
QK_DEFINE_RAISE_VARG(qk_raise_NotImplementedError_varg, &qk_type_NotImplementedError)

void qk_raise_OverflowError(qk_rom_error_text_t msg) {
    qk_raise_msg(&qk_type_OverflowError, msg);
}

// The key object itself becomes the single argument, so the exception carries the original key
// rather than formatted text.
void qk_raise_KeyError(qk_obj_t key) {
    qk_raise_type_arg(&qk_type_KeyError, key);
}

// The error number is stored as a small-int argument, with no message text.
void qk_raise_OSError(int errno_) {
    qk_raise_type_arg(&qk_type_OSError, QK_OBJ_NEW_SMALL_INT(errno_));
}

void qk_raise_OSError_msg(qk_rom_error_text_t msg) {
    qk_raise_msg(&qk_type_OSError, msg);
}
QK_DEFINE_RAISE_VARG(qk_raise_OSError_msg_varg, &qk_type_OSError)

void qk_raise_OSError_errno_str(int errno_, qk_obj_t str) {
    // The exception gets two arguments in this order: the error number, then the given string
    // object.
    qk_obj_t args[2] = {QK_OBJ_NEW_SMALL_INT(errno_), str};
    nlr_raise(qk_obj_new_exception_args(&qk_type_OSError, 2, args));
}

void qk_raise_BrokenPipeError(void) {
    qk_raise_type_arg(&qk_type_BrokenPipeError, QK_OBJ_NEW_SMALL_INT(32));
}

// QK_OBJ_NULL means that no value was given, so StopIteration is raised with no arguments. Any
// real object, even a falsy one, is passed on as the argument.
void qk_raise_StopIteration(qk_obj_t arg) {
    if (arg == QK_OBJ_NULL) {
        qk_raise_type(&qk_type_StopIteration);
    }
    qk_raise_type_arg(&qk_type_StopIteration, arg);
}

void qk_raise_ZeroDivisionError(void) {
    qk_raise_msg(&qk_type_ZeroDivisionError, QK_ERROR_TEXT("division by zero"));
}

// The %s is filled with the type name from qk_obj_get_type_str, so the message names the object's
// type rather than its value.
void qk_raise_TypeError_int_conversion(qk_obj_t obj) {
    qk_raise_TypeError_varg(QK_ERROR_TEXT("can't convert %s to int"), qk_obj_get_type_str(obj));
}

void qk_raise_recursion_depth(void) {
    qk_raise_RuntimeError(QK_ERROR_TEXT("maximum recursion depth exceeded"));
}

// Raised as a bare type with no message text, through the same path as qk_raise_type.
void qk_raise_MemoryError(void) {
    qk_raise_type(&qk_type_MemoryError);
}
