// The console UART of the simulated board: interrupt-driven reception into a 1024-byte queue.
#include <cstdint>

#include "ports/zephyr-lk/os/msgq.h"
#include "ports/zephyr-lk/os/uart.h"
#include "supervisor/port.h"
#include "supervisor/shared/interpreter_hooks.h"
#include "supervisor/shared/interrupt_char.h"

namespace {

constexpr uint32_t RX_QUEUE_SIZE = 1024;

// The console UART: the device, its receive queue and whether Ctrl-C is watched for.
struct console_uart_t {
    const device *dev;
    k_msgq rx_queue;
    bool sigint_enabled;
};

console_uart_t uart_console;
char rx_buffer[RX_QUEUE_SIZE];

// Interrupt context.
void uart_rx_callback(const device *dev, void *user_data) {
    auto *self = static_cast<console_uart_t *>(user_data);
    uint8_t byte;
    while (uart_irq_update(dev) && uart_irq_rx_ready(dev) && uart_fifo_read(dev, &byte, 1) == 1) {
        if (self->sigint_enabled && int(byte) == qk_interrupt_char) {
            k_msgq_purge(&self->rx_queue);
            qk_sched_keyboard_interrupt();
            continue;
        }
        if (k_msgq_put(&self->rx_queue, &byte) != 0) {
            continue;  // queue full: the byte is dropped and nobody is woken for it
        }
        port_wake_main_task_from_isr();
    }
}

}  // namespace

void port_serial_early_init(void) {
    uart_console.dev = device_get_binding("uart");
    k_msgq_init(&uart_console.rx_queue, rx_buffer, 1, RX_QUEUE_SIZE);
    uart_console.sigint_enabled = true;
    if (device_is_ready(uart_console.dev)) {
        uart_irq_callback_user_data_set(uart_console.dev, uart_rx_callback, &uart_console);
        uart_irq_rx_enable(uart_console.dev);
    }
}

void port_serial_init(void) {
}

bool port_serial_connected(void) {
    return true;
}

uint32_t port_serial_bytes_available(void) {
    return k_msgq_num_used_get(&uart_console.rx_queue);
}

char port_serial_read(void) {
    uint8_t byte = 0xFF;
    if (k_msgq_get(&uart_console.rx_queue, &byte) != 0) {
        return char(0xFF);
    }
    return char(byte);
}

void port_serial_write_substring(const char *text, uint32_t length) {
    if (device_is_ready(uart_console.dev)) {
        uart_poll_out_buffer(uart_console.dev, reinterpret_cast<const uint8_t *>(text), length);
    }
}
