// The hand-over point of upgraded serial-console connections.
//
// The WebSocket channel itself comes with its own work; until then a connection handed over is
// closed at once, after the upgrade handshake was answered.
#include "shared-bindings/socketpool/Socket.h"
#include "supervisor/shared/web_workflow/web_internal.h"

void websocket_init(void) {
}

void websocket_handoff(socketpool_socket_obj_t *socket) {
    common_hal_socketpool_socket_close(socket);
}

void websocket_background(void) {
}
