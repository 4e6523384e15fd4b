// The `keypad_demux` module: a key matrix whose rows are chosen through a decoder.
#include "shared-bindings/keypad_demux/__init__.h"

namespace {

const qk_rom_map_elem_t keypad_demux_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_keypad_demux)},
    {QK_ROM_QSTR(QK_QSTR_DemuxKeyMatrix), QK_ROM_PTR(&keypad_demux_demuxkeymatrix_type)},
};
QK_DEFINE_CONST_DICT(keypad_demux_module_globals, keypad_demux_module_globals_table);

} // namespace

QK_DEFINE_CONST_MODULE(keypad_demux_module, keypad_demux_module_globals);
