// The display stream's supervisor hooks.
//
// The display stream is not built yet: the tick has nothing to send, there is no VNC listener,
// and a connection handed over is closed at once, after its upgrade was answered.
#include "supervisor/shared/web_workflow/display_stream.h"

#include "shared-bindings/socketpool/Socket.h"

void display_stream_tick(void) {
}

void display_stream_init(void) {
}

void display_stream_set_vnc(int32_t port, bool allow_keys) {
    (void)port;
    (void)allow_keys;
}

void display_stream_listen(socketpool_socketpool_obj_t *pool) {
    (void)pool;
}

void display_stream_handoff(socketpool_socket_obj_t *socket, bool websocket) {
    (void)websocket;
    common_hal_socketpool_socket_close(socket);
}

void display_stream_background(void) {
}
