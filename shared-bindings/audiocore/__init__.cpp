// The `audiocore` module: RawSample, and get_buffer/reset_buffer, which pull one buffer from any
// sample the way an output does (for inspecting what a sample produces).
#include "shared-bindings/audiocore/__init__.h"

#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-module/audiocore/audiosample.h"

namespace {

// get_buffer(sample): (result, memoryview of the samples), result 0 done, 1 more data, 2 error. The
// view shows the sample's own buffer, valid until the next pull.
qk_obj_t audiocore_get_buffer(qk_obj_t sample) {
    const audiosample_p_t *p = audiosample_check(sample, QK_QSTR_sample);
    uint8_t *buffer = nullptr;
    uint32_t length = 0;
    audioio_get_buffer_result_t result = p->get_buffer(sample, false, 0, &buffer, &length);
    const audiosample_base_t *base = audiosample_base(sample);
    char typecode;
    size_t items;
    if (base->bits_per_sample == 16) {
        typecode = base->samples_signed ? 'h' : 'H';
        items = length / 2;
    } else {
        typecode = base->samples_signed ? 'b' : 'B';
        items = length;
    }
    qk_obj_t view = qk_obj_new_memoryview(typecode, items, buffer, 0, true);
    qk_obj_t items_out[2] = {QK_OBJ_NEW_SMALL_INT(result), view};
    return qk_obj_new_tuple(2, items_out);
}
QK_DEFINE_CONST_FUN_OBJ_1(audiocore_get_buffer_obj, audiocore_get_buffer);

qk_obj_t audiocore_reset_buffer(qk_obj_t sample) {
    const audiosample_p_t *p = audiosample_check(sample, QK_QSTR_sample);
    p->reset_buffer(sample, false, 0);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(audiocore_reset_buffer_obj, audiocore_reset_buffer);

const qk_rom_map_elem_t audiocore_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_audiocore)},
    {QK_ROM_QSTR(QK_QSTR_RawSample), QK_ROM_PTR(&audioio_rawsample_type)},
    {QK_ROM_QSTR(QK_QSTR_get_buffer), QK_ROM_PTR(&audiocore_get_buffer_obj)},
    {QK_ROM_QSTR(QK_QSTR_reset_buffer), QK_ROM_PTR(&audiocore_reset_buffer_obj)},
};
QK_DEFINE_CONST_DICT(audiocore_module_globals, audiocore_module_globals_table);

} // namespace

QK_DEFINE_CONST_MODULE(audiocore_module, audiocore_module_globals);
