// The board's 32 pins on the emulated GPIO controller, and the I/O broker that claims them.
#include "common-hal/microcontroller/Pin.h"

#include <cerrno>

#include "ports/zephyr-lk/os/gpio.h"
#include "ports/zephyr-lk/os/printk.h"
#include "py/objmodule.h"
#include "shared-bindings/microcontroller/Pin.h"

// Each pin records only its package number. Because iobroker_gpio_split maps pins 0 to 31 to port
// entry 0, that number is also the pin's line on the single GPIO controller.
const mcu_pin_obj_t pin_P_00 = {{&mcu_pin_type}, 0};
const mcu_pin_obj_t pin_P_01 = {{&mcu_pin_type}, 1};
const mcu_pin_obj_t pin_P_02 = {{&mcu_pin_type}, 2};
const mcu_pin_obj_t pin_P_03 = {{&mcu_pin_type}, 3};
const mcu_pin_obj_t pin_P_04 = {{&mcu_pin_type}, 4};
const mcu_pin_obj_t pin_P_05 = {{&mcu_pin_type}, 5};
const mcu_pin_obj_t pin_P_06 = {{&mcu_pin_type}, 6};
const mcu_pin_obj_t pin_P_07 = {{&mcu_pin_type}, 7};
const mcu_pin_obj_t pin_P_08 = {{&mcu_pin_type}, 8};
const mcu_pin_obj_t pin_P_09 = {{&mcu_pin_type}, 9};
const mcu_pin_obj_t pin_P_10 = {{&mcu_pin_type}, 10};
const mcu_pin_obj_t pin_P_11 = {{&mcu_pin_type}, 11};
const mcu_pin_obj_t pin_P_12 = {{&mcu_pin_type}, 12};
const mcu_pin_obj_t pin_P_13 = {{&mcu_pin_type}, 13};
const mcu_pin_obj_t pin_P_14 = {{&mcu_pin_type}, 14};
const mcu_pin_obj_t pin_P_15 = {{&mcu_pin_type}, 15};
const mcu_pin_obj_t pin_P_16 = {{&mcu_pin_type}, 16};
const mcu_pin_obj_t pin_P_17 = {{&mcu_pin_type}, 17};
const mcu_pin_obj_t pin_P_18 = {{&mcu_pin_type}, 18};
const mcu_pin_obj_t pin_P_19 = {{&mcu_pin_type}, 19};
const mcu_pin_obj_t pin_P_20 = {{&mcu_pin_type}, 20};
const mcu_pin_obj_t pin_P_21 = {{&mcu_pin_type}, 21};
const mcu_pin_obj_t pin_P_22 = {{&mcu_pin_type}, 22};
const mcu_pin_obj_t pin_P_23 = {{&mcu_pin_type}, 23};
const mcu_pin_obj_t pin_P_24 = {{&mcu_pin_type}, 24};
const mcu_pin_obj_t pin_P_25 = {{&mcu_pin_type}, 25};
const mcu_pin_obj_t pin_P_26 = {{&mcu_pin_type}, 26};
const mcu_pin_obj_t pin_P_27 = {{&mcu_pin_type}, 27};
const mcu_pin_obj_t pin_P_28 = {{&mcu_pin_type}, 28};
const mcu_pin_obj_t pin_P_29 = {{&mcu_pin_type}, 29};
const mcu_pin_obj_t pin_P_30 = {{&mcu_pin_type}, 30};
const mcu_pin_obj_t pin_P_31 = {{&mcu_pin_type}, 31};

namespace {

// Indexed by package number for mcu_pin_by_number, so entry n must be pin n.
const mcu_pin_obj_t *const pins_in_order[MCU_PIN_COUNT] = {
    &pin_P_00, &pin_P_01, &pin_P_02, &pin_P_03, &pin_P_04, &pin_P_05, &pin_P_06, &pin_P_07,
    &pin_P_08, &pin_P_09, &pin_P_10, &pin_P_11, &pin_P_12, &pin_P_13, &pin_P_14, &pin_P_15,
    &pin_P_16, &pin_P_17, &pin_P_18, &pin_P_19, &pin_P_20, &pin_P_21, &pin_P_22, &pin_P_23,
    &pin_P_24, &pin_P_25, &pin_P_26, &pin_P_27, &pin_P_28, &pin_P_29, &pin_P_30, &pin_P_31};

// The name-to-pin table that becomes the module's globals.
const qk_rom_map_elem_t mcu_pin_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR_P_00), QK_ROM_PTR(&pin_P_00)}, {QK_ROM_QSTR(QK_QSTR_P_01), QK_ROM_PTR(&pin_P_01)},
    {QK_ROM_QSTR(QK_QSTR_P_02), QK_ROM_PTR(&pin_P_02)}, {QK_ROM_QSTR(QK_QSTR_P_03), QK_ROM_PTR(&pin_P_03)},
    {QK_ROM_QSTR(QK_QSTR_P_04), QK_ROM_PTR(&pin_P_04)}, {QK_ROM_QSTR(QK_QSTR_P_05), QK_ROM_PTR(&pin_P_05)},
    {QK_ROM_QSTR(QK_QSTR_P_06), QK_ROM_PTR(&pin_P_06)}, {QK_ROM_QSTR(QK_QSTR_P_07), QK_ROM_PTR(&pin_P_07)},
    {QK_ROM_QSTR(QK_QSTR_P_08), QK_ROM_PTR(&pin_P_08)}, {QK_ROM_QSTR(QK_QSTR_P_09), QK_ROM_PTR(&pin_P_09)},
    {QK_ROM_QSTR(QK_QSTR_P_10), QK_ROM_PTR(&pin_P_10)}, {QK_ROM_QSTR(QK_QSTR_P_11), QK_ROM_PTR(&pin_P_11)},
    {QK_ROM_QSTR(QK_QSTR_P_12), QK_ROM_PTR(&pin_P_12)}, {QK_ROM_QSTR(QK_QSTR_P_13), QK_ROM_PTR(&pin_P_13)},
    {QK_ROM_QSTR(QK_QSTR_P_14), QK_ROM_PTR(&pin_P_14)}, {QK_ROM_QSTR(QK_QSTR_P_15), QK_ROM_PTR(&pin_P_15)},
    {QK_ROM_QSTR(QK_QSTR_P_16), QK_ROM_PTR(&pin_P_16)}, {QK_ROM_QSTR(QK_QSTR_P_17), QK_ROM_PTR(&pin_P_17)},
    {QK_ROM_QSTR(QK_QSTR_P_18), QK_ROM_PTR(&pin_P_18)}, {QK_ROM_QSTR(QK_QSTR_P_19), QK_ROM_PTR(&pin_P_19)},
    {QK_ROM_QSTR(QK_QSTR_P_20), QK_ROM_PTR(&pin_P_20)}, {QK_ROM_QSTR(QK_QSTR_P_21), QK_ROM_PTR(&pin_P_21)},
    {QK_ROM_QSTR(QK_QSTR_P_22), QK_ROM_PTR(&pin_P_22)}, {QK_ROM_QSTR(QK_QSTR_P_23), QK_ROM_PTR(&pin_P_23)},
    {QK_ROM_QSTR(QK_QSTR_P_24), QK_ROM_PTR(&pin_P_24)}, {QK_ROM_QSTR(QK_QSTR_P_25), QK_ROM_PTR(&pin_P_25)},
    {QK_ROM_QSTR(QK_QSTR_P_26), QK_ROM_PTR(&pin_P_26)}, {QK_ROM_QSTR(QK_QSTR_P_27), QK_ROM_PTR(&pin_P_27)},
    {QK_ROM_QSTR(QK_QSTR_P_28), QK_ROM_PTR(&pin_P_28)}, {QK_ROM_QSTR(QK_QSTR_P_29), QK_ROM_PTR(&pin_P_29)},
    {QK_ROM_QSTR(QK_QSTR_P_30), QK_ROM_PTR(&pin_P_30)}, {QK_ROM_QSTR(QK_QSTR_P_31), QK_ROM_PTR(&pin_P_31)},
};

} // namespace

QK_DEFINE_CONST_DICT(mcu_pin_globals, mcu_pin_globals_table);
QK_DEFINE_CONST_MODULE(mcu_pin_module, mcu_pin_globals);

// A negative number, or one at MCU_PIN_COUNT or above, gives null instead of reading outside the
// array.
const mcu_pin_obj_t *mcu_pin_by_number(int n) {
    return n >= 0 && n < MCU_PIN_COUNT ? pins_in_order[n] : nullptr;
}

// ---- The broker ----

const uint8_t iobroker_gpio_port_count = 1;
// Port entry i covers package pins index*32 to index*32+31, so the single entry 0 covers pins 0 to
// 31.
const uint8_t iobroker_gpio_port_indexes[] = {0};

// Only entry 0 has a device, the emulated GPIO controller; any other entry gives null.
const device *iobroker_gpio_port_device(int entry) {
    return entry == 0 ? gpio_emul_device() : nullptr;
}

// iobroker_pin_in_use counts a pin held by an in-use analog claim as taken, whatever the GPIO
// claims say.
iobroker_analog_claim_t iobroker_analog_claims[IOBROKER_ANALOG_CLAIMS];

namespace {

// One slot of the fixed claim registry. A slot whose in_use is false is free, and its other fields
// carry no meaning.
struct gpio_claim_t {
    const device *port;
    uint8_t line;
    bool in_use;
    bool never_reset;
};

gpio_claim_t gpio_claims[IOBROKER_GPIO_CLAIMS];

// Searches the registry in order. Free slots never match, even when their stale port and line
// equal the request.
gpio_claim_t *find_claim(const device *port, uint8_t line) {
    for (gpio_claim_t &c : gpio_claims) {
        if (c.in_use && c.port == port && c.line == line) {
            return &c;
        }
    }
    return nullptr;
}

// Leaves the line disconnected, or a plain input when the controller refuses GPIO_DISCONNECTED
// with -ENOTSUP. Any other failure is ignored.
void deconfigure(const device *port, uint8_t line) {
    if (gpio_pin_configure(port, line, GPIO_DISCONNECTED) == -ENOTSUP) {
        gpio_pin_configure(port, line, GPIO_INPUT);
    }
}

} // namespace

int iobroker_gpio_split(uint16_t package_pin, const device **port, uint8_t *line) {
    for (int i = 0; i < iobroker_gpio_port_count; i++) {
        uint16_t first = uint16_t(iobroker_gpio_port_indexes[i] * 32);
        if (package_pin != MCU_PIN_NOT_CONNECTED && package_pin >= first && package_pin < first + 32) {
            *port = iobroker_gpio_port_device(i);
            *line = uint8_t(package_pin - first);
            return 0;
        }
    }
    return -EINVAL;
}

// A pin is in use when an analog claim or an in-use GPIO claim holds it. A pin with no controller
// counts as free.
bool iobroker_pin_in_use(uint16_t package_pin) {
    if (package_pin == MCU_PIN_NOT_CONNECTED) {
        return false;
    }
    for (const iobroker_analog_claim_t &a : iobroker_analog_claims) {
        if (a.in_use && a.package_pin == package_pin) {
            return true;
        }
    }
    const device *port;
    uint8_t line;
    if (iobroker_gpio_split(package_pin, &port, &line) != 0) {
        return false;
    }
    return find_claim(port, line) != nullptr;
}

// Checks run in this order: not connected gives -EINVAL, already claimed gives -EBUSY, no
// controller gives -EINVAL, and a full registry gives -ENOMEM. The outputs are written only on
// success. The first free slot is taken, with never_reset cleared.
int iobroker_gpio_allocate(uint16_t package_pin, const device **port, uint8_t *line) {
    if (package_pin == MCU_PIN_NOT_CONNECTED) {
        printk("gpio allocate: pin is disconnected\n");
        return -EINVAL;
    }
    if (iobroker_pin_in_use(package_pin)) {
        printk("gpio allocate: package pin %u already claimed\n", unsigned(package_pin));
        return -EBUSY;
    }
    const device *p;
    uint8_t l;
    if (iobroker_gpio_split(package_pin, &p, &l) != 0) {
        printk("gpio allocate: no GPIO controller for pad %u\n", unsigned(package_pin));
        return -EINVAL;
    }
    for (gpio_claim_t &c : gpio_claims) {
        if (!c.in_use) {
            c = {p, l, true, false};
            *port = p;
            *line = l;
            return 0;
        }
    }
    printk("gpio allocate: claim registry full (%u pins)\n", unsigned(IOBROKER_GPIO_CLAIMS));
    return -ENOMEM;
}

// An unclaimed line is ignored, so a second release does nothing. The slot is cleared before the
// line is deconfigured.
void iobroker_gpio_release(const device *port, uint8_t line) {
    gpio_claim_t *c = find_claim(port, line);
    if (c == nullptr) {
        return;
    }
    *c = {};
    deconfigure(port, line);
}

// Only marks an existing claim; it does not claim a line that is not already held.
void iobroker_gpio_never_reset(const device *port, uint8_t line) {
    gpio_claim_t *c = find_claim(port, line);
    if (c != nullptr) {
        c->never_reset = true;
    }
}

// Frees and deconfigures every claimed line not marked never_reset; marked lines stay claimed and
// keep their configuration. Analog claims are left as they are.
void iobroker_reset(void) {
    for (gpio_claim_t &c : gpio_claims) {
        if (c.in_use && !c.never_reset) {
            // Port and line are copied out before the slot is zeroed, because deconfigure still
            // needs them.
            const device *port = c.port;
            uint8_t line = c.line;
            c = {};
            deconfigure(port, line);
        }
    }
}

// A null pin counts as free.
bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin) {
    return pin == nullptr || !iobroker_pin_in_use(pin->package_pin);
}

// Null pins and pins without a controller are ignored. A pin that is not yet claimed gets no mark,
// because iobroker_gpio_never_reset only marks existing claims.
void common_hal_never_reset_pin(const mcu_pin_obj_t *pin) {
    const device *port;
    uint8_t line;
    if (pin != nullptr && iobroker_gpio_split(pin->package_pin, &port, &line) == 0) {
        iobroker_gpio_never_reset(port, line);
    }
}

// Releases the line's claim whichever object holds it. Null pins and pins without a controller are
// ignored.
void common_hal_reset_pin(const mcu_pin_obj_t *pin) {
    const device *port;
    uint8_t line;
    if (pin != nullptr && iobroker_gpio_split(pin->package_pin, &port, &line) == 0) {
        iobroker_gpio_release(port, line);
    }
}

// Delegates to iobroker_reset, so lines marked never_reset survive the reset.
void reset_all_pins(void) {
    iobroker_reset();
}
