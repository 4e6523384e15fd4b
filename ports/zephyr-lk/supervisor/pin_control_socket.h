// The --gpio=PATH control socket: the pin commands of pin_control.h over a UNIX-domain socket.
#pragma once

// Registers --gpio. Call before the command line is parsed.
void pin_control_register_cmdline_opts(void);
// With --gpio given, listens on its path from a host thread of its own; returns false with a
// message on standard error when the socket cannot be made.
bool pin_control_socket_start(void);
