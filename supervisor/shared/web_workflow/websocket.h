// The serial console over WebSocket: the browser's end of the console once `/lk/serial/` was
// upgraded.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "shared-bindings/socketpool/Socket.h"
#include "supervisor/shared/web_workflow/websocket_frame.h"

// The longest data frame a client may send; longer ones are refused with status 1009.
constexpr uint32_t WEBSOCKET_MAX_PAYLOAD = 1u << 20;
// Decoded input waiting for the console. Bytes beyond it stay in the socket until the console
// reads; it is large enough that type-ahead does not hide a later Ctrl-C from a running program.
constexpr size_t WEBSOCKET_RING_SIZE = 256;

struct websocket_t {
    socketpool_socket_obj_t socket;
    ws_frame_parser_t parser;
    // The payload of the control frame being received; it is answered once complete.
    uint8_t control[WS_MAX_CONTROL_PAYLOAD];
    uint8_t control_len;
    // The end of the last output that stopped inside a UTF-8 character, sent with the next output.
    uint8_t out_carry[3];
    uint8_t out_carry_len;
};

// The one serial client; the newest connection wins.
extern websocket_t lk_serial;

void websocket_init(void);
// Takes the upgraded connection (the caller's socket record is left closed) and redraws the
// status bar for the new client.
void websocket_handoff(socketpool_socket_obj_t *socket);
// Moves `socket` into `ws`, first closing an earlier client with status 4000.
void websocket_take_socket(websocket_t *ws, socketpool_socket_obj_t *socket);
// Sends a close frame with `code` when the client is connected.
void websocket_send_close(websocket_t *ws, uint16_t code);
// Decodes whatever the client sent into the input ring; answers pings and closes.
void websocket_background(void);

// What the console calls (websocket_connected and its kin in websocket_console.cpp forward here):
// whether a client is connected; the input bytes waiting (decoding first); the next input byte,
// 0xFF when there is none; and one output frame with `text`.
bool websocket_client_connected(void);
uint32_t websocket_client_available(void);
char websocket_client_read_char(void);
void websocket_client_write(const char *text, uint32_t length);
