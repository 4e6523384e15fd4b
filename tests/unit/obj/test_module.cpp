// Module objects: attribute load, store and delete through the globals, read-only modules,
// printing and registration in sys.modules.
#include <gtest/gtest.h>

#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/qkstate.h"
#include "tests/unit/obj/obj_test_util.h"

using namespace heap_test;
using namespace obj_test;

namespace {

// Returns the small int 42 without looking at any argument; ReadOnlyModulesRefuseStores checks
// that calling the wrapped function gives exactly this value.
qk_obj_t answer(void) {
    return QK_OBJ_NEW_SMALL_INT(42);
}
// Wraps answer as a function object taking no arguments, so a call with one positional argument
// raises the TypeError checked at the end of ReadOnlyModulesRefuseStores.
QK_DEFINE_CONST_FUN_OBJ_0(answer_obj, answer);
// The __name__ entry is what the module's repr prints ("<module 'gc'>"), and collect is bound to
// answer_obj.
const qk_rom_map_elem_t fixed_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_gc)},
    {QK_ROM_QSTR(QK_QSTR_collect), QK_ROM_PTR(&answer_obj)},
};
QK_DEFINE_CONST_DICT(fixed_globals, fixed_globals_table);
// A module whose globals are the constant dict above; the tests expect its attributes to be
// readable but every store and delete to be refused.
QK_DEFINE_CONST_MODULE(fixed_module, fixed_globals);

class Module : public HeapTest<16 * 1024> {
  protected:
    void SetUp() override {
        HeapTest::SetUp();
        // Each test starts from an empty loaded-modules dict, so the first qk_obj_new_module of a
        // name creates the module and a second call finds it there.
        qk_obj_dict_init(&QK_STATE_VM(qk_loaded_modules_dict), 3);
    }
    // The attr slot's load, store (value) and delete (null value) forms; returns dest[0].
    qk_obj_t attr(qk_obj_t m, qstr name) {
        // Both entries NULL selects the load form; dest[0] stays NULL when the name is not found,
        // which is how the tests detect a missing attribute.
        qk_obj_t dest[2] = {QK_OBJ_NULL, QK_OBJ_NULL};
        QK_OBJ_TYPE_GET_SLOT(&qk_type_module, attr)(m, name, dest);
        return dest[0];
    }
    bool store(qk_obj_t m, qstr name, qk_obj_t value) {
        // dest[0] set to the sentinel selects store or delete, with dest[1] holding the value or
        // NULL for delete; the slot clears dest[0] to NULL only on success, so a refused or failed
        // operation leaves the sentinel and this returns false.
        qk_obj_t dest[2] = {QK_OBJ_SENTINEL, value};
        QK_OBJ_TYPE_GET_SLOT(&qk_type_module, attr)(m, name, dest);
        return dest[0] == QK_OBJ_NULL;
    }
};

TEST_F(Module, NewModulesAreRegisteredOnce) {
    qk_obj_t m = qk_obj_new_module(QK_QSTR_json);
    EXPECT_EQ(qk_obj_get_type(m), &qk_type_module);
    EXPECT_EQ(qk_obj_new_module(QK_QSTR_json), m);
    EXPECT_EQ(qk_obj_dict_get(QK_OBJ_FROM_PTR(&QK_STATE_VM(qk_loaded_modules_dict)), str("json")), m);
    EXPECT_EQ(attr(m, QK_QSTR___name__), str("json"));
    // A fresh module's globals hold only __name__, so the length is 1.
    EXPECT_EQ(qk_obj_dict_len(QK_OBJ_FROM_PTR(qk_obj_module_get_globals(m))), 1u);
    EXPECT_EQ(repr(m), "<module 'json'>");
}

TEST_F(Module, AttributesLiveInTheGlobals) {
    qk_obj_t m = qk_obj_new_module(QK_QSTR_re);
    EXPECT_EQ(attr(m, QK_QSTR_match), QK_OBJ_NULL);
    EXPECT_TRUE(store(m, QK_QSTR_match, QK_OBJ_NEW_SMALL_INT(3)));
    EXPECT_EQ(attr(m, QK_QSTR_match), QK_OBJ_NEW_SMALL_INT(3));
    EXPECT_EQ(attr(m, QK_QSTR___dict__), QK_OBJ_FROM_PTR(qk_obj_module_get_globals(m)));
    EXPECT_TRUE(store(m, QK_QSTR___file__, str("/lib/re.py")));
    EXPECT_EQ(repr(m), "<module 're' from '/lib/re.py'>");
    EXPECT_TRUE(store(m, QK_QSTR_match, QK_OBJ_NULL));
    EXPECT_EQ(attr(m, QK_QSTR_match), QK_OBJ_NULL);
    EXPECT_FALSE(store(m, QK_QSTR_match, QK_OBJ_NULL)) << "deleting a missing attribute fails";
}

TEST_F(Module, ReadOnlyModulesRefuseStores) {
    qk_obj_t m = QK_OBJ_FROM_PTR((void *)&fixed_module);
    qk_obj_t fun = attr(m, QK_QSTR_collect);
    ASSERT_EQ(fun, QK_OBJ_FROM_PTR((void *)&answer_obj));
    // Calls through the type's call slot with no positional or keyword arguments and a null
    // argument array.
    EXPECT_EQ(QK_OBJ_TYPE_GET_SLOT(qk_obj_get_type(fun), call)(fun, 0, 0, nullptr), QK_OBJ_NEW_SMALL_INT(42));
    EXPECT_FALSE(store(m, QK_QSTR_collect, qk_const_none));
    EXPECT_FALSE(store(m, QK_QSTR_collect, QK_OBJ_NULL));
    EXPECT_EQ(attr(m, QK_QSTR_collect), fun);
    EXPECT_EQ(repr(m), "<module 'gc'>");
    qk_obj_t one = QK_OBJ_NEW_SMALL_INT(1);
    // raised runs the lambda and returns the text of the exception it throws, type name included.
    EXPECT_EQ(raised([&] {
                  QK_OBJ_TYPE_GET_SLOT(qk_obj_get_type(fun), call)
                  (fun, 1, 0, &one);
              }),
              "TypeError: function takes 0 positional arguments but 1 were given");
}

} // namespace
