// The board's additions to what programs can reach by name: the hardware modules and the
// file-system modules os and storage, which join the built-in modules that no file can shadow, and
// the built-in open over the virtual file system. The core's tables do not list them because the host interpreter has no
// mounted volumes.
#include "supervisor/shared/board_modules.h"

#include "extmod/vfs.h"
#include "py/builtin.h"
#include "py/modregistry.h"
#include "py/objmodule.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "shared-bindings/audiobusio/__init__.h"
#include "shared-bindings/audiocore/__init__.h"
#include "shared-bindings/board/__init__.h"
#include "shared-bindings/busio/__init__.h"
#include "shared-bindings/digitalio/__init__.h"
#include "shared-bindings/hostnetwork/__init__.h"
#include "shared-bindings/keypad/__init__.h"
#include "shared-bindings/keypad_demux/__init__.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-bindings/nvm/__init__.h"
#include "shared-bindings/os/__init__.h"
#include "shared-bindings/random/__init__.h"
#include "shared-bindings/rtc/__init__.h"
#include "shared-bindings/socketpool/__init__.h"
#include "shared-bindings/storage/__init__.h"
#include "ports/zephyr-lk/bindings/zephyr_display/__init__.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-bindings/fontio/__init__.h"
#include "shared-bindings/supervisor/__init__.h"
#include "shared-bindings/synthio/__init__.h"

namespace {

const qk_rom_map_elem_t board_module_table[] = {
    {QK_ROM_QSTR(QK_QSTR_audiobusio), QK_ROM_PTR(&audiobusio_module)},
    {QK_ROM_QSTR(QK_QSTR_audiocore), QK_ROM_PTR(&audiocore_module)},
    {QK_ROM_QSTR(QK_QSTR_board), QK_ROM_PTR(&board_module)},
    {QK_ROM_QSTR(QK_QSTR_busio), QK_ROM_PTR(&busio_module)},
    {QK_ROM_QSTR(QK_QSTR_digitalio), QK_ROM_PTR(&digitalio_module)},
    {QK_ROM_QSTR(QK_QSTR_hostnetwork), QK_ROM_PTR(&hostnetwork_module)},
    {QK_ROM_QSTR(QK_QSTR_keypad), QK_ROM_PTR(&keypad_module)},
    {QK_ROM_QSTR(QK_QSTR_keypad_demux), QK_ROM_PTR(&keypad_demux_module)},
    {QK_ROM_QSTR(QK_QSTR_microcontroller), QK_ROM_PTR(&microcontroller_module)},
    {QK_ROM_QSTR(QK_QSTR_nvm), QK_ROM_PTR(&nvm_module)},
    {QK_ROM_QSTR(QK_QSTR_os), QK_ROM_PTR(&os_module)},
    {QK_ROM_QSTR(QK_QSTR_random), QK_ROM_PTR(&random_module)},
    {QK_ROM_QSTR(QK_QSTR_rtc), QK_ROM_PTR(&rtc_module)},
    {QK_ROM_QSTR(QK_QSTR_socketpool), QK_ROM_PTR(&socketpool_module)},
    {QK_ROM_QSTR(QK_QSTR_storage), QK_ROM_PTR(&storage_module)},
    {QK_ROM_QSTR(QK_QSTR_displayio), QK_ROM_PTR(&displayio_module)},
    {QK_ROM_QSTR(QK_QSTR_fontio), QK_ROM_PTR(&fontio_module)},
    {QK_ROM_QSTR(QK_QSTR_supervisor), QK_ROM_PTR(&supervisor_module)},
    {QK_ROM_QSTR(QK_QSTR_synthio), QK_ROM_PTR(&synthio_module)},
    {QK_ROM_QSTR(QK_QSTR_terminalio), QK_ROM_PTR(&terminalio_module)},
    {QK_ROM_QSTR(QK_QSTR_zephyr_display), QK_ROM_PTR(&zephyr_display_module)},
};
QK_DEFINE_CONST_MAP(board_module_map, board_module_table);

} // namespace

void supervisor_install_board_modules(void) {
    qk_builtin_board_module_map = &board_module_map;
    // open is installed only while the core's builtins do not provide it.
    qk_obj_t open_key = QK_OBJ_NEW_QSTR(QK_QSTR_open);
    if (qk_map_lookup((qk_map_t *)&qk_module_builtins_globals.map, open_key, QK_MAP_LOOKUP) == nullptr) {
        if (QK_STATE_VM(qk_module_builtins_override_dict) == nullptr) {
            QK_STATE_VM(qk_module_builtins_override_dict) = (qk_obj_dict_t *)QK_OBJ_TO_PTR(qk_obj_new_dict(1));
        }
        qk_obj_dict_store(QK_OBJ_FROM_PTR(QK_STATE_VM(qk_module_builtins_override_dict)), open_key,
                          QK_OBJ_FROM_PTR((void *)&qk_vfs_open_obj));
    }
}
