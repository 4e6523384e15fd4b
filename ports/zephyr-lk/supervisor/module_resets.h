// Resets and GC roots of board modules that reset_port and port_gc_collect reach.
#pragma once

// Stops the watchdog unless it is to reset the board after the last run's error.
void watchdog_reset(void);
// Stops the board's I2S audio output.
void i2sout_reset(void);
// Makes the built-in real-time clock the interpreter's time source again.
void rtc_reset(void);
// Detaches the TLS certificate bundle.
void ssl_reset(void);
// Marks the buffers of the I2S audio output.
void i2sout_gc_collect(void);
