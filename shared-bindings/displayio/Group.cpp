// displayio.Group: a list-like container of layers with position, scale and hiding.
#include "shared-bindings/displayio/__init__.h"

#include "py/argcheck.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/property.h"
#include "shared-module/displayio/Group.h"

namespace {

displayio_group_t *as_group(qk_obj_t self_in) {
    return displayio_group_from_obj(self_in);
}

// Group(*, scale=1, x=0, y=0)
qk_obj_t group_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *all_args) {
    // Every argument is keyword-only, with defaults scale 1 and position (0, 0). Each value is
    // range-checked before allocation, so a bad value raises before any object exists. Scale must
    // be at least 1 and x and y must fit the signed 16-bit span.
    enum { ARG_scale, ARG_x, ARG_y };
    static const qk_arg_t allowed[] = {
        {QK_QSTR_scale, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = 1}},
        {QK_QSTR_x, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = 0}},
        {QK_QSTR_y, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = 0}},
    };
    qk_arg_val_t args[QK_ARRAY_SIZE(allowed)];
    qk_arg_parse_all_kw_array(n_args, n_kw, all_args, QK_ARRAY_SIZE(allowed), allowed, args);
    qk_int_t scale = qk_arg_validate_int_range(args[ARG_scale].u_int, 1, 32767, QK_QSTR_scale);
    qk_int_t x = qk_arg_validate_int_range(args[ARG_x].u_int, -32768, 32767, QK_QSTR_x);
    qk_int_t y = qk_arg_validate_int_range(args[ARG_y].u_int, -32768, 32767, QK_QSTR_y);
    displayio_group_t *self = qk_obj_malloc(displayio_group_t, type);
    // Scale is passed as unsigned, which is sound because the check above already refused zero and
    // negatives.
    common_hal_displayio_group_construct(self, uint32_t(scale), x, y);
    return QK_OBJ_FROM_PTR(self);
}

// An index into the members, negative counting from the end; IndexError outside.
size_t member_index(displayio_group_t *self, qk_obj_t index_obj, bool allow_end) {
    qk_int_t len = qk_int_t(common_hal_displayio_group_get_len(self));
    qk_int_t i = qk_obj_get_int(index_obj);
    // A negative index is shifted by the length: with 3 members, -1 becomes 2, while -4 becomes
    // -1, which the checks below then handle.
    if (i < 0) {
        i += len;
    }
    // In this mode the result may equal the length, meaning after the last member. With 3 members
    // an insert at 10 gives 3 and at -5 gives 0, so this path never raises.
    if (allow_end) {
        // insert() clamps as list.insert does.
        if (i < 0) {
            i = 0;
        }
        if (i > len) {
            i = len;
        }
        return size_t(i);
    }
    // For get, set, delete and pop the index must name an existing member, so an empty group
    // rejects every index with IndexError.
    if (i < 0 || i >= len) {
        qk_raise_IndexError_varg(QK_ERROR_TEXT("%q index out of range"), QK_QSTR_Group);
    }
    return size_t(i);
}

// Generates a getter, a range-checked setter and a property object for one integer field. The
// setter casts the checked value to the type the matching getter returns; decltype leaves the call
// unevaluated, so no getter runs with nullptr.
#define GROUP_INT_PROPERTY(field, lo, hi) \
    qk_obj_t group_get_##field(qk_obj_t self_in) { \
        return QK_OBJ_NEW_SMALL_INT(common_hal_displayio_group_get_##field(as_group(self_in))); \
    } \
    QK_DEFINE_CONST_FUN_OBJ_1(group_get_##field##_obj, group_get_##field); \
    qk_obj_t group_set_##field(qk_obj_t self_in, qk_obj_t value) { \
        qk_int_t v = qk_arg_validate_int_range(qk_obj_get_int(value), lo, hi, QK_QSTR_##field); \
        common_hal_displayio_group_set_##field(as_group(self_in), \
                                               decltype(common_hal_displayio_group_get_##field(nullptr))(v)); \
        return qk_const_none; \
    } \
    QK_DEFINE_CONST_FUN_OBJ_2(group_set_##field##_obj, group_set_##field); \
    DISPLAYIO_PROPERTY_GETSET(group_##field##_obj, &group_get_##field##_obj, &group_set_##field##_obj);

// Position takes the signed 16-bit span, and scale starts at 1, the same limits the constructor
// applies.
GROUP_INT_PROPERTY(x, -32768, 32767)
GROUP_INT_PROPERTY(y, -32768, 32767)
GROUP_INT_PROPERTY(scale, 1, 32767)

qk_obj_t group_get_hidden(qk_obj_t self_in) {
    return qk_obj_new_bool(common_hal_displayio_group_get_hidden(as_group(self_in)));
}
QK_DEFINE_CONST_FUN_OBJ_1(group_get_hidden_obj, group_get_hidden);
// Any truthy Python value hides the group, not only True.
qk_obj_t group_set_hidden(qk_obj_t self_in, qk_obj_t value) {
    common_hal_displayio_group_set_hidden(as_group(self_in), qk_obj_is_true(value));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(group_set_hidden_obj, group_set_hidden);
DISPLAYIO_PROPERTY_GETSET(group_hidden_obj, &group_get_hidden_obj, &group_set_hidden_obj);

// Append is an insert at the current length, so it passes through the same insert call as
// insert().
qk_obj_t group_append(qk_obj_t self_in, qk_obj_t layer) {
    displayio_group_t *self = as_group(self_in);
    common_hal_displayio_group_insert(self, common_hal_displayio_group_get_len(self), layer);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(group_append_obj, group_append);

// The index goes through the clamping path, so out-of-range positions attach at either end instead
// of raising.
qk_obj_t group_insert(qk_obj_t self_in, qk_obj_t index, qk_obj_t layer) {
    displayio_group_t *self = as_group(self_in);
    common_hal_displayio_group_insert(self, member_index(self, index, true), layer);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_3(group_insert_obj, group_insert);

// A negative result from the lookup means the layer is absent; it is turned into ValueError, as
// list.index does.
qk_obj_t group_index(qk_obj_t self_in, qk_obj_t layer) {
    qk_int_t i = common_hal_displayio_group_index(as_group(self_in), layer);
    if (i < 0) {
        qk_raise_ValueError(QK_ERROR_TEXT("object not in sequence"));
    }
    return QK_OBJ_NEW_SMALL_INT(i);
}
QK_DEFINE_CONST_FUN_OBJ_2(group_index_obj, group_index);

// With no index argument the default -1 picks the last member. On an empty group member_index
// raises IndexError before anything is removed.
qk_obj_t group_pop(size_t n_args, const qk_obj_t *args) {
    displayio_group_t *self = as_group(args[0]);
    size_t i = member_index(self, n_args > 1 ? args[1] : QK_OBJ_NEW_SMALL_INT(-1), false);
    return common_hal_displayio_group_pop(self, i);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(group_pop_obj, 1, 2, group_pop);

// The lookup goes through group_index, so a missing layer raises ValueError. Its small-int result
// is unpacked back into the position to pop, and the popped layer is dropped.
qk_obj_t group_remove(qk_obj_t self_in, qk_obj_t layer) {
    qk_obj_t index = group_index(self_in, layer);
    common_hal_displayio_group_pop(as_group(self_in), size_t(QK_OBJ_SMALL_INT_VALUE(index)));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(group_remove_obj, group_remove);

// sort(key=None, reverse=False): reorders the members in place.
qk_obj_t group_sort(size_t n_args, const qk_obj_t *pos_args, qk_map_t *kw_args) {
    // Both options are keyword-only, as in list.sort. A key of None compares the members
    // themselves.
    enum { ARG_key, ARG_reverse };
    static const qk_arg_t allowed[] = {
        {QK_QSTR_key, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_reverse, QK_ARG_KW_ONLY | QK_ARG_BOOL, {.u_bool = false}},
    };
    qk_arg_val_t args[QK_ARRAY_SIZE(allowed)];
    displayio_group_t *self = as_group(pos_args[0]);
    qk_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QK_ARRAY_SIZE(allowed), allowed, args);
    // The read-only flag is read straight from the struct after the arguments are parsed. A
    // read-only group raises instead of being reordered.
    if (self->readonly) {
        qk_raise_RuntimeError(QK_ERROR_TEXT("Read-only"));
    }
    // The member list is sorted in place by the shared list sort, so key and reverse behave as
    // they do for a Python list.
    qk_obj_list_sort_impl(self->members, args[ARG_key].u_obj, args[ARG_reverse].u_bool);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_KW(group_sort_obj, 1, group_sort);

qk_obj_t group_unary_op(qk_unary_op_t op, qk_obj_t self_in) {
    displayio_group_t *self = as_group(self_in);
    size_t len = common_hal_displayio_group_get_len(self);
    // Only truth value and len are handled here; returning QK_OBJ_NULL for any other operator
    // tells the runtime this type does not support it. A group is true only when it has at least
    // one member.
    switch (op) {
        case QK_UNARY_OP_BOOL:
            return qk_obj_new_bool(len != 0);
        case QK_UNARY_OP_LEN:
            return QK_OBJ_NEW_SMALL_INT(len);
        default:
            return QK_OBJ_NULL;
    }
}

// One function serves load, store and delete: value is QK_OBJ_SENTINEL for a load, QK_OBJ_NULL for
// del, and the new layer otherwise.
qk_obj_t group_subscr(qk_obj_t self_in, qk_obj_t index_obj, qk_obj_t value) {
    displayio_group_t *self = as_group(self_in);
    // Slices are refused before the index is parsed.
    if (qk_obj_is_type(index_obj, &qk_type_slice)) {
        qk_raise_NotImplementedError(QK_ERROR_TEXT("Slices not supported"));
    }
    size_t i = member_index(self, index_obj, false);
    if (value == QK_OBJ_SENTINEL) {
        return common_hal_displayio_group_get(self, i);
    }
    // del group[i] is a pop whose result is thrown away.
    if (value == QK_OBJ_NULL) {
        common_hal_displayio_group_pop(self, i);
    } else {
        common_hal_displayio_group_set(self, i, value);
    }
    return qk_const_none;
}

// Iteration hands out the member list's own iterator, so layers come back in stored order.
qk_obj_t group_getiter(qk_obj_t self_in, qk_obj_iter_buf_t *iter_buf) {
    return qk_getiter(as_group(self_in)->members, iter_buf);
}

// Named methods and properties of Group instances. len, indexing and iteration come from the type
// slots instead.
const qk_rom_map_elem_t group_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_hidden), QK_ROM_PTR(&group_hidden_obj)},
    {QK_ROM_QSTR(QK_QSTR_scale), QK_ROM_PTR(&group_scale_obj)},
    {QK_ROM_QSTR(QK_QSTR_x), QK_ROM_PTR(&group_x_obj)},
    {QK_ROM_QSTR(QK_QSTR_y), QK_ROM_PTR(&group_y_obj)},
    {QK_ROM_QSTR(QK_QSTR_append), QK_ROM_PTR(&group_append_obj)},
    {QK_ROM_QSTR(QK_QSTR_insert), QK_ROM_PTR(&group_insert_obj)},
    {QK_ROM_QSTR(QK_QSTR_index), QK_ROM_PTR(&group_index_obj)},
    {QK_ROM_QSTR(QK_QSTR_pop), QK_ROM_PTR(&group_pop_obj)},
    {QK_ROM_QSTR(QK_QSTR_remove), QK_ROM_PTR(&group_remove_obj)},
    {QK_ROM_QSTR(QK_QSTR_sort), QK_ROM_PTR(&group_sort_obj)},
};
QK_DEFINE_CONST_DICT(group_locals_dict, group_locals_dict_table);

} // namespace

// The type wires construction, subscript, unary operators and iteration to the functions above,
// and the locals dict supplies the named members.
QK_DEFINE_CONST_OBJ_TYPE(displayio_group_type, QK_QSTR_Group, TYPE_FLAG_SPECIAL_ACCESSORS | TYPE_FLAG_ITER_IS_GETITER,
    make_new, group_make_new,
    subscr, group_subscr,
    unary_op, group_unary_op,
    iter, group_getiter,
    locals_dict, (qk_obj_dict_t *)&group_locals_dict);
