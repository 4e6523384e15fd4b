// Pins a person can see and press: the command language over the emulated GPIO controller.
#include "ports/zephyr-lk/supervisor/pin_control.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "common-hal/microcontroller/Pin.h"
#include "ports/zephyr-lk/os/gpio.h"
#include "py/map.h"
#include "py/qstr.h"
#include "shared-bindings/board/__init__.h"

namespace {

// The one data line that "help" answers with. It lists each verb that pin_control_command accepts,
// so the two have to be changed together.
const char HELP[] =
    "pins | get <pin> | set <pin> 0|1|z | switch <a> <b> on|off [diode] | decoder <pin>...|off | "
    "shift <data> clock=<pin> latch=<pin> bits=<n> [capture=0|1] | shift <data> inputs=<bits>|off | unwire | "
    "watch | unwatch | help";

// Splits on runs of whitespace, so "set  5   1" gives three words and blank text gives none.
// pin_control_command reports an empty result as an empty command.
std::vector<std::string> words_of(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

// The names `board` gives a pin (LED ...), from its table; read-only data, safe from any thread.
std::vector<std::string> board_names(int pin) {
    std::vector<std::string> names;
    const qk_map_t *map = &board_module_globals.map;
    // A pin is matched by comparing each table value with its pin object. A pin with no board name
    // gets an empty list, and a pin with several names gets them in table order.
    const mcu_pin_obj_t *p = mcu_pin_by_number(pin);
    for (size_t i = 0; i < map->used; i++) {
        if (map->table[i].value == QK_OBJ_FROM_PTR((void *)p)) {
            names.push_back(qstr_str(QK_OBJ_QSTR_VALUE(map->table[i].key)));
        }
    }
    return names;
}

// Output is checked before input. Open drain needs every bit of GPIO_OPEN_DRAIN set, not just one
// of them.
const char *mode_of(gpio_flags_t flags) {
    if (flags & GPIO_OUTPUT) {
        return (flags & GPIO_OPEN_DRAIN) == GPIO_OPEN_DRAIN ? "out-od" : "out";
    }
    if (flags & GPIO_INPUT) {
        return (flags & GPIO_PULL_UP) ? "in-up" : (flags & GPIO_PULL_DOWN) ? "in-down" : "in";
    }
    return "off";
}

// Accepts decimal, 0b or 0x. The whole text must be consumed and must not overflow: "0b101" gives
// 5, while "12a" and "0x" fail. For "0x", the size check sends it to base 10 and strtoull stops at
// the 'x'.
bool parse_number(const std::string &text, unsigned long long *out) {
    if (text.empty()) {
        return false;
    }
    const char *s = text.c_str();
    int base = 10;
    if (text.size() > 2 && s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) {
        base = 2;
        s += 2;
    } else if (text.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    }
    char *end = nullptr;
    // errno is cleared first so that an error left over from an earlier call cannot fail a good
    // parse.
    errno = 0;
    *out = strtoull(s, &end, base);
    return errno == 0 && end != s && *end == '\0';
}

// A switch end: a pin or a decoder output Y<n>.
int node_of(const std::string &name) {
    // "Y3" becomes GPIO_EMUL_DECODER_OUTPUT + 3 when 3 is below 1 <<
    // GPIO_EMUL_DECODER_MAX_ADDRESS_LINES. Any other Y-word longer than one character is rejected
    // without being tried as a pin name.
    if (name.size() > 1 && (name[0] == 'Y' || name[0] == 'y')) {
        unsigned long long n;
        if (parse_number(name.substr(1), &n) && n < (1u << GPIO_EMUL_DECODER_MAX_ADDRESS_LINES)) {
            return GPIO_EMUL_DECODER_OUTPUT + int(n);
        }
        return -1;
    }
    return pin_control_find(name);
}

// Always returns false, so a caller can write "return fail(...)", and "result == 0 || fail(...)"
// is true on success.
bool fail(std::string *error, const std::string &why) {
    *error = why;
    return false;
}

bool bad_pin(std::string *error, const std::string &name) {
    return fail(error, "unknown pin '" + name + "'");
}

// key=value words after the first `skip` words.
bool options(const std::vector<std::string> &w, size_t skip, std::vector<std::pair<std::string, std::string>> *out,
             std::string *error) {
    // Each word must contain '=' after at least one character. An empty value such as "bits=" gets
    // through here and is rejected later by parse_number.
    for (size_t i = skip; i < w.size(); i++) {
        size_t eq = w[i].find('=');
        if (eq == std::string::npos || eq == 0) {
            return fail(error, "expected name=value, got '" + w[i] + "'");
        }
        out->push_back({w[i].substr(0, eq), w[i].substr(eq + 1)});
    }
    return true;
}

bool shift_command(const std::vector<std::string> &w, std::string *error) {
    const device *port = gpio_emul_device();
    if (w.size() < 3) {
        return fail(error,
                    "usage: shift <data> clock=<pin> latch=<pin> bits=<n> [capture=0|1], "
                    "shift <data> inputs=<bits>, shift <data> off");
    }
    int data = pin_control_find(w[1]);
    if (data < 0) {
        return bad_pin(error, w[1]);
    }
    // "off" detaches only when it is the sole word after the data pin.
    if (w.size() == 3 && w[2] == "off") {
        return gpio_emul_shift_detach(port, gpio_pin_t(data)) == 0 || fail(error, "no shift register on " + w[1]);
    }
    std::vector<std::pair<std::string, std::string>> opts;
    if (!options(w, 2, &opts, error)) {
        return false;
    }
    int clock = -1, latch = -1;
    unsigned long long bits = 0, capture = 1, inputs = 0;
    bool have_inputs = false, have_bits = false;
    // A repeated key overwrites the earlier one, so "bits=8 bits=16" leaves 16.
    for (auto &[key, value] : opts) {
        bool ok = true;
        if (key == "clock") {
            ok = (clock = pin_control_find(value)) >= 0;
        } else if (key == "latch") {
            ok = (latch = pin_control_find(value)) >= 0;
        } else if (key == "bits") {
            ok = parse_number(value, &bits) && bits >= 1 && bits <= 64;
            have_bits = true;
        } else if (key == "capture") {
            ok = parse_number(value, &capture) && capture <= 1;
        } else if (key == "inputs") {
            ok = parse_number(value, &inputs);
            have_inputs = true;
        } else {
            return fail(error, "unknown option '" + key + "'");
        }
        if (!ok) {
            return fail(error, "bad value '" + value + "' for " + key);
        }
    }
    // Giving any of clock=, latch= or bits= asks for an attach and needs all three. Giving inputs=
    // alone only loads a chain that already exists. When both are given, the attach runs first and
    // the inputs are then set on the new chain.
    if (clock >= 0 || latch >= 0 || have_bits) {
        if (clock < 0 || latch < 0 || !have_bits) {
            return fail(error, "a shift register needs clock=, latch= and bits=");
        }
        // capture defaults to 1 when it is not given.
        if (gpio_emul_shift_attach(port, gpio_pin_t(clock), gpio_pin_t(latch), gpio_pin_t(data), int(bits),
                                   capture != 0) < 0) {
            return fail(error, "cannot attach a shift register there (distinct pins, at most 4 chains)");
        }
    }
    if (have_inputs && gpio_emul_shift_inputs_set(port, gpio_pin_t(data), inputs) != 0) {
        return fail(error, "no shift register on " + w[1]);
    }
    return true;
}

} // namespace

std::string pin_control_name(int pin) {
    char name[8];
    // Two-digit zero padding: pin 5 becomes "P_05", which pin_control_find reads back.
    snprintf(name, sizeof(name), "P_%02d", pin);
    return name;
}

// Tried in order: a plain number ("0x1f" gives 31), then "P_" with exactly two characters after it
// ("p_07" gives 7, "P_7" does not match), then the board names with an optional "board." prefix.
int pin_control_find(const std::string &name) {
    unsigned long long n;
    if (parse_number(name, &n)) {
        // A number out of range gives -1 at once rather than being tried as a name.
        return n < MCU_PIN_COUNT ? int(n) : -1;
    }
    if (name.size() == 4 && (name[0] == 'P' || name[0] == 'p') && name[1] == '_' && parse_number(name.substr(2), &n)) {
        return n < MCU_PIN_COUNT ? int(n) : -1;
    }
    std::string bare = name.rfind("board.", 0) == 0 ? name.substr(6) : name;
    // Each pin's board names are rebuilt from the table, so one lookup costs MCU_PIN_COUNT scans
    // of the map.
    for (int pin = 0; pin < MCU_PIN_COUNT; pin++) {
        for (const std::string &alias : board_names(pin)) {
            if (alias == bare) {
                return pin;
            }
        }
    }
    return -1;
}

bool pin_control_describe(int pin, std::string *line) {
    gpio_emul_line_t state;
    // An unknown pin is rejected before the emulator is asked, which lets "get" pass the -1 from a
    // failed lookup straight in.
    if (pin < 0 || pin >= MCU_PIN_COUNT || gpio_emul_line_get(gpio_emul_device(), gpio_pin_t(pin), &state) != 0) {
        return false;
    }
    *line = pin_control_name(pin) + " " + mode_of(state.flags) + " " + std::to_string(state.level);
    // A negative host_drive means the host is not driving the line, so the host= field is left
    // out.
    if (state.host_drive >= 0) {
        *line += " host=" + std::to_string(state.host_drive);
    }
    if (state.contention) {
        *line += " contention";
    }
    for (const std::string &alias : board_names(pin)) {
        *line += " " + alias;
    }
    return true;
}

bool pin_control_command(const std::string &command, std::vector<std::string> *lines, std::string *error) {
    std::vector<std::string> w = words_of(command);
    const device *port = gpio_emul_device();
    if (w.empty()) {
        return fail(error, "empty command; try help");
    }
    const std::string &verb = w[0];
    if (verb == "help") {
        lines->push_back(HELP);
        return true;
    }
    // "pins" followed by any other words falls through to the unknown-command error.
    if (verb == "pins" && w.size() == 1) {
        for (int pin = 0; pin < MCU_PIN_COUNT; pin++) {
            std::string line;
            pin_control_describe(pin, &line);
            lines->push_back(line);
        }
        return true;
    }
    if (verb == "get" && w.size() == 2) {
        std::string line;
        if (!pin_control_describe(pin_control_find(w[1]), &line)) {
            return bad_pin(error, w[1]);
        }
        lines->push_back(line);
        return true;
    }
    if (verb == "set" && w.size() == 3) {
        int pin = pin_control_find(w[1]);
        if (pin < 0) {
            return bad_pin(error, w[1]);
        }
        // -2 marks a bad level. "z" and "Z" become GPIO_EMUL_HOST_NONE, which releases the line.
        int level = w[2] == "0" ? 0 : w[2] == "1" ? 1 : (w[2] == "z" || w[2] == "Z") ? GPIO_EMUL_HOST_NONE : -2;
        if (level == -2) {
            return fail(error, "level must be 0, 1 or z");
        }
        gpio_emul_input_set(port, gpio_pin_t(pin), level);
        return true;
    }
    // Exactly four words, or five when the fifth is "diode". A fifth word that is not "diode" is
    // treated as an unknown command.
    if (verb == "switch" && (w.size() == 4 || (w.size() == 5 && w[4] == "diode"))) {
        int a = node_of(w[1]);
        int b = node_of(w[2]);
        if (a < 0 || b < 0) {
            return bad_pin(error, a < 0 ? w[1] : w[2]);
        }
        if (w[3] != "on" && w[3] != "off") {
            return fail(error, "a switch is on or off");
        }
        // A fifth word can only be "diode" at this point, so the word count alone selects the
        // one-way switch.
        int result = gpio_emul_switch_set(port, a, b, w.size() == 5, w[3] == "on");
        if (result == -ENOMEM) {
            return fail(error, "too many switches closed");
        }
        // Any other nonzero result is reported as the two ends being the same.
        return result == 0 || fail(error, "a switch needs two different ends");
    }
    if (verb == "decoder" && w.size() >= 2) {
        if (w.size() == 2 && w[1] == "off") {
            // Passing no address lines removes the decoder.
            gpio_emul_decoder_attach(port, nullptr, 0);
            return true;
        }
        // The address lines are the words after "decoder". Checking their count here keeps the
        // writes to address within the array.
        if (w.size() - 1 > size_t(GPIO_EMUL_DECODER_MAX_ADDRESS_LINES)) {
            return fail(error, "at most 4 address lines");
        }
        gpio_pin_t address[GPIO_EMUL_DECODER_MAX_ADDRESS_LINES];
        for (size_t i = 1; i < w.size(); i++) {
            int pin = pin_control_find(w[i]);
            if (pin < 0) {
                return bad_pin(error, w[i]);
            }
            address[i - 1] = gpio_pin_t(pin);
        }
        gpio_emul_decoder_attach(port, address, int(w.size() - 1));
        return true;
    }
    // Any word count is passed on, and shift_command checks the arity of each form itself.
    if (verb == "shift") {
        return shift_command(w, error);
    }
    if (verb == "unwire" && w.size() == 1) {
        gpio_emul_unwire(port);
        return true;
    }
    // Echoes the whole command, which also covers a known verb given the wrong number of words.
    return fail(error, "unknown command '" + command + "'; try help");
}

// The returned handle is what pin_control_unwatch later takes to stop the callbacks.
int pin_control_watch(pin_control_watch_fn_t fn, void *data) {
    return gpio_emul_watch_add(fn, data);
}

void pin_control_unwatch(int handle) {
    gpio_emul_watch_remove(handle);
}
