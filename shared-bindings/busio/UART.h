// `busio.UART`: a serial port as a byte stream, with `busio.UART.Parity`.
#pragma once

#include "ports/zephyr-lk/common-hal/busio/UART.h"
#include "py/obj.h"

extern const qk_obj_type_t busio_uart_type;
extern const qk_obj_type_t busio_uart_parity_type;

// `board.UART()`: the board-wide UART over "uart_1" (128-byte queue, Ctrl-C is data), built on
// first use and again after it was deinitialised.
qk_obj_t busio_uart_board_uart(void);
// Between runs: every UART a program opened stops receiving and gives its device back.
void busio_uart_reset(void);
