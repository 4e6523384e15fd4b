// The board's pins and the I/O broker, the registry of which pins are claimed.
//
// Every hardware module asks the broker before it touches a pin and gives the pin back through it,
// so that two users never drive one line. Claims made for the supervisor itself (the status
// indicator, a display that outlives programs) are marked never_reset; every other claim is
// dropped when a program's interpreter is torn down.
#pragma once

#include <cstdint>

#include "py/obj.h"

struct device;

// A pin: constant, never allocated.
typedef struct {
    qk_obj_base_t base;
    uint16_t package_pin; // GPIO controller index * 32 + line; 0xFFFF when not connected
} mcu_pin_obj_t;

constexpr uint16_t MCU_PIN_NOT_CONNECTED = 0xFFFF;
constexpr int MCU_PIN_COUNT = 32;

extern const mcu_pin_obj_t pin_P_00, pin_P_01, pin_P_02, pin_P_03, pin_P_04, pin_P_05, pin_P_06, pin_P_07, pin_P_08,
    pin_P_09, pin_P_10, pin_P_11, pin_P_12, pin_P_13, pin_P_14, pin_P_15, pin_P_16, pin_P_17, pin_P_18, pin_P_19,
    pin_P_20, pin_P_21, pin_P_22, pin_P_23, pin_P_24, pin_P_25, pin_P_26, pin_P_27, pin_P_28, pin_P_29, pin_P_30,
    pin_P_31;
// The pins in package order: mcu_pin_by_number(n) is P_n, null outside 0..31.
const mcu_pin_obj_t *mcu_pin_by_number(int n);

// `microcontroller.pin`: P_00 ... P_31 in that order.
extern const struct _qk_obj_module_t mcu_pin_module;
extern const struct _qk_obj_dict_t mcu_pin_globals;

// ---- The broker ----

// The GPIO controllers: entry i serves package pins index*32 .. index*32+31.
extern const uint8_t iobroker_gpio_port_count;
extern const uint8_t iobroker_gpio_port_indexes[];
const device *iobroker_gpio_port_device(int entry);

constexpr int IOBROKER_GPIO_CLAIMS = 32;
constexpr int IOBROKER_ANALOG_CLAIMS = 16;

// Claims of the analog modules: a pin claimed here counts as in use too.
struct iobroker_analog_claim_t {
    uint16_t package_pin;
    bool in_use;
    uint8_t channel;
};
extern iobroker_analog_claim_t iobroker_analog_claims[IOBROKER_ANALOG_CLAIMS];

bool iobroker_pin_in_use(uint16_t package_pin);
// The controller and line of a package pin; -22 when no controller covers it.
int iobroker_gpio_split(uint16_t package_pin, const device **port, uint8_t *line);
// Claims a pin: 0, or -22 (not connected, no controller), -16 (already claimed), -12 (registry full).
int iobroker_gpio_allocate(uint16_t package_pin, const device **port, uint8_t *line);
// Gives a line back and deconfigures it. Releasing a line that is not claimed does nothing.
void iobroker_gpio_release(const device *port, uint8_t line);
// Keeps a claimed line across resets until it is released.
void iobroker_gpio_never_reset(const device *port, uint8_t line);
// Releases every claim not marked never_reset (after each program run).
void iobroker_reset(void);

bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin);
void common_hal_never_reset_pin(const mcu_pin_obj_t *pin);
// Releases a pin claimed by package pin, whoever claimed it.
void common_hal_reset_pin(const mcu_pin_obj_t *pin);
// The supervisor's reset of every pin between runs.
void reset_all_pins(void);
