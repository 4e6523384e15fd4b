// `synthio.Biquad` and `synthio.FilterMode`: a filter that notes share, with block inputs for its
// frequency, Q and gain.
#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/synthio/__init__.h"
#include "shared-bindings/util/enum.h"
#include "shared-bindings/util/property.h"
#include "shared-module/synthio/Biquad.h"

namespace {

// Prints a FilterMode value through the shared enum helper with synthio as the module name; kind
// is ignored, so str() and repr() give the same text.
void filter_mode_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    lk_enum_obj_print_helper(QK_QSTR_synthio, print, self_in);
}

// Declared ahead because the type below must point at this dictionary, while the dictionary lists
// value objects that can only be made once the type exists.
extern const qk_obj_dict_t filter_mode_locals_dict;

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(synthio_filter_mode_type, QK_QSTR_FilterMode, 0,
    print, filter_mode_print,
    locals_dict, (qk_obj_dict_t *)&filter_mode_locals_dict);

namespace {

// Each line makes a constant object, named synthio_filter_mode_type_ plus the value name plus
// _obj, tying FilterMode to one native SYNTHIO_ constant.
LK_ENUM_VALUE(synthio_filter_mode_type, LOW_PASS, SYNTHIO_LOW_PASS);
LK_ENUM_VALUE(synthio_filter_mode_type, HIGH_PASS, SYNTHIO_HIGH_PASS);
LK_ENUM_VALUE(synthio_filter_mode_type, BAND_PASS, SYNTHIO_BAND_PASS);
LK_ENUM_VALUE(synthio_filter_mode_type, NOTCH, SYNTHIO_NOTCH);
LK_ENUM_VALUE(synthio_filter_mode_type, PEAKING_EQ, SYNTHIO_PEAKING_EQ);
LK_ENUM_VALUE(synthio_filter_mode_type, LOW_SHELF, SYNTHIO_LOW_SHELF);
LK_ENUM_VALUE(synthio_filter_mode_type, HIGH_SHELF, SYNTHIO_HIGH_SHELF);

// Exposes the seven value objects as class attributes, so FilterMode.NOTCH and the rest resolve to
// these constants.
const qk_rom_map_elem_t filter_mode_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_LOW_PASS), QK_ROM_PTR(&synthio_filter_mode_type_LOW_PASS_obj)},
    {QK_ROM_QSTR(QK_QSTR_HIGH_PASS), QK_ROM_PTR(&synthio_filter_mode_type_HIGH_PASS_obj)},
    {QK_ROM_QSTR(QK_QSTR_BAND_PASS), QK_ROM_PTR(&synthio_filter_mode_type_BAND_PASS_obj)},
    {QK_ROM_QSTR(QK_QSTR_NOTCH), QK_ROM_PTR(&synthio_filter_mode_type_NOTCH_obj)},
    {QK_ROM_QSTR(QK_QSTR_PEAKING_EQ), QK_ROM_PTR(&synthio_filter_mode_type_PEAKING_EQ_obj)},
    {QK_ROM_QSTR(QK_QSTR_LOW_SHELF), QK_ROM_PTR(&synthio_filter_mode_type_LOW_SHELF_obj)},
    {QK_ROM_QSTR(QK_QSTR_HIGH_SHELF), QK_ROM_PTR(&synthio_filter_mode_type_HIGH_SHELF_obj)},
};
QK_DEFINE_CONST_DICT(filter_mode_locals_dict, filter_mode_locals_dict_table);

// Unchecked cast: every caller in this file gets self_in from a Biquad method or property, so no
// type test is made.
synthio_biquad_obj_t *native(qk_obj_t self_in) {
    return (synthio_biquad_obj_t *)QK_OBJ_TO_PTR(self_in);
}

// Biquad(mode, frequency, Q=0.7071068, A=None); A matters only for the peaking and shelf modes,
// where None stands for 1 (no gain).
qk_obj_t biquad_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *all_args) {
    // The enum order must match allowed_args, since args is indexed by these names.
    enum { ARG_mode, ARG_frequency, ARG_Q, ARG_A };
    // Q defaults to NULL rather than a number so the constructor can build its float default; A
    // defaults to None, which the constructor turns into 1.
    static const qk_arg_t allowed_args[] = {
        {QK_QSTR_mode, QK_ARG_REQUIRED | QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_frequency, QK_ARG_REQUIRED | QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_Q, QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_A, QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
    };
    qk_arg_val_t args[QK_ARRAY_SIZE(allowed_args)];
    qk_arg_parse_all_kw_array(n_args, n_kw, all_args, QK_ARRAY_SIZE(allowed_args), allowed_args, args);
    // The mode is converted before the object is allocated, so a bad mode raises without leaving a
    // half-built Biquad.
    int mode = lk_enum_value(&synthio_filter_mode_type, args[ARG_mode].u_obj, QK_QSTR_mode);
    synthio_biquad_obj_t *self = qk_obj_malloc(synthio_biquad_obj_t, type);
    // The mode is fixed here: the mode property below has only a getter.
    synthio_biquad_init(self, synthio_filter_mode_e(mode));
    synthio_block_assign_slot(args[ARG_frequency].u_obj, &self->f0, QK_QSTR_frequency);
    // 0.7071068 is about 1/sqrt(2); an explicit Q, including a block, is used as given.
    qk_obj_t q = args[ARG_Q].u_obj == QK_OBJ_NULL ? qk_obj_new_float(0.7071068f) : args[ARG_Q].u_obj;
    synthio_block_assign_slot(q, &self->Q, QK_QSTR_Q);
    // Only None is replaced: A=None stores 1, while A=0 stays 0.
    qk_obj_t a = args[ARG_A].u_obj == qk_const_none ? QK_OBJ_NEW_SMALL_INT(1) : args[ARG_A].u_obj;
    synthio_block_assign_slot(a, &self->A, QK_QSTR_A);
    return QK_OBJ_FROM_PTR(self);
}

// Builds a getter, a setter and a property for one block input; the setter goes through the same
// slot assignment as the constructor, passing the property name.
#define BIQUAD_BLOCK_PROPERTY(name, field) \
    qk_obj_t biquad_get_##name(qk_obj_t self_in) { \
        return synthio_block_slot_get_obj(&native(self_in)->field); \
    } \
    QK_DEFINE_CONST_FUN_OBJ_1(biquad_get_##name##_obj, biquad_get_##name); \
    qk_obj_t biquad_set_##name(qk_obj_t self_in, qk_obj_t arg) { \
        synthio_block_assign_slot(arg, &native(self_in)->field, QK_QSTR_##name); \
        return qk_const_none; \
    } \
    QK_DEFINE_CONST_FUN_OBJ_2(biquad_set_##name##_obj, biquad_set_##name); \
    LK_PROPERTY_GETSET(biquad_##name##_obj, biquad_get_##name##_obj, biquad_set_##name##_obj)

// The Python name frequency is backed by the field f0.
BIQUAD_BLOCK_PROPERTY(frequency, f0);
BIQUAD_BLOCK_PROPERTY(Q, Q);
BIQUAD_BLOCK_PROPERTY(A, A);

qk_obj_t biquad_get_mode(qk_obj_t self_in) {
    return lk_enum_find(&synthio_filter_mode_type, native(self_in)->mode);
}
QK_DEFINE_CONST_FUN_OBJ_1(biquad_get_mode_obj, biquad_get_mode);
LK_PROPERTY_GETTER(biquad_mode_obj, biquad_get_mode_obj);

const qk_rom_map_elem_t biquad_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_mode), QK_ROM_PTR(&biquad_mode_obj)},
    {QK_ROM_QSTR(QK_QSTR_frequency), QK_ROM_PTR(&biquad_frequency_obj)},
    {QK_ROM_QSTR(QK_QSTR_Q), QK_ROM_PTR(&biquad_Q_obj)},
    {QK_ROM_QSTR(QK_QSTR_A), QK_ROM_PTR(&biquad_A_obj)},
};
QK_DEFINE_CONST_DICT(biquad_locals_dict, biquad_locals_dict_table);

} // namespace

// No protocol entry, unlike LFO and Math: Biquad is reached through its constructor and four
// properties only.
QK_DEFINE_CONST_OBJ_TYPE(synthio_biquad_type, QK_QSTR_Biquad, TYPE_FLAG_SPECIAL_ACCESSORS,
    make_new, biquad_make_new,
    locals_dict, (qk_obj_dict_t *)&biquad_locals_dict);
