// The `board` module of the simulated board: its name, id, network, display, the status LED under
// its three names, and the default buses. Pins print under the first name they have here.
#include "boards/native_sim/board_entries.h"
#include "shared-bindings/board/__init__.h"
#include "shared-bindings/microcontroller/Pin.h"

namespace {

const qk_rom_map_elem_t board_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_board)},
    {QK_ROM_QSTR(QK_QSTR_board_id), QK_ROM_QSTR(QK_QSTR_native_native_sim)},
    {QK_ROM_QSTR(QK_QSTR_NETWORK), BOARD_NETWORK_ENTRY},
    {QK_ROM_QSTR(QK_QSTR_DISPLAY), BOARD_DISPLAY_ENTRY},
    {QK_ROM_QSTR(QK_QSTR_GREEN_LED), QK_ROM_PTR(&pin_P_00)},
    {QK_ROM_QSTR(QK_QSTR_LED), QK_ROM_PTR(&pin_P_00)},
    {QK_ROM_QSTR(QK_QSTR_LED0), QK_ROM_PTR(&pin_P_00)},
    {QK_ROM_QSTR(QK_QSTR_I2SOUT), QK_ROM_PTR(&board_i2sout_obj)},
    {QK_ROM_QSTR(QK_QSTR_UART), QK_ROM_PTR(&board_uart_obj)},
    {QK_ROM_QSTR(QK_QSTR_SPI), QK_ROM_PTR(&board_spi_obj)},
    {QK_ROM_QSTR(QK_QSTR_I2C), QK_ROM_PTR(&board_i2c_obj)},
};

} // namespace

QK_DEFINE_CONST_DICT(board_module_globals, board_module_globals_table);
QK_DEFINE_CONST_MODULE(board_module, board_module_globals);
