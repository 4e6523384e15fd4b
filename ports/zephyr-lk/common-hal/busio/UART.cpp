// The UART hardware layer over the operating system's UART devices (see UART.h).
#include "ports/zephyr-lk/common-hal/busio/UART.h"

#include <cerrno>

#include "common-hal/microcontroller/Pin.h"
#include "ports/zephyr-lk/os/irq.h"
#include "ports/zephyr-lk/os/printk.h"
#include "ports/zephyr-lk/os/uart.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/interpreter_hooks.h"
#include "supervisor/shared/interrupt_char.h"

namespace {

// This value is kernel cycles per tick, used to turn tick timeouts into cycle deadlines. For
// example, 10000 cycles per second at 100 ticks per second gives 100.
constexpr uint64_t NS_PER_KERNEL_TICK = K_CYCLES_PER_SEC / K_TICKS_PER_SEC;

// The UART that busio.UART objects take from pins: this board has one, the second
// pseudo-terminal, shared with board.UART().
const char *const BROKER_DEVICE = "uart_1";

// Which object receives on each device, so that two objects never share one receiver.
struct device_user_t {
    const device *dev;
    busio_uart_obj_t *user;
};
// These four slots are the only record of which object owns a device's receive callback.
device_user_t device_users[4];

// The first slot holding this device with a user decides the result: success only for the same
// user. Because of this, the repeated call from construct_from_device after construct() finds its
// own slot and adds no duplicate. Otherwise the first empty slot seen gets the record.
bool take_device(const device *dev, busio_uart_obj_t *user) {
    device_user_t *free_slot = nullptr;
    for (device_user_t &slot : device_users) {
        if (slot.dev == dev && slot.user != nullptr) {
            return slot.user == user;
        }
        if (slot.user == nullptr && free_slot == nullptr) {
            free_slot = &slot;
        }
    }
    if (free_slot != nullptr) {
        *free_slot = {dev, user};
    }
    return true;
}

void give_device_back(busio_uart_obj_t *user) {
    // Every slot of this user is cleared, not just the first.
    for (device_user_t &slot : device_users) {
        if (slot.user == user) {
            slot = {nullptr, nullptr};
        }
    }
}

uint32_t queue_space(busio_uart_obj_t *self) {
    return self->msgq.max_msgs - k_msgq_num_used_get(&self->msgq);
}

// Interrupt context: moves received bytes into the queue.
void serial_cb(const device *dev, void *user_data) {
    auto *self = static_cast<busio_uart_obj_t *>(user_data);
    // The interrupt state is updated before rx_ready is polled in the loop.
    uart_irq_update(dev);
    while (uart_irq_rx_ready(dev)) {
        if (self->flow_control && queue_space(self) == 0) {
            // The host keeps the rest until a read makes room.
            self->rx_paused = true;
            // The queue is checked again after disabling reception, because a reader may have
            // drained it between the first check and the disable. If room appeared, reception is
            // re-enabled and the loop carries on.
            uart_irq_rx_disable(dev);
            if (queue_space(self) == 0) {
                break;
            }
            self->rx_paused = false;
            uart_irq_rx_enable(dev);
        }
        uint8_t byte;
        if (uart_fifo_read(dev, &byte, 1) != 1) {
            break;
        }
        // The interrupt character is not queued. Pending input is dropped and a KeyboardInterrupt
        // is scheduled, and the main task is still woken for it.
        if (self->sigint_enabled && int(byte) == qk_interrupt_char) {
            k_msgq_purge(&self->msgq);
            qk_sched_keyboard_interrupt();
        } else if (k_msgq_put(&self->msgq, &byte) != 0) {
            continue; // the queue is full: this byte is lost, and nobody needs waking for it
        }
        port_wake_main_task_from_isr();
    }
}

// Gives back the claimed lines of the object's pins.
void release_pins(busio_uart_obj_t *self) {
    // All four pins end as BUSIO_UART_NO_PIN, even those whose number did not split.
    uint16_t *pins[] = {&self->tx, &self->rx, &self->rts, &self->cts};
    for (uint16_t *pin : pins) {
        const device *port;
        uint8_t line;
        if (*pin != BUSIO_UART_NO_PIN && iobroker_gpio_split(*pin, &port, &line) == 0) {
            iobroker_gpio_release(port, line);
        }
        *pin = BUSIO_UART_NO_PIN;
    }
}

// Claims the given pins in the broker, all or none; 0 or the broker's refusal.
int claim_pins(busio_uart_obj_t *self, uint16_t tx, uint16_t rx, uint16_t rts, uint16_t cts) {
    const uint16_t wanted[] = {tx, rx, rts, cts};
    uint16_t *slots[] = {&self->tx, &self->rx, &self->rts, &self->cts};
    // Clearing the slots first means a failed claim releases only the lines taken so far. For
    // example, if TX succeeds and RX is busy, TX is freed and RX's code is returned.
    for (int i = 0; i < 4; ++i) {
        *slots[i] = BUSIO_UART_NO_PIN;
    }
    for (int i = 0; i < 4; ++i) {
        if (wanted[i] == BUSIO_UART_NO_PIN) {
            continue;
        }
        const device *port;
        uint8_t line;
        int rc = iobroker_gpio_allocate(wanted[i], &port, &line);
        if (rc != 0) {
            release_pins(self);
            return rc;
        }
        *slots[i] = wanted[i];
    }
    return 0;
}

void resume_if_paused(busio_uart_obj_t *self) {
    if (self->rx_paused) {
        self->rx_paused = false;
        uart_irq_rx_enable(self->uart_device);
    }
}

// Waits for one byte until the cycle count `deadline` (or for ever when it is UINT64_MAX); false
// on a time-out or a pending keyboard interrupt.
bool get_byte(busio_uart_obj_t *self, uint8_t *byte, uint64_t deadline) {
    for (;;) {
        if (k_msgq_get(&self->msgq, byte) == 0) {
            return true;
        }
        // An empty queue means the reader has made room, so reception paused by flow control is
        // re-enabled here.
        resume_if_paused(self);
        if (qk_hal_is_interrupted()) {
            return false;
        }
        uint64_t now = k_cycle_get_64();
        if (now >= deadline) {
            return false;
        }
        // Background work runs before idling and may deliver bytes, so the queue is checked again
        // rather than sleeping past them.
        background_callback_run_all();
        if (k_msgq_num_used_get(&self->msgq) > 0) {
            continue;
        }
        if (deadline != UINT64_MAX) {
            // Raw ticks of 1/1024 s, rounded up so that the wait does not end just short.
            uint64_t raw = ((deadline - now) * 1024 + K_CYCLES_PER_SEC - 1) / K_CYCLES_PER_SEC;
            port_interrupt_after_ticks(uint32_t(raw < UINT32_MAX ? raw : UINT32_MAX));
        }
        // Any interrupt ends the idle, including serial_cb's wake and the timer armed above.
        port_idle_until_interrupt();
    }
}

} // namespace

k_ticks_t busio_uart_timeout_to_ticks(qk_float_t timeout) {
    // A negative timeout becomes -1, which read treats as no deadline at all.
    if (timeout < 0) {
        return -1;
    }
    uint64_t us = uint64_t(double(timeout) * 1000000.0);
    constexpr uint64_t US_PER_TICK = 1000000 / K_TICKS_PER_SEC;
    // The result is rounded up to whole ticks. At 100 ticks per second, 0.015 s is 15000 µs, which
    // gives 2 ticks; 0 gives 0 ticks, so a read of an empty queue returns at once.
    return k_ticks_t((us + US_PER_TICK - 1) / US_PER_TICK);
}

void common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, const device *uart_device,
                                                 uint16_t receiver_buffer_size, uint8_t *receiver_buffer,
                                                 bool sigint_enabled) {
    self->uart_device = uart_device;
    self->tx = self->rx = self->rts = self->cts = BUSIO_UART_NO_PIN;
    self->dynamic = false;
    self->receiver_buffer = receiver_buffer;
    // The caller's buffer backs a queue of one-byte messages, holding receiver_buffer_size bytes.
    k_msgq_init(&self->msgq, reinterpret_cast<char *>(receiver_buffer), 1, receiver_buffer_size);
    // The defaults are a 1 s timeout and no flow control; construct() overrides the timeout and
    // flow control afterwards.
    self->timeout_ticks = busio_uart_timeout_to_ticks(1);
    self->flow_control = false;
    self->rx_paused = false;
    self->sigint_enabled = sigint_enabled;
    // A device that is not ready still leaves the object non-deinitialised, but no callback is
    // installed, so nothing is received.
    if (device_is_ready(uart_device)) {
        take_device(uart_device, self);
        uart_irq_callback_user_data_set(uart_device, serial_cb, self);
        uart_irq_rx_enable(uart_device);
    }
}

bool common_hal_busio_uart_construct_from_name(busio_uart_obj_t *self, const char *device_name,
                                               uint16_t receiver_buffer_size, uint8_t *receiver_buffer,
                                               bool sigint_enabled) {
    const device *dev = device_get_binding(device_name);
    // On failure the device is cleared, so the object reads as deinitialised.
    if (!device_is_ready(dev) || !take_device(dev, self)) {
        self->uart_device = nullptr;
        return false;
    }
    common_hal_busio_uart_construct_from_device(self, dev, receiver_buffer_size, receiver_buffer, sigint_enabled);
    return true;
}

int common_hal_busio_uart_construct(busio_uart_obj_t *self, uint16_t tx, uint16_t rx, uint16_t rts, uint16_t cts,
                                    uint32_t baudrate, uint8_t bits, busio_uart_parity_t parity, uint8_t stop,
                                    qk_float_t timeout, uint16_t receiver_buffer_size, uint8_t *receiver_buffer,
                                    bool sigint_enabled) {
    (void)bits; // always eight data bits on the wire; the width is only range-checked
    // At least one of TX and RX is required.
    if (tx == BUSIO_UART_NO_PIN && rx == BUSIO_UART_NO_PIN) {
        return -EINVAL;
    }
    const device *dev = device_get_binding(BROKER_DEVICE);
    if (!device_is_ready(dev)) {
        return -ENODEV;
    }
    if (!take_device(dev, self)) {
        return -ENODEV;
    }
    // RTS/CTS flow control is chosen only when both pins are given. Stop bits are 2 only for stop
    // == 2, and 1 for anything else.
    uart_config config = {baudrate, uint8_t(parity), stop == 2 ? UART_CFG_STOP_BITS_2 : UART_CFG_STOP_BITS_1,
                          UART_CFG_DATA_BITS_8,
                          uint8_t(rts != BUSIO_UART_NO_PIN && cts != BUSIO_UART_NO_PIN ? UART_CFG_FLOW_CTRL_RTS_CTS
                                                                                       : UART_CFG_FLOW_CTRL_NONE)};
    int rc = uart_configure(dev, &config);
    if (rc != 0) {
        printk("uart_configure failed: %d (baudrate=%u stop=%u flow=%u)\n", rc, unsigned(config.baudrate),
               unsigned(config.stop_bits), unsigned(config.flow_ctrl));
        // The slot taken just above is given back so the device is free again.
        give_device_back(self);
        return rc;
    }
    common_hal_busio_uart_construct_from_device(self, dev, receiver_buffer_size, receiver_buffer, sigint_enabled);
    // Pins are claimed after the callback is installed, so a refusal goes through release, which
    // also removes the callback and the device slot.
    rc = claim_pins(self, tx, rx, rts, cts);
    if (rc != 0) {
        common_hal_busio_uart_release(self);
        return rc;
    }
    // dynamic is set only on success, so only fully built objects are torn down by deinit.
    self->dynamic = true;
    self->flow_control = config.flow_ctrl == UART_CFG_FLOW_CTRL_RTS_CTS;
    self->timeout_ticks = busio_uart_timeout_to_ticks(timeout);
    return 0;
}

void common_hal_busio_uart_release(busio_uart_obj_t *self) {
    if (self->uart_device == nullptr) {
        return;
    }
    if (device_is_ready(self->uart_device)) {
        // Reception is disabled before the callback is cleared, so serial_cb cannot run against an
        // object that is being released.
        uart_irq_rx_disable(self->uart_device);
        uart_irq_callback_user_data_set(self->uart_device, nullptr, nullptr);
    }
    give_device_back(self);
    release_pins(self);
    // A null device marks the object as deinitialised and makes later calls to release return at
    // once.
    self->uart_device = nullptr;
    self->receiver_buffer = nullptr;
}

void common_hal_busio_uart_reset(void) {
    const device *console = device_get_binding("uart");
    for (device_user_t &slot : device_users) {
        // Every recorded user is released except one on the "uart" device.
        if (slot.user != nullptr && slot.dev != console) {
            common_hal_busio_uart_release(slot.user);
        }
    }
}

void common_hal_busio_uart_deinit(busio_uart_obj_t *self) {
    // Objects built from a device rather than from pins ignore deinit.
    if (self->dynamic) {
        common_hal_busio_uart_release(self);
    }
}

bool common_hal_busio_uart_deinited(busio_uart_obj_t *self) {
    return self->uart_device == nullptr;
}

size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len, int *errcode) {
    if (len == 0) {
        return 0;
    }
    size_t count = 0;
    while (count < len) {
        uint64_t deadline = UINT64_MAX;
        if (self->timeout_ticks >= 0) {
            // The deadline is recomputed for every byte, so the timeout limits the gap between
            // bytes, not the whole read. With a 1 s timeout, five bytes 0.9 s apart are all read.
            deadline = k_cycle_get_64() + uint64_t(self->timeout_ticks) * NS_PER_KERNEL_TICK;
        }
        if (!get_byte(self, data + count, deadline)) {
            break;
        }
        count++;
    }
    if (count > 0) {
        resume_if_paused(self);
    } else {
        *errcode = EAGAIN;
    }
    return count;
}

size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len, int *errcode) {
    (void)errcode;
    // The full length is always reported as written, and errcode is left untouched.
    zephyr_uart_write_blocking(self, data, len);
    return len;
}

void zephyr_uart_write_blocking(busio_uart_obj_t *self, const uint8_t *data, size_t len) {
    // Data sent to a device that is not ready is dropped.
    if (device_is_ready(self->uart_device)) {
        uart_poll_out_buffer(self->uart_device, data, len);
    }
}

uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self) {
    // The count is the number of bytes currently queued.
    return k_msgq_num_used_get(&self->msgq);
}

void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self) {
    k_msgq_purge(&self->msgq);
    // Emptying the queue frees room, so flow-control pausing is lifted.
    resume_if_paused(self);
}

bool common_hal_busio_uart_ready_to_tx(busio_uart_obj_t *self) {
    (void)self;
    return true;
}

uint32_t common_hal_busio_uart_get_baudrate(busio_uart_obj_t *self) {
    uart_config config = {};
    // The current device settings are read so that only the baud rate changes on set.
    uart_config_get(self->uart_device, &config);
    return config.baudrate;
}

int common_hal_busio_uart_set_baudrate(busio_uart_obj_t *self, uint32_t baudrate) {
    uart_config config = {};
    uart_config_get(self->uart_device, &config);
    config.baudrate = baudrate;
    return uart_configure(self->uart_device, &config);
}

qk_float_t common_hal_busio_uart_get_timeout(busio_uart_obj_t *self) {
    if (self->timeout_ticks < 0) {
        return -1;
    }
    // The value is converted back from ticks, so it reflects the round-up: 0.015 s set at 100
    // ticks per second reads back as 0.02.
    return qk_float_t(double(self->timeout_ticks * (1000000 / K_TICKS_PER_SEC)) / 1000000.0);
}

void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, qk_float_t timeout) {
    self->timeout_ticks = busio_uart_timeout_to_ticks(timeout);
}
