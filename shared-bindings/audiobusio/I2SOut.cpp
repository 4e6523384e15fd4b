// `audiobusio.I2SOut`: play, stop, pause and resume a sample. This board's only I2S output is
// described by its device tree and reached through board.I2SOUT(); the constructor says so.
#include "shared-bindings/audiobusio/I2SOut.h"

#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/util/deinit.h"
#include "shared-bindings/util/property.h"
#include "shared-module/audiocore/audiosample.h"

namespace {

// Casts without any check; use it only where a deinited object must still be accepted.
audiobusio_i2sout_obj_t *native(qk_obj_t self_in) {
    return (audiobusio_i2sout_obj_t *)QK_OBJ_TO_PTR(self_in);
}

// Each method that needs live hardware goes through this, so it raises the shared deinited error
// before reaching the port code.
audiobusio_i2sout_obj_t *checked(qk_obj_t self_in) {
    audiobusio_i2sout_obj_t *self = native(self_in);
    if (common_hal_audiobusio_i2sout_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

qk_obj_t i2sout_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *all_args) {
    (void)type;
    (void)n_args;
    (void)n_kw;
    (void)all_args;
    // The constructor always raises, so Python code cannot create instances by calling the type.
    qk_raise_NotImplementedError_varg(QK_ERROR_TEXT("Use device tree to define %q devices"), (qstr)QK_QSTR_I2SOut);
}

qk_obj_t i2sout_deinit(qk_obj_t self_in) {
    // Uses native rather than checked, so deinit on an already deinited object raises no deinited
    // error here.
    common_hal_audiobusio_i2sout_deinit(native(self_in));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(i2sout_deinit_obj, i2sout_deinit);

qk_obj_t i2sout_enter(qk_obj_t self_in) {
    // The check makes entering a with block on a deinited object raise.
    checked(self_in);
    return self_in;
}
QK_DEFINE_CONST_FUN_OBJ_1(i2sout_enter_obj, i2sout_enter);

qk_obj_t i2sout_exit(size_t n_args, const qk_obj_t *args) {
    (void)n_args;
    // The three exception arguments are ignored; leaving a with block deinits whether or not an
    // exception occurred.
    common_hal_audiobusio_i2sout_deinit(native(args[0]));
    return qk_const_none;
}
// Exactly four arguments, self plus the three that __exit__ receives.
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(i2sout_exit_obj, 4, 4, i2sout_exit);

// play(sample, *, loop=False)
qk_obj_t i2sout_play(size_t n_args, const qk_obj_t *pos_args, qk_map_t *kw_args) {
    enum { ARG_sample, ARG_loop };
    static const qk_arg_t allowed_args[] = {
        {QK_QSTR_sample, QK_ARG_REQUIRED | QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_loop, QK_ARG_KW_ONLY | QK_ARG_BOOL, {.u_bool = false}},
    };
    qk_arg_val_t args[QK_ARRAY_SIZE(allowed_args)];
    // Parsing skips pos_args[0], which is self; the minimum of 2 positional arguments on the
    // definition below counts self and sample.
    qk_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QK_ARRAY_SIZE(allowed_args), allowed_args, args);
    audiobusio_i2sout_obj_t *self = checked(pos_args[0]);
    qk_obj_t sample = args[ARG_sample].u_obj;
    // The sample's type is checked before any port code sees it.
    audiosample_check(sample, QK_QSTR_sample);
    // A nonzero result from the port is reported as an invalid sample, whatever the port's reason.
    if (common_hal_audiobusio_i2sout_play(self, sample, args[ARG_loop].u_bool) != 0) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("Invalid %q"), (qstr)QK_QSTR_sample);
    }
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_KW(i2sout_play_obj, 2, i2sout_play);

qk_obj_t i2sout_stop(qk_obj_t self_in) {
    common_hal_audiobusio_i2sout_stop(checked(self_in));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(i2sout_stop_obj, i2sout_stop);

qk_obj_t i2sout_pause(qk_obj_t self_in) {
    audiobusio_i2sout_obj_t *self = checked(self_in);
    // Pausing when nothing plays raises, while resume below has no such check.
    if (!common_hal_audiobusio_i2sout_get_playing(self)) {
        qk_raise_RuntimeError(QK_ERROR_TEXT("Not playing"));
    }
    common_hal_audiobusio_i2sout_pause(self);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(i2sout_pause_obj, i2sout_pause);

qk_obj_t i2sout_resume(qk_obj_t self_in) {
    common_hal_audiobusio_i2sout_resume(checked(self_in));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(i2sout_resume_obj, i2sout_resume);

qk_obj_t i2sout_get_playing(qk_obj_t self_in) {
    return qk_obj_new_bool(common_hal_audiobusio_i2sout_get_playing(checked(self_in)));
}
QK_DEFINE_CONST_FUN_OBJ_1(i2sout_get_playing_obj, i2sout_get_playing);
// playing and paused are read-only properties, and each read checks for deinit through checked.
LK_PROPERTY_GETTER(i2sout_playing_obj, i2sout_get_playing_obj);

qk_obj_t i2sout_get_paused(qk_obj_t self_in) {
    return qk_obj_new_bool(common_hal_audiobusio_i2sout_get_paused(checked(self_in)));
}
QK_DEFINE_CONST_FUN_OBJ_1(i2sout_get_paused_obj, i2sout_get_paused);
LK_PROPERTY_GETTER(i2sout_paused_obj, i2sout_get_paused_obj);

const qk_rom_map_elem_t i2sout_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_deinit), QK_ROM_PTR(&i2sout_deinit_obj)},
    {QK_ROM_QSTR(QK_QSTR___enter__), QK_ROM_PTR(&i2sout_enter_obj)},
    {QK_ROM_QSTR(QK_QSTR___exit__), QK_ROM_PTR(&i2sout_exit_obj)},
    {QK_ROM_QSTR(QK_QSTR_play), QK_ROM_PTR(&i2sout_play_obj)},
    {QK_ROM_QSTR(QK_QSTR_stop), QK_ROM_PTR(&i2sout_stop_obj)},
    {QK_ROM_QSTR(QK_QSTR_pause), QK_ROM_PTR(&i2sout_pause_obj)},
    {QK_ROM_QSTR(QK_QSTR_resume), QK_ROM_PTR(&i2sout_resume_obj)},
    {QK_ROM_QSTR(QK_QSTR_playing), QK_ROM_PTR(&i2sout_playing_obj)},
    {QK_ROM_QSTR(QK_QSTR_paused), QK_ROM_PTR(&i2sout_paused_obj)},
};
QK_DEFINE_CONST_DICT(i2sout_locals_dict, i2sout_locals_dict_table);

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(audiobusio_i2sout_type, QK_QSTR_I2SOut, TYPE_FLAG_SPECIAL_ACCESSORS,
    make_new, i2sout_make_new,
    locals_dict, (qk_obj_dict_t *)&i2sout_locals_dict);
