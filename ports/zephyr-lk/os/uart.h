// The console UART device over host file descriptors: a terminal, a pseudo-terminal or stdio.
//
// Reception is interrupt driven: the interrupt thread reads what the host has into the device's
// receive FIFO and calls the installed callback, which drains it with uart_fifo_read. Output is
// polled and blocking.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ports/zephyr-lk/os/device.h"

// The console UART is the device named "uart", the board's second UART "uart_1"
// (device_get_binding).

typedef void (*uart_irq_callback_user_data_t)(const device *dev, void *user_data);
int uart_irq_callback_user_data_set(const device *dev, uart_irq_callback_user_data_t cb, void *user_data);
void uart_irq_rx_enable(const device *dev);
void uart_irq_rx_disable(const device *dev);
// Inside the callback: 1 while the receive FIFO holds bytes.
int uart_irq_update(const device *dev);
int uart_irq_rx_ready(const device *dev);
// Takes up to `size` bytes from the receive FIFO; returns the count.
int uart_fifo_read(const device *dev, uint8_t *buffer, int size);

void uart_poll_out(const device *dev, unsigned char c);
// The same for a run of bytes, in order.
void uart_poll_out_buffer(const device *dev, const uint8_t *data, size_t length);

// Line settings, in the operating system's numbering.
enum : uint8_t {
    UART_CFG_PARITY_NONE = 0,
    UART_CFG_PARITY_ODD = 1,
    UART_CFG_PARITY_EVEN = 2,
    UART_CFG_STOP_BITS_1 = 1,
    UART_CFG_STOP_BITS_2 = 3,
    UART_CFG_DATA_BITS_8 = 3,
    UART_CFG_DATA_BITS_9 = 4,
    UART_CFG_FLOW_CTRL_NONE = 0,
    UART_CFG_FLOW_CTRL_RTS_CTS = 1,
};
constexpr uint32_t UART_BAUDRATE_MAX = 4000000;

struct uart_config {
    uint32_t baudrate;
    uint8_t parity;
    uint8_t stop_bits;
    uint8_t data_bits;
    uint8_t flow_ctrl;
};

// 0, or -22 for settings the device cannot take (a baud rate of 0 or above UART_BAUDRATE_MAX).
int uart_configure(const device *dev, const uart_config *config);
int uart_config_get(const device *dev, uart_config *config);

// How the console reaches the host; chosen with --console.
enum console_kind_t {
    CONSOLE_AUTO,     // the terminal on standard input when there is one, else stdio
    CONSOLE_TERMINAL, // the controlling terminal, in raw mode while the board runs
    CONSOLE_PTY,      // a new host pseudo-terminal
    CONSOLE_STDIO,    // standard input and output as they are
};

// Registers --console. Call before the command line is parsed.
void uart_register_cmdline_opts(void);
// Opens the host side of the console UART. Returns false with a message on standard error when
// it cannot.
bool uart_console_open(void);
// Opens the board's second UART ("uart_1") on a new pseudo-terminal and prints its name, as for
// the console. Returns false with a message on standard error when it cannot.
bool uart_board_open(void);
// The host's name of the device's pseudo-terminal, or null when it is not on one.
const char *uart_pty_name(const device *dev);
