// `board.I2SOUT()`: the board-wide I2SOUT over the SDL audio output "i2s_sdl".
//
// The module behind this bus is not built yet, so there is nothing to hand out: the call
// raises the error of a deinitialised object. Once it exists, this function keeps one singleton,
// constructs it on first use and again after it was deinitialised, and returns it.
#include "shared-bindings/board/__init__.h"
#include "shared-bindings/util/deinit.h"

namespace {

qk_obj_t board_i2sout(void) {
    raise_deinited_error();
}

} // namespace

QK_DEFINE_CONST_FUN_OBJ_0(board_i2sout_obj, board_i2sout);
