// displayio.Bitmap: argument checks and the Python view of a bitmap.
#include "shared-bindings/displayio/__init__.h"

#include "py/argcheck.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/property.h"
#include "shared-module/displayio/Bitmap.h"

namespace {

// Every method that reads or writes pixels goes through this check, so a deinitialized bitmap
// raises ValueError instead of touching its storage.
displayio_bitmap_t *as_bitmap(qk_obj_t self_in) {
    displayio_bitmap_t *self = (displayio_bitmap_t *)QK_OBJ_TO_PTR(self_in);
    if (common_hal_displayio_bitmap_deinited(self)) {
        qk_raise_ValueError_varg(
            QK_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
    }
    return self;
}

// Bitmap(width, height, value_count)
qk_obj_t bitmap_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    // Exactly three positional arguments and no keywords are accepted.
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(3, 3, false));
    // Width and height are capped at 32767 so every coordinate fits the int16_t values later
    // passed to the pixel and blit calls.
    qk_int_t width = qk_arg_validate_int_range(qk_obj_get_int(args[0]), 0, 32767, QK_QSTR_width);
    qk_int_t height = qk_arg_validate_int_range(qk_obj_get_int(args[1]), 0, 32767, QK_QSTR_height);
    qk_int_t value_count = qk_arg_validate_int_range(qk_obj_get_int(args[2]), 1, 65536, QK_QSTR_value_count);
    // Bits per value doubles through 1, 2, 4, 8, 16 until it can hold value_count - 1; for
    // value_count 5, most is 4: 4 >= 2 gives 2 bits, 4 >= 4 gives 4 bits, 4 < 16 stops at 4.
    uint32_t bits = 1;
    uint32_t most = uint32_t(value_count - 1);
    // The bits < 16 cap ends the loop at 16, so value_count 65536 gives 16 bits and value_count 1
    // or 2 gives 1 bit.
    while (bits < 16 && most >= (1u << bits)) {
        bits *= 2;
    }
    // Allocated with a finaliser, so the __del__ entry in the locals table runs deinit when the
    // object is collected.
    displayio_bitmap_t *self = qk_obj_malloc_with_finaliser(displayio_bitmap_t, type);
    common_hal_displayio_bitmap_construct(self, uint32_t(width), uint32_t(height), bits);
    return QK_OBJ_FROM_PTR(self);
}

qk_obj_t bitmap_get_width(qk_obj_t self_in) {
    return QK_OBJ_NEW_SMALL_INT(common_hal_displayio_bitmap_get_width(as_bitmap(self_in)));
}
QK_DEFINE_CONST_FUN_OBJ_1(bitmap_get_width_obj, bitmap_get_width);
DISPLAYIO_PROPERTY_GET(bitmap_width_obj, &bitmap_get_width_obj);

qk_obj_t bitmap_get_height(qk_obj_t self_in) {
    return QK_OBJ_NEW_SMALL_INT(common_hal_displayio_bitmap_get_height(as_bitmap(self_in)));
}
QK_DEFINE_CONST_FUN_OBJ_1(bitmap_get_height_obj, bitmap_get_height);
DISPLAYIO_PROPERTY_GET(bitmap_height_obj, &bitmap_get_height_obj);

qk_obj_t bitmap_get_bits_per_value(qk_obj_t self_in) {
    return QK_OBJ_NEW_SMALL_INT(common_hal_displayio_bitmap_get_bits_per_value(as_bitmap(self_in)));
}
QK_DEFINE_CONST_FUN_OBJ_1(bitmap_get_bits_per_value_obj, bitmap_get_bits_per_value);
DISPLAYIO_PROPERTY_GET(bitmap_bits_per_value_obj, &bitmap_get_bits_per_value_obj);

uint32_t checked_value(displayio_bitmap_t *self, qk_obj_t value_obj) {
    qk_int_t value = qk_obj_get_int(value_obj);
    // Largest storable value is 2^bits - 1, so 4 bits allows 0 to 15; the 32-bit branch avoids
    // shifting 1u by 32, which C++ leaves undefined.
    qk_int_t top = self->bits_per_value >= 32 ? 0x7fffffff : qk_int_t((1u << self->bits_per_value) - 1);
    return uint32_t(qk_arg_validate_int_range(value, 0, top, QK_QSTR_value));
}

// bitmap[i] (row by row) or bitmap[x, y]; reading, writing, deleting.
qk_obj_t bitmap_subscr(qk_obj_t self_in, qk_obj_t index_obj, qk_obj_t value_obj) {
    displayio_bitmap_t *self = as_bitmap(self_in);
    // A null value is the delete form of subscripting, which bitmaps refuse.
    if (value_obj == QK_OBJ_NULL) {
        qk_raise_TypeError(QK_ERROR_TEXT("Cannot delete values"));
    }
    // Slices are turned away before any integer conversion is tried on the index.
    if (qk_obj_is_type(index_obj, &qk_type_slice)) {
        qk_raise_NotImplementedError(QK_ERROR_TEXT("Slices not supported"));
    }
    qk_int_t x, y;
    // A tuple or list index must have exactly two items, read as x then y.
    if (qk_obj_is_tuple_compatible(index_obj)) {
        size_t n;
        qk_obj_t *items;
        qk_obj_get_array(index_obj, &n, &items);
        qk_arg_validate_length(n, 2, QK_QSTR_index);
        x = qk_obj_get_int(items[0]);
        y = qk_obj_get_int(items[1]);
        // The message gives the inclusive range, so a width of 10 reports "x must be 0-9".
        if (x < 0 || x >= self->width) {
            qk_raise_IndexError_varg(QK_ERROR_TEXT("%q must be %d-%d"), QK_QSTR_x, 0, self->width - 1);
        }
        if (y < 0 || y >= self->height) {
            qk_raise_IndexError_varg(QK_ERROR_TEXT("%q must be %d-%d"), QK_QSTR_y, 0, self->height - 1);
        }
    } else {
        qk_int_t i = qk_obj_get_int(index_obj);
        // Pixels are counted row by row; computed in qk_int_t so a full 32767 by 32767 bitmap
        // still fits.
        qk_int_t count = qk_int_t(self->width) * self->height;
        // When width or height is 0, count is 0 and every index fails here, so the modulo and
        // division below never divide by zero.
        if (i < 0 || i >= count) {
            qk_raise_IndexError_varg(QK_ERROR_TEXT("%q must be %d-%d"), QK_QSTR_index, 0, int(count - 1));
        }
        // For width 10, index 23 gives x 3 and y 2.
        x = i % self->width;
        y = i / self->width;
    }
    // The sentinel value marks a read; any other value is a write.
    if (value_obj == QK_OBJ_SENTINEL) {
        return qk_obj_new_int_from_uint(common_hal_displayio_bitmap_get_pixel(self, int16_t(x), int16_t(y)));
    }
    // The new value is checked against bits_per_value before it is stored.
    common_hal_displayio_bitmap_set_pixel(self, int16_t(x), int16_t(y), checked_value(self, value_obj));
    return qk_const_none;
}

qk_obj_t bitmap_fill(qk_obj_t self_in, qk_obj_t value_obj) {
    displayio_bitmap_t *self = as_bitmap(self_in);
    // Fill applies the same value range check as item assignment.
    common_hal_displayio_bitmap_fill(self, checked_value(self, value_obj));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(bitmap_fill_obj, bitmap_fill);

// blit(x, y, source_bitmap, *, x1=0, y1=0, x2=source width, y2=source height, skip_index=None)
qk_obj_t bitmap_blit(size_t n_args, const qk_obj_t *pos_args, qk_map_t *kw_args) {
    enum { ARG_x, ARG_y, ARG_source, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_skip_index };
    static const qk_arg_t allowed[] = {
        {QK_QSTR_x, QK_ARG_REQUIRED | QK_ARG_INT, {.u_int = 0}},
        {QK_QSTR_y, QK_ARG_REQUIRED | QK_ARG_INT, {.u_int = 0}},
        {QK_QSTR_source_bitmap, QK_ARG_REQUIRED | QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_x1, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = 0}},
        {QK_QSTR_y1, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = 0}},
        {QK_QSTR_x2, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_y2, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_skip_index, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
    };
    qk_arg_val_t args[QK_ARRAY_SIZE(allowed)];
    // The target's deinit check runs before argument parsing.
    displayio_bitmap_t *self = as_bitmap(pos_args[0]);
    qk_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QK_ARRAY_SIZE(allowed), allowed, args);
    // The source must be a Bitmap and must not be deinitialized either.
    qk_obj_t source_obj = qk_arg_validate_type(args[ARG_source].u_obj, &displayio_bitmap_type, QK_QSTR_source_bitmap);
    displayio_bitmap_t *source = as_bitmap(source_obj);
    // A source with more bits per value than the target is refused, since its values could not be
    // stored; a 1-bit source into a 4-bit target is allowed.
    if (source->bits_per_value > self->bits_per_value) {
        qk_raise_ValueError(QK_ERROR_TEXT("source palette too large"));
    }
    // The upper bounds passed are the width and height themselves rather than width - 1.
    qk_int_t x = qk_arg_validate_int_range(args[ARG_x].u_int, 0, self->width, QK_QSTR_x);
    qk_int_t y = qk_arg_validate_int_range(args[ARG_y].u_int, 0, self->height, QK_QSTR_y);
    qk_int_t x1 = qk_arg_validate_int_range(args[ARG_x1].u_int, 0, source->width, QK_QSTR_x1);
    qk_int_t y1 = qk_arg_validate_int_range(args[ARG_y1].u_int, 0, source->height, QK_QSTR_y1);
    // x2 and y2 default to None, meaning the full source width or height; given values are
    // range-checked against the source.
    qk_int_t x2 = args[ARG_x2].u_obj == qk_const_none
        ? source->width
        : qk_arg_validate_int_range(qk_obj_get_int(args[ARG_x2].u_obj), 0, source->width, QK_QSTR_x2);
    qk_int_t y2 = args[ARG_y2].u_obj == qk_const_none
        ? source->height
        : qk_arg_validate_int_range(qk_obj_get_int(args[ARG_y2].u_obj), 0, source->height, QK_QSTR_y2);
    // Corners may be given in either order; x1 = 8 with x2 = 2 becomes 2 to 8.
    if (x1 > x2) {
        qk_int_t t = x1;
        x1 = x2;
        x2 = t;
    }
    if (y1 > y2) {
        qk_int_t t = y1;
        y1 = y2;
        y2 = t;
    }
    // skip_none tells "skip nothing" apart from skipping value 0, since skip holds 0 in both
    // cases.
    bool skip_none = args[ARG_skip_index].u_obj == qk_const_none;
    uint32_t skip = skip_none ? 0 : uint32_t(qk_obj_get_int(args[ARG_skip_index].u_obj));
    // Every coordinate was bounded by a width or height of at most 32767, so the int16_t casts
    // keep their values.
    common_hal_displayio_bitmap_blit(self, int16_t(x), int16_t(y), source, int16_t(x1), int16_t(y1), int16_t(x2),
                                     int16_t(y2), skip, skip_none);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_KW(bitmap_blit_obj, 1, bitmap_blit);

// dirty(x1=0, y1=0, x2=-1, y2=-1): -1 stands for the width or height.
qk_obj_t bitmap_dirty(size_t n_args, const qk_obj_t *pos_args, qk_map_t *kw_args) {
    enum { ARG_x1, ARG_y1, ARG_x2, ARG_y2 };
    static const qk_arg_t allowed[] = {
        {QK_QSTR_x1, QK_ARG_INT, {.u_int = 0}},
        {QK_QSTR_y1, QK_ARG_INT, {.u_int = 0}},
        {QK_QSTR_x2, QK_ARG_INT, {.u_int = -1}},
        {QK_QSTR_y2, QK_ARG_INT, {.u_int = -1}},
    };
    qk_arg_val_t args[QK_ARRAY_SIZE(allowed)];
    displayio_bitmap_t *self = as_bitmap(pos_args[0]);
    qk_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QK_ARRAY_SIZE(allowed), allowed, args);
    // x1 and y1 default to 0; an x2 or y2 of -1 becomes the full width or height, and other values
    // are range-checked.
    displayio_area_t area = {
        int16_t(qk_arg_validate_int_range(args[ARG_x1].u_int, 0, self->width, QK_QSTR_x1)),
        int16_t(qk_arg_validate_int_range(args[ARG_y1].u_int, 0, self->height, QK_QSTR_y1)),
        int16_t(args[ARG_x2].u_int == -1 ? self->width
                                         : qk_arg_validate_int_range(args[ARG_x2].u_int, 0, self->width, QK_QSTR_x2)),
        int16_t(args[ARG_y2].u_int == -1 ? self->height
                                         : qk_arg_validate_int_range(args[ARG_y2].u_int, 0, self->height, QK_QSTR_y2)),
        nullptr};
    // Marks the rectangle as changed.
    displayio_bitmap_set_dirty_area(self, &area);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_KW(bitmap_dirty_obj, 1, bitmap_dirty);

// Deinit skips as_bitmap, so calling it on an already deinitialized bitmap does not raise here.
qk_obj_t bitmap_deinit(qk_obj_t self_in) {
    common_hal_displayio_bitmap_deinit((displayio_bitmap_t *)QK_OBJ_TO_PTR(self_in));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(bitmap_deinit_obj, bitmap_deinit);

// __del__ shares deinit's function object, so collection of the finalised object deinitializes it.
const qk_rom_map_elem_t bitmap_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_width), QK_ROM_PTR(&bitmap_width_obj)},
    {QK_ROM_QSTR(QK_QSTR_height), QK_ROM_PTR(&bitmap_height_obj)},
    {QK_ROM_QSTR(QK_QSTR_bits_per_value), QK_ROM_PTR(&bitmap_bits_per_value_obj)},
    {QK_ROM_QSTR(QK_QSTR_fill), QK_ROM_PTR(&bitmap_fill_obj)},
    {QK_ROM_QSTR(QK_QSTR_blit), QK_ROM_PTR(&bitmap_blit_obj)},
    {QK_ROM_QSTR(QK_QSTR_dirty), QK_ROM_PTR(&bitmap_dirty_obj)},
    {QK_ROM_QSTR(QK_QSTR_deinit), QK_ROM_PTR(&bitmap_deinit_obj)},
    {QK_ROM_QSTR(QK_QSTR___del__), QK_ROM_PTR(&bitmap_deinit_obj)},
};
QK_DEFINE_CONST_DICT(bitmap_locals_dict, bitmap_locals_dict_table);

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(displayio_bitmap_type, QK_QSTR_Bitmap, TYPE_FLAG_SPECIAL_ACCESSORS,
    make_new, bitmap_make_new,
    subscr, bitmap_subscr,
    locals_dict, (qk_obj_dict_t *)&bitmap_locals_dict);
