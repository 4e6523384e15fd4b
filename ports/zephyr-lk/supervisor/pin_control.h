// Pins a person can see and press: the host's control of the board's emulated GPIO lines.
//
// One small text language, shared by every way the host reaches the board (the --gpio control
// socket, and a web page that may call the same functions): commands are single lines, each
// answered by zero or more data lines and then "ok" or "error: <why>". Pins are named P_00..P_31,
// by number, or by their board names (LED). Callable from any thread.
//
//   pins                      every line: "<pin> <mode> <level>[ host=<0|1>][ contention][ <board names>]"
//   get <pin>                 the same for one pin
//   set <pin> 0|1|z           the host drives the line low or high, or lets go of it (z)
//   switch <a> <b> on|off [diode]
//                             closes or opens a switch between two lines (a matrix key); with
//                             "diode" current flows only from a to b. a or b may be Y<n>, output n
//                             of the decoder
//   decoder <pin>... | decoder off
//                             attaches a decoder with active-low outputs Y0.. on these address
//                             lines (the first is the least significant bit)
//   shift <data> clock=<pin> latch=<pin> bits=<n> [capture=0|1]
//                             attaches a parallel-in shift-register chain read out on <data>,
//                             which keeps its inputs when the latch goes to <capture> (1)
//   shift <data> inputs=<bits> | shift <data> off
//                             sets its parallel inputs (0b..., 0x... or decimal; bit 0 comes
//                             out first) or detaches it
//   unwire                    lets go of every line and removes switches and parts
//   help                      this list
//
// Modes: off (not configured), in, in-up, in-down (input and its pull), out, out-od (open drain).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Runs one command. Appends the data lines (without line ends) to `lines` and returns true for
// "ok", or returns false with the reason in `error`.
bool pin_control_command(const std::string &command, std::vector<std::string> *lines, std::string *error);

// One pin's state as "pins" shows it; false for an unknown pin number.
bool pin_control_describe(int pin, std::string *line);
// The pin number for a name ("P_05", "5", "LED"), or -1.
int pin_control_find(const std::string &name);
// The pin's name, "P_05".
std::string pin_control_name(int pin);

// Level changes as they happen: `fn(data, pin, level)` runs in whatever thread changed the level,
// with the emulator's lock held, so it may only record the change. Returns a handle, or -1.
typedef void (*pin_control_watch_fn_t)(void *data, uint8_t pin, int level);
int pin_control_watch(pin_control_watch_fn_t fn, void *data);
void pin_control_unwatch(int handle);
