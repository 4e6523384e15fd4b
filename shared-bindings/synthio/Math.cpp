// `synthio.Math` and `synthio.MathOperation`: a block combining three inputs.
#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/synthio/__init__.h"
#include "shared-bindings/util/enum.h"
#include "shared-bindings/util/property.h"
#include "shared-module/synthio/Math.h"
#include "shared-module/synthio/synth.h"

namespace {

// Same enum printing as FilterMode: synthio-qualified, ignoring kind.
void math_operation_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    lk_enum_obj_print_helper(QK_QSTR_synthio, print, self_in);
}

// Forward declaration for the same reason as FilterMode's: the type and its value objects refer to
// each other.
extern const qk_obj_dict_t math_operation_locals_dict;

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(synthio_math_operation_type, QK_QSTR_MathOperation, 0,
    print, math_operation_print,
    locals_dict, (qk_obj_dict_t *)&math_operation_locals_dict);

namespace {

// Fourteen operations, each tying an attribute name to a native OP_ constant; the table below must
// list every one to make it reachable from Python.
LK_ENUM_VALUE(synthio_math_operation_type, SUM, OP_SUM);
LK_ENUM_VALUE(synthio_math_operation_type, ADD_SUB, OP_ADD_SUB);
LK_ENUM_VALUE(synthio_math_operation_type, PRODUCT, OP_PRODUCT);
LK_ENUM_VALUE(synthio_math_operation_type, MUL_DIV, OP_MUL_DIV);
LK_ENUM_VALUE(synthio_math_operation_type, SCALE_OFFSET, OP_SCALE_OFFSET);
LK_ENUM_VALUE(synthio_math_operation_type, OFFSET_SCALE, OP_OFFSET_SCALE);
LK_ENUM_VALUE(synthio_math_operation_type, LERP, OP_LERP);
LK_ENUM_VALUE(synthio_math_operation_type, CONSTRAINED_LERP, OP_CONSTRAINED_LERP);
LK_ENUM_VALUE(synthio_math_operation_type, DIV_ADD, OP_DIV_ADD);
LK_ENUM_VALUE(synthio_math_operation_type, ADD_DIV, OP_ADD_DIV);
LK_ENUM_VALUE(synthio_math_operation_type, MID, OP_MID);
LK_ENUM_VALUE(synthio_math_operation_type, MIN, OP_MIN);
LK_ENUM_VALUE(synthio_math_operation_type, MAX, OP_MAX);
LK_ENUM_VALUE(synthio_math_operation_type, ABS, OP_ABS);

const qk_rom_map_elem_t math_operation_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_SUM), QK_ROM_PTR(&synthio_math_operation_type_SUM_obj)},
    {QK_ROM_QSTR(QK_QSTR_ADD_SUB), QK_ROM_PTR(&synthio_math_operation_type_ADD_SUB_obj)},
    {QK_ROM_QSTR(QK_QSTR_PRODUCT), QK_ROM_PTR(&synthio_math_operation_type_PRODUCT_obj)},
    {QK_ROM_QSTR(QK_QSTR_MUL_DIV), QK_ROM_PTR(&synthio_math_operation_type_MUL_DIV_obj)},
    {QK_ROM_QSTR(QK_QSTR_SCALE_OFFSET), QK_ROM_PTR(&synthio_math_operation_type_SCALE_OFFSET_obj)},
    {QK_ROM_QSTR(QK_QSTR_OFFSET_SCALE), QK_ROM_PTR(&synthio_math_operation_type_OFFSET_SCALE_obj)},
    {QK_ROM_QSTR(QK_QSTR_LERP), QK_ROM_PTR(&synthio_math_operation_type_LERP_obj)},
    {QK_ROM_QSTR(QK_QSTR_CONSTRAINED_LERP), QK_ROM_PTR(&synthio_math_operation_type_CONSTRAINED_LERP_obj)},
    {QK_ROM_QSTR(QK_QSTR_DIV_ADD), QK_ROM_PTR(&synthio_math_operation_type_DIV_ADD_obj)},
    {QK_ROM_QSTR(QK_QSTR_ADD_DIV), QK_ROM_PTR(&synthio_math_operation_type_ADD_DIV_obj)},
    {QK_ROM_QSTR(QK_QSTR_MID), QK_ROM_PTR(&synthio_math_operation_type_MID_obj)},
    {QK_ROM_QSTR(QK_QSTR_MIN), QK_ROM_PTR(&synthio_math_operation_type_MIN_obj)},
    {QK_ROM_QSTR(QK_QSTR_MAX), QK_ROM_PTR(&synthio_math_operation_type_MAX_obj)},
    {QK_ROM_QSTR(QK_QSTR_ABS), QK_ROM_PTR(&synthio_math_operation_type_ABS_obj)},
};
QK_DEFINE_CONST_DICT(math_operation_locals_dict, math_operation_locals_dict_table);

// Unchecked cast used by the properties below.
synthio_math_obj_t *native(qk_obj_t self_in) {
    return (synthio_math_obj_t *)QK_OBJ_TO_PTR(self_in);
}

// Names common_hal_synthio_math_tick as this block's tick function; the constructor also calls it
// directly.
const synthio_block_proto_t math_proto = {QK_QSTR_synthio, common_hal_synthio_math_tick};

// Math(operation, a, b=0, c=1)
qk_obj_t math_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *all_args) {
    enum { ARG_operation, ARG_a, ARG_b, ARG_c };
    // operation and a are required; b defaults to 0 and c to 1, so Math(op, x) is Math(op, x, 0,
    // 1).
    static const qk_arg_t allowed_args[] = {
        {QK_QSTR_operation, QK_ARG_REQUIRED | QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_a, QK_ARG_REQUIRED | QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_b, QK_ARG_OBJ, {.u_rom_obj = QK_ROM_INT(0)}},
        {QK_QSTR_c, QK_ARG_OBJ, {.u_rom_obj = QK_ROM_INT(1)}},
    };
    qk_arg_val_t args[QK_ARRAY_SIZE(allowed_args)];
    qk_arg_parse_all_kw_array(n_args, n_kw, all_args, QK_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Converted before allocation, so an invalid operation raises without a new object.
    int op = lk_enum_value(&synthio_math_operation_type, args[ARG_operation].u_obj, QK_QSTR_operation);
    synthio_math_obj_t *self = qk_obj_malloc(synthio_math_obj_t, type);
    self->operation = synthio_math_operation_t(op);
    // inputs[0], [1] and [2] hold a, b and c; the property macro below uses the same indices.
    synthio_block_assign_slot(args[ARG_a].u_obj, &self->inputs[0], QK_QSTR_a);
    synthio_block_assign_slot(args[ARG_b].u_obj, &self->inputs[1], QK_QSTR_b);
    synthio_block_assign_slot(args[ARG_c].u_obj, &self->inputs[2], QK_QSTR_c);
    // The value is readable before any synthesis runs.
    self->base.last_tick = synthio_global_tick;
    // Runs after the operation and all three inputs are assigned, since the tick function receives
    // the finished object; storing this result with last_tick equal to the current tick differs
    // from LFO, which leaves its tick one behind.
    self->base.value = common_hal_synthio_math_tick(QK_OBJ_FROM_PTR(self));
    return QK_OBJ_FROM_PTR(self);
}

// Like the other block properties, but addressed by input index rather than field name.
#define MATH_INPUT_PROPERTY(field, index) \
    qk_obj_t math_get_##field(qk_obj_t self_in) { \
        return synthio_block_slot_get_obj(&native(self_in)->inputs[index]); \
    } \
    QK_DEFINE_CONST_FUN_OBJ_1(math_get_##field##_obj, math_get_##field); \
    qk_obj_t math_set_##field(qk_obj_t self_in, qk_obj_t arg) { \
        synthio_block_assign_slot(arg, &native(self_in)->inputs[index], QK_QSTR_##field); \
        return qk_const_none; \
    } \
    QK_DEFINE_CONST_FUN_OBJ_2(math_set_##field##_obj, math_set_##field); \
    LK_PROPERTY_GETSET(math_##field##_obj, math_get_##field##_obj, math_set_##field##_obj)

MATH_INPUT_PROPERTY(a, 0);
MATH_INPUT_PROPERTY(b, 1);
MATH_INPUT_PROPERTY(c, 2);

qk_obj_t math_get_operation(qk_obj_t self_in) {
    return lk_enum_find(&synthio_math_operation_type, native(self_in)->operation);
}
QK_DEFINE_CONST_FUN_OBJ_1(math_get_operation_obj, math_get_operation);
qk_obj_t math_set_operation(qk_obj_t self_in, qk_obj_t arg) {
    // The conversion runs before the store, so if lk_enum_value raises, the previous operation
    // stays.
    native(self_in)->operation =
        synthio_math_operation_t(lk_enum_value(&synthio_math_operation_type, arg, QK_QSTR_operation));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(math_set_operation_obj, math_set_operation);
LK_PROPERTY_GETSET(math_operation_obj, math_get_operation_obj, math_set_operation_obj);

// The value of the current tick (computed now when no synthesis has asked for it yet).
qk_obj_t math_get_value(qk_obj_t self_in) {
    // A slot holding this object itself lets synthio_block_slot_get read it the same way another
    // block reads it as an input.
    synthio_block_slot_t slot = {self_in};
    return qk_obj_new_float(synthio_block_slot_get(&slot));
}
QK_DEFINE_CONST_FUN_OBJ_1(math_get_value_obj, math_get_value);
LK_PROPERTY_GETTER(math_value_obj, math_get_value_obj);

const qk_rom_map_elem_t math_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_a), QK_ROM_PTR(&math_a_obj)},
    {QK_ROM_QSTR(QK_QSTR_b), QK_ROM_PTR(&math_b_obj)},
    {QK_ROM_QSTR(QK_QSTR_c), QK_ROM_PTR(&math_c_obj)},
    {QK_ROM_QSTR(QK_QSTR_operation), QK_ROM_PTR(&math_operation_obj)},
    {QK_ROM_QSTR(QK_QSTR_value), QK_ROM_PTR(&math_value_obj)},
};
QK_DEFINE_CONST_DICT(math_locals_dict, math_locals_dict_table);

} // namespace

// Attaches math_proto to the type, making the tick function reachable from a Math object.
QK_DEFINE_CONST_OBJ_TYPE(synthio_math_type, QK_QSTR_Math, TYPE_FLAG_SPECIAL_ACCESSORS,
    make_new, math_make_new,
    protocol, &math_proto,
    locals_dict, (qk_obj_dict_t *)&math_locals_dict);
