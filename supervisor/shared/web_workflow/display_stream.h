// The display stream's supervisor hooks.
#pragma once

#include <stdint.h>

struct socketpool_socketpool_obj_t;
struct socketpool_socket_obj_t;

// Called from the supervisor tick in interrupt context.
void display_stream_tick(void);

// The web workflow's calls: set-up, the VNC listener, the hand-over of an upgraded connection,
// and its share of each server pass.
void display_stream_init(void);
void display_stream_set_vnc(int32_t port, bool allow_keys);
void display_stream_listen(socketpool_socketpool_obj_t *pool);
void display_stream_handoff(socketpool_socket_obj_t *socket, bool websocket);
void display_stream_background(void);
