// The emulated GPIO controller "gpio_emul": 32 lines, the host's drives, switches and two parts.
//
// Every change re-resolves all levels in one pass, in the order in which signals flow: what the
// board drives, then the parts that follow the board's outputs (the decoder's outputs, the shift
// registers' clock and latch), then what the host and the parts drive, then switches, which carry
// a driven level one hop to an undriven line, then pulls. One hop is enough for a keyed matrix
// with diodes, where a level never passes through two keys.
#include "ports/zephyr-lk/os/gpio.h"

#include <cerrno>
#include <mutex>

namespace {

// Capacity of the switch table; once every slot is in use, closing a new pair makes
// gpio_emul_switch_set return -ENOMEM.
constexpr int MAX_SWITCHES = 64;
constexpr int MAX_CHAINS = 4;
constexpr int MAX_WATCHERS = 8;
// With 4 address lines this is 16, so switch nodes 64..79 pass valid_node whether or not a decoder
// with that many address lines is attached.
constexpr int DECODER_OUTPUTS = 1 << GPIO_EMUL_DECODER_MAX_ADDRESS_LINES;

// level is the resolved level from the last pass; resolve compares against it to decide which
// watchers to call, and it starts at 0.
struct line_t {
    gpio_flags_t flags;
    bool out; // the output register
    int host; // GPIO_EMUL_HOST_NONE, 0 or 1
    int level;
};

// Each end is a line number or GPIO_EMUL_DECODER_OUTPUT plus a decoder output; with diode set, a
// is the anode. An all-zero slot is free.
struct switch_t {
    int a;
    int b;
    bool diode;
    bool used;
};

// inputs are the live parallel inputs and held the snapshot being shifted out. position is the
// index of the bit now on data; at bits or beyond, data carries 0. last_clock and last_latch are
// the levels sampled by the previous resolve, or -1 before the first.
struct chain_t {
    bool used;
    gpio_pin_t clock;
    gpio_pin_t latch;
    gpio_pin_t data;
    int bits;
    bool capture_level;
    uint64_t inputs;
    uint64_t held;
    int position;
    int last_clock;
    int last_latch;
};

struct watcher_t {
    gpio_emul_watch_fn_t fn;
    void *data;
};

struct gpio_emul_t : device {
    line_t lines[GPIO_EMUL_LINES];
    switch_t switches[MAX_SWITCHES];
    chain_t chains[MAX_CHAINS];
    gpio_pin_t decoder_address[GPIO_EMUL_DECODER_MAX_ADDRESS_LINES];
    // 0 means no decoder is attached.
    int decoder_lines;
    bool open_drain_supported;
};

// After zeroing everything, each line is marked as not driven by the host, because a zero host
// field would mean the host drives it low.
gpio_emul_t gpio0 = [] {
    gpio_emul_t g = {};
    g.name = "gpio_emul";
    g.ready = true;
    g.open_drain_supported = true;
    for (line_t &l : g.lines) {
        l.host = GPIO_EMUL_HOST_NONE;
    }
    return g;
}();

// Registers the controller during static initialisation; gpio0 is defined earlier in this file, so
// it is already built when this constructor runs.
struct registration {
    registration() { device_register(&gpio0); }
} registered;

std::recursive_mutex gpio_mutex;
watcher_t watchers[MAX_WATCHERS];

// Only the one controller is accepted; any other device gives nullptr, which every entry point
// turns into -EINVAL or a silent return.
gpio_emul_t *controller(const device *port) {
    return port == &gpio0 ? &gpio0 : nullptr;
}

// What the board itself drives on a line: 0, 1 or -1.
int board_drive(const line_t &l) {
    if (!(l.flags & GPIO_OUTPUT)) {
        return -1;
    }
    // An open-drain output whose register holds 1 lets go of the line instead of driving it high,
    // so the host, a part, a switch or the pull decides its level.
    if ((l.flags & GPIO_OPEN_DRAIN) == GPIO_OPEN_DRAIN && l.out) {
        return -1;
    }
    return l.out ? 1 : 0;
}

int pull_level(const line_t &l) {
    // Pull-up is checked first; gpio_pin_configure rejects flags that ask for both pulls.
    if (l.flags & GPIO_PULL_UP) {
        return 1;
    }
    if (l.flags & GPIO_PULL_DOWN) {
        return 0;
    }
    return -1;
}

// Every entry point that changes state calls this under gpio_mutex. The parts are stepped before
// any line level is recomputed, using seen(), so the decoder address and a chain's data output
// follow this call's board outputs rather than the levels from the previous pass.
void resolve(gpio_emul_t *g) {
    int strong[GPIO_EMUL_LINES];
    for (int i = 0; i < GPIO_EMUL_LINES; i++) {
        strong[i] = board_drive(g->lines[i]);
    }
    // The board's outputs (or, for lines it does not drive, the host's) as the parts see them.
    auto seen = [&](int i) {
        if (strong[i] >= 0) {
            return strong[i];
        }
        if (g->lines[i].host >= 0) {
            return g->lines[i].host;
        }
        int pull = pull_level(g->lines[i]);
        return pull >= 0 ? pull : 0;
    };
    // Address line j is bit j. For example, with address lines {5, 6} seen as 1 and 0, the address
    // is 1, so decoder node 65 is low and node 64 is high.
    int address = 0;
    for (int j = 0; j < g->decoder_lines; j++) {
        address |= seen(g->decoder_address[j]) << j;
    }
    int part_drive[GPIO_EMUL_LINES];
    for (int &d : part_drive) {
        d = -1;
    }
    for (chain_t &c : g->chains) {
        if (!c.used) {
            continue;
        }
        int latch = seen(c.latch);
        int clock = seen(c.clock);
        // While latch is away from capture_level, the chain keeps copying its inputs and rewinds
        // to bit 0.
        if (latch != int(c.capture_level)) {
            c.held = c.inputs;
            c.position = 0;
        } else if (c.last_latch != int(c.capture_level)) {
            c.held = c.inputs;
            c.position = 0;
        } else if (clock == 1 && c.last_clock == 0 && c.position < c.bits) {
            c.position++;
        }
        c.last_latch = latch;
        c.last_clock = clock;
        // For example, with held 0b101 and bits 3, positions 0, 1 and 2 put 1, 0 and 1 on data,
        // and any later position puts 0. A board or host drive on the data line still takes
        // precedence in node_drive.
        part_drive[c.data] = c.position < c.bits ? int((c.held >> c.position) & 1) : 0;
    }
    // Node levels that a switch can carry: driven lines and the decoder's outputs.
    auto node_drive = [&](int node) {
        if (node >= GPIO_EMUL_DECODER_OUTPUT) {
            int r = node - GPIO_EMUL_DECODER_OUTPUT;
            if (g->decoder_lines == 0 || r >= (1 << g->decoder_lines)) {
                return -1;
            }
            return r == address ? 0 : 1;
        }
        if (strong[node] >= 0) {
            return strong[node];
        }
        if (g->lines[node].host >= 0) {
            return g->lines[node].host;
        }
        return part_drive[node];
    };
    for (int i = 0; i < GPIO_EMUL_LINES; i++) {
        line_t &l = g->lines[i];
        int level = node_drive(i);
        if (level < 0) {
            // Through closed switches; when two keys disagree, low wins, as on a wired AND.
            for (const switch_t &s : g->switches) {
                // A switch is used from whichever end is i. The far end's level comes from
                // node_drive alone, so a level crosses at most one switch and pulls never cross
                // one.
                if (!s.used || (s.a != i && s.b != i)) {
                    continue;
                }
                int other = s.a == i ? s.b : s.a;
                int v = node_drive(other);
                // With a diode, line i at the anode end accepts only a low from the cathode, and
                // line i at the cathode end accepts only a high from the anode.
                if (v < 0 || (s.diode && ((s.a == i && v != 0) || (s.b == i && v != 1)))) {
                    continue;
                }
                level = level < 0 ? v : (level & v);
            }
        }
        if (level < 0) {
            level = pull_level(l);
        }
        if (level < 0) {
            level = 0; // a floating line reads low
        }
        // Watchers run inside the pass, in pin order. When one is called for line i, lines after i
        // still hold their old levels.
        if (level != l.level) {
            l.level = level;
            for (const watcher_t &w : watchers) {
                if (w.fn) {
                    w.fn(w.data, gpio_pin_t(i), level);
                }
            }
        }
    }
}

bool valid_node(int node, const gpio_emul_t *g) {
    (void)g;
    return (node >= 0 && node < GPIO_EMUL_LINES) ||
        (node >= GPIO_EMUL_DECODER_OUTPUT && node < GPIO_EMUL_DECODER_OUTPUT + DECODER_OUTPUTS);
}

chain_t *chain_on(gpio_emul_t *g, gpio_pin_t data) {
    for (chain_t &c : g->chains) {
        if (c.used && c.data == data) {
            return &c;
        }
    }
    return nullptr;
}

} // namespace

const device *gpio_emul_device(void) {
    return &gpio0;
}

int gpio_pin_configure(const device *port, gpio_pin_t pin, gpio_flags_t flags) {
    gpio_emul_t *g = controller(port);
    // These checks run before the lock; an unknown device, or a pin of 32 or above, gives -EINVAL.
    if (g == nullptr || pin >= GPIO_EMUL_LINES) {
        return -EINVAL;
    }
    if ((flags & GPIO_PULL_UP) && (flags & GPIO_PULL_DOWN)) {
        return -EINVAL;
    }
    if ((flags & GPIO_OUTPUT_INIT_LOW) && (flags & GPIO_OUTPUT_INIT_HIGH)) {
        return -EINVAL;
    }
    std::lock_guard<std::recursive_mutex> lock(gpio_mutex);
    // With open drain turned off, any single-ended output is refused, including flags that carry
    // GPIO_SINGLE_ENDED without GPIO_LINE_OPEN_DRAIN.
    if ((flags & GPIO_SINGLE_ENDED) && (flags & GPIO_OUTPUT) && !g->open_drain_supported) {
        return -ENOTSUP;
    }
    line_t &l = g->lines[pin];
    // Without an INIT flag the output register keeps its last value, so reconfiguring a line
    // restores the previous output level.
    if (flags & GPIO_OUTPUT_INIT_LOW) {
        l.out = false;
    } else if (flags & GPIO_OUTPUT_INIT_HIGH) {
        l.out = true;
    }
    l.flags = flags;
    resolve(g);
    return 0;
}

int gpio_port_set_bits_raw(const device *port, gpio_port_pins_t pins) {
    gpio_emul_t *g = controller(port);
    if (g == nullptr) {
        return -EINVAL;
    }
    std::lock_guard<std::recursive_mutex> lock(gpio_mutex);
    for (int i = 0; i < GPIO_EMUL_LINES; i++) {
        // Bits are set in the output register even for lines not configured as outputs; such a
        // line starts driving only once GPIO_OUTPUT is set.
        if (pins & (1u << i)) {
            g->lines[i].out = true;
        }
    }
    resolve(g);
    return 0;
}

int gpio_port_clear_bits_raw(const device *port, gpio_port_pins_t pins) {
    gpio_emul_t *g = controller(port);
    if (g == nullptr) {
        return -EINVAL;
    }
    std::lock_guard<std::recursive_mutex> lock(gpio_mutex);
    for (int i = 0; i < GPIO_EMUL_LINES; i++) {
        if (pins & (1u << i)) {
            g->lines[i].out = false;
        }
    }
    resolve(g);
    return 0;
}

int gpio_port_get_raw(const device *port, gpio_port_value_t *value) {
    gpio_emul_t *g = controller(port);
    if (g == nullptr || value == nullptr) {
        return -EINVAL;
    }
    std::lock_guard<std::recursive_mutex> lock(gpio_mutex);
    gpio_port_value_t v = 0;
    for (int i = 0; i < GPIO_EMUL_LINES; i++) {
        // Each level is 0 or 1 after any resolve, so v carries exactly one bit per line.
        v |= gpio_port_value_t(g->lines[i].level) << i;
    }
    *value = v;
    return 0;
}

int gpio_emul_input_set(const device *port, gpio_pin_t pin, int level) {
    gpio_emul_t *g = controller(port);
    // GPIO_EMUL_HOST_NONE (-1) releases the line; any other value outside 0 and 1 is rejected.
    if (g == nullptr || pin >= GPIO_EMUL_LINES || level < GPIO_EMUL_HOST_NONE || level > 1) {
        return -EINVAL;
    }
    std::lock_guard<std::recursive_mutex> lock(gpio_mutex);
    g->lines[pin].host = level;
    resolve(g);
    return 0;
}

int gpio_emul_output_get(const device *port, gpio_pin_t pin) {
    gpio_emul_t *g = controller(port);
    if (g == nullptr || pin >= GPIO_EMUL_LINES) {
        return -EINVAL;
    }
    std::lock_guard<std::recursive_mutex> lock(gpio_mutex);
    // This reads the board's drive, not the resolved level, so an input line gives -1 even while
    // the host holds it.
    return board_drive(g->lines[pin]);
}

int gpio_emul_line_get(const device *port, gpio_pin_t pin, gpio_emul_line_t *out) {
    gpio_emul_t *g = controller(port);
    if (g == nullptr || pin >= GPIO_EMUL_LINES || out == nullptr) {
        return -EINVAL;
    }
    std::lock_guard<std::recursive_mutex> lock(gpio_mutex);
    const line_t &l = g->lines[pin];
    out->flags = l.flags;
    out->board_drive = board_drive(l);
    out->host_drive = l.host;
    out->level = l.level;
    // When board and host disagree, the level still follows the board, because node_drive checks
    // the board's drive first.
    out->contention = out->board_drive >= 0 && l.host >= 0 && out->board_drive != l.host;
    return 0;
}

void gpio_emul_set_open_drain_supported(const device *port, bool supported) {
    gpio_emul_t *g = controller(port);
    if (g != nullptr) {
        std::lock_guard<std::recursive_mutex> lock(gpio_mutex);
        g->open_drain_supported = supported;
    }
}

int gpio_emul_switch_set(const device *port, int a, int b, bool diode, bool closed) {
    gpio_emul_t *g = controller(port);
    // Decoder output nodes pass this check whether or not a decoder is attached; a switch to a
    // node beyond the attached range carries nothing.
    if (g == nullptr || !valid_node(a, g) || !valid_node(b, g) || a == b) {
        return -EINVAL;
    }
    std::lock_guard<std::recursive_mutex> lock(gpio_mutex);
    switch_t *found = nullptr;
    switch_t *free_slot = nullptr;
    for (switch_t &s : g->switches) {
        // Pairs match in either order. Closing (5, 3) after (3, 5) rewrites the same slot with the
        // new a and b, which flips a diode's direction.
        if (s.used && ((s.a == a && s.b == b) || (s.a == b && s.b == a))) {
            found = &s;
        } else if (!s.used && free_slot == nullptr) {
            free_slot = &s;
        }
    }
    // Opening a switch that is not closed is accepted and only re-resolves.
    if (!closed) {
        if (found) {
            *found = {};
        }
    } else {
        if (found == nullptr) {
            if (free_slot == nullptr) {
                return -ENOMEM;
            }
            found = free_slot;
        }
        *found = {a, b, diode, true};
    }
    resolve(g);
    return 0;
}

int gpio_emul_decoder_attach(const device *port, const gpio_pin_t *address, int count) {
    gpio_emul_t *g = controller(port);
    if (g == nullptr || count < 0 || count > GPIO_EMUL_DECODER_MAX_ADDRESS_LINES) {
        return -EINVAL;
    }
    // Every address line is checked before anything changes, so a bad list leaves the previous
    // decoder in place.
    for (int j = 0; j < count; j++) {
        if (address[j] >= GPIO_EMUL_LINES) {
            return -EINVAL;
        }
    }
    std::lock_guard<std::recursive_mutex> lock(gpio_mutex);
    for (int j = 0; j < count; j++) {
        g->decoder_address[j] = address[j];
    }
    g->decoder_lines = count;
    resolve(g);
    return 0;
}

int gpio_emul_shift_attach(const device *port, gpio_pin_t clock, gpio_pin_t latch, gpio_pin_t data, int bits,
                           bool capture_level) {
    gpio_emul_t *g = controller(port);
    // The three lines must differ; bits is capped at 64 because inputs and held are 64-bit.
    if (g == nullptr || clock >= GPIO_EMUL_LINES || latch >= GPIO_EMUL_LINES || data >= GPIO_EMUL_LINES || bits < 1 ||
        bits > 64 || clock == latch || clock == data || latch == data) {
        return -EINVAL;
    }
    std::lock_guard<std::recursive_mutex> lock(gpio_mutex);
    // Attaching again on the same data line reuses that chain's slot and resets its inputs to 0.
    chain_t *c = chain_on(g, data);
    if (c == nullptr) {
        for (chain_t &free_chain : g->chains) {
            if (!free_chain.used) {
                c = &free_chain;
                break;
            }
        }
    }
    if (c == nullptr) {
        return -ENOMEM;
    }
    *c = {true, clock, latch, data, bits, capture_level, 0, 0, 0, -1, -1};
    resolve(g);
    // The slot index, 0..3.
    return int(c - g->chains);
}

int gpio_emul_shift_detach(const device *port, gpio_pin_t data) {
    gpio_emul_t *g = controller(port);
    if (g == nullptr) {
        return -EINVAL;
    }
    std::lock_guard<std::recursive_mutex> lock(gpio_mutex);
    chain_t *c = chain_on(g, data);
    if (c == nullptr) {
        return -ENOENT;
    }
    *c = {};
    resolve(g);
    return 0;
}

int gpio_emul_shift_inputs_set(const device *port, gpio_pin_t data, uint64_t inputs) {
    gpio_emul_t *g = controller(port);
    if (g == nullptr) {
        return -EINVAL;
    }
    std::lock_guard<std::recursive_mutex> lock(gpio_mutex);
    chain_t *c = chain_on(g, data);
    if (c == nullptr) {
        return -ENOENT;
    }
    // A shift by 64 is undefined in C++, so the full width is handled separately; with bits 8 the
    // mask is 0xFF. New inputs reach held only on a pass where latch is away from capture_level or
    // has just arrived there.
    c->inputs = c->bits == 64 ? inputs : inputs & ((uint64_t(1) << c->bits) - 1);
    resolve(g);
    return 0;
}

void gpio_emul_unwire(const device *port) {
    gpio_emul_t *g = controller(port);
    if (g == nullptr) {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(gpio_mutex);
    // Line flags and output registers are left as they are.
    for (line_t &l : g->lines) {
        l.host = GPIO_EMUL_HOST_NONE;
    }
    for (switch_t &s : g->switches) {
        s = {};
    }
    for (chain_t &c : g->chains) {
        c = {};
    }
    g->decoder_lines = 0;
    resolve(g);
}

int gpio_emul_watch_add(gpio_emul_watch_fn_t fn, void *data) {
    std::lock_guard<std::recursive_mutex> lock(gpio_mutex);
    // The handle is the index of the first slot whose fn is null.
    for (int i = 0; i < MAX_WATCHERS; i++) {
        if (watchers[i].fn == nullptr) {
            watchers[i] = {fn, data};
            return i;
        }
    }
    return -1;
}

void gpio_emul_watch_remove(int handle) {
    // Out-of-range handles are ignored.
    if (handle < 0 || handle >= MAX_WATCHERS) {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(gpio_mutex);
    watchers[handle] = {};
}
