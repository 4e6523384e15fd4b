// The GPIO driver interface and the board's emulated GPIO controller "gpio_emul" (32 lines).
//
// The firmware side configures lines and sets, clears and reads their raw levels. The emulator side
// is the board's wiring as the host sees it: the host drives input levels and reads what the board
// drives, closes switches between lines (a key of a matrix, with or without its diode), and attaches
// two small parts that key scanners use, a 3-to-8 style decoder with active-low outputs and a chain
// of parallel-in shift registers. Every operation may be called from any thread.
#pragma once

#include <cstdint>

#include "ports/zephyr-lk/os/device.h"

typedef uint8_t gpio_pin_t;
typedef uint32_t gpio_flags_t;
typedef uint32_t gpio_port_pins_t;
typedef uint32_t gpio_port_value_t;

constexpr gpio_flags_t GPIO_DISCONNECTED = 0;
constexpr gpio_flags_t GPIO_SINGLE_ENDED = 1u << 1;
constexpr gpio_flags_t GPIO_LINE_OPEN_DRAIN = 1u << 2;
constexpr gpio_flags_t GPIO_OPEN_DRAIN = GPIO_SINGLE_ENDED | GPIO_LINE_OPEN_DRAIN;
constexpr gpio_flags_t GPIO_PULL_UP = 1u << 4;
constexpr gpio_flags_t GPIO_PULL_DOWN = 1u << 5;
constexpr gpio_flags_t GPIO_INPUT = 1u << 16;
constexpr gpio_flags_t GPIO_OUTPUT = 1u << 17;
constexpr gpio_flags_t GPIO_OUTPUT_INIT_LOW = 1u << 18;
constexpr gpio_flags_t GPIO_OUTPUT_INIT_HIGH = 1u << 19;
constexpr gpio_flags_t GPIO_OUTPUT_LOW = GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW;
constexpr gpio_flags_t GPIO_OUTPUT_HIGH = GPIO_OUTPUT | GPIO_OUTPUT_INIT_HIGH;
static_assert(GPIO_OUTPUT_LOW == 0x60000 && GPIO_OUTPUT_HIGH == 0xA0000 && (GPIO_INPUT | GPIO_PULL_UP) == 0x10010);

// ---- Driver interface (negative errno results) ----

// -EINVAL for a line outside the controller or contradictory flags; -ENOTSUP for open drain when
// the controller is set not to support it.
int gpio_pin_configure(const device *port, gpio_pin_t pin, gpio_flags_t flags);
int gpio_port_set_bits_raw(const device *port, gpio_port_pins_t pins);
int gpio_port_clear_bits_raw(const device *port, gpio_port_pins_t pins);
// The level of every line, one bit each.
int gpio_port_get_raw(const device *port, gpio_port_value_t *value);

// ---- The emulated controller ----

constexpr int GPIO_EMUL_LINES = 32;
// The device named "gpio_emul".
const device *gpio_emul_device(void);

// Host drive of a line: low, high, or none (the host lets go of it).
constexpr int GPIO_EMUL_HOST_NONE = -1;
int gpio_emul_input_set(const device *port, gpio_pin_t pin, int level);
// The level the board drives on a line: 0 or 1, or -1 when the board does not drive it (an input,
// an unconfigured line, or an open-drain output that is let go).
int gpio_emul_output_get(const device *port, gpio_pin_t pin);

// Everything the host may want to know of one line.
struct gpio_emul_line_t {
    gpio_flags_t flags; // as last configured
    int board_drive;    // as gpio_emul_output_get
    int host_drive;     // 0, 1 or GPIO_EMUL_HOST_NONE
    int level;          // the line's level as anything on it sees it
    bool contention;    // board and host drive opposite levels (the board wins)
};
int gpio_emul_line_get(const device *port, gpio_pin_t pin, gpio_emul_line_t *out);

// Whether the controller offers open-drain outputs (it does by default).
void gpio_emul_set_open_drain_supported(const device *port, bool supported);

// Nodes that switches connect: lines 0..31, and the decoder's outputs from GPIO_EMUL_DECODER_OUTPUT.
constexpr int GPIO_EMUL_DECODER_OUTPUT = 64;
constexpr int GPIO_EMUL_DECODER_MAX_ADDRESS_LINES = 4;
// Closes (or opens) a switch between two nodes. With `diode`, current flows only from `a` (anode)
// to `b` (cathode): a low on b pulls a low and a high on a pulls b high. -EINVAL for a bad node;
// -ENOMEM when no more switches fit.
int gpio_emul_switch_set(const device *port, int a, int b, bool diode, bool closed);
// Attaches a decoder over `count` address lines (line 0 the least significant bit; 0 detaches
// it): output r is low while the address is r and high otherwise.
int gpio_emul_decoder_attach(const device *port, const gpio_pin_t *address, int count);

// A chain of parallel-in shift registers, `bits` long (up to 64), read out on `data`: while `latch`
// is not at `capture_level` the chain follows its inputs; on the change to `capture_level` it keeps
// them, and each rising edge of `clock` then moves the next bit to `data` (bit 0 first).
// Returns the chain's number (0..3) or a negative error; attaching on the same data line replaces.
int gpio_emul_shift_attach(const device *port, gpio_pin_t clock, gpio_pin_t latch, gpio_pin_t data, int bits,
                           bool capture_level);
int gpio_emul_shift_detach(const device *port, gpio_pin_t data);
// Sets the parallel inputs of the chain on `data` (bit i is input i).
int gpio_emul_shift_inputs_set(const device *port, gpio_pin_t data, uint64_t inputs);

// Forgets the host's drives, switches and parts; lines keep their configuration.
void gpio_emul_unwire(const device *port);

// Called with each line whose level changed, after the change, in the thread that caused it and
// with the emulator's lock held: a watcher may not call back into the emulator. Returns a handle
// for gpio_emul_watch_remove, or -1 when the table is full.
typedef void (*gpio_emul_watch_fn_t)(void *data, gpio_pin_t pin, int level);
int gpio_emul_watch_add(gpio_emul_watch_fn_t fn, void *data);
void gpio_emul_watch_remove(int handle);
