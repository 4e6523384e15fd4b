// Exception objects and the raise helpers: classes, messages, printing, attributes, tracebacks,
// and raising when the heap is full.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "py/malloc.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "py/traceback.h"
#include "tests/unit/gc/heap_fixture.h"

using namespace heap_test;

namespace {

using Exceptions = HeapTest<16 * 1024>;

// Renders o in the given kind (repr, str or exception form) into a collecting printer.
std::string print_kind(qk_obj_t o, qk_print_kind_t kind) {
    string_print p;
    qk_obj_print_helper(&p.print, o, kind);
    return p.out;
}

// Runs f under a handler and returns what it raised (null when nothing).
template <typename F>
qk_obj_t catch_raise(F f) {
    // nlr_push returns 0 on setup. A raise in f jumps back here with a nonzero value and the
    // exception in ret_val, and nlr_pop runs only after a normal return.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return QK_OBJ_NULL;
    }
    return (qk_obj_t)nlr.ret_val;
}

TEST_F(Exceptions, RaiseHelpersGiveTypeAndMessage) {
    // Each row pairs a raise helper with the type and the PRINT_EXC text it must give. The helpers
    // are captureless lambdas, so they convert to plain function pointers.
    struct {
        void (*raise)();
        const qk_obj_type_t *type;
        const char *printed;
    } cases[] = {
        {[] { qk_raise_ValueError(QK_ERROR_TEXT("math domain error")); }, &qk_type_ValueError,
         "ValueError: math domain error"},
        {[] { qk_raise_TypeError(QK_ERROR_TEXT("%%c needs int or char")); }, &qk_type_TypeError,
         "TypeError: %c needs int or char"},
        {[] { qk_raise_msg(&qk_type_IndexError, nullptr); }, &qk_type_IndexError, "IndexError: "},
        {[] { qk_raise_ValueError_varg(QK_ERROR_TEXT("invalid syntax for integer with base %d"), 7); },
         &qk_type_ValueError, "ValueError: invalid syntax for integer with base 7"},
        {[] { qk_raise_TypeError_varg(QK_ERROR_TEXT("'%q' object isn't callable"), (qstr)QK_QSTR_object); },
         &qk_type_TypeError, "TypeError: 'object' object isn't callable"},
        {[] { qk_raise_TypeError_int_conversion(qk_const_none); }, &qk_type_TypeError,
         "TypeError: can't convert NoneType to int"},
        {[] { qk_raise_ZeroDivisionError(); }, &qk_type_ZeroDivisionError, "ZeroDivisionError: division by zero"},
        {[] { qk_raise_recursion_depth(); }, &qk_type_RuntimeError, "RuntimeError: maximum recursion depth exceeded"},
        {[] { qk_raise_NotImplementedError(QK_ERROR_TEXT("opcode")); }, &qk_type_NotImplementedError,
         "NotImplementedError: opcode"},
        {[] { qk_raise_OSError(5); }, &qk_type_OSError, "OSError: [Errno 5] Input/output error"},
        {[] { qk_raise_OSError(12345); }, &qk_type_OSError, "OSError: 12345"},
        {[] { qk_raise_BrokenPipeError(); }, &qk_type_BrokenPipeError, "BrokenPipeError: 32"},
        {[] { qk_raise_StopIteration(QK_OBJ_NULL); }, &qk_type_StopIteration, "StopIteration: "},
        {[] { qk_raise_StopIteration(QK_OBJ_NEW_SMALL_INT(4)); }, &qk_type_StopIteration, "StopIteration: 4"},
        {[] { qk_raise_MemoryError(); }, &qk_type_MemoryError, "MemoryError: "},
        {[] { m_malloc_fail(1234); }, &qk_type_MemoryError,
         "MemoryError: memory allocation failed, allocating 1234 bytes"},
    };
    // Rows of note: "%%c" prints as "%c"; a null message leaves nothing after the colon; errno 5
    // gets its text, while 12345 has none and prints the bare number; BrokenPipeError prints only
    // 32.
    for (auto &c : cases) {
        qk_obj_t exc = catch_raise(c.raise);
        ASSERT_NE(exc, QK_OBJ_NULL) << c.printed;
        EXPECT_EQ(qk_obj_get_type(exc), c.type) << c.printed;
        EXPECT_EQ(print_kind(exc, PRINT_EXC), c.printed);
    }
}

TEST_F(Exceptions, ClassTreeAndMatching) {
    // Matching is checked against the given base both for an instance and for the type object
    // itself. KeyboardInterrupt and SystemExit derive from BaseException but not from Exception.
    struct {
        const qk_obj_type_t *type;
        const qk_obj_type_t *base;
        bool match;
    } cases[] = {
        {&qk_type_ZeroDivisionError, &qk_type_ArithmeticError, true},
        {&qk_type_ZeroDivisionError, &qk_type_Exception, true},
        {&qk_type_BrokenPipeError, &qk_type_OSError, true},
        {&qk_type_gaierror, &qk_type_OSError, true},
        {&qk_type_NotImplementedError, &qk_type_RuntimeError, true},
        {&qk_type_IndentationError, &qk_type_SyntaxError, true},
        {&qk_type_UnicodeError, &qk_type_ValueError, true},
        {&qk_type_FutureWarning, &qk_type_Warning, true},
        {&qk_type_KeyError, &qk_type_LookupError, true},
        {&qk_type_KeyboardInterrupt, &qk_type_Exception, false},
        {&qk_type_KeyboardInterrupt, &qk_type_BaseException, true},
        {&qk_type_ReloadException, &qk_type_BaseException, true},
        {&qk_type_SystemExit, &qk_type_Exception, false},
        {&qk_type_ValueError, &qk_type_TypeError, false},
        {&qk_type_OSError, &qk_type_BrokenPipeError, false},
    };
    for (auto c : cases) {
        SCOPED_TRACE(qstr_str(c.type->name));
        qk_obj_t exc = qk_obj_new_exception(c.type);
        EXPECT_EQ(qk_obj_exception_match(exc, c.base), c.match);
        EXPECT_EQ(qk_obj_exception_match(QK_OBJ_FROM_PTR((void *)c.type), c.base), c.match);
        EXPECT_TRUE(qk_obj_is_exception_instance(exc));
        EXPECT_TRUE(qk_obj_is_native_exception_instance(exc));
        EXPECT_TRUE(qk_obj_is_exception_type(QK_OBJ_FROM_PTR((void *)c.type)));
    }
    // A small int is neither an exception instance nor an exception type, and int is a type but
    // not an exception type.
    EXPECT_FALSE(qk_obj_is_exception_instance(QK_OBJ_NEW_SMALL_INT(1)));
    EXPECT_FALSE(qk_obj_is_exception_type(QK_OBJ_FROM_PTR((void *)&qk_type_int)));
    EXPECT_FALSE(qk_obj_is_exception_type(QK_OBJ_NEW_SMALL_INT(1)));
}

TEST_F(Exceptions, PrintKinds) {
    qk_obj_t x = QK_OBJ_NEW_QSTR(QK_QSTR_value);
    qk_obj_t one = qk_obj_new_exception_arg1(&qk_type_ValueError, x);
    qk_obj_t args2[2] = {QK_OBJ_NEW_SMALL_INT(1), x};
    qk_obj_t two = qk_obj_new_exception_args(&qk_type_KeyError, 2, args2);
    qk_obj_t none = qk_obj_new_exception(&qk_type_TypeError);
    // A single arg prints alone as str but as a one-element tuple with a trailing comma in repr.
    // PRINT_EXC_SUBCLASS leaves out the class name. Several args print as their tuple, and no args
    // print as an empty str.
    struct {
        qk_obj_t exc;
        qk_print_kind_t kind;
        const char *out;
    } cases[] = {
        {one, PRINT_REPR, "ValueError('value',)"},
        {one, PRINT_STR, "value"},
        {one, PRINT_EXC, "ValueError: value"},
        {one, PRINT_REPR | PRINT_EXC_SUBCLASS, "('value',)"},
        {one, PRINT_EXC | PRINT_EXC_SUBCLASS, ": value"},
        {two, PRINT_STR, "(1, 'value')"},
        {two, PRINT_EXC, "KeyError: (1, 'value')"},
        {none, PRINT_REPR, "TypeError()"},
        {none, PRINT_STR, ""},
        {none, PRINT_EXC, "TypeError: "},
    };
    for (auto c : cases) {
        EXPECT_EQ(print_kind(c.exc, c.kind), c.out);
    }
}

TEST_F(Exceptions, OSErrorPrintingAndAttributes) {
    qk_obj_t str_x = QK_OBJ_NEW_QSTR(QK_QSTR_value);
    qk_obj_t a1[1] = {QK_OBJ_NEW_SMALL_INT(2)};
    qk_obj_t a2[2] = {QK_OBJ_NEW_SMALL_INT(2), str_x};
    // Five args: errno 13, strerror, filename 7, None, filename2 9.
    qk_obj_t a5[5] = {QK_OBJ_NEW_SMALL_INT(13), str_x, QK_OBJ_NEW_SMALL_INT(7), qk_const_none, QK_OBJ_NEW_SMALL_INT(9)};
    qk_obj_t e1 = qk_obj_new_exception_args(&qk_type_OSError, 1, a1);
    qk_obj_t e2 = qk_obj_new_exception_args(&qk_type_OSError, 2, a2);
    qk_obj_t e5 = qk_obj_new_exception_args(&qk_type_OSError, 5, a5);
    qk_obj_t sub = qk_obj_new_exception_args(&qk_type_TimeoutError, 1, a1);
    // With one arg, the errno text comes from the table. With two, ": " and the second arg are
    // added. With five, the args print as a tuple.
    EXPECT_EQ(print_kind(e1, PRINT_STR), "[Errno 2] No such file/directory");
    EXPECT_EQ(print_kind(e2, PRINT_STR), "[Errno 2] No such file/directory: value");
    EXPECT_EQ(print_kind(e5, PRINT_STR), "(13, 'value', 7, None, 9)");
    // Only exactly OSError prints the error text.
    EXPECT_EQ(print_kind(sub, PRINT_STR), "2");

    // Load convention: dest[0] starts null and receives the attribute. It stays null when the
    // exception has no such attribute.
    auto load = [](qk_obj_t o, qstr attr) {
        qk_obj_t dest[2] = {QK_OBJ_NULL, QK_OBJ_NULL};
        qk_obj_exception_attr(o, attr, dest);
        return dest[0];
    };
    EXPECT_EQ(load(e1, QK_QSTR_errno), QK_OBJ_NEW_SMALL_INT(2));
    // With one arg, strerror is the table text. With two, it is the second arg itself.
    EXPECT_EQ(print_kind(load(e1, QK_QSTR_strerror), PRINT_STR), "No such file/directory");
    EXPECT_EQ(load(e2, QK_QSTR_strerror), str_x);
    EXPECT_EQ(load(e2, QK_QSTR_filename), qk_const_none);
    // filename is arg 2 and filename2 is arg 4, so the None at arg 3 is not read by either.
    EXPECT_EQ(load(e5, QK_QSTR_filename), QK_OBJ_NEW_SMALL_INT(7));
    EXPECT_EQ(load(e5, QK_QSTR_filename2), QK_OBJ_NEW_SMALL_INT(9));
    EXPECT_EQ(load(sub, QK_QSTR_errno), QK_OBJ_NEW_SMALL_INT(2));
    EXPECT_EQ(load(qk_obj_new_exception(&qk_type_OSError), QK_QSTR_strerror), qk_const_none);
    // value: StopIteration only.
    qk_obj_t stop = qk_obj_new_exception_args(&qk_type_StopIteration, 1, a1);
    EXPECT_EQ(load(stop, QK_QSTR_value), QK_OBJ_NEW_SMALL_INT(2));
    EXPECT_EQ(load(qk_obj_new_exception(&qk_type_StopIteration), QK_QSTR_value), qk_const_none);
    // OSError has no value attribute, so dest[0] stays null.
    EXPECT_EQ(load(e1, QK_QSTR_value), QK_OBJ_NULL);
    EXPECT_EQ(qk_obj_exception_get_value(stop), QK_OBJ_NEW_SMALL_INT(2));
}

TEST_F(Exceptions, ChainAttributesStoreRules) {
    qk_obj_t e = qk_obj_new_exception(&qk_type_ValueError);
    qk_obj_t other = qk_obj_new_exception(&qk_type_TypeError);
    auto store = [](qk_obj_t o, qstr attr, qk_obj_t v) {
        // Store convention: dest[0] = QK_OBJ_SENTINEL asks for a store of dest[1]. On success the
        // callee sets dest[0] to null, which the lambda reports as true.
        qk_obj_t dest[2] = {QK_OBJ_SENTINEL, v};
        qk_obj_exception_attr(o, attr, dest);
        return dest[0] == QK_OBJ_NULL;
    };
    auto load = [](qk_obj_t o, qstr attr) {
        qk_obj_t dest[2] = {QK_OBJ_NULL, QK_OBJ_NULL};
        qk_obj_exception_attr(o, attr, dest);
        return dest[0];
    };
    EXPECT_EQ(load(e, QK_QSTR___cause__), qk_const_none);
    EXPECT_EQ(load(e, QK_QSTR___suppress_context__), qk_const_false);
    EXPECT_TRUE(store(e, QK_QSTR___context__, other));
    EXPECT_EQ(load(e, QK_QSTR___context__), other);
    // Storing __context__ leaves __suppress_context__ false. Storing __cause__ below turns it
    // true.
    EXPECT_EQ(load(e, QK_QSTR___suppress_context__), qk_const_false);
    EXPECT_TRUE(store(e, QK_QSTR___cause__, other));
    EXPECT_EQ(load(e, QK_QSTR___cause__), other);
    EXPECT_EQ(load(e, QK_QSTR___suppress_context__), qk_const_true);
    EXPECT_TRUE(store(e, QK_QSTR___cause__, qk_const_none));
    EXPECT_EQ(load(e, QK_QSTR___cause__), qk_const_none);
    EXPECT_TRUE(store(e, QK_QSTR___suppress_context__, qk_const_false));
    EXPECT_EQ(load(e, QK_QSTR___suppress_context__), qk_const_false);
    // A new exception without arguments has the shared empty tuple as args.
    EXPECT_EQ(load(e, QK_QSTR_args), qk_const_empty_tuple);
    // Other names are not storable here.
    EXPECT_FALSE(store(e, QK_QSTR_args, other));

    struct {
        qstr attr;
        const char *message;
    } bad[] = {
        {QK_QSTR___cause__, "TypeError: __cause__ must be of type BaseException or None, not int"},
        {QK_QSTR___context__, "TypeError: __context__ must be of type BaseException or None, not int"},
        {QK_QSTR___traceback__, "TypeError: __traceback__ must be of type traceback or None, not int"},
    };
    for (auto b : bad) {
        // A value of the wrong type makes the store raise TypeError instead of returning false, so
        // it runs under catch_raise.
        qk_obj_t raised = catch_raise([&] { store(e, b.attr, QK_OBJ_NEW_SMALL_INT(5)); });
        ASSERT_NE(raised, QK_OBJ_NULL);
        EXPECT_EQ(print_kind(raised, PRINT_EXC), b.message);
    }
}

TEST_F(Exceptions, TracebackEntriesAndPrintLimits) {
    qk_obj_t e = qk_obj_new_exception_msg(&qk_type_ValueError, QK_ERROR_TEXT("invalid syntax"));
    // Innermost first, as the interpreter records them while unwinding.
    qk_obj_exception_add_traceback(e, QK_QSTR_value, 30, QK_QSTR_function); // innermost
    qk_obj_exception_add_traceback(e, QK_QSTR_value, 20, 0);
    qk_obj_exception_add_traceback(e, QK_QSTR_object, 10, QK_QSTR___init__); // outermost
    size_t n;
    size_t *values;
    // values holds three numbers per entry, so three entries give n = 9. values[1] is the line of
    // the first entry added (30) and values[7] the line of the third (10).
    qk_obj_exception_get_traceback(e, &n, &values);
    ASSERT_EQ(n, 9u);
    EXPECT_EQ(values[1], 30u);
    EXPECT_EQ(values[7], 10u);

    const std::string head = "Traceback (most recent call last):\r\n";
    const std::string outer = "  File \"object\", line 10, in __init__\r\n";
    // The entry added with block 0 prints without ", in ..." and ends with "\n" instead of "\r\n".
    const std::string middle = "  File \"value\", line 20\n";
    const std::string inner = "  File \"value\", line 30, in function\r\n";
    const std::string tail = "ValueError: invalid syntax\n";
    struct {
        qk_int_t limit;
        std::string out;
    } cases[] = {
        {0, head + outer + middle + inner + tail}, {1, head + outer + tail},  {2, head + outer + middle + tail},
        {5, head + outer + middle + inner + tail}, {-1, head + inner + tail}, {-2, head + middle + inner + tail},
    };
    // Entries print outermost first. Limit 0 prints all of them. A positive limit keeps that many
    // outermost entries (1 gives outer, 2 gives outer and middle, 5 exceeds 3 so all print). A
    // negative limit keeps that many innermost entries.
    for (auto &c : cases) {
        string_print p;
        qk_obj_print_exception_with_limit(&p.print, e, c.limit);
        EXPECT_EQ(p.out, c.out) << "limit " << c.limit;
    }
    // After clearing, n is 0 and only the message line prints, with no header.
    qk_obj_exception_clear_traceback(e);
    qk_obj_exception_get_traceback(e, &n, &values);
    EXPECT_EQ(n, 0u);
    string_print p;
    qk_obj_print_exception(&p.print, e);
    EXPECT_EQ(p.out, tail);
}

// With collapsing on (the host interpreter), a run of one entry shows three copies and a note of the
// rest; a different entry ends the run; the limit chooses entries before runs are counted. The
// board's setting (off) prints every copy.
TEST_F(Exceptions, RepeatedEntriesCollapseOnlyWhenAsked) {
    // Called in order: <module> line 9, then f line 4 `reps` times, then g line 2, then f line 4
    // once more (recorded innermost first).
    auto make = [](int reps) {
        qk_obj_t e = qk_obj_new_exception_msg(&qk_type_ValueError, QK_ERROR_TEXT("invalid syntax"));
        qk_obj_exception_add_traceback(e, QK_QSTR_value, 4, QK_QSTR_function);
        qk_obj_exception_add_traceback(e, QK_QSTR_value, 2, QK_QSTR_object);
        for (int i = 0; i < reps; i++) {
            qk_obj_exception_add_traceback(e, QK_QSTR_value, 4, QK_QSTR_function);
        }
        qk_obj_exception_add_traceback(e, QK_QSTR_value, 9, QK_QSTR___init__);
        return e;
    };
    const std::string head = "Traceback (most recent call last):\r\n";
    const std::string mod = "  File \"value\", line 9, in __init__\r\n";
    const std::string f = "  File \"value\", line 4, in function\r\n";
    const std::string g = "  File \"value\", line 2, in object\r\n";
    const std::string tail = "ValueError: invalid syntax\n";
    struct {
        int reps;
        qk_int_t limit;
        bool collapse;
        std::string out;
    } const cases[] = {
        {3, 0, true, head + mod + f + f + f + g + f + tail},
        {4, 0, true, head + mod + f + f + f + "  [Previous line repeated 1 more time]\r\n" + g + f + tail},
        {40, 0, true, head + mod + f + f + f + "  [Previous line repeated 37 more times]\r\n" + g + f + tail},
        {40, 6, true, head + mod + f + f + f + "  [Previous line repeated 2 more times]\r\n" + tail},
        {40, -4, true, head + f + f + g + f + tail},
        {5, 0, false, head + mod + f + f + f + f + f + g + f + tail},
    };
    // With 4 copies, 3 print plus a singular "1 more time". Limit 6 keeps mod and five f, so three
    // show, 2 are noted, and g and the last f are cut. Limit -4 keeps the innermost f, f, g, f,
    // whose run of two gets no note. With collapse off, all 5 copies print.
    for (const auto &c : cases) {
        qk_obj_t e = make(c.reps);
        qk_traceback_set_collapse(c.collapse);
        string_print p;
        qk_obj_print_exception_with_limit(&p.print, e, c.limit);
        // Collapse is switched back off after each print, so later cases and tests see the board
        // setting.
        qk_traceback_set_collapse(false);
        EXPECT_EQ(p.out, c.out) << c.reps << " copies, limit " << c.limit << ", collapse " << c.collapse;
    }
}

TEST_F(Exceptions, ChainedExceptionsPrintBeforeTheirSuccessor) {
    qk_obj_t first = qk_obj_new_exception_msg(&qk_type_KeyError, QK_ERROR_TEXT("empty sequence"));
    qk_obj_t second = qk_obj_new_exception_msg(&qk_type_ValueError, QK_ERROR_TEXT("full"));
    qk_obj_exception_get_native(second)->context = first;
    string_print p;
    // The earlier exception prints first, then the link text, then the later one.
    qk_obj_print_exception(&p.print, second);
    EXPECT_EQ(p.out,
              "KeyError: empty sequence\n\nDuring handling of the above exception, another exception occurred:\n\n"
              "ValueError: full\n");
    // With cause set and suppress_context 1, the link text changes to the direct-cause wording.
    qk_obj_exception_get_native(second)->cause = first;
    qk_obj_exception_get_native(second)->suppress_context = 1;
    p.out.clear();
    qk_obj_print_exception(&p.print, second);
    EXPECT_EQ(p.out,
              "KeyError: empty sequence\n\nThe above exception was the direct cause of the following exception:\n\n"
              "ValueError: full\n");
    // A loop in the chain stops at an exception already being printed.
    qk_obj_exception_get_native(first)->context = second;
    p.out.clear();
    qk_obj_print_exception(&p.print, second);
    EXPECT_NE(p.out.find("ValueError: full\n"), std::string::npos);
    EXPECT_LT(p.out.size(), 400u);
}

TEST_F(Exceptions, KeywordArgumentsAreRejected) {
    qk_obj_t args[2] = {QK_OBJ_NEW_QSTR(QK_QSTR_value), QK_OBJ_NEW_SMALL_INT(1)};
    // n_args 0 and n_kw 1, so args holds one keyword name and value pair.
    qk_obj_t raised = catch_raise([&] { qk_obj_exception_make_new(&qk_type_ValueError, 0, 1, args); });
    ASSERT_NE(raised, QK_OBJ_NULL);
    EXPECT_EQ(print_kind(raised, PRINT_EXC), "TypeError: function doesn't take keyword arguments");
}

TEST_F(Exceptions, PrebuiltExceptionsNeedNoHeap) {
    qk_obj_t kbd = QK_OBJ_FROM_PTR(&QK_STATE_VM(qk_kbd_exception));
    EXPECT_EQ(qk_obj_get_type(kbd), &qk_type_KeyboardInterrupt);
    EXPECT_EQ(qk_obj_get_type(QK_OBJ_FROM_PTR(&QK_STATE_VM(qk_reload_exception))), &qk_type_ReloadException);
    // The prebuilt KeyboardInterrupt lives in VM state, outside the GC heap, so showing it needs
    // no allocation.
    EXPECT_FALSE(gc_ptr_on_heap(kbd));
    EXPECT_EQ(print_kind(kbd, PRINT_REPR), "KeyboardInterrupt()");
}

// ---- A full heap ----

// Takes every free block of the heap as a linked list rooted in the returned pointer.
__attribute__((noinline)) void **fill_heap() {
    // Each block's first word points to the block taken before it, so the returned head reaches
    // the whole chain. The loop ends at the first failed allocation.
    void **head = nullptr;
    void **p;
    while ((p = (void **)gc_alloc(16, 0)) != nullptr) {
        p[0] = head;
        head = p;
    }
    return head;
}

TEST_F(Exceptions, RaisingWithTheHeapFullStillRaisesTheRightType) {
    port_heap_hog hog; // no further areas
    // Eight blocks are taken before the fill and freed later to give back a little room.
    void *spare[8];
    for (void *&s : spare) {
        s = gc_alloc(16, 0);
    }
    void **volatile keep = fill_heap();
    ASSERT_NE(keep, nullptr);
    // Confirms that not even one more 16-byte block is free.
    ASSERT_EQ(gc_alloc(16, 0), nullptr);

    qk_obj_t exc = catch_raise([] { qk_raise_ValueError(QK_ERROR_TEXT("math domain error")); });
    ASSERT_NE(exc, QK_OBJ_NULL);
    EXPECT_EQ(qk_obj_get_type(exc), &qk_type_ValueError);
    // The object is the emergency one, without arguments (no room for the message).
    EXPECT_EQ(exc, QK_OBJ_FROM_PTR(&QK_STATE_VM(qk_emergency_exception_obj)));
    EXPECT_EQ(print_kind(exc, PRINT_EXC), "ValueError: ");
    // A traceback entry is dropped, not fatal.
    qk_obj_exception_add_traceback(exc, QK_QSTR_value, 1, 0);
    size_t n;
    size_t *values;
    // get_traceback reports 0 entries, so the entry added above was not stored.
    qk_obj_exception_get_traceback(exc, &n, &values);
    EXPECT_EQ(n, 0u);

    // An allocation failure raises MemoryError, with its message if the heap had room for it.
    qk_obj_t mem = catch_raise([] { m_malloc(64); });
    ASSERT_NE(mem, QK_OBJ_NULL);
    EXPECT_EQ(qk_obj_get_type(mem), &qk_type_MemoryError);
    // With the heap still full, the MemoryError carries no text.
    EXPECT_EQ(print_kind(mem, PRINT_EXC), "MemoryError: ");

    // A little room lets the whole message through again.
    for (void *s : spare) {
        // Freeing the eight spare 16-byte blocks makes room for the exception and its message.
        gc_free(s);
    }
    exc = catch_raise([] { qk_raise_ValueError(QK_ERROR_TEXT("math domain error")); });
    EXPECT_EQ(qk_obj_get_type(exc), &qk_type_ValueError);
    // This time the exception is built on the heap instead of being the emergency object.
    EXPECT_TRUE(gc_ptr_on_heap(exc));
    EXPECT_EQ(print_kind(exc, PRINT_EXC), "ValueError: math domain error");
    // The chain loses its last reference here.
    keep = nullptr;
}

TEST_F(Exceptions, HeapLockedMemoryErrorMessage) {
    // Allocation fails while the lock is held. The heap is unlocked right after the raise, so the
    // checks run with a normal heap.
    gc_lock();
    qk_obj_t mem = catch_raise([] { m_malloc(16); });
    gc_unlock();
    ASSERT_NE(mem, QK_OBJ_NULL);
    EXPECT_EQ(qk_obj_get_type(mem), &qk_type_MemoryError);
    // Built while the heap was locked: no room for the message text.
    EXPECT_EQ(print_kind(mem, PRINT_EXC), "MemoryError: ");
    // With the heap unlocked the same failure path carries its message.
    mem = catch_raise([] { m_malloc_fail(16); });
    EXPECT_EQ(print_kind(mem, PRINT_EXC), "MemoryError: memory allocation failed, allocating 16 bytes");
}

TEST_F(Exceptions, LongMessagesGrowTheirBuffer) {
    // A %s argument longer than the format's own length.
    std::string arg(300, 'x');
    qk_obj_t exc =
        qk_obj_new_exception_msg_varg(&qk_type_ValueError, QK_ERROR_TEXT("can't convert %s to float"), arg.c_str());
    EXPECT_EQ(print_kind(exc, PRINT_STR), "can't convert " + arg + " to float");
    size_t n;
    qk_obj_t *items;
    qk_obj_tuple_get(((qk_obj_exception_t *)QK_OBJ_TO_PTR(exc))->args, &n, &items);
    ASSERT_EQ(n, 1u);
    qk_obj_str_t *s = (qk_obj_str_t *)QK_OBJ_TO_PTR(items[0]);
    // 14 characters before %s ("can't convert "), 300 from the argument and 9 after (" to float")
    // give 323.
    EXPECT_EQ(s->len, 14u + 300u + 9u);
    // The stored hash must match one computed over the final data, and the byte after the last
    // character must be zero.
    EXPECT_EQ(s->hash, qstr_compute_hash(s->data, s->len));
    EXPECT_EQ(s->data[s->len], 0);
}

} // namespace
