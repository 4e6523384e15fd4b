// Digital input/output on the emulated GPIO controller: result codes, never exceptions.
#include "shared-bindings/digitalio/DigitalInOut.h"

#include <cerrno>

#include "ports/zephyr-lk/os/gpio.h"
#include "ports/zephyr-lk/os/printk.h"

namespace {

gpio_flags_t input_flags(digitalio_pull_t pull) {
    switch (pull) {
        case PULL_UP:
            return GPIO_INPUT | GPIO_PULL_UP;
        case PULL_DOWN:
            return GPIO_INPUT | GPIO_PULL_DOWN;
        default:
            return GPIO_INPUT;
    }
}

int write_line(digitalio_digitalinout_obj_t *self, bool value) {
    gpio_port_pins_t mask = gpio_port_pins_t(1) << self->number;
    return value ? gpio_port_set_bits_raw(self->port, mask) : gpio_port_clear_bits_raw(self->port, mask);
}

} // namespace

// Claims the pin from the broker before touching any hardware, so a pin that is already claimed
// fails at once. Every failure here reports DIGITALINOUT_PIN_BUSY.
digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin) {
    if (iobroker_gpio_allocate(pin->package_pin, &self->port, &self->number) != 0) {
        return DIGITALINOUT_PIN_BUSY;
    }
    // The pin is stored before the readiness check so that deinit, which returns early while pin
    // is null, releases the broker claim on the failure paths below.
    self->pin = pin;
    if (!device_is_ready(self->port)) {
        printk("Port device not ready\n");
        common_hal_digitalio_digitalinout_deinit(self);
        return DIGITALINOUT_PIN_BUSY;
    }
    if (gpio_pin_configure(self->port, self->number, GPIO_INPUT) != 0) {
        common_hal_digitalio_digitalinout_deinit(self);
        return DIGITALINOUT_PIN_BUSY;
    }
    self->fake_open_drain = false;
    self->direction = DIRECTION_INPUT;
    return DIGITALINOUT_OK;
}

// A null pin is the only marker of a deinitialised object: construct sets it and deinit clears it.
bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self) {
    return self->pin == nullptr;
}

void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self) {
    if (common_hal_digitalio_digitalinout_deinited(self)) {
        return;
    }
    // Releasing through the broker also deconfigures the line, leaving it disconnected or, where
    // the controller refuses that, a plain input.
    iobroker_gpio_release(self->port, self->number);
    self->pin = nullptr;
}

// Marks the broker claim so that the reset between runs leaves this line claimed and configured.
void common_hal_digitalio_digitalinout_never_reset(digitalio_digitalinout_obj_t *self) {
    if (!common_hal_digitalio_digitalinout_deinited(self)) {
        iobroker_gpio_never_reset(self->port, self->number);
    }
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull) {
    // Direction is recorded before the configure call, so the object reads as an input even when
    // set_pull then fails.
    self->direction = DIRECTION_INPUT;
    return common_hal_digitalio_digitalinout_set_pull(self, pull);
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull) {
    // Reconfigures the line as an input with the pull flags; on failure the stored pull keeps its
    // old value.
    if (gpio_pin_configure(self->port, self->number, input_flags(pull)) != 0) {
        return DIGITALINOUT_INVALID_PULL;
    }
    self->pull = pull;
    return DIGITALINOUT_OK;
}

digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self) {
    return self->pull;
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self, bool value,
                                                                         digitalio_drive_mode_t drive_mode) {
    // The value is stored first because set_drive_mode picks GPIO_OUTPUT_HIGH or GPIO_OUTPUT_LOW
    // from self->value, so the line comes up at the wanted level in the same configure call.
    self->direction = DIRECTION_OUTPUT;
    self->value = value;
    // Failures of either step are only reported: the object stays an output.
    common_hal_digitalio_digitalinout_set_drive_mode(self, drive_mode);
    common_hal_digitalio_digitalinout_set_value(self, value);
    return DIGITALINOUT_OK;
}

digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self) {
    return self->direction;
}

// Configuring the line also makes it an output at the last stored level. When the controller
// answers -ENOTSUP for open drain, the code falls back to emulation: fake_open_drain is set and
// set_value reconfigures the line, so true leaves it an input and false drives it low.
digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t drive_mode) {
    gpio_flags_t flags = self->value ? GPIO_OUTPUT_HIGH : GPIO_OUTPUT_LOW;
    if (drive_mode == DRIVE_MODE_OPEN_DRAIN) {
        flags |= GPIO_OPEN_DRAIN;
    }
    int result = gpio_pin_configure(self->port, self->number, flags);
    if (result == -ENOTSUP && drive_mode == DRIVE_MODE_OPEN_DRAIN) {
        self->fake_open_drain = true;
        self->drive_mode = DRIVE_MODE_OPEN_DRAIN;
        common_hal_digitalio_digitalinout_set_value(self, self->value);
        return DIGITALINOUT_OK;
    }
    if (result != 0) {
        printk("Failed to set drive mode %d\n", result);
        return DIGITALINOUT_PIN_BUSY;
    }
    // A successful real configuration turns emulation off again, for example when going back from
    // open drain to push-pull.
    self->fake_open_drain = false;
    self->drive_mode = drive_mode;
    return DIGITALINOUT_OK;
}

digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self) {
    return self->drive_mode;
}

// The value is stored even when the hardware call fails, so get_value on an output reports what
// was asked rather than what the line does.
void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value) {
    int result;
    if (self->fake_open_drain) {
        // A released line is an input; a low one is driven low.
        result = gpio_pin_configure(self->port, self->number, value ? GPIO_INPUT : GPIO_OUTPUT_LOW);
    } else {
        result = write_line(self, value);
    }
    if (result != 0) {
        printk("Failed to set value %d\n", result);
    }
    self->value = value;
}

bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self) {
    // An output reports its stored value without reading the port, so a released emulated
    // open-drain line reads true even if something else pulls it low.
    if (self->direction == DIRECTION_OUTPUT) {
        return self->value;
    }
    // Reads the whole port and keeps this line's bit: levels 0x24 with number 2 gives 1. A failed
    // read gives false.
    gpio_port_value_t levels = 0;
    if (gpio_port_get_raw(self->port, &levels) != 0) {
        return false;
    }
    return (levels >> self->number) & 1;
}
