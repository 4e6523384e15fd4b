// The registry of built-in modules: which table holds which module, the names the modules give
// themselves, the usys alias, and that every module object is read-only.
#include <gtest/gtest.h>

#include <string>

#include "py/builtin.h"
#include "py/modregistry.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "tests/unit/gc/heap_fixture.h"

using namespace heap_test;

namespace {

using Registry = HeapTest<64 * 1024>;

std::string name_of(qk_obj_t module) {
    qk_obj_t dest[2];
    qk_load_method_maybe(module, QK_QSTR___name__, dest);
    return dest[0] == QK_OBJ_NULL ? "<none>" : qstr_str(qk_obj_str_get_qstr(dest[0]));
}

TEST_F(Registry, EachModuleIsInItsOwnTable) {
    struct {
        const char *name;
        bool extensible;
    } const modules[] = {
        {"binascii", true}, {"errno", true},      {"io", true},        {"json", true},        {"re", true},
        {"gc", false},      {"hashlib", false},   {"locale", false},   {"quokka", false},     {"struct", false},
        {"sys", false},     {"traceback", false}, {"warnings", false}, {"zlib", false},       {"builtins", false},
        {"math", false},    {"time", false},      {"array", true},     {"collections", true},
    };
    for (const auto &m : modules) {
        qstr q = qstr_from_str(m.name);
        qk_obj_t module = qk_module_get_builtin(q, m.extensible);
        ASSERT_NE(module, QK_OBJ_NULL) << m.name;
        EXPECT_EQ(qk_obj_get_type(module), &qk_type_module) << m.name;
        EXPECT_EQ(name_of(module), m.name);
        // A file may shadow only the extensible ones, so no module is in both tables.
        EXPECT_EQ(qk_module_get_builtin(q, !m.extensible), QK_OBJ_NULL) << m.name;
    }
}

TEST_F(Registry, EveryEntryIsAModuleNamedAsItsKey) {
    for (const qk_map_t *table : {&qk_builtin_module_map, &qk_builtin_extensible_module_map}) {
        for (size_t i = 0; i < table->alloc; ++i) {
            qk_obj_t key = table->table[i].key;
            std::string name = qstr_str(QK_OBJ_QSTR_VALUE(key));
            ASSERT_EQ(qk_obj_get_type(table->table[i].value), &qk_type_module) << name;
            if (name != "__main__") { // __main__ is the main namespace, named by the running program
                EXPECT_EQ(name_of(table->table[i].value), name);
            }
        }
    }
}

TEST_F(Registry, UnknownNamesAndTheSysAlias) {
    EXPECT_EQ(qk_module_get_builtin(qstr_from_str("nosuchmodule"), false), QK_OBJ_NULL);
    EXPECT_EQ(qk_module_get_builtin(qstr_from_str("nosuchmodule"), true), QK_OBJ_NULL);
    // `usys` is `sys` only after the files had their chance (the extensible lookup comes last).
    EXPECT_EQ(qk_module_get_builtin(QK_QSTR_usys, false), QK_OBJ_NULL);
    EXPECT_EQ(qk_module_get_builtin(QK_QSTR_usys, true), qk_module_get_builtin(QK_QSTR_sys, false));
}

// Whether storing an attribute on `module` raises AttributeError. The handler has a frame of its own,
// so no local of the loop below lives across the jump.
static bool store_raises_attribute_error(qk_obj_t module) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_store_attr(module, QK_QSTR_value, QK_OBJ_NEW_SMALL_INT(1));
        nlr_pop();
        return false;
    }
    return qk_obj_exception_match((qk_obj_t)nlr.ret_val, &qk_type_AttributeError);
}

TEST_F(Registry, BuiltInModulesAreReadOnly) {
    for (const char *name : {"json", "struct", "quokka"}) {
        qstr q = qstr_from_str(name);
        qk_obj_t module = qk_module_get_builtin(q, false);
        if (module == QK_OBJ_NULL) {
            module = qk_module_get_builtin(q, true);
        }
        EXPECT_TRUE(store_raises_attribute_error(module)) << name;
    }
}

} // namespace
