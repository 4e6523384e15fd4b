// The display stream: one viewer at a time, on the VNC port or through the display WebSocket,
// served a share of each web workflow pass.
//
// The protocol lives in the RFB engine; this file owns the connection, the framing, the pacing
// (one output pass every 20 ms, each of about 8 ms of work), the display being shown and the key
// ring the console reads.
#include "supervisor/shared/web_workflow/display_stream.h"

#include <string.h>

#include "py/qkport.h"
#include "shared-bindings/socketpool/Socket.h"
#include "supervisor/shared/interpreter_hooks.h"
#include "supervisor/shared/interrupt_char.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/web_workflow/rfb.h"
#include "supervisor/shared/web_workflow/stream_display.h"
#include "supervisor/shared/web_workflow/websocket_frame.h"
#include "supervisor/shared/workflow.h"

namespace {

constexpr uint64_t ACCEPT_PERIOD_MS = 250;
constexpr uint64_t POLL_PERIOD_MS = 250;
constexpr uint64_t PASS_PERIOD_MS = 20;
constexpr uint64_t PASS_BUDGET_MS = 8;
constexpr uint32_t MS_PER_TICK = 10;
constexpr size_t KEY_RING_SIZE = 16;
constexpr uint32_t MAX_INPUT_PER_PASS = 16384;
// Viewer messages are read a byte at a time and never stored whole, so a frame may be long.
constexpr uint32_t WS_MAX_PAYLOAD = 1u << 24;
// A whole queue fits one binary frame whose header fits the room kept for it.
static_assert(RFB_OUT_MAX <= 0xFFFF && RFB_OUT_RESERVED == 4);

socketpool_socket_obj_t vnc_listening;
socketpool_socket_obj_t vnc_incoming;
socketpool_socket_obj_t viewer;
bool over_websocket;
ws_frame_parser_t ws;
// A ping's payload, echoed in the pong.
uint8_t ping_payload[WS_MAX_CONTROL_PAYLOAD];
uint8_t ping_len;
int32_t vnc_port;
bool vnc_keys;
bool streaming;

rfb_session_t session;
uint8_t *message;
uint32_t message_start;
uint32_t message_end;

stream_display_t shown;

uint8_t keys_buf[KEY_RING_SIZE];
uint8_t keys_head;
uint8_t keys_count;

uint64_t last_accept_ms;
uint64_t last_poll_ms;
uint64_t last_pass_ms;
volatile uint8_t pass_countdown;
bool tick_enabled;

void keys_clear(void) {
    keys_head = 0;
    keys_count = 0;
}

void host_check_display(rfb_session_t *s) {
    if (stream_display_check(&shown)) {
        s->width = shown.width;
        s->height = shown.height;
        s->format = shown.format;
        rfb_session_mark_all(s);
    }
}

void host_read_pixels(rfb_session_t *s, uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint32_t *rgb) {
    stream_display_read(&shown, x, y, w, h, rgb, reinterpret_cast<uint32_t *>(s->work + RFB_MASK_OFFSET));
}

void host_key_byte(rfb_session_t *s, uint8_t byte) {
    (void)s;
    if (int(byte) == qk_interrupt_char) {
        keys_clear();
        qk_sched_keyboard_interrupt();
        return;
    }
    if (keys_count < KEY_RING_SIZE) {
        keys_buf[(keys_head + keys_count) % KEY_RING_SIZE] = byte;
        keys_count++;
    }
}

uint64_t host_now_ms(void) {
    return supervisor_ticks_ms64();
}

const rfb_host_t host = {host_check_display, host_read_pixels, host_key_byte, host_now_ms};

void cancel_deferred(void) {
    pass_countdown = 0;
    if (tick_enabled) {
        supervisor_disable_tick();
        tick_enabled = false;
    }
}

void stop(void);

// Tells a WebSocket viewer why it is being dropped (best effort: the socket does not block).
void send_close_frame(uint16_t status) {
    uint8_t frame[4];
    socketpool_socket_send(&viewer, frame, ws_frame_write_close(frame, status));
}

// Sends a small control frame whole; false when the socket took only part of it (the stream of
// frames would be broken) or failed.
bool send_control(uint8_t opcode, const uint8_t *payload, size_t len) {
    uint8_t frame[WS_MAX_HEADER + WS_MAX_CONTROL_PAYLOAD];
    size_t head = ws_frame_write_header(frame, opcode, true, len);
    memcpy(frame + head, payload, len);
    return socketpool_socket_send(&viewer, frame, head + len) == ptrdiff_t(head + len);
}

// One byte from a WebSocket viewer: data frames carry the protocol, a ping is answered, a close
// or a broken frame ends the stream. False when the viewer was dropped.
bool websocket_byte(uint8_t byte) {
    uint8_t payload;
    switch (ws_frame_parser_feed(&ws, byte, &payload)) {
        case WS_FEED_ERROR:
            send_close_frame(ws.close_status);
            stop();
            return false;
        case WS_FEED_FRAME_START:
            ping_len = 0;
            break;
        case WS_FEED_PAYLOAD:
            if (!ws_opcode_is_control(ws.opcode)) {
                rfb_session_feed(&session, payload);
            } else if (ws.opcode == WS_OPCODE_PING && ping_len < sizeof(ping_payload)) {
                ping_payload[ping_len++] = payload;
            }
            break;
        case WS_FEED_HEADER:
            break;
    }
    if (!ws_frame_parser_frame_done(&ws)) {
        return true;
    }
    if (ws.opcode == WS_OPCODE_CLOSE) {
        send_close_frame(WS_CLOSE_NORMAL);
        stop();
        return false;
    }
    if (ws.opcode == WS_OPCODE_PING && !send_control(WS_OPCODE_PONG, ping_payload, ping_len)) {
        stop();
        return false;
    }
    return true;
}

void free_work(void) {
    if (message != nullptr) {
        port_free(message);
        message = nullptr;
    }
}

void stop(void) {
    cancel_deferred();
    common_hal_socketpool_socket_close(&viewer);
    free_work();
    streaming = false;
    shown = stream_display_t{};
    keys_clear();
}

// Frames the queued bytes for the viewer's transport.
void frame_output(void) {
    uint32_t len = session.out_len;
    session.out_len = 0;
    message_end = uint32_t(RFB_OUT_RESERVED + len);
    if (!over_websocket) {
        message_start = RFB_OUT_RESERVED;
    } else {
        // The header goes right before the data, in the room kept for it.
        uint8_t head[WS_MAX_HEADER];
        size_t head_len = ws_frame_write_header(head, WS_OPCODE_BINARY, true, len);
        message_start = uint32_t(RFB_OUT_RESERVED - head_len);
        memcpy(message + message_start, head, head_len);
    }
}

void read_input(void) {
    uint8_t buf[64];
    // A viewer that sends without pause must not keep the board in this loop.
    for (uint32_t taken = 0;
         taken < MAX_INPUT_PER_PASS && streaming && !session.failed && session.state != RFB_STATE_CLOSING;) {
        ptrdiff_t n = socketpool_socket_recv_into(&viewer, buf, sizeof(buf));
        if (n == 0 || n == -107) {
            // The viewer hung up.
            stop();
            return;
        }
        if (n < 0) {
            return;
        }
        taken += uint32_t(n);
        for (ptrdiff_t i = 0; i < n; i++) {
            if (!over_websocket) {
                rfb_session_feed(&session, buf[i]);
            } else if (!websocket_byte(buf[i])) {
                return;
            }
        }
    }
}

// The output phase; false when the viewer was dropped.
bool write_output(uint64_t now) {
    uint64_t deadline = now + PASS_BUDGET_MS;
    for (;;) {
        if (message_start < message_end) {
            ptrdiff_t n = socketpool_socket_send(&viewer, message + message_start, message_end - message_start);
            if (n == -11) {
                return true;
            }
            if (n <= 0) {
                stop();
                return false;
            }
            message_start += uint32_t(n);
            continue;
        }
        if (session.out_len > 0) {
            frame_output();
            continue;
        }
        if (session.state == RFB_STATE_CLOSING) {
            stop();
            return false;
        }
        if (supervisor_ticks_ms64() >= deadline) {
            return true;
        }
        bool built = rfb_session_build(&session, deadline);
        if (session.failed) {
            stop();
            return false;
        }
        if (!built) {
            return true;
        }
    }
}

void defer_or_rest(uint64_t now) {
    if (message_start >= message_end && session.out_len == 0 && !rfb_session_busy(&session)) {
        cancel_deferred();
        return;
    }
    if (!tick_enabled) {
        supervisor_enable_tick();
        tick_enabled = true;
    }
    uint64_t since = now - last_pass_ms;
    uint64_t ms = since < PASS_PERIOD_MS ? PASS_PERIOD_MS - since : 1;
    uint64_t ticks = (ms + MS_PER_TICK - 1) / MS_PER_TICK;
    pass_countdown = uint8_t(ticks < 1 ? 1 : ticks);
}

} // namespace

void display_stream_tick(void) {
    uint8_t n = pass_countdown;
    if (n != 0) {
        pass_countdown = uint8_t(n - 1);
        if (n == 1) {
            supervisor_workflow_request_background();
        }
    }
}

void display_stream_init(void) {
    socketpool_socket_reset(&vnc_listening);
    socketpool_socket_reset(&vnc_incoming);
    socketpool_socket_reset(&viewer);
    keys_clear();
}

void display_stream_set_vnc(int32_t port, bool allow_keys) {
    vnc_port = port;
    vnc_keys = allow_keys;
}

void display_stream_listen(socketpool_socketpool_obj_t *pool) {
    if (vnc_port <= 0 || vnc_port > 65535 || !common_hal_socketpool_socket_get_closed(&vnc_listening)) {
        return;
    }
    if (common_hal_socketpool_socket(pool, SOCKETPOOL_AF_INET, SOCKETPOOL_SOCK_STREAM, SOCKETPOOL_IPPROTO_IP,
                                     &vnc_listening) != 0) {
        return;
    }
    common_hal_socketpool_socket_settimeout(&vnc_listening, 0);
    if (common_hal_socketpool_socket_bind(&vnc_listening, 0, uint16_t(vnc_port)) != 0 ||
        common_hal_socketpool_socket_listen(&vnc_listening, 1) != 0) {
        common_hal_socketpool_socket_close(&vnc_listening);
    }
}

void display_stream_handoff(socketpool_socket_obj_t *socket, bool websocket) {
    if (streaming) {
        // The viewer being replaced gets one last chance at what it was sent.
        if (message != nullptr && message_start < message_end) {
            ptrdiff_t n = socketpool_socket_send(&viewer, message + message_start, message_end - message_start);
            (void)n;
        }
        if (over_websocket) {
            send_close_frame(WS_CLOSE_TAKEN_OVER);
        }
        common_hal_socketpool_socket_close(&viewer);
        cancel_deferred();
    }
    free_work();
    streaming = false;
    // The connection is ours now: its old record must not close it.
    viewer = *socket;
    socketpool_socket_reset(socket);
    over_websocket = websocket;
    ws_frame_parser_init(&ws, WS_MAX_PAYLOAD);
    message = static_cast<uint8_t *>(port_malloc(RFB_WORK_SIZE, false));
    if (message == nullptr) {
        stop();
        return;
    }
    shown = stream_display_t{};
    keys_clear();
    rfb_session_start(&session, message, &host, nullptr, websocket || vnc_keys);
    message_start = message_end = 0;
    streaming = true;
    last_poll_ms = supervisor_ticks_ms64();
    last_pass_ms = 0;
}

void display_stream_background(void) {
    uint64_t now = supervisor_ticks_ms64();
    if (now - last_accept_ms >= ACCEPT_PERIOD_MS && !common_hal_socketpool_socket_get_closed(&vnc_listening)) {
        last_accept_ms = now;
        int r = socketpool_socket_accept(&vnc_listening, nullptr, &vnc_incoming);
        if (r == -9) {
            common_hal_socketpool_socket_close(&vnc_listening);
        } else if (r > 0) {
            common_hal_socketpool_socket_settimeout(&vnc_incoming, 0);
            display_stream_handoff(&vnc_incoming, false);
        }
    }
    if (!streaming) {
        return;
    }
    if (common_hal_socketpool_socket_get_closed(&viewer)) {
        stop();
        return;
    }
    if (now - last_poll_ms >= POLL_PERIOD_MS) {
        last_poll_ms = now;
        if (!common_hal_socketpool_socket_get_connected(&viewer)) {
            stop();
            return;
        }
    }
    if (message_start >= message_end) {
        read_input();
        if (!streaming) {
            return;
        }
        if (session.failed) {
            stop();
            return;
        }
    }
    if (now - last_pass_ms >= PASS_PERIOD_MS) {
        last_pass_ms = now;
        if (!write_output(now)) {
            return;
        }
    }
    defer_or_rest(now);
}

void display_stream_area_updated(displayio_display_core_t *core, const displayio_area_t *area) {
    displayio_area_t frame;
    if (streaming && stream_display_frame_area(&shown, core, area, &frame)) {
        rfb_session_mark_dirty(&session, frame.x1, frame.y1, frame.x2, frame.y2);
    }
}

uint32_t display_stream_key_count(void) {
    return keys_count;
}

uint8_t display_stream_key_take(void) {
    uint8_t c = keys_buf[keys_head];
    keys_head = uint8_t((keys_head + 1) % KEY_RING_SIZE);
    keys_count--;
    return c;
}
