// `board.I2SOUT()`: the board-wide I2SOut over the SDL audio output "i2s_sdl", made on first use and
// again after deinit. It lives outside the collected heap, since it outlasts every program; between
// runs it is stopped, and while it plays, the sample it plays is kept from the collector.
#include "py/gc.h"
#include "shared-bindings/audiobusio/I2SOut.h"
#include "shared-bindings/board/__init__.h"
#include "ports/zephyr-lk/supervisor/module_resets.h"

namespace {

audiobusio_i2sout_obj_t board_i2sout_bus;
bool board_i2sout_made = false;

qk_obj_t board_i2sout(void) {
    if (!board_i2sout_made || common_hal_audiobusio_i2sout_deinited(&board_i2sout_bus)) {
        board_i2sout_bus.base.type = &audiobusio_i2sout_type;
        common_hal_audiobusio_i2sout_construct(&board_i2sout_bus);
        board_i2sout_made = true;
    }
    return QK_OBJ_FROM_PTR(&board_i2sout_bus);
}

} // namespace

void i2sout_reset(void) {
    if (board_i2sout_made) {
        common_hal_audiobusio_i2sout_stop(&board_i2sout_bus);
    }
}

void i2sout_gc_collect(void) {
    if (board_i2sout_made && board_i2sout_bus.playing && qk_obj_is_obj(board_i2sout_bus.sample)) {
        gc_collect_ptr(QK_OBJ_TO_PTR(board_i2sout_bus.sample));
    }
}

QK_DEFINE_CONST_FUN_OBJ_0(board_i2sout_obj, board_i2sout);
