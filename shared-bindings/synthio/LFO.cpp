// `synthio.LFO`: construction, its block inputs as properties, retrigger, and its value and phase.
#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/synthio/__init__.h"
#include "shared-bindings/util/property.h"
#include "shared-module/synthio/LFO.h"
#include "shared-module/synthio/synth.h"

namespace {

// Unchecked cast used by every LFO property and by retrigger.
synthio_lfo_obj_t *native(qk_obj_t self_in) {
    return (synthio_lfo_obj_t *)QK_OBJ_TO_PTR(self_in);
}

// Block protocol for this type: it names common_hal_synthio_lfo_tick as the tick function and is
// attached through the protocol slot of the type below.
const synthio_block_proto_t lfo_proto = {QK_QSTR_synthio, common_hal_synthio_lfo_tick};

// LFO(waveform=None, *, rate=1, scale=1, offset=0, phase_offset=0, once=False, interpolate=True)
qk_obj_t lfo_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *all_args) {
    enum { ARG_waveform, ARG_rate, ARG_scale, ARG_offset, ARG_phase_offset, ARG_once, ARG_interpolate };
    // rate, scale, offset and phase_offset are parsed as objects so each may be a number or a
    // block; once and interpolate are plain bools.
    static const qk_arg_t allowed_args[] = {
        {QK_QSTR_waveform, QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_rate, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_INT(1)}},
        {QK_QSTR_scale, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_INT(1)}},
        {QK_QSTR_offset, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_INT(0)}},
        {QK_QSTR_phase_offset, QK_ARG_KW_ONLY | QK_ARG_OBJ, {.u_rom_obj = QK_ROM_INT(0)}},
        {QK_QSTR_once, QK_ARG_KW_ONLY | QK_ARG_BOOL, {.u_bool = false}},
        {QK_QSTR_interpolate, QK_ARG_KW_ONLY | QK_ARG_BOOL, {.u_bool = true}},
    };
    qk_arg_val_t args[QK_ARRAY_SIZE(allowed_args)];
    qk_arg_parse_all_kw_array(n_args, n_kw, all_args, QK_ARRAY_SIZE(allowed_args), allowed_args, args);
    // The waveform is validated before allocation, so an invalid one raises before any object
    // exists; the validated result, not the raw argument, is stored.
    qk_obj_t waveform = synthio_validate_waveform(args[ARG_waveform].u_obj, QK_QSTR_waveform);
    synthio_lfo_obj_t *self = qk_obj_malloc(synthio_lfo_obj_t, type);
    self->waveform_obj = waveform;
    synthio_block_assign_slot(args[ARG_rate].u_obj, &self->rate, QK_QSTR_rate);
    synthio_block_assign_slot(args[ARG_scale].u_obj, &self->scale, QK_QSTR_scale);
    synthio_block_assign_slot(args[ARG_offset].u_obj, &self->offset, QK_QSTR_offset);
    synthio_block_assign_slot(args[ARG_phase_offset].u_obj, &self->phase_offset, QK_QSTR_phase_offset);
    self->once = args[ARG_once].u_bool;
    self->interpolate = args[ARG_interpolate].u_bool;
    // accum holds the phase, so a new LFO reports phase 0.0 until it runs.
    self->accum = 0;
    // Computed at the next tick, whatever tick the clock shows now.
    self->base.last_tick = uint8_t(synthio_global_tick - 1);
    // last_tick was set one behind with 8-bit wrap, e.g. global tick 0 gives 255, so it differs
    // from the current tick; until that first computation, value reads as the offset, e.g.
    // offset=0.5 gives 0.5.
    self->base.value = synthio_block_slot_get(&self->offset);
    return QK_OBJ_FROM_PTR(self);
}

// Getter returns the slot's object; setter reassigns the slot, passing the field's name, as the
// constructor does.
#define LFO_BLOCK_PROPERTY(field) \
    qk_obj_t lfo_get_##field(qk_obj_t self_in) { \
        return synthio_block_slot_get_obj(&native(self_in)->field); \
    } \
    QK_DEFINE_CONST_FUN_OBJ_1(lfo_get_##field##_obj, lfo_get_##field); \
    qk_obj_t lfo_set_##field(qk_obj_t self_in, qk_obj_t arg) { \
        synthio_block_assign_slot(arg, &native(self_in)->field, QK_QSTR_##field); \
        return qk_const_none; \
    } \
    QK_DEFINE_CONST_FUN_OBJ_2(lfo_set_##field##_obj, lfo_set_##field); \
    LK_PROPERTY_GETSET(lfo_##field##_obj, lfo_get_##field##_obj, lfo_set_##field##_obj)

LFO_BLOCK_PROPERTY(rate);
LFO_BLOCK_PROPERTY(scale);
LFO_BLOCK_PROPERTY(offset);
LFO_BLOCK_PROPERTY(phase_offset);

qk_obj_t lfo_get_waveform(qk_obj_t self_in) {
    return native(self_in)->waveform_obj;
}
QK_DEFINE_CONST_FUN_OBJ_1(lfo_get_waveform_obj, lfo_get_waveform);
qk_obj_t lfo_set_waveform(qk_obj_t self_in, qk_obj_t arg) {
    // The setter validates like the constructor; if validation raises, the old waveform stays.
    native(self_in)->waveform_obj = synthio_validate_waveform(arg, QK_QSTR_waveform);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(lfo_set_waveform_obj, lfo_set_waveform);
LK_PROPERTY_GETSET(lfo_waveform_obj, lfo_get_waveform_obj, lfo_set_waveform_obj);

qk_obj_t lfo_get_once(qk_obj_t self_in) {
    return qk_obj_new_bool(native(self_in)->once);
}
QK_DEFINE_CONST_FUN_OBJ_1(lfo_get_once_obj, lfo_get_once);
qk_obj_t lfo_set_once(qk_obj_t self_in, qk_obj_t arg) {
    // Any object is accepted and stored by truth value, e.g. once=1 becomes True.
    native(self_in)->once = qk_obj_is_true(arg);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(lfo_set_once_obj, lfo_set_once);
LK_PROPERTY_GETSET(lfo_once_obj, lfo_get_once_obj, lfo_set_once_obj);

qk_obj_t lfo_get_interpolate(qk_obj_t self_in) {
    return qk_obj_new_bool(native(self_in)->interpolate);
}
QK_DEFINE_CONST_FUN_OBJ_1(lfo_get_interpolate_obj, lfo_get_interpolate);
qk_obj_t lfo_set_interpolate(qk_obj_t self_in, qk_obj_t arg) {
    native(self_in)->interpolate = qk_obj_is_true(arg);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(lfo_set_interpolate_obj, lfo_set_interpolate);
LK_PROPERTY_GETSET(lfo_interpolate_obj, lfo_get_interpolate_obj, lfo_set_interpolate_obj);

qk_obj_t lfo_get_phase(qk_obj_t self_in) {
    // Read-only view of accum as a float.
    return qk_obj_new_float(native(self_in)->accum);
}
QK_DEFINE_CONST_FUN_OBJ_1(lfo_get_phase_obj, lfo_get_phase);
LK_PROPERTY_GETTER(lfo_phase_obj, lfo_get_phase_obj);

qk_obj_t lfo_get_value(qk_obj_t self_in) {
    // Returns the stored value as last computed; unlike Math.value it computes nothing on read.
    return qk_obj_new_float(native(self_in)->base.value);
}
QK_DEFINE_CONST_FUN_OBJ_1(lfo_get_value_obj, lfo_get_value);
LK_PROPERTY_GETTER(lfo_value_obj, lfo_get_value_obj);

qk_obj_t lfo_retrigger(qk_obj_t self_in) {
    // Delegates entirely to common_hal_synthio_lfo_retrigger.
    common_hal_synthio_lfo_retrigger(native(self_in));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(lfo_retrigger_obj, lfo_retrigger);

const qk_rom_map_elem_t lfo_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_waveform), QK_ROM_PTR(&lfo_waveform_obj)},
    {QK_ROM_QSTR(QK_QSTR_rate), QK_ROM_PTR(&lfo_rate_obj)},
    {QK_ROM_QSTR(QK_QSTR_scale), QK_ROM_PTR(&lfo_scale_obj)},
    {QK_ROM_QSTR(QK_QSTR_offset), QK_ROM_PTR(&lfo_offset_obj)},
    {QK_ROM_QSTR(QK_QSTR_phase_offset), QK_ROM_PTR(&lfo_phase_offset_obj)},
    {QK_ROM_QSTR(QK_QSTR_once), QK_ROM_PTR(&lfo_once_obj)},
    {QK_ROM_QSTR(QK_QSTR_interpolate), QK_ROM_PTR(&lfo_interpolate_obj)},
    {QK_ROM_QSTR(QK_QSTR_phase), QK_ROM_PTR(&lfo_phase_obj)},
    {QK_ROM_QSTR(QK_QSTR_value), QK_ROM_PTR(&lfo_value_obj)},
    {QK_ROM_QSTR(QK_QSTR_retrigger), QK_ROM_PTR(&lfo_retrigger_obj)},
};
QK_DEFINE_CONST_DICT(lfo_locals_dict, lfo_locals_dict_table);

} // namespace

// Attaching lfo_proto here is what makes the tick function reachable from an LFO object.
QK_DEFINE_CONST_OBJ_TYPE(synthio_lfo_type, QK_QSTR_LFO, TYPE_FLAG_SPECIAL_ACCESSORS,
    make_new, lfo_make_new,
    protocol, &lfo_proto,
    locals_dict, (qk_obj_dict_t *)&lfo_locals_dict);
