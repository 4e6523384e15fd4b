// The console's WebSocket sink and source: the serial channel seen through the console's calls.
//
// These forwarders live apart from the channel so that a program that supplies its own console
// sinks (as the console's tests do) can still link the channel itself.
#include "supervisor/shared/console_sinks.h"
#include "supervisor/shared/web_workflow/websocket.h"

bool websocket_connected(void) {
    return websocket_client_connected();
}

uint32_t websocket_available(void) {
    return websocket_client_available();
}

char websocket_read_char(void) {
    return websocket_client_read_char();
}

void websocket_write(const char *text, uint32_t length) {
    websocket_client_write(text, length);
}
