// The board's UART devices over host file descriptors: the console (a terminal, a pseudo-terminal
// or stdio) and a second UART on a pseudo-terminal of its own.
#include "ports/zephyr-lk/os/uart.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ports/zephyr-lk/os/cmdline.h"
#include "ports/zephyr-lk/os/device.h"
#include "ports/zephyr-lk/os/irq.h"
#include "ports/zephyr-lk/os/kernel_time.h"
#include "ports/zephyr-lk/os/process.h"

struct uart_device : device {
    int in_fd;
    int out_fd;
    bool nonblocking_out;
    bool rx_enabled;
    bool rx_closed;
    uart_irq_callback_user_data_t callback;
    void *user_data;
    uint8_t fifo[256];
    int fifo_head;
    int fifo_count;
    uart_config config;
    char pty_name[64];   // the host's name of the pseudo-terminal, when on one
    bool output_stalled; // the last write was dropped because nobody read
};

namespace {

constexpr uart_config DEFAULT_CONFIG = {115200, UART_CFG_PARITY_NONE, UART_CFG_STOP_BITS_1, UART_CFG_DATA_BITS_8,
                                        UART_CFG_FLOW_CTRL_NONE};

uart_device console_uart = {{"uart", false, nullptr}, -1, -1,   false, false, false, nullptr, nullptr, {}, 0, 0,
                            DEFAULT_CONFIG,           {}, false};
// The board's second UART, always on a new pseudo-terminal.
uart_device uart_1 = {
    {"uart_1", false, nullptr}, -1, -1, false, false, false, nullptr, nullptr, {}, 0, 0, DEFAULT_CONFIG, {}, false};

// Findable by name from the start; each becomes ready once its host side is open.
struct uart_registration {
    uart_registration() {
        device_register(&console_uart);
        device_register(&uart_1);
    }
} uarts_registered;

uart_device *as_uart(const device *dev) {
    return static_cast<uart_device *>(const_cast<device *>(dev));
}

const char *console_option = "auto";
struct termios saved_terminal;
bool terminal_saved;

// How long output may wait for a pseudo-terminal nobody reads before bytes are dropped.
constexpr int STALLED_OUTPUT_MS = 100;

void restore_terminal() {
    if (terminal_saved) {
        tcsetattr(0, TCSAFLUSH, &saved_terminal);
    }
}

bool rx_handler(void *data) {
    uart_device *dev = static_cast<uart_device *>(data);
    if (dev->fifo_count == 0) {
        ssize_t n = read(dev->in_fd, dev->fifo, sizeof(dev->fifo));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            dev->rx_closed = true;
            return false;
        }
        if (n > 0) {
            dev->fifo_head = 0;
            dev->fifo_count = int(n);
        }
    }
    if (dev->fifo_count > 0 && dev->rx_enabled && dev->callback) {
        dev->callback(dev, dev->user_data);
    }
    if (dev->fifo_count > 0 && !dev->rx_enabled && dev->callback) {
        // Reception was paused with bytes still in the FIFO (flow control): they wait for it to
        // be enabled again, and the host holds back the rest meanwhile.
        return true;
    }
    if (dev->fifo_count > 0) {
        // Nobody drained the FIFO: what is left is lost, as on a receiver with reception off.
        dev->fifo_count = 0;
    }
    return true;
}

bool open_terminal(uart_device *dev) {
    if (!isatty(0)) {
        fprintf(stderr, "%s: --console=terminal needs a terminal on standard input\n", process_name());
        return false;
    }
    if (tcgetattr(0, &saved_terminal) == 0) {
        terminal_saved = true;
        process_on_exit(restore_terminal);
        struct termios raw = saved_terminal;
        cfmakeraw(&raw);
        // Ctrl-C is data for the board; Ctrl-\ still ends the process.
        raw.c_lflag |= ISIG;
        raw.c_cc[VINTR] = _POSIX_VDISABLE;
        raw.c_cc[VSUSP] = _POSIX_VDISABLE;
        raw.c_cc[VQUIT] = 0x1c;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(0, TCSAFLUSH, &raw);
    }
    dev->in_fd = 0;
    dev->out_fd = 1;
    return true;
}

bool open_pty(uart_device *dev) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        fprintf(stderr, "%s: cannot create a pseudo-terminal: %s\n", process_name(), strerror(errno));
        return false;
    }
    const char *slave_name = ptsname(master);
    // The board keeps the terminal side open and raw, so that its own output is not echoed back
    // and reading does not fail while no client is attached.
    int slave = slave_name ? open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (slave < 0) {
        fprintf(stderr, "%s: cannot open the pseudo-terminal: %s\n", process_name(), strerror(errno));
        return false;
    }
    struct termios raw;
    if (tcgetattr(slave, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    dev->in_fd = master;
    dev->out_fd = master;
    dev->nonblocking_out = true;
    snprintf(dev->pty_name, sizeof(dev->pty_name), "%s", slave_name);
    // Standard output may already be the raw launching terminal: keep the line start.
    struct termios out;
    bool raw_stdout = isatty(1) && tcgetattr(1, &out) == 0 && !(out.c_oflag & OPOST);
    printf("%s connected to pseudotty: %s%s", dev->name, slave_name, raw_stdout ? "\r\n" : "\n");
    fflush(stdout);
    return true;
}

void write_all(uart_device *dev, const uint8_t *data, size_t length) {
    // Once output was dropped for want of a reader, later writes do not wait again until the
    // host takes bytes: a program writing to a pseudo-terminal nobody reads runs at full speed.
    int stalled_ms = dev->output_stalled ? STALLED_OUTPUT_MS : 0;
    while (length > 0) {
        ssize_t n = write(dev->out_fd, data, length);
        if (n > 0) {
            data += n;
            length -= size_t(n);
            stalled_ms = 0;
            dev->output_stalled = false;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN && stalled_ms < STALLED_OUTPUT_MS) {
            struct pollfd p = {dev->out_fd, POLLOUT, 0};
            poll(&p, 1, 10);
            stalled_ms += 10;
            continue;
        }
        dev->output_stalled = n < 0 && errno == EAGAIN;
        return; // closed, or nobody reads the pseudo-terminal: the rest is dropped
    }
}

void check_console_kind(const char *value) {
    if (strcmp(value, "pty") != 0 && strcmp(value, "stdio") != 0 && strcmp(value, "terminal") != 0) {
        std::string message =
            std::string("invalid value '") + value + "' for '--console': expected pty, stdio or terminal";
        cmdline_usage_error(message.c_str());
    }
}

const args_struct_t console_args[] = {
    {"console", "pty|stdio|terminal", 's', &console_option, check_console_kind,
     "Where the console UART goes: a new pseudo-terminal (its name is printed), standard input and "
     "output, or the terminal on standard input in raw mode. Default: the terminal when standard "
     "input is one, else stdio."},
    {nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

} // namespace

int uart_irq_callback_user_data_set(const device *dev, uart_irq_callback_user_data_t cb, void *user_data) {
    uart_device *d = as_uart(dev);
    unsigned key = irq_lock();
    d->callback = cb;
    d->user_data = user_data;
    irq_unlock(key);
    return 0;
}

void uart_irq_rx_enable(const device *dev) {
    uart_device *d = as_uart(dev);
    unsigned key = irq_lock();
    bool connect = !d->rx_enabled && !d->rx_closed && d->in_fd >= 0;
    d->rx_enabled = true;
    // Bytes kept in the FIFO while reception was paused raise the interrupt again at once.
    if (d->fifo_count > 0 && d->callback) {
        d->callback(d, d->user_data);
    }
    irq_unlock(key);
    if (connect) {
        irq_connect_fd(d->in_fd, rx_handler, d);
    }
}

void uart_irq_rx_disable(const device *dev) {
    uart_device *d = as_uart(dev);
    unsigned key = irq_lock();
    bool disconnect = d->rx_enabled && d->in_fd >= 0;
    d->rx_enabled = false;
    irq_unlock(key);
    if (disconnect) {
        irq_disconnect_fd(d->in_fd);
    }
}

int uart_irq_update(const device *dev) {
    return 1;
}

int uart_irq_rx_ready(const device *dev) {
    return as_uart(dev)->fifo_count > 0;
}

int uart_fifo_read(const device *dev, uint8_t *buffer, int size) {
    uart_device *d = as_uart(dev);
    int n = size < d->fifo_count ? size : d->fifo_count;
    memcpy(buffer, d->fifo + d->fifo_head, size_t(n));
    d->fifo_head += n;
    d->fifo_count -= n;
    return n;
}

void uart_poll_out(const device *dev, unsigned char c) {
    write_all(as_uart(dev), &c, 1);
}

void uart_poll_out_buffer(const device *dev, const uint8_t *data, size_t length) {
    write_all(as_uart(dev), data, length);
}

int uart_configure(const device *dev, const uart_config *config) {
    // A pseudo-terminal carries bytes at any speed; the settings are checked and kept.
    if (config->baudrate == 0 || config->baudrate > UART_BAUDRATE_MAX || config->parity > UART_CFG_PARITY_EVEN ||
        config->stop_bits > UART_CFG_STOP_BITS_2 || config->data_bits > UART_CFG_DATA_BITS_9 ||
        config->flow_ctrl > UART_CFG_FLOW_CTRL_RTS_CTS) {
        return -22;
    }
    as_uart(dev)->config = *config;
    return 0;
}

int uart_config_get(const device *dev, uart_config *config) {
    *config = as_uart(dev)->config;
    return 0;
}

const char *uart_pty_name(const device *dev) {
    const uart_device *d = as_uart(dev);
    return d->pty_name[0] ? d->pty_name : nullptr;
}

bool uart_board_open(void) {
    return uart_1.ready || (uart_1.ready = open_pty(&uart_1));
}

void uart_register_cmdline_opts(void) {
    native_add_command_line_opts(console_args);
}

bool uart_console_open(void) {
    uart_device *dev = &console_uart;
    bool ok;
    if (strcmp(console_option, "pty") == 0) {
        ok = open_pty(dev);
    } else if (strcmp(console_option, "terminal") == 0) {
        ok = open_terminal(dev);
    } else if (strcmp(console_option, "stdio") == 0 || (strcmp(console_option, "auto") == 0 && !isatty(0))) {
        dev->in_fd = 0;
        dev->out_fd = 1;
        ok = true;
    } else {
        ok = open_terminal(dev);
    }
    dev->ready = ok;
    return ok;
}
