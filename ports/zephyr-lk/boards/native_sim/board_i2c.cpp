// `board.I2C()`: the board-wide I2C over the I2C emulator "i2c@100", made on first use and again
// after deinit. It lives outside the collected heap, since it outlasts every program; between runs
// its lock is released, so a program that ended while holding it does not lock out the next.
#include "shared-bindings/board/__init__.h"
#include "shared-bindings/busio/I2C.h"
#include "ports/zephyr-lk/os/device.h"

namespace {

busio_i2c_obj_t board_i2c_bus;
bool board_i2c_made = false;

qk_obj_t board_i2c(void) {
    if (!board_i2c_made || common_hal_busio_i2c_deinited(&board_i2c_bus)) {
        board_i2c_bus.base.type = &busio_i2c_type;
        busio_i2c_construct_board_bus(&board_i2c_bus, device_get_binding("i2c@100"));
        board_i2c_made = true;
    }
    return QK_OBJ_FROM_PTR(&board_i2c_bus);
}

} // namespace

void board_i2c_reset(void) {
    if (board_i2c_made) {
        common_hal_busio_i2c_unlock(&board_i2c_bus);
    }
}

QK_DEFINE_CONST_FUN_OBJ_0(board_i2c_obj, board_i2c);
