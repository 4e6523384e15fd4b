// displayio.Palette: colour entries given as integers or RGB byte buffers, and transparency.
#include "shared-bindings/displayio/__init__.h"

#include "py/argcheck.h"
#include "py/objarray.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/property.h"
#include "shared-module/displayio/Palette.h"

namespace {

displayio_palette_t *as_palette(qk_obj_t self_in) {
    return (displayio_palette_t *)QK_OBJ_TO_PTR(self_in);
}

// Palette(color_count, *, dither=False)
qk_obj_t palette_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *all_args) {
    // color_count is required and may be given by position. dither is keyword-only and off by
    // default.
    enum { ARG_color_count, ARG_dither };
    static const qk_arg_t allowed[] = {
        {QK_QSTR_color_count, QK_ARG_REQUIRED | QK_ARG_INT, {.u_int = 0}},
        {QK_QSTR_dither, QK_ARG_KW_ONLY | QK_ARG_BOOL, {.u_bool = false}},
    };
    qk_arg_val_t args[QK_ARRAY_SIZE(allowed)];
    qk_arg_parse_all_kw_array(n_args, n_kw, all_args, QK_ARRAY_SIZE(allowed), allowed, args);
    // At least one entry is required, and the upper bound keeps the count inside the 16-bit value
    // it is passed as.
    qk_int_t count = qk_arg_validate_int_range(args[ARG_color_count].u_int, 1, 32767, QK_QSTR_color_count);
    displayio_palette_t *self = qk_obj_malloc(displayio_palette_t, type);
    common_hal_displayio_palette_construct(self, uint16_t(count), args[ARG_dither].u_bool);
    return QK_OBJ_FROM_PTR(self);
}

// Valid indices run from 0 to color_count - 1. With 4 colours both 4 and -1 are rejected, because
// there is no negative indexing here.
uint32_t checked_index(displayio_palette_t *self, qk_obj_t index_obj) {
    return uint32_t(
        qk_arg_validate_int_range(qk_obj_get_int(index_obj), 0, self->color_count - 1, QK_QSTR_palette_index));
}

// A colour from an integer, or from 3 or 4 bytes R, G, B[, pad] (a tuple or list becomes bytes).
uint32_t colour_from_obj(qk_obj_t value) {
    // An integer is taken directly as 0xRRGGBB, and negatives or anything wider than 24 bits raise
    // ValueError.
    if (qk_obj_is_int(value)) {
        qk_int_t c = qk_obj_get_int(value);
        if (c < 0 || c > 0xffffff) {
            qk_raise_ValueError(QK_ERROR_TEXT("color must be between 0x000000 and 0xffffff"));
        }
        return uint32_t(c);
    }
    // A tuple or list is passed through bytes(), so (255, 0, 0) becomes b'\xff\x00\x00' and then
    // follows the buffer path.
    if (qk_obj_is_tuple_compatible(value)) {
        qk_obj_t arg = value;
        value = qk_call_function_n_kw(QK_OBJ_FROM_PTR((void *)&qk_type_bytes), 1, 0, &arg);
    }
    qk_buffer_info_t info;
    // Text is not a colour, even though it can be read as bytes.
    if (qk_obj_is_str(value) || !qk_get_buffer(value, &info, QK_BUFFER_READ)) {
        qk_raise_TypeError(QK_ERROR_TEXT("color buffer must be a buffer, tuple, list, or int"));
    }
    // Only byte-sized element types pass, so each element read below is one colour component. A
    // signed 'b' element is read as unsigned, so -1 counts as 255.
    if (info.typecode != 'b' && info.typecode != 'B' && info.typecode != QK_BUFFER_TYPECODE_BYTES) {
        qk_raise_ValueError(QK_ERROR_TEXT("color buffer must be a bytearray or array of type 'b' or 'B'"));
    }
    // A fourth byte is accepted but never read.
    if (info.len != 3 && info.len != 4) {
        qk_raise_ValueError(QK_ERROR_TEXT("color buffer must be 3 bytes (RGB) or 4 bytes (RGB + pad byte)"));
    }
    const uint8_t *b = (const uint8_t *)info.buf;
    // The bytes pack as R, G, B from high to low: 0x12, 0x34, 0x56 gives 0x123456.
    return uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2];
}

qk_obj_t palette_subscr(qk_obj_t self_in, qk_obj_t index_obj, qk_obj_t value) {
    displayio_palette_t *self = as_palette(self_in);
    // Deleting an entry is not handled; returning QK_OBJ_NULL leaves the runtime to report it.
    if (value == QK_OBJ_NULL) {
        return QK_OBJ_NULL;
    }
    if (qk_obj_is_type(index_obj, &qk_type_slice)) {
        qk_raise_NotImplementedError(QK_ERROR_TEXT("Slices not supported"));
    }
    // The index is checked before the value is looked at, so an out-of-range index fails first
    // even on a store.
    uint32_t index = checked_index(self, index_obj);
    if (value == QK_OBJ_SENTINEL) {
        // A load returns the stored colour as an unsigned integer.
        return qk_obj_new_int_from_uint(common_hal_displayio_palette_get_color(self, index));
    }
    common_hal_displayio_palette_set_color(self, index, colour_from_obj(value));
    return qk_const_none;
}

qk_obj_t palette_unary_op(qk_unary_op_t op, qk_obj_t self_in) {
    displayio_palette_t *self = as_palette(self_in);
    switch (op) {
        // A palette is always truthy, even though it also has a length.
        case QK_UNARY_OP_BOOL:
            return qk_const_true;
        case QK_UNARY_OP_LEN:
            return QK_OBJ_NEW_SMALL_INT(common_hal_displayio_palette_get_len(self));
        default:
            return QK_OBJ_NULL;
    }
}

// make_transparent, make_opaque and is_transparent all check the index the same way subscript
// access does.
qk_obj_t palette_make_transparent(qk_obj_t self_in, qk_obj_t index) {
    displayio_palette_t *self = as_palette(self_in);
    common_hal_displayio_palette_make_transparent(self, checked_index(self, index));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(palette_make_transparent_obj, palette_make_transparent);

qk_obj_t palette_make_opaque(qk_obj_t self_in, qk_obj_t index) {
    displayio_palette_t *self = as_palette(self_in);
    common_hal_displayio_palette_make_opaque(self, checked_index(self, index));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(palette_make_opaque_obj, palette_make_opaque);

qk_obj_t palette_is_transparent(qk_obj_t self_in, qk_obj_t index) {
    displayio_palette_t *self = as_palette(self_in);
    return qk_obj_new_bool(common_hal_displayio_palette_is_transparent(self, checked_index(self, index)));
}
QK_DEFINE_CONST_FUN_OBJ_2(palette_is_transparent_obj, palette_is_transparent);

qk_obj_t palette_get_dither(qk_obj_t self_in) {
    return qk_obj_new_bool(common_hal_displayio_palette_get_dither(as_palette(self_in)));
}
QK_DEFINE_CONST_FUN_OBJ_1(palette_get_dither_obj, palette_get_dither);

// Any truthy value turns dithering on.
qk_obj_t palette_set_dither(qk_obj_t self_in, qk_obj_t dither) {
    common_hal_displayio_palette_set_dither(as_palette(self_in), qk_obj_is_true(dither));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(palette_set_dither_obj, palette_set_dither);
DISPLAYIO_PROPERTY_GETSET(palette_dither_obj, &palette_get_dither_obj, &palette_set_dither_obj);

// Colour entries are reached by indexing, so only dither and the transparency methods are listed
// here.
const qk_rom_map_elem_t palette_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_dither), QK_ROM_PTR(&palette_dither_obj)},
    {QK_ROM_QSTR(QK_QSTR_make_transparent), QK_ROM_PTR(&palette_make_transparent_obj)},
    {QK_ROM_QSTR(QK_QSTR_make_opaque), QK_ROM_PTR(&palette_make_opaque_obj)},
    {QK_ROM_QSTR(QK_QSTR_is_transparent), QK_ROM_PTR(&palette_is_transparent_obj)},
};
QK_DEFINE_CONST_DICT(palette_locals_dict, palette_locals_dict_table);

} // namespace

// Palette has no iterator slot; only construction, subscript and unary operators are wired, plus
// the locals dict.
QK_DEFINE_CONST_OBJ_TYPE(displayio_palette_type, QK_QSTR_Palette, TYPE_FLAG_SPECIAL_ACCESSORS,
    make_new, palette_make_new,
    subscr, palette_subscr,
    unary_op, palette_unary_op,
    locals_dict, (qk_obj_dict_t *)&palette_locals_dict);
