// Kernel log: developer diagnostics, written to the host's standard error.
#include "ports/zephyr-lk/os/printk.h"

#include <cstdarg>
#include <cstdio>

int printk(const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = vfprintf(stderr, format, args);
    va_end(args);
    fflush(stderr);
    return n;
}
