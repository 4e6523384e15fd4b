// The web workflow's HTTP server: the drive and the device over HTTP, served from the main
// thread's background work.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct socketpool_socket_obj_t;

// Configures (the first time) and opens the listener; false when the server cannot run (no
// password configured, or the socket could not be opened). Called at start-up and after every run.
bool supervisor_start_web_workflow(void);
// One pass of the server; runs as a background callback.
void supervisor_web_workflow_background(void *data);
// Prints the address for the status bar ("127.0.0.1", with ":port" when the port is not 80).
void supervisor_web_workflow_status(void);
// Whether the status shown last is out of date.
bool supervisor_web_workflow_status_dirty(void);

// Sends all of `bytes` unless the peer goes away or stops reading; with `flush`, the last piece
// leaves at once (TCP_NODELAY). True when everything was sent.
bool web_workflow_send_raw(socketpool_socket_obj_t *socket, bool flush, const uint8_t *bytes, size_t length);
