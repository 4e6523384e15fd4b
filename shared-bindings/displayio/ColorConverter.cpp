// displayio.ColorConverter and the Colorspace values it takes.
#include "shared-bindings/displayio/__init__.h"

#include "py/argcheck.h"
#include "py/print.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/property.h"
#include "shared-module/displayio/ColorConverter.h"

namespace {

// No deinit check here, unlike as_bitmap; the pointer is only cast.
displayio_colorconverter_t *as_converter(qk_obj_t self_in) {
    return (displayio_colorconverter_t *)QK_OBJ_TO_PTR(self_in);
}

// ColorConverter(*, input_colorspace=Colorspace.RGB888, dither=False)
qk_obj_t colorconverter_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *all_args) {
    enum { ARG_input_colorspace, ARG_dither };
    // The default input colorspace is the first value object, RGB888.
    static const qk_arg_t allowed[] = {
        {QK_QSTR_input_colorspace,
         QK_ARG_KW_ONLY | QK_ARG_OBJ,
         {.u_rom_obj = QK_ROM_PTR(&displayio_colorspace_values[0])}},
        {QK_QSTR_dither, QK_ARG_KW_ONLY | QK_ARG_BOOL, {.u_bool = false}},
    };
    qk_arg_val_t args[QK_ARRAY_SIZE(allowed)];
    qk_arg_parse_all_kw_array(n_args, n_kw, all_args, QK_ARRAY_SIZE(allowed), allowed, args);
    // The colorspace is validated before allocation, so a bad argument raises before any object
    // exists.
    displayio_colorspace_t space =
        displayio_colorspace_from_obj(args[ARG_input_colorspace].u_obj, QK_QSTR_input_colorspace);
    // Plain allocation without a finaliser, and the type has no deinit method.
    displayio_colorconverter_t *self = qk_obj_malloc(displayio_colorconverter_t, type);
    common_hal_displayio_colorconverter_construct(self, args[ARG_dither].u_bool, space);
    return QK_OBJ_FROM_PTR(self);
}

// convert(color): the value for the converter's own 16-bit output.
qk_obj_t colorconverter_convert(qk_obj_t self_in, qk_obj_t color_obj) {
    displayio_colorconverter_t *self = as_converter(self_in);
    // Truncated conversion cuts oversized integers down rather than raising, and the cast then
    // keeps 32 bits.
    uint32_t color = uint32_t(qk_obj_get_int_truncated(color_obj));
    // Converts into the output colorspace held on the converter itself.
    return qk_obj_new_int_from_uint(common_hal_displayio_colorconverter_convert(self, &self->output_colorspace, color));
}
QK_DEFINE_CONST_FUN_OBJ_2(colorconverter_convert_obj, colorconverter_convert);

qk_obj_t colorconverter_get_dither(qk_obj_t self_in) {
    return qk_obj_new_bool(common_hal_displayio_colorconverter_get_dither(as_converter(self_in)));
}
QK_DEFINE_CONST_FUN_OBJ_1(colorconverter_get_dither_obj, colorconverter_get_dither);

qk_obj_t colorconverter_set_dither(qk_obj_t self_in, qk_obj_t dither) {
    // Any object is accepted and judged by Python truthiness.
    common_hal_displayio_colorconverter_set_dither(as_converter(self_in), qk_obj_is_true(dither));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(colorconverter_set_dither_obj, colorconverter_set_dither);
// Exposes dither as a read-write property built from the getter and setter above.
DISPLAYIO_PROPERTY_GETSET(colorconverter_dither_obj, &colorconverter_get_dither_obj, &colorconverter_set_dither_obj);

qk_obj_t colorconverter_make_transparent(qk_obj_t self_in, qk_obj_t color) {
    // The color is truncated to 32 bits the same way as in convert.
    common_hal_displayio_colorconverter_make_transparent(as_converter(self_in),
                                                         uint32_t(qk_obj_get_int_truncated(color)));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(colorconverter_make_transparent_obj, colorconverter_make_transparent);

qk_obj_t colorconverter_make_opaque(qk_obj_t self_in, qk_obj_t color) {
    common_hal_displayio_colorconverter_make_opaque(as_converter(self_in), uint32_t(qk_obj_get_int_truncated(color)));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(colorconverter_make_opaque_obj, colorconverter_make_opaque);

const qk_rom_map_elem_t colorconverter_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_convert), QK_ROM_PTR(&colorconverter_convert_obj)},
    {QK_ROM_QSTR(QK_QSTR_dither), QK_ROM_PTR(&colorconverter_dither_obj)},
    {QK_ROM_QSTR(QK_QSTR_make_transparent), QK_ROM_PTR(&colorconverter_make_transparent_obj)},
    {QK_ROM_QSTR(QK_QSTR_make_opaque), QK_ROM_PTR(&colorconverter_make_opaque_obj)},
};
QK_DEFINE_CONST_DICT(colorconverter_locals_dict, colorconverter_locals_dict_table);

// Colorspace values print as their qualified names.
void colorspace_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    // Colorspace values are the constant objects in displayio_colorspace_values, each carrying its
    // own name.
    const displayio_colorspace_obj_t *self = (const displayio_colorspace_obj_t *)QK_OBJ_TO_PTR(self_in);
    // The stored qstr name is printed after a fixed qualifier, for example
    // displayio.Colorspace.RGB565.
    qk_printf(print, "displayio.Colorspace.%q", (qstr)self->name);
}

// Indices here must match the order of displayio_colorspace_values; index 0 is also the make_new
// default.
const qk_rom_map_elem_t colorspace_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_RGB888), QK_ROM_PTR(&displayio_colorspace_values[0])},
    {QK_ROM_QSTR(QK_QSTR_RGB565), QK_ROM_PTR(&displayio_colorspace_values[1])},
    {QK_ROM_QSTR(QK_QSTR_RGB555), QK_ROM_PTR(&displayio_colorspace_values[2])},
    {QK_ROM_QSTR(QK_QSTR_RGB565_SWAPPED), QK_ROM_PTR(&displayio_colorspace_values[3])},
    {QK_ROM_QSTR(QK_QSTR_RGB555_SWAPPED), QK_ROM_PTR(&displayio_colorspace_values[4])},
    {QK_ROM_QSTR(QK_QSTR_BGR565), QK_ROM_PTR(&displayio_colorspace_values[5])},
    {QK_ROM_QSTR(QK_QSTR_BGR555), QK_ROM_PTR(&displayio_colorspace_values[6])},
    {QK_ROM_QSTR(QK_QSTR_BGR565_SWAPPED), QK_ROM_PTR(&displayio_colorspace_values[7])},
    {QK_ROM_QSTR(QK_QSTR_BGR555_SWAPPED), QK_ROM_PTR(&displayio_colorspace_values[8])},
    {QK_ROM_QSTR(QK_QSTR_L8), QK_ROM_PTR(&displayio_colorspace_values[9])},
};
QK_DEFINE_CONST_DICT(colorspace_locals_dict, colorspace_locals_dict_table);

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(displayio_colorspace_type, QK_QSTR_Colorspace, 0,
    print, colorspace_print,
    locals_dict, (qk_obj_dict_t *)&colorspace_locals_dict);

// Each entry pairs the type header, the C enum value and the name printed by colorspace_print;
// these ten entries have to match DISPLAYIO_COLORSPACE_COUNT.
const displayio_colorspace_obj_t displayio_colorspace_values[DISPLAYIO_COLORSPACE_COUNT] = {
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_RGB888, QK_QSTR_RGB888},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_RGB565, QK_QSTR_RGB565},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_RGB555, QK_QSTR_RGB555},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_RGB565_SWAPPED, QK_QSTR_RGB565_SWAPPED},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_RGB555_SWAPPED, QK_QSTR_RGB555_SWAPPED},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_BGR565, QK_QSTR_BGR565},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_BGR555, QK_QSTR_BGR555},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_BGR565_SWAPPED, QK_QSTR_BGR565_SWAPPED},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_BGR555_SWAPPED, QK_QSTR_BGR555_SWAPPED},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_L8, QK_QSTR_L8},
};

// Only an object of the Colorspace type passes; anything else raises naming arg_name, and the C
// value is read from the object.
displayio_colorspace_t displayio_colorspace_from_obj(qk_obj_t obj, qstr arg_name) {
    qk_arg_validate_type(obj, &displayio_colorspace_type, arg_name);
    return ((const displayio_colorspace_obj_t *)QK_OBJ_TO_PTR(obj))->value;
}

// ColorConverter type, with construction and the method and property table above.
QK_DEFINE_CONST_OBJ_TYPE(displayio_colorconverter_type, QK_QSTR_ColorConverter, TYPE_FLAG_SPECIAL_ACCESSORS,
    make_new, colorconverter_make_new,
    locals_dict, (qk_obj_dict_t *)&colorconverter_locals_dict);
