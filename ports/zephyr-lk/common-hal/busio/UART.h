// The UART hardware layer: interrupt-driven reception into a bounded queue of bytes, blocking
// transmission, and per-byte read time-outs, over an operating-system UART device. The console
// uses the same layer over its own device. Every operation returns a result and never raises.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ports/zephyr-lk/os/kernel_time.h"
#include "ports/zephyr-lk/os/msgq.h"
#include "py/obj.h"

struct device;

// The fastest rate the devices take.
constexpr uint32_t BUSIO_UART_BAUDRATE_MAX = 4000000;

// Pin numbers as the I/O broker knows them; NO_PIN for a pin not given.
constexpr uint16_t BUSIO_UART_NO_PIN = 0xFFFF;

enum busio_uart_parity_t : uint8_t {
    BUSIO_UART_PARITY_NONE = 0,
    BUSIO_UART_PARITY_ODD = 1,
    BUSIO_UART_PARITY_EVEN = 2,
};

struct busio_uart_obj_t {
    qk_obj_base_t base;
    const device *uart_device; // null once deinitialised
    uint16_t tx, rx, rts, cts; // the pins in use, BUSIO_UART_NO_PIN when none
    bool dynamic;              // the device was taken from the broker by this object
    uint8_t *receiver_buffer;  // the queue's storage
    k_msgq msgq;               // one-byte messages over receiver_buffer
    k_ticks_t timeout_ticks;   // per-byte read time-out in kernel ticks; -1 waits for ever
    bool flow_control;
    volatile bool rx_paused; // reception stopped by a full queue (flow control only)
    bool sigint_enabled;     // the interrupt character raises a keyboard interrupt instead
};

// From pins: asks the broker for a device, configures it and stores the time-out (seconds, a
// negative value waits for ever). `receiver_buffer` holds `receiver_buffer_size` bytes owned by
// the caller. Results: 0; -19 no UART free; -16 a resource is busy; -22 the pin set or a setting
// is invalid (the device's configure result otherwise).
int common_hal_busio_uart_construct(busio_uart_obj_t *self, uint16_t tx, uint16_t rx, uint16_t rts, uint16_t cts,
                                    uint32_t baudrate, uint8_t bits, busio_uart_parity_t parity, uint8_t stop,
                                    qk_float_t timeout, uint16_t receiver_buffer_size, uint8_t *receiver_buffer,
                                    bool sigint_enabled);
// Over a given device (the console, the board's own UART): installs the receive interrupt and
// the queue. Not `dynamic`: deinit leaves such an object alone.
void common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, const device *uart_device,
                                                 uint16_t receiver_buffer_size, uint8_t *receiver_buffer,
                                                 bool sigint_enabled);
// The same over the device of that name; false (the object stays deinitialised) when the device
// is missing or not ready.
bool common_hal_busio_uart_construct_from_name(busio_uart_obj_t *self, const char *device_name,
                                               uint16_t receiver_buffer_size, uint8_t *receiver_buffer,
                                               bool sigint_enabled);
void common_hal_busio_uart_deinit(busio_uart_obj_t *self);
bool common_hal_busio_uart_deinited(busio_uart_obj_t *self);
// Stops reception on any object, dynamic or not, and hands a broker device back; for the board's
// own UART between runs.
void common_hal_busio_uart_release(busio_uart_obj_t *self);
// Between runs: releases every object receiving on a device other than the console's.
void common_hal_busio_uart_reset(void);

// Up to `len` bytes, each waited for at most the time-out; stops at the first time-out or when a
// keyboard interrupt is pending. The count read; 0 with *errcode = 11 (would block) when nothing
// came in time.
size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len, int *errcode);
// Blocks until the device took every byte; returns the count.
size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len, int *errcode);
uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self);
void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self);
bool common_hal_busio_uart_ready_to_tx(busio_uart_obj_t *self);
uint32_t common_hal_busio_uart_get_baudrate(busio_uart_obj_t *self);
// 0, or the device's refusal (-22).
int common_hal_busio_uart_set_baudrate(busio_uart_obj_t *self, uint32_t baudrate);
// Seconds; -1 for ever.
qk_float_t common_hal_busio_uart_get_timeout(busio_uart_obj_t *self);
void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, qk_float_t timeout);
// Polled output byte by byte (the console's writer).
void zephyr_uart_write_blocking(busio_uart_obj_t *self, const uint8_t *data, size_t len);

// The time-out in seconds as whole kernel ticks, rounded up; negative means for ever (-1).
k_ticks_t busio_uart_timeout_to_ticks(qk_float_t timeout);
