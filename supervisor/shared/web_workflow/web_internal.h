// What the web workflow's server, reply step and file API share.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "shared-bindings/socketpool/Socket.h"
#include "supervisor/shared/web_workflow/request.h"
#include "supervisor/shared/web_workflow/web_workflow.h"

// The board name that version.json and the default instance name use.
constexpr char WEB_BOARD_NAME[] = "Native simulator - native_sim";

struct web_server_t {
    socketpool_socketpool_obj_t pool;
    socketpool_socket_obj_t listening;
    socketpool_socket_obj_t active;
    web_request_t active_request;
    int32_t web_api_port;
    char web_instance_name[50];
    char api_password[64];
    char our_ip_encoded[16];
    uint32_t encoded_ip;
    // How long a connection may stay silent, mid-request or mid-body, before it is dropped.
    uint32_t idle_timeout_ms;
};

extern web_server_t web_server;

// The reply step: answers the parsed request on `active`; true when the drive may have changed.
bool web_reply(socketpool_socket_obj_t *socket, web_request_t *request);

// Sending forms of the replies.
void web_send_str(socketpool_socket_obj_t *socket, const char *text);
void web_send_str_flushed(socketpool_socket_obj_t *socket, const char *text);
// Texts up to a null pointer; only the last one is flushed.
void web_send_strs(socketpool_socket_obj_t *socket, const char *first, ...);
// One chunk of chunked transfer coding (formatted like printf); empty is the flushed end chunk.
void web_send_chunk(socketpool_socket_obj_t *socket, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void web_send_end_chunk(socketpool_socket_obj_t *socket);

// Reads the body into `buf` (up to `len` bytes); a count, 0 when the peer has closed, or a
// negative errno (-110 when the peer stayed silent too long).
ptrdiff_t web_recv_body(socketpool_socket_obj_t *socket, uint8_t *buf, size_t len);
// Reads and drops `count` body bytes (stops early when the peer stops).
void web_discard_body(socketpool_socket_obj_t *socket, uint32_t count);

// The file API (paths under "/fs/"); true when the drive may have changed.
bool web_file_api(socketpool_socket_obj_t *socket, web_request_t *request);
// Fixed replies.
void web_send_cors_block(socketpool_socket_obj_t *socket, web_request_t *request);
void web_reply_status(socketpool_socket_obj_t *socket, web_request_t *request, const char *status_line);
void web_reply_409(socketpool_socket_obj_t *socket, web_request_t *request);
void web_send_json_header(socketpool_socket_obj_t *socket, web_request_t *request);
// Sends the compressed asset named by `path` ("/" for the welcome page); false when there is none.
bool web_send_asset(socketpool_socket_obj_t *socket, const char *path);

// The hooks of the channels that take over an upgraded connection.
void websocket_init(void);
void websocket_handoff(socketpool_socket_obj_t *socket);
void websocket_background(void);
