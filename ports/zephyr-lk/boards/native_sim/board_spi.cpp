// `board.SPI()`: the board-wide SPI over the SPI emulator "spi@200".
//
// The module behind this bus is not built yet, so there is nothing to hand out: the call
// raises the error of a deinitialised object. Once it exists, this function keeps one singleton,
// constructs it on first use and again after it was deinitialised, and returns it.
#include "shared-bindings/board/__init__.h"
#include "shared-bindings/util/deinit.h"

namespace {

qk_obj_t board_spi(void) {
    raise_deinited_error();
}

} // namespace

QK_DEFINE_CONST_FUN_OBJ_0(board_spi_obj, board_spi);
