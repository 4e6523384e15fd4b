// Slices for a subscript of a type that accepts short-lived slices are built on the machine stack;
// other types get a slice object from the heap.
#include "tests/unit/engine/engine_support.h"

#include "py/gc.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/qkstate.h"
#include "py/runtime.h"

namespace engine_test {
namespace {

bool stored_slice_on_stack;
qk_obj_t stored_value;

// Answers a load with (slice not on the heap, start, stop, step); records what a store got.
qk_obj_t probe_subscr(qk_obj_t self, qk_obj_t index, qk_obj_t value) {
    if (!qk_obj_is_exact_type(index, &qk_type_slice)) {
        return QK_OBJ_NULL;
    }
    qk_obj_slice_t *slice = (qk_obj_slice_t *)QK_OBJ_TO_PTR(index);
    bool on_stack = !gc_ptr_on_heap(slice);
    if (value == QK_OBJ_SENTINEL) {
        qk_obj_t items[4] = {qk_obj_new_bool(on_stack), slice->start, slice->stop, slice->step};
        return qk_obj_new_tuple(4, items);
    }
    stored_slice_on_stack = on_stack;
    stored_value = value;
    return qk_const_none;
}

QK_DEFINE_CONST_OBJ_TYPE(probe_stack_slice_type, QK_QSTR_object, TYPE_FLAG_STACK_SLICE_OK,
    subscr, probe_subscr);
QK_DEFINE_CONST_OBJ_TYPE(probe_heap_slice_type, QK_QSTR_object, 0,
    subscr, probe_subscr);

const qk_obj_base_t probe_stack = {&probe_stack_slice_type};
const qk_obj_base_t probe_heap = {&probe_heap_slice_type};

TEST_F(EngineTest, SubscriptSlicesLiveOnTheStackOnlyForTypesThatAcceptIt) {
    qk_obj_t main_dict = QK_OBJ_FROM_PTR(&QK_STATE_VM(dict_main));
    qk_obj_dict_store(main_dict, QK_OBJ_NEW_QSTR(qstr_from_str("s")), QK_OBJ_FROM_PTR((void *)&probe_stack));
    qk_obj_dict_store(main_dict, QK_OBJ_NEW_QSTR(qstr_from_str("h")), QK_OBJ_FROM_PTR((void *)&probe_heap));
    outcome o = run("a = s[1:2]\nb = s[1:5:2]\nc = h[3:4]\nd = s[:]\ns[7:8] = 'stored'\n");
    ASSERT_TRUE(o.ok) << o.type << ": " << o.message;
    EXPECT_EQ(global_str("a"), "(True, 1, 2, None)");
    EXPECT_EQ(global_str("b"), "(True, 1, 5, 2)");
    EXPECT_EQ(global_str("c"), "(False, 3, 4, None)");
    EXPECT_EQ(global_str("d"), "(True, None, None, None)");
    EXPECT_TRUE(stored_slice_on_stack);
    EXPECT_EQ(str_of(stored_value), "stored");
}

} // namespace
} // namespace engine_test
