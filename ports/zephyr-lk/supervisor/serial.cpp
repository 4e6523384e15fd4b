// The console UART of the simulated board: a busio.UART object over the console device, with a
// 1024-byte receive queue and Ctrl-C turned into a keyboard interrupt as it arrives, so that a
// program that never reads can still be stopped.
#include <cstdint>

#include "ports/zephyr-lk/common-hal/busio/UART.h"
#include "ports/zephyr-lk/os/uart.h"
#include "supervisor/port.h"

namespace {

constexpr uint16_t RX_QUEUE_SIZE = 1024;

// Static, not on the GC heap: the console outlives every run.
busio_uart_obj_t uart_console;
uint8_t rx_buffer[RX_QUEUE_SIZE];

} // namespace

void port_serial_early_init(void) {
    common_hal_busio_uart_construct_from_device(&uart_console, device_get_binding("uart"), RX_QUEUE_SIZE, rx_buffer,
                                                true);
}

void port_serial_init(void) {}

bool port_serial_connected(void) {
    return true;
}

uint32_t port_serial_bytes_available(void) {
    return common_hal_busio_uart_rx_characters_available(&uart_console);
}

char port_serial_read(void) {
    uint8_t byte = 0xFF;
    if (k_msgq_get(&uart_console.msgq, &byte) != 0) {
        return char(0xFF);
    }
    return char(byte);
}

void port_serial_write_substring(const char *text, uint32_t length) {
    zephyr_uart_write_blocking(&uart_console, reinterpret_cast<const uint8_t *>(text), length);
}
