// Test support for the built-in types: values written in a short notation, method calls through a
// type's method table, and results as their repr (or "Type: message" for what was raised).
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "tests/unit/obj/obj_test_util.h"

namespace types_test {

// A value in short notation: "None", "True", "False", "#12" (int), "f1.5" (float), "b:text"
// (bytes), "'text" (str, for texts that would read as one of the others), anything else a str
// (a heap str unless the text is interned already).
inline qk_obj_t V(const char *s) {
    if (strcmp(s, "None") == 0) {
        return qk_const_none;
    }
    if (strcmp(s, "True") == 0) {
        return qk_const_true;
    }
    if (strcmp(s, "False") == 0) {
        return qk_const_false;
    }
    if (s[0] == '#') {
        return qk_obj_new_int(atoi(s + 1));
    }
    if (s[0] == 'f' && s[1] != '\0' && (s[1] == '-' || (s[1] >= '0' && s[1] <= '9'))) {
        return qk_obj_new_float(strtof(s + 1, nullptr));
    }
    if (s[0] == 'b' && s[1] == ':') {
        return qk_obj_new_bytes((const byte *)s + 2, strlen(s + 2));
    }
    if (s[0] == '\'') {
        s++;
    }
    return qk_obj_new_str(s, strlen(s));
}

inline std::vector<qk_obj_t> Vs(const std::vector<const char *> &texts) {
    std::vector<qk_obj_t> out;
    for (const char *t : texts) {
        out.push_back(V(t));
    }
    return out;
}

// repr of the result of f(), or "Type: message" for what it raised.
template <typename F>
std::string result(F f) {
    qk_obj_t res = QK_OBJ_NULL;
    std::string exc = obj_test::raised([&] { res = f(); });
    return exc.empty() ? obj_test::repr(res) : exc;
}

// repr of self.name(*args), or what it raised.
inline std::string call(qk_obj_t self, const char *name, std::vector<qk_obj_t> args = {}) {
    return result([&] { return obj_test::call_method(self, qstr_from_str(name), args); });
}

inline qk_obj_t list_of(std::vector<qk_obj_t> items) {
    return qk_obj_new_list(items.size(), items.data());
}

// The answer of the left operand type's binary_op slot (null when unsupported: repr "(nil)").
inline qk_obj_t binop(qk_binary_op_t op, qk_obj_t lhs, qk_obj_t rhs) {
    const qk_obj_type_t *type = qk_obj_get_type(lhs);
    return QK_OBJ_TYPE_GET_SLOT(type, binary_op)(op, lhs, rhs);
}

inline qk_obj_t make(const qk_obj_type_t *type, std::vector<qk_obj_t> args) {
    return QK_OBJ_TYPE_GET_SLOT(type, make_new)(type, args.size(), 0, args.data());
}

} // namespace types_test
