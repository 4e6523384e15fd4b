// The display stream's supervisor hooks.
#pragma once

#include <stdint.h>

#include "shared-module/displayio/display_core.h"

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

// The display stack's report of an area (in the panel's frame) it just refreshed on `core`.
void display_stream_area_updated(displayio_display_core_t *core, const displayio_area_t *area);

// The key ring: bytes queued, and the oldest one taken (only when there is one). The console
// reads it through display_stream_available and display_stream_read_char.
uint32_t display_stream_key_count(void);
uint8_t display_stream_key_take(void);
