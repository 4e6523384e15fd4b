// The console: one byte stream fanned out to every sink and gathered from every source.
#pragma once

#include <cstddef>
#include <cstdint>

void serial_early_init(void);
void serial_init(void);
bool serial_connected(void);
uint32_t serial_bytes_available(void);
// One byte; 0xFF when no source has one (check serial_bytes_available first).
char serial_read(void);
// Returns the number of bytes written (length when all were).
uint32_t serial_write_substring(const char *text, uint32_t length);
void serial_write(const char *text);
// Suppress the console sinks; return the previous setting.
bool serial_console_write_disable(bool disabled);
bool serial_display_write_disable(bool disabled);
