// Exception objects: the class tree, construction that never fails for lack of memory, attributes,
// tracebacks and printing.
#include "py/objexcept.h"

#include <assert.h>
#include <string.h>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/print.h"
#include "py/qkstate.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"

// ---- Type records ----

static void traceback_print(const qk_print_t *print, qk_obj_t o, qk_print_kind_t kind) {
    qk_printf(print, "<%q object at %p>", (qstr)QK_QSTR_traceback, o);
}

QK_DEFINE_CONST_OBJ_TYPE(qk_type_traceback, QK_QSTR_traceback, 0, print, traceback_print);

// A shared, read-only sentinel meaning "no traceback". Exceptions point at it instead of holding
// null, and the code tests for it by comparing addresses. traceback_new_entry swaps it for a real
// record before writing, so the sentinel itself is never filled in.
constinit const qk_obj_traceback_t qk_const_empty_traceback_obj = {{&qk_type_traceback}, 0, 0, nullptr};

// Every exception type made by this macro shares the same constructor, printer and attribute
// handler, and differs from the others only in its name and its parent slot. That parent slot is
// what type_derives_from walks.
#define QK_DEFINE_EXCEPTION(exc_name, exc_qstr, base_name) \
    QK_DEFINE_CONST_OBJ_TYPE(qk_type_##exc_name, exc_qstr, 0, \
        make_new, qk_obj_exception_make_new, \
        print, qk_obj_exception_print, \
        attr, qk_obj_exception_attr, \
        parent, &qk_type_##base_name)

// The root of the tree has no parent slot, so type_derives_from stops here with false for any base
// it has not already matched.
QK_DEFINE_CONST_OBJ_TYPE(qk_type_BaseException, QK_QSTR_BaseException, 0,
    make_new, qk_obj_exception_make_new,
    print, qk_obj_exception_print,
    attr, qk_obj_exception_attr);

QK_DEFINE_EXCEPTION(Exception, QK_QSTR_Exception, BaseException);
QK_DEFINE_EXCEPTION(ArithmeticError, QK_QSTR_ArithmeticError, Exception);
QK_DEFINE_EXCEPTION(OverflowError, QK_QSTR_OverflowError, ArithmeticError);
QK_DEFINE_EXCEPTION(ZeroDivisionError, QK_QSTR_ZeroDivisionError, ArithmeticError);
QK_DEFINE_EXCEPTION(AssertionError, QK_QSTR_AssertionError, Exception);
QK_DEFINE_EXCEPTION(AttributeError, QK_QSTR_AttributeError, Exception);
QK_DEFINE_EXCEPTION(EOFError, QK_QSTR_EOFError, Exception);
QK_DEFINE_EXCEPTION(ImportError, QK_QSTR_ImportError, Exception);
QK_DEFINE_EXCEPTION(LookupError, QK_QSTR_LookupError, Exception);
QK_DEFINE_EXCEPTION(IndexError, QK_QSTR_IndexError, LookupError);
QK_DEFINE_EXCEPTION(KeyError, QK_QSTR_KeyError, LookupError);
QK_DEFINE_EXCEPTION(MemoryError, QK_QSTR_MemoryError, Exception);
QK_DEFINE_EXCEPTION(NameError, QK_QSTR_NameError, Exception);
QK_DEFINE_EXCEPTION(OSError, QK_QSTR_OSError, Exception);
QK_DEFINE_EXCEPTION(ConnectionError, QK_QSTR_ConnectionError, OSError);
QK_DEFINE_EXCEPTION(BrokenPipeError, QK_QSTR_BrokenPipeError, ConnectionError);
QK_DEFINE_EXCEPTION(TimeoutError, QK_QSTR_TimeoutError, OSError);
QK_DEFINE_EXCEPTION(gaierror, QK_QSTR_gaierror, OSError);
QK_DEFINE_EXCEPTION(RuntimeError, QK_QSTR_RuntimeError, Exception);
QK_DEFINE_EXCEPTION(NotImplementedError, QK_QSTR_NotImplementedError, RuntimeError);
QK_DEFINE_EXCEPTION(StopAsyncIteration, QK_QSTR_StopAsyncIteration, Exception);
QK_DEFINE_EXCEPTION(StopIteration, QK_QSTR_StopIteration, Exception);
QK_DEFINE_EXCEPTION(SyntaxError, QK_QSTR_SyntaxError, Exception);
QK_DEFINE_EXCEPTION(IndentationError, QK_QSTR_IndentationError, SyntaxError);
QK_DEFINE_EXCEPTION(TypeError, QK_QSTR_TypeError, Exception);
QK_DEFINE_EXCEPTION(ValueError, QK_QSTR_ValueError, Exception);
QK_DEFINE_EXCEPTION(UnicodeError, QK_QSTR_UnicodeError, ValueError);
QK_DEFINE_EXCEPTION(Warning, QK_QSTR_Warning, Exception);
QK_DEFINE_EXCEPTION(FutureWarning, QK_QSTR_FutureWarning, Warning);
QK_DEFINE_EXCEPTION(WatchDogTimeout, QK_QSTR_WatchDogTimeout, Exception);
QK_DEFINE_EXCEPTION(GeneratorExit, QK_QSTR_GeneratorExit, BaseException);
QK_DEFINE_EXCEPTION(KeyboardInterrupt, QK_QSTR_KeyboardInterrupt, BaseException);
QK_DEFINE_EXCEPTION(ReloadException, QK_QSTR_ReloadException, BaseException);
QK_DEFINE_EXCEPTION(SystemExit, QK_QSTR_SystemExit, BaseException);

// ---- Helpers ----

namespace {

// Hands out the sentinel as a mutable pointer only so it can be stored in an exception's traceback
// field. Callers compare against it and do not write through it.
inline qk_obj_traceback_t *empty_traceback() {
    return const_cast<qk_obj_traceback_t *>(&qk_const_empty_traceback_obj);
}

// True when type is base or derives from it (parents may be a tuple of types).
bool type_derives_from(const qk_obj_type_t *type, const qk_obj_type_t *base) {
    // Walks up the parent chain one link per turn. A tuple of parents (multiple bases) recurses
    // into every item except the last, then keeps looping on the last one instead of recursing.
    // For parents (A, B), A is searched by recursion and the loop carries on from B.
    for (;;) {
        if (type == base) {
            return true;
        }
        if (!QK_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return false;
        }
        const void *parent = QK_OBJ_TYPE_GET_SLOT(type, parent);
        if (parent == nullptr) {
            return false;
        }
        const qk_obj_base_t *p = (const qk_obj_base_t *)parent;
        if (p->type == &qk_type_tuple) {
            size_t len;
            qk_obj_t *items;
            qk_obj_tuple_get(QK_OBJ_FROM_PTR((void *)parent), &len, &items);
            // `i + 1 < len` leaves out the last item, which the loop at the end of this block
            // handles in place of a recursive call.
            for (size_t i = 0; i + 1 < len; i++) {
                if (type_derives_from((const qk_obj_type_t *)QK_OBJ_TO_PTR(items[i]), base)) {
                    return true;
                }
            }
            // An empty parent tuple gives no type to continue with, so the search fails.
            if (len == 0) {
                return false;
            }
            type = (const qk_obj_type_t *)QK_OBJ_TO_PTR(items[len - 1]);
            continue;
        }
        type = (const qk_obj_type_t *)parent;
    }
}

inline bool is_type_object(qk_obj_t o) {
    return qk_obj_is_exact_type(o, &qk_type_type);
}

// A tuple of n items from the heap, or the empty tuple when that fails. Never raises.
qk_obj_t tuple_maybe(size_t n, const qk_obj_t *items) {
    // Asking for no items, or being unable to allocate now, both give the shared empty tuple.
    // Exception construction can therefore proceed without raising.
    if (n == 0 || !gc_alloc_possible()) {
        return qk_const_empty_tuple;
    }
    qk_obj_tuple_t *t = (qk_obj_tuple_t *)m_malloc_maybe(sizeof(qk_obj_tuple_t) + n * sizeof(qk_obj_t));
    if (t == nullptr) {
        return qk_const_empty_tuple;
    }
    // Only the header and the copied items are set up. The tuple holds the caller's objects
    // directly, without converting them.
    t->base.type = &qk_type_tuple;
    t->len = n;
    memcpy(t->items, items, n * sizeof(qk_obj_t));
    return QK_OBJ_FROM_PTR(t);
}

// Texts of the error numbers that OSError prints with "[Errno %d] %s".
struct errno_text_t {
    // Looked up by linear search in errno_text. Numbers absent from this table print the plain
    // way.
    int errno_;
    qk_rom_error_text_t text;
};
const errno_text_t errno_texts[] = {
    {1, QK_ERROR_TEXT("Operation not permitted")},
    {2, QK_ERROR_TEXT("No such file/directory")},
    {5, QK_ERROR_TEXT("Input/output error")},
    {13, QK_ERROR_TEXT("Permission denied")},
    {17, QK_ERROR_TEXT("File exists")},
    {19, QK_ERROR_TEXT("No such device")},
    {22, QK_ERROR_TEXT("Invalid argument")},
    {28, QK_ERROR_TEXT("No space left on device")},
    {30, QK_ERROR_TEXT("Read-only filesystem")},
    {95, QK_ERROR_TEXT("Operation or feature not supported")},
};

// Only a small int whose value appears in errno_texts yields a text. Anything else, including big
// ints and strings, yields null and falls back to ordinary printing.
qk_rom_error_text_t errno_text(qk_obj_t errno_obj) {
    if (!qk_obj_is_small_int(errno_obj)) {
        return nullptr;
    }
    qk_int_t e = QK_OBJ_SMALL_INT_VALUE(errno_obj);
    for (const errno_text_t &t : errno_texts) {
        if (t.errno_ == e) {
            return t.text;
        }
    }
    return nullptr;
}

// args always holds a tuple, the shared empty one at the least, so this never sees a null.
void exception_args(qk_obj_exception_t *exc, size_t *n, qk_obj_t **items) {
    qk_obj_tuple_get(exc->args, n, items);
}

} // namespace

// ---- Construction ----

qk_obj_t qk_obj_exception_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    // Keyword arguments are refused before anything is allocated. Because of that, the emergency
    // object cannot be left half set up by this error.
    if (n_kw != 0) {
        qk_raise_TypeError(QK_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    qk_obj_exception_t *o = nullptr;
    // If the heap is unavailable or full, o stays null and the per-VM emergency object is used
    // below. That object is shared, so code holding an earlier emergency exception sees its fields
    // replaced.
    if (gc_alloc_possible()) {
        o = (qk_obj_exception_t *)m_malloc_maybe(sizeof(qk_obj_exception_t));
    }
    if (o == nullptr) {
        // The single emergency object: a second failure overwrites the first.
        o = &QK_STATE_VM(qk_emergency_exception_obj);
    }
    // Each field is reset in full, because the emergency object may still hold the fields of an
    // earlier exception.
    o->base.type = type;
    o->traceback = empty_traceback();
    o->cause = QK_OBJ_NULL;
    o->context = QK_OBJ_NULL;
    o->suppress_context = 0;
    o->marked = 0;
    // Stored last: the tuple allocation may collect, and o must hold valid words meanwhile.
    o->args = qk_const_empty_tuple;
    o->args = tuple_maybe(n_args, args);
    return QK_OBJ_FROM_PTR(o);
}

// A thin wrapper that gives an exception with empty args.
qk_obj_t qk_obj_new_exception(const qk_obj_type_t *exc_type) {
    return qk_obj_new_exception_args(exc_type, 0, nullptr);
}

// The single argument is passed by its address on the stack, which is fine because tuple_maybe
// copies the value into the new tuple.
qk_obj_t qk_obj_new_exception_arg1(const qk_obj_type_t *exc_type, qk_obj_t arg) {
    return qk_obj_new_exception_args(exc_type, 1, &arg);
}

qk_obj_t qk_obj_new_exception_args(const qk_obj_type_t *exc_type, size_t n_args, const qk_obj_t *args) {
    // Only types using this file's constructor are valid here. A class defined in Python would
    // need its own make_new, and this path cannot build one.
    assert(QK_OBJ_TYPE_GET_SLOT_OR_NULL(exc_type, make_new) == qk_obj_exception_make_new);
    return qk_obj_exception_make_new(exc_type, n_args, 0, args);
}

qk_obj_t qk_obj_new_exception_msg(const qk_obj_type_t *exc_type, qk_rom_error_text_t msg) {
    // The message is used as a format, so "%%" in a text prints "%".
    return qk_obj_new_exception_msg_varg(exc_type, msg);
}

// Collects the variadic arguments and defers to the va_list version, which does the formatting.
qk_obj_t qk_obj_new_exception_msg_varg(const qk_obj_type_t *exc_type, qk_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    qk_obj_t exc = qk_obj_new_exception_msg_vlist(exc_type, fmt, args);
    va_end(args);
    return exc;
}

namespace {

// Grows the message buffer as text arrives; when growing fails the text is cut to what fits.
struct exc_printer_t {
    size_t alloc;
    size_t len;
    byte *buf;
};

// Callback for qk_vcprintf. The `>=` keeps one byte free for the terminator written afterwards.
// Example: alloc 10, len 4, adding 8 gives 12 >= 10, so it grows to 10+8+16 = 34.
void exc_add_strn(void *data, const char *str, size_t len) {
    exc_printer_t *pr = (exc_printer_t *)data;
    if (pr->len + len >= pr->alloc) {
        size_t new_alloc = pr->alloc + len + 16;
        byte *new_buf = (byte *)m_realloc_maybe(pr->buf, new_alloc, true);
        if (new_buf == nullptr) {
            // When growing fails, the text is cut to the room left less one byte for the
            // terminator. With alloc 10 and len 4, only 5 bytes are copied.
            len = pr->alloc - pr->len - 1;
        } else {
            pr->alloc = new_alloc;
            pr->buf = new_buf;
        }
    }
    memcpy(pr->buf + pr->len, str, len);
    pr->len += len;
}

} // namespace

qk_obj_t qk_obj_new_exception_msg_vlist(const qk_obj_type_t *exc_type, qk_rom_error_text_t fmt, va_list args) {
    assert(fmt != nullptr);
    assert(QK_OBJ_TYPE_GET_SLOT_OR_NULL(exc_type, make_new) == qk_obj_exception_make_new);

    qk_obj_str_t *o_str = nullptr;
    byte *o_str_buf = nullptr;
    // The first buffer is sized to the decompressed format text. Arguments that expand the text
    // make exc_add_strn grow it.
    size_t o_str_alloc = decompress_length(fmt);
    if (gc_alloc_possible()) {
        o_str = (qk_obj_str_t *)m_malloc_maybe(sizeof(qk_obj_str_t));
        // Text only: the collector need not scan it.
        o_str_buf = (byte *)m_malloc_maybe_without_collect(o_str_alloc);
    }
    // Without a string object there is nothing to carry the message, so the exception is made with
    // no args at all rather than failing.
    if (o_str == nullptr) {
        return qk_obj_new_exception_args(exc_type, 0, nullptr);
    }
    // The string object exists but has no buffer, so the message becomes an empty string that
    // points at static storage.
    if (o_str_buf == nullptr) {
        o_str->len = 0;
        o_str->data = (const byte *)"";
    } else {
        exc_printer_t pr = {o_str_alloc, 0, o_str_buf};
        qk_print_t print = {&pr, exc_add_strn};
        qk_vcprintf(&print, fmt, args);
        pr.buf[pr.len] = '\0';
        o_str->len = pr.len;
        o_str->data = pr.buf;
    }
    // The hash is computed over the final, possibly cut, text so that the object acts like any
    // other str.
    o_str->hash = qstr_compute_hash(o_str->data, o_str->len);
    o_str->base.type = &qk_type_str;
    qk_obj_t arg = QK_OBJ_FROM_PTR(o_str);
    // The formatted string becomes the exception's only argument, so str(exc) prints just the
    // message.
    return qk_obj_new_exception_args(exc_type, 1, &arg);
}

// Sets up an exception held in static or VM storage without allocating. args gets the empty tuple,
// so these objects carry no message.
void qk_obj_exception_initialize0(qk_obj_exception_t *exc, const qk_obj_type_t *exc_type) {
    exc->base.type = exc_type;
    exc->args = qk_const_empty_tuple;
    exc->traceback = empty_traceback();
    exc->cause = QK_OBJ_NULL;
    exc->context = QK_OBJ_NULL;
    exc->suppress_context = 0;
    exc->marked = 0;
}

// Runs at VM setup. It clears the two emergency objects and readies the preallocated
// KeyboardInterrupt and ReloadException, which can then be raised without memory.
void qk_obj_exception_init_vm_state(void) {
    memset(&QK_STATE_VM(qk_emergency_exception_obj), 0, sizeof(qk_obj_exception_t));
    memset(&QK_STATE_VM(qk_emergency_traceback_obj), 0, sizeof(qk_obj_traceback_t));
    qk_obj_exception_initialize0(&QK_STATE_VM(qk_kbd_exception), &qk_type_KeyboardInterrupt);
    qk_obj_exception_initialize0(&QK_STATE_VM(qk_reload_exception), &qk_type_ReloadException);
}

// ---- Queries ----

bool qk_obj_is_exception_type(qk_obj_t self_in) {
    // Only exact type objects are tested. An instance, or anything else, gives false.
    if (!is_type_object(self_in)) {
        return false;
    }
    return type_derives_from((const qk_obj_type_t *)QK_OBJ_TO_PTR(self_in), &qk_type_BaseException);
}

bool qk_obj_is_exception_instance(qk_obj_t self_in) {
    // A null object is treated as "not an exception" instead of reading its type.
    if (self_in == QK_OBJ_NULL) {
        return false;
    }
    return type_derives_from(qk_obj_get_type(self_in), &qk_type_BaseException);
}

bool qk_obj_is_native_exception_instance(qk_obj_t self_in) {
    if (self_in == QK_OBJ_NULL) {
        return false;
    }
    // True only for objects built by this file's constructor. An instance of a Python subclass has
    // another make_new and gives false, even though qk_obj_is_exception_instance is true for it.
    return QK_OBJ_TYPE_GET_SLOT_OR_NULL(qk_obj_get_type(self_in), make_new) == qk_obj_exception_make_new;
}

qk_obj_exception_t *qk_obj_exception_get_native(qk_obj_t self_in) {
    // An instance of a class derived in Python keeps its native exception in subobj[0].
    assert(qk_obj_is_exception_instance(self_in));
    // A native instance is itself the exception record. Otherwise the record is taken from the
    // instance's first sub-object.
    if (qk_obj_is_native_exception_instance(self_in)) {
        return (qk_obj_exception_t *)QK_OBJ_TO_PTR(self_in);
    }
    return (qk_obj_exception_t *)QK_OBJ_TO_PTR(((qk_obj_instance_t *)QK_OBJ_TO_PTR(self_in))->subobj[0]);
}

bool qk_obj_exception_match(qk_obj_t exc, const qk_obj_type_t *exc_type) {
    // Accepts either an exception class or an instance, so it can test both a raised object and a
    // bare class against an except clause's type.
    if (is_type_object(exc)) {
        return type_derives_from((const qk_obj_type_t *)QK_OBJ_TO_PTR(exc), exc_type);
    }
    return type_derives_from(qk_obj_get_type(exc), exc_type);
}

qk_obj_t qk_obj_exception_get_value(qk_obj_t self_in) {
    // Gives the first argument or None. This is the value a StopIteration carries.
    qk_obj_exception_t *self = qk_obj_exception_get_native(self_in);
    size_t n;
    qk_obj_t *items;
    exception_args(self, &n, &items);
    return n == 0 ? qk_const_none : items[0];
}

// ---- Printing ----

void qk_obj_exception_print(const qk_print_t *print, qk_obj_t o, qk_print_kind_t kind) {
    qk_obj_exception_t *self = (qk_obj_exception_t *)QK_OBJ_TO_PTR(o);
    // The subclass flag is kept apart from the print kind. It only suppresses the type name, for
    // example when a Python subclass has already printed its own.
    qk_print_kind_t k = kind & ~PRINT_EXC_SUBCLASS;
    bool is_subclass = (kind & PRINT_EXC_SUBCLASS) != 0;
    // repr and exception printing start with the type name. PRINT_EXC adds ": " next, as in
    // "ValueError: bad".
    if (!is_subclass && (k == PRINT_REPR || k == PRINT_EXC)) {
        qk_print_str(print, qstr_str(self->base.type->name));
    }
    if (k == PRINT_EXC) {
        qk_print_str(print, ": ");
    }
    // Every other kind, repr included, prints the whole args tuple, for example ValueError then
    // the tuple's repr.
    if (k != PRINT_STR && k != PRINT_EXC) {
        qk_obj_print_helper(print, self->args, PRINT_REPR);
        return;
    }
    size_t n;
    qk_obj_t *items;
    exception_args(self, &n, &items);
    // With no args, str gives an empty string and the PRINT_EXC form ends at "Name: ".
    if (n == 0) {
        return;
    }
    // Only the exact OSError type, and at most two args, are printed this way. OSError(2, "x")
    // prints "[Errno 2] No such file/directory: x", and subclasses print the ordinary way.
    if (self->base.type == &qk_type_OSError && n <= 2) {
        qk_rom_error_text_t text = errno_text(items[0]);
        if (text != nullptr) {
            qk_printf(print, "[Errno %d] %S", (int)QK_OBJ_SMALL_INT_VALUE(items[0]), text);
            if (n == 2) {
                qk_print_str(print, ": ");
                qk_obj_print_helper(print, items[1], PRINT_STR);
            }
            return;
        }
    }
    // One argument prints as its str. Several print as the tuple's repr.
    if (n == 1) {
        qk_obj_print_helper(print, items[0], PRINT_STR);
    } else {
        qk_obj_print_helper(print, self->args, PRINT_REPR);
    }
}

// ---- Attributes ----

namespace {

// None is stored as null, which the loads below turn back into None. Any exception instance is
// kept as it is, and other values raise TypeError naming the attribute.
bool store_chain_link(qk_obj_t *field, qk_obj_t value, qstr attr_name) {
    if (value == qk_const_none) {
        *field = QK_OBJ_NULL;
        return true;
    }
    if (qk_obj_is_exception_instance(value)) {
        *field = value;
        return true;
    }
    qk_raise_TypeError_varg(QK_ERROR_TEXT("%q must be of type %q or %q, not %q"), attr_name,
                            (qstr)QK_QSTR_BaseException, (qstr)QK_QSTR_None, (qstr)qk_obj_get_type(value)->name);
}

} // namespace

// dest[0] null means a load. dest[0] set to the sentinel with dest[1] set means a store. Setting
// dest[0] to null reports a handled store, and leaving dest untouched means the attribute is not
// handled here.
void qk_obj_exception_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    qk_obj_exception_t *self = qk_obj_exception_get_native(self_in);
    if (dest[0] != QK_OBJ_NULL) {
        // Store (dest[1] set) or delete (dest[1] null): only stores of these names.
        if (dest[0] != QK_OBJ_SENTINEL || dest[1] == QK_OBJ_NULL) {
            return;
        }
        qk_obj_t value = dest[1];
        if (attr == QK_QSTR___traceback__) {
            // Assigning None puts the sentinel back, so the exception then reads as having no
            // traceback.
            if (value == qk_const_none) {
                self->traceback = empty_traceback();
            } else if (qk_obj_is_exact_type(value, &qk_type_traceback)) {
                self->traceback = (qk_obj_traceback_t *)QK_OBJ_TO_PTR(value);
            } else {
                qk_raise_TypeError_varg(QK_ERROR_TEXT("%q must be of type %q or %q, not %q"),
                                        (qstr)QK_QSTR___traceback__, (qstr)QK_QSTR_traceback, (qstr)QK_QSTR_None,
                                        (qstr)qk_obj_get_type(value)->name);
            }
        } else if (attr == QK_QSTR___cause__) {
            store_chain_link(&self->cause, value, QK_QSTR___cause__);
            // Any store to __cause__, None included, turns on suppress_context, so a printer can
            // show the cause in place of the implicit context.
            self->suppress_context = 1;
        } else if (attr == QK_QSTR___context__) {
            store_chain_link(&self->context, value, QK_QSTR___context__);
        } else if (attr == QK_QSTR___suppress_context__) {
            self->suppress_context = qk_obj_is_true(value);
        } else {
            // Names not listed here leave dest alone, and the store is reported as unhandled.
            return;
        }
        dest[0] = QK_OBJ_NULL;
        return;
    }

    size_t n;
    qk_obj_t *items;
    exception_args(self, &n, &items);
    if (attr == QK_QSTR_args) {
        dest[0] = self->args;
    } else if (attr == QK_QSTR___cause__) {
        dest[0] = self->cause == QK_OBJ_NULL ? qk_const_none : self->cause;
    } else if (attr == QK_QSTR___context__) {
        dest[0] = self->context == QK_OBJ_NULL ? qk_const_none : self->context;
    } else if (attr == QK_QSTR___traceback__) {
        // Both null and the sentinel read as None, so callers never get back the shared read-only
        // record.
        dest[0] = self->traceback == nullptr || self->traceback == empty_traceback() ? qk_const_none
                                                                                     : QK_OBJ_FROM_PTR(self->traceback);
    } else if (attr == QK_QSTR___suppress_context__) {
        dest[0] = qk_obj_new_bool(self->suppress_context);
    } else if (attr == QK_QSTR_value && self->base.type == &qk_type_StopIteration) {
        dest[0] = n == 0 ? qk_const_none : items[0];
    } else if (type_derives_from(self->base.type, &qk_type_OSError)) {
        if (attr == QK_QSTR_errno) {
            dest[0] = n == 0 ? qk_const_none : items[0];
        } else if (attr == QK_QSTR_strerror) {
            if (n >= 2) {
                dest[0] = items[1];
            } else if (n == 1) {
                // With only an error number, strerror falls back to the table text, decompressed
                // into a stack buffer and then copied into a new str. Unknown numbers give None.
                qk_rom_error_text_t text = errno_text(items[0]);
                if (text == nullptr) {
                    dest[0] = qk_const_none;
                } else {
                    char buf[256];
                    decompress(text, buf);
                    dest[0] = qk_obj_new_str(buf, strlen(buf));
                }
            } else {
                dest[0] = qk_const_none;
            }
        } else if (attr == QK_QSTR_filename) {
            dest[0] = n > 2 ? items[2] : qk_const_none;
        } else if (attr == QK_QSTR_filename2) {
            dest[0] = n > 4 ? items[4] : qk_const_none;
        }
    }
}

// ---- Tracebacks ----

void qk_obj_exception_clear_traceback(qk_obj_t self_in) {
    // Clears the cause, context and suppression as well as the traceback, so a reused exception
    // object starts with no chain.
    qk_obj_exception_t *self = qk_obj_exception_get_native(self_in);
    self->traceback = empty_traceback();
    self->cause = QK_OBJ_NULL;
    self->context = QK_OBJ_NULL;
    self->suppress_context = 0;
    self->marked = 0;
}

namespace {

// The block word of an entry whose first two words are a function object and a bytecode offset.
constexpr size_t TRACEBACK_BLOCK_PENDING = SIZE_MAX;

// Room for one more entry at the end of the exception's traceback, or null when there is no memory
// for it (the entry is then dropped). The entries hold function objects, so the collector scans
// them; their room doubles as it fills, since a raise through many frames adds one per frame.
size_t *traceback_new_entry(qk_obj_t self_in) {
    // A missing traceback record is made on first use. When that allocation fails, the shared
    // emergency record is used instead, and any other exception given it later will reset it.
    qk_obj_exception_t *self = qk_obj_exception_get_native(self_in);
    qk_obj_traceback_t *tb = self->traceback;
    if (tb == nullptr || tb == empty_traceback()) {
        tb = gc_alloc_possible() ? (qk_obj_traceback_t *)m_malloc_maybe(sizeof(qk_obj_traceback_t)) : nullptr;
        if (tb == nullptr) {
            tb = &QK_STATE_VM(qk_emergency_traceback_obj);
        }
        tb->base.type = &qk_type_traceback;
        tb->alloc = 0;
        tb->len = 0;
        tb->data = nullptr;
        self->traceback = tb;
    }
    if (tb->data == nullptr) {
        // The first block holds exactly one entry. Later growth doubles it, giving room for 1, 2,
        // 4, 8… entries.
        size_t *data = gc_alloc_possible() ? (size_t *)m_malloc_maybe(TRACEBACK_ENTRY_LEN * sizeof(size_t)) : nullptr;
        if (data == nullptr) {
            return nullptr;
        }
        tb->data = data;
        tb->alloc = TRACEBACK_ENTRY_LEN;
    } else if (tb->len + TRACEBACK_ENTRY_LEN > tb->alloc) {
        // The capacity is capped at the largest whole number of entries that fits in the 16-bit
        // alloc field. If the entry length were 3, the cap would be 65535 words.
        size_t new_alloc = 2 * (size_t)tb->alloc;
        if (new_alloc > UINT16_MAX / TRACEBACK_ENTRY_LEN * TRACEBACK_ENTRY_LEN) {
            new_alloc = UINT16_MAX / TRACEBACK_ENTRY_LEN * TRACEBACK_ENTRY_LEN;
        }
        // Once at the cap, and when a realloc fails, the entry is dropped. The traceback keeps the
        // frames it already has.
        if (tb->len + TRACEBACK_ENTRY_LEN > new_alloc) {
            return nullptr;
        }
        size_t *data = (size_t *)m_realloc_maybe(tb->data, new_alloc * sizeof(size_t), true);
        if (data == nullptr) {
            return nullptr;
        }
        tb->data = data;
        tb->alloc = (uint16_t)new_alloc;
    }
    // len counts words, not entries. The new entry takes the next TRACEBACK_ENTRY_LEN words.
    size_t *entry = &tb->data[tb->len];
    tb->len += TRACEBACK_ENTRY_LEN;
    return entry;
}

} // namespace

// Writes a finished entry of file name, line number and block name. Nothing happens when
// traceback_new_entry found no room.
void qk_obj_exception_add_traceback(qk_obj_t self_in, qstr file, size_t line, qstr block) {
    size_t *entry = traceback_new_entry(self_in);
    if (entry != nullptr) {
        entry[0] = file;
        entry[1] = line;
        entry[2] = block;
    }
}

// Records the function and bytecode offset now, marking the entry pending. Finding the file and
// line is put off until qk_obj_exception_get_traceback reads it.
void qk_obj_exception_add_traceback_code(qk_obj_t self_in, const void *fun_bc, size_t offset) {
    size_t *entry = traceback_new_entry(self_in);
    if (entry != nullptr) {
        entry[0] = (size_t)fun_bc;
        entry[1] = offset;
        entry[2] = TRACEBACK_BLOCK_PENDING;
    }
}

void qk_obj_exception_get_traceback(qk_obj_t self_in, size_t *n, size_t **values) {
    qk_obj_exception_t *self = qk_obj_exception_get_native(self_in);
    qk_obj_traceback_t *tb = self->traceback;
    // No traceback is reported as zero words and a null pointer.
    if (tb == nullptr || tb == empty_traceback()) {
        *n = 0;
        *values = nullptr;
        return;
    }
    // Each pending entry is resolved in place by qk_code_traceback_entry, which writes into its
    // three words. After the first call the entries no longer read as pending.
    for (size_t i = 0; i < tb->len; i += TRACEBACK_ENTRY_LEN) {
        size_t *entry = &tb->data[i];
        if (entry[2] == TRACEBACK_BLOCK_PENDING) {
            qk_code_traceback_entry((const void *)entry[0], entry[1], entry);
        }
    }
    *n = tb->len;
    *values = tb->data;
}
