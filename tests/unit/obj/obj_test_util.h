// Test support for the object model: catching raises, printing to a string, calling methods from
// a type's method table, and a probe type that records which of its slots were asked.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "py/map.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "tests/unit/gc/heap_fixture.h"

namespace obj_test {

// Runs f under a handler; returns what it raised, or null.
template <typename F>
qk_obj_t catch_raise(F f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return QK_OBJ_NULL;
    }
    return (qk_obj_t)nlr.ret_val;
}

inline std::string print_kind(qk_obj_t o, qk_print_kind_t kind) {
    heap_test::string_print p;
    qk_obj_print_helper(&p.print, o, kind);
    return p.out;
}

inline std::string repr(qk_obj_t o) {
    return print_kind(o, PRINT_REPR);
}

// "Type: message" of what f raised, or "" when it raised nothing.
template <typename F>
std::string raised(F f) {
    qk_obj_t exc = catch_raise(f);
    return exc == QK_OBJ_NULL ? std::string() : print_kind(exc, PRINT_EXC);
}

// Calls the method `name` from the type's method table with self and args. The call may raise past
// this frame and the caller's, so the arguments live in plain arrays that need no destructor.
inline qk_obj_t call_method_array(qk_obj_t self, qstr name, const qk_obj_t *args, size_t n_args, size_t n_kw) {
    const qk_obj_type_t *type = qk_obj_get_type(self);
    qk_map_t *locals = &QK_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
    qk_map_elem_t *elem = qk_map_lookup(locals, QK_OBJ_NEW_QSTR(name), QK_MAP_LOOKUP);
    EXPECT_NE(elem, nullptr) << qstr_str(name);
    qk_obj_t all[8];
    if (n_args >= QK_ARRAY_SIZE(all)) {
        ADD_FAILURE() << "too many arguments for call_method";
        return QK_OBJ_NULL;
    }
    all[0] = self;
    std::copy(args, args + n_args, all + 1);
    qk_obj_t fun = elem->value;
    const qk_obj_type_t *fun_type = qk_obj_get_type(fun);
    return QK_OBJ_TYPE_GET_SLOT(fun_type, call)(fun, n_args + 1 - 2 * n_kw, n_kw, all);
}

inline qk_obj_t call_method(qk_obj_t self, qstr name, std::initializer_list<qk_obj_t> args = {}, size_t n_kw = 0) {
    return call_method_array(self, name, args.begin(), args.size(), n_kw);
}

// For arguments gathered in a vector that a frame outside the region a raise crosses owns.
inline qk_obj_t call_method(qk_obj_t self, qstr name, const std::vector<qk_obj_t> &args, size_t n_kw = 0) {
    return call_method_array(self, name, args.data(), args.size(), n_kw);
}

inline qk_obj_t str(const char *s) {
    return QK_OBJ_NEW_QSTR(qstr_from_str(s));
}

inline qk_obj_t tuple(std::initializer_list<qk_obj_t> items) {
    return qk_obj_new_tuple(items.size(), items.begin());
}

inline qk_obj_t tuple(const std::vector<qk_obj_t> &items) {
    return qk_obj_new_tuple(items.size(), items.data());
}

// A type whose slots count their calls and answer as configured.
struct probe_log {
    int eq_calls = 0;
    int ne_calls = 0;
    int hash_calls = 0;
    int bool_calls = 0;
    int len_calls = 0;
    qk_obj_t last_lhs = QK_OBJ_NULL;
    qk_obj_t eq_answer = QK_OBJ_NULL; // QK_OBJ_NULL: not supported
    qk_obj_t ne_answer = QK_OBJ_NULL;
    qk_obj_t bool_answer = QK_OBJ_NULL;
    qk_obj_t len_answer = QK_OBJ_NULL;
    qk_obj_t hash_answer = QK_OBJ_NULL;
};
inline probe_log probe;

struct probe_obj_t {
    qk_obj_base_t base;
    int id;
};

inline qk_obj_t probe_unary_op(qk_unary_op_t op, qk_obj_t o) {
    switch (op) {
        case QK_UNARY_OP_BOOL:
            probe.bool_calls++;
            return probe.bool_answer;
        case QK_UNARY_OP_LEN:
            probe.len_calls++;
            return probe.len_answer;
        case QK_UNARY_OP_HASH:
            probe.hash_calls++;
            return probe.hash_answer;
        default:
            return QK_OBJ_NULL;
    }
}

inline qk_obj_t probe_binary_op(qk_binary_op_t op, qk_obj_t lhs, qk_obj_t rhs) {
    probe.last_lhs = lhs;
    if (op == QK_BINARY_OP_EQUAL) {
        probe.eq_calls++;
        return probe.eq_answer;
    }
    if (op == QK_BINARY_OP_NOT_EQUAL) {
        probe.ne_calls++;
        return probe.ne_answer;
    }
    return QK_OBJ_NULL;
}

} // namespace obj_test
