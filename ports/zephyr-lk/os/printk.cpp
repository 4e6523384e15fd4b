// Kernel log: developer diagnostics, written to the host's standard error.
#include "ports/zephyr-lk/os/printk.h"

#include <termios.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace {

// A terminal in raw mode (the console on the launching terminal) no longer turns "\n" into a new
// line at column 0: the log then ends its lines with "\r\n" itself, so they do not stair-step.
bool stderr_is_raw_terminal() {
    struct termios attrs;
    return isatty(2) && tcgetattr(2, &attrs) == 0 && !(attrs.c_oflag & OPOST);
}

} // namespace

int printk(const char *format, ...) {
    va_list args;
    va_start(args, format);
    char text[512];
    int n = vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (n < 0) {
        return n;
    }
    size_t length = size_t(n) < sizeof(text) ? size_t(n) : sizeof(text) - 1;
    bool raw = stderr_is_raw_terminal();
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\n' && raw && (i == 0 || text[i - 1] != '\r')) {
            fputc('\r', stderr);
        }
        fputc(text[i], stderr);
    }
    fflush(stderr);
    return n;
}
