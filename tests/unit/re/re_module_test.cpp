// The `re` module called as Python code would call it: results against the host Python's re module,
// and the behaviours that need the interpreter state (interruption, backtrack limit, collection).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "extmod/modre.h"
#include "py/builtin.h"
#include "py/gc.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "tests/unit/gc/heap_fixture.h"

using namespace heap_test;

namespace {

using ReModule = HeapTest<256 * 1024>;

struct Arg {
    char kind; // 's' str, 'b' bytes, 'i' int, 'n' None, 'f' the test's replacement function
    const char *data;
    size_t len;
    long value;
};

struct KwArg {
    const char *name;
    Arg value;
};

struct Case {
    const char *func;
    std::vector<Arg> args;
    std::vector<KwArg> kwargs;
    const char *method; // a method, or an attribute when has_call is false
    bool has_call;
    std::vector<Arg> method_args;
    const char *expected;
};

const Case cases[] = {
#include "re_module_cases.inc"
};

// lambda m: "<" + m.group(0) + ">"
qk_obj_t bracket_match(qk_obj_t m) {
    qk_obj_t dest[2];
    qk_load_method_maybe(m, qstr_from_str("group"), dest);
    qk_obj_t text = qk_call_function_n_kw(dest[0], 1, 0, &dest[1]);
    size_t len;
    const char *data = qk_obj_str_get_data(text, &len);
    vstr_t v;
    vstr_init(&v, len + 2);
    vstr_add_byte(&v, '<');
    vstr_add_strn(&v, data, len);
    vstr_add_byte(&v, '>');
    return qk_obj_new_str_from_vstr(&v);
}
QK_DEFINE_CONST_FUN_OBJ_1(bracket_match_obj, bracket_match);

qk_obj_t make(const Arg &a) {
    switch (a.kind) {
        case 's':
            return qk_obj_new_str(a.data, a.len);
        case 'b':
            return qk_obj_new_bytes(reinterpret_cast<const byte *>(a.data), a.len);
        case 'i':
            return qk_obj_new_int(a.value);
        case 'f':
            return QK_OBJ_FROM_PTR((void *)&bracket_match_obj);
        default:
            return qk_const_none;
    }
}

// Functions of the `re` module as import finds it, loaded through the module object.
qk_obj_t module_attr(const char *name) {
    qk_obj_t module = qk_module_get_builtin(QK_QSTR_re, true);
    EXPECT_NE(module, QK_OBJ_NULL);
    qk_obj_t dest[2];
    qk_load_method_maybe(module, qstr_from_str(name), dest);
    return dest[0];
}

std::string repr(qk_obj_t o) {
    string_print p;
    qk_obj_print_helper(&p.print, o, PRINT_REPR);
    return p.out;
}

// A case's calls under a handler, in a frame that owns nothing a raise would skip (the argument
// vectors belong to the caller). Returns the result, or null with *exc the exception raised or with
// *missing set when the method does not exist.
qk_obj_t case_result(const Case &c, std::vector<qk_obj_t> &args, std::vector<qk_obj_t> &margs, const char **missing,
                     qk_obj_t *exc) {
    *missing = nullptr;
    *exc = QK_OBJ_NULL;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        *exc = (qk_obj_t)nlr.ret_val;
        return QK_OBJ_NULL;
    }
    for (const Arg &a : c.args) {
        args.push_back(make(a));
    }
    for (const KwArg &k : c.kwargs) {
        args.push_back(QK_OBJ_NEW_QSTR(qstr_from_str(k.name)));
        args.push_back(make(k.value));
    }
    qk_obj_t fun = module_attr(c.func);
    EXPECT_NE(fun, QK_OBJ_NULL) << c.func;
    qk_obj_t r = qk_call_function_n_kw(fun, c.args.size(), c.kwargs.size(), args.data());
    if (c.method != nullptr && c.method[strlen(c.method) - 1] == '*') {
        // An iterator collected into a list: of the matches, or with "finditer*" of the spans of
        // pattern.finditer(method args).
        bool spans = strcmp(c.method, "finditer*") == 0;
        if (spans) {
            qk_obj_t dest[2];
            qk_load_method_maybe(r, qstr_from_str("finditer"), dest);
            margs.push_back(dest[1]);
            for (const Arg &a : c.method_args) {
                margs.push_back(make(a));
            }
            r = qk_call_function_n_kw(dest[0], margs.size(), 0, margs.data());
        }
        qk_obj_t list = qk_obj_new_list(0, nullptr);
        const qk_obj_type_t *type = qk_obj_get_type(r);
        EXPECT_EQ(type->flags & TYPE_FLAG_ITER_MASK, TYPE_FLAG_ITER_IS_ITERNEXT);
        for (qk_obj_t item; (item = QK_OBJ_TYPE_GET_SLOT(type, iternext)(r)) != QK_OBJ_NULL;) {
            if (spans) {
                qk_obj_t dest[2];
                qk_load_method_maybe(item, qstr_from_str("span"), dest);
                item = qk_call_function_n_kw(dest[0], 1, 0, &dest[1]);
            }
            qk_obj_list_append(list, item);
        }
        r = list;
    } else if (c.method != nullptr) {
        qk_obj_t dest[2];
        qk_load_method_maybe(r, qstr_from_str(c.method), dest);
        if (dest[0] == QK_OBJ_NULL) {
            nlr_pop();
            *missing = "!AttributeError";
            return QK_OBJ_NULL;
        }
        if (c.has_call) {
            if (dest[1] != QK_OBJ_NULL) {
                margs.push_back(dest[1]);
            }
            for (const Arg &a : c.method_args) {
                margs.push_back(make(a));
            }
            r = qk_call_function_n_kw(dest[0], margs.size(), 0, margs.data());
        } else {
            r = dest[0];
        }
    }
    nlr_pop();
    return r;
}

// Runs one case; its repr, or "!" and the exception class name.
std::string run_case(const Case &c) {
    std::vector<qk_obj_t> args, margs;
    const char *missing;
    qk_obj_t exc;
    qk_obj_t r = case_result(c, args, margs, &missing, &exc);
    if (missing != nullptr) {
        return missing;
    }
    if (exc != QK_OBJ_NULL) {
        return std::string("!") + qstr_str(qk_obj_get_type(exc)->name);
    }
    return repr(r);
}

TEST_F(ReModule, AgreesWithPythonOnTheCallTable) {
    for (const Case &c : cases) {
        std::string where = std::string(c.func) + "(" +
            (c.args.empty() ? "" : std::string(c.args[0].data ? c.args[0].data : "")) + ")" +
            (c.method ? std::string(".") + c.method : "");
        EXPECT_EQ(run_case(c), c.expected) << where;
        gc_collect();
    }
}

// The results that differ from the host Python on purpose.
TEST_F(ReModule, DeliberateDifferences) {
    const Case group_index{"compile", {{'s', "(a)(?P<n>b)", 11, 0}}, {}, "groupindex", false, {}, ""};
    EXPECT_EQ(run_case(group_index), "{'n': 2}") << "a plain dict, not a read-only mapping";
    const Case lookahead{"search", {{'s', "(?=a)", 5, 0}, {'s', "a", 1, 0}}, {}, nullptr, true, {}, ""};
    EXPECT_EQ(run_case(lookahead), "!ValueError") << "lookaround is not offered";
    const Case unicode_word{"search", {{'s', "\\w+", 3, 0}, {'s', "caf\xc3\xa9", 5, 0}}, {}, "group", true, {}, ""};
    EXPECT_EQ(run_case(unicode_word), "'caf'") << "\\w is ASCII-only";
    const Case error_class{"compile", {{'s', "a", 1, 0}}, {}, nullptr, true, {}, ""};
    EXPECT_EQ(module_attr("error"), QK_OBJ_FROM_PTR((void *)&qk_type_ValueError)) << "re.error is ValueError";
}

qk_obj_t catch_raise(qk_obj_t (*f)(qk_obj_t, qk_obj_t), qk_obj_t a, qk_obj_t b) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f(a, b);
        nlr_pop();
        return QK_OBJ_NULL;
    }
    return (qk_obj_t)nlr.ret_val;
}

qk_obj_t call2(qk_obj_t fun, qk_obj_t a, qk_obj_t b) {
    qk_obj_t args[2] = {a, b};
    return qk_call_function_n_kw(fun, 2, 0, args);
}

std::string message(qk_obj_t exc) {
    string_print p;
    qk_obj_print_helper(&p.print, exc, PRINT_EXC);
    return p.out;
}

TEST_F(ReModule, PendingInterruptStopsALongMatchAndIsRaised) {
    static qk_obj_t fun;
    fun = module_attr("search");
    // Exponential backtracking: would run for a very long time.
    qk_obj_t pattern = qk_obj_new_str("(a*)*b", 6);
    qk_obj_t subject = qk_obj_new_str(std::string(40, 'a').c_str(), 40);
    qk_obj_t kbd = QK_OBJ_FROM_PTR(&QK_STATE_VM(qk_kbd_exception));
    QK_STATE_THREAD(qk_pending_exception) = kbd;
    qk_obj_t exc = catch_raise([](qk_obj_t a, qk_obj_t b) { return call2(fun, a, b); }, pattern, subject);
    EXPECT_EQ(exc, kbd);
    EXPECT_EQ(QK_STATE_THREAD(qk_pending_exception), QK_OBJ_NULL) << "the pending slot is cleared when raised";
}

TEST_F(ReModule, DeepBacktrackingRaisesRuntimeError) {
    static qk_obj_t fun;
    fun = module_attr("match");
    qk_obj_t pattern = qk_obj_new_str("(a|b)*c", 7);
    std::string text(20000, 'a');
    qk_obj_t subject = qk_obj_new_str(text.c_str(), text.size());
    qk_obj_t exc = catch_raise([](qk_obj_t a, qk_obj_t b) { return call2(fun, a, b); }, pattern, subject);
    ASSERT_NE(exc, QK_OBJ_NULL);
    EXPECT_EQ(message(exc), "RuntimeError: regex too complex");
    // A long run of one character needs no backtracking entries per character.
    qk_obj_t simple = qk_obj_new_str("[ab]*c", 6);
    EXPECT_EQ(catch_raise([](qk_obj_t a, qk_obj_t b) { return call2(fun, a, b); }, simple, subject), QK_OBJ_NULL);
}

TEST_F(ReModule, PatternsAndMatchesSurviveCollection) {
    qk_obj_t compiled = call2(module_attr("compile"), qk_obj_new_str("(\\w+)=(\\d+)", 11), QK_OBJ_NEW_SMALL_INT(0));
    clobber_stack();
    gc_collect();
    // Fill the heap with garbage so that a freed program would be overwritten.
    for (int i = 0; i < 200; ++i) {
        qk_obj_new_str(std::string(100, char('a' + i % 26)).c_str(), 100);
    }
    qk_obj_t dest[2];
    qk_load_method_maybe(compiled, qstr_from_str("search"), dest);
    qk_obj_t margs[2] = {dest[1], qk_obj_new_str("x key=42 y", 10)};
    qk_obj_t m = qk_call_function_n_kw(dest[0], 2, 0, margs);
    EXPECT_EQ(repr(m), "<re.Match object; span=(2, 8), match='key=42'>");
}

} // namespace
