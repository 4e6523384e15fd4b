// The console: one byte stream fanned out to every sink and gathered from every source.
#pragma once

#include <cstddef>
#include <cstdint>

// Once, before anything is written: sets up the console UART.
void serial_early_init(void);
void serial_init(void);
// True while anyone can see the console: a WebSocket client, the display terminal, or the UART
// (which always counts as connected).
bool serial_connected(void);
// Bytes waiting in all sources together.
uint32_t serial_bytes_available(void);
// One byte from the first source that has one (WebSocket, display stream, UART); 0xFF when none
// has (check serial_bytes_available first).
char serial_read(void);
// Writes the bytes unchanged to every sink not disabled, the UART blocking until it took them
// all. Returns the count the display terminal accepted, or `length` when it is not written; 0 for
// no bytes.
uint32_t serial_write_substring(const char *text, uint32_t length);
void serial_write(const char *text);
// Suppress the WebSocket and UART sinks / the display terminal sink; each returns the previous
// setting.
bool serial_console_write_disable(bool disabled);
bool serial_display_write_disable(bool disabled);
