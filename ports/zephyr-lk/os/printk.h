// Kernel log: developer diagnostics, written to the host's standard error.
#pragma once

int printk(const char *format, ...) __attribute__((format(printf, 1, 2)));
