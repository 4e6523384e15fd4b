// The `keypad` module: scanners of keys that queue debounced events in the background.
#include "shared-bindings/keypad/__init__.h"

#include "shared-bindings/keypad/Event.h"
#include "shared-bindings/keypad/EventQueue.h"

namespace {

// Exposes the Event and EventQueue types and the three scanner types declared in the module
// header.
const qk_rom_map_elem_t keypad_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_keypad)},
    {QK_ROM_QSTR(QK_QSTR_Event), QK_ROM_PTR(&keypad_event_type)},
    {QK_ROM_QSTR(QK_QSTR_EventQueue), QK_ROM_PTR(&keypad_eventqueue_type)},
    {QK_ROM_QSTR(QK_QSTR_KeyMatrix), QK_ROM_PTR(&keypad_keymatrix_type)},
    {QK_ROM_QSTR(QK_QSTR_Keys), QK_ROM_PTR(&keypad_keys_type)},
    {QK_ROM_QSTR(QK_QSTR_ShiftRegisterKeys), QK_ROM_PTR(&keypad_shiftregisterkeys_type)},
};
QK_DEFINE_CONST_DICT(keypad_module_globals, keypad_module_globals_table);

} // namespace

// The module object built from the globals above.
QK_DEFINE_CONST_MODULE(keypad_module, keypad_module_globals);
