// `board.UART()`: the board-wide UART over the second pseudo-terminal UART "uart_1", with a
// 128-byte receive buffer and no interrupt-character check; one object, built on first use and
// again after it was deinitialised.
#include "shared-bindings/board/__init__.h"
#include "shared-bindings/busio/UART.h"

namespace {

qk_obj_t board_uart(void) {
    return busio_uart_board_uart();
}

} // namespace

QK_DEFINE_CONST_FUN_OBJ_0(board_uart_obj, board_uart);
