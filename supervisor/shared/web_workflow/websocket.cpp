// The serial console over WebSocket: decodes the client's frames into console input, sends the
// console's output as frames, answers pings and closes, and hands the slot to the newest page.
//
// Everything runs on the main thread, from the web workflow's background pass and from the
// console's read calls, which may nest inside console output; a flag keeps the decoder from being
// entered twice. Reads are one byte at a time and non-blocking, so the decoder stops wherever the
// client's bytes run out and resumes there on the next call.
#include "supervisor/shared/web_workflow/websocket.h"

#include <cstring>

#include "supervisor/shared/interpreter_hooks.h"
#include "supervisor/shared/interrupt_char.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/web_workflow/utf8_stream.h"
#include "supervisor/shared/web_workflow/web_workflow.h"

websocket_t lk_serial;

namespace {

struct input_ring_t {
    uint8_t buf[WEBSOCKET_RING_SIZE];
    size_t head;
    size_t count;
    bool inited;
};

input_ring_t _incoming_ringbuf;
bool in_web_background;

size_t ring_free(void) {
    return WEBSOCKET_RING_SIZE - _incoming_ringbuf.count;
}

void ring_put(uint8_t c) {
    _incoming_ringbuf.buf[(_incoming_ringbuf.head + _incoming_ringbuf.count) % WEBSOCKET_RING_SIZE] = c;
    _incoming_ringbuf.count++;
}

int ring_get(void) {
    if (_incoming_ringbuf.count == 0) {
        return -1;
    }
    uint8_t c = _incoming_ringbuf.buf[_incoming_ringbuf.head];
    _incoming_ringbuf.head = (_incoming_ringbuf.head + 1) % WEBSOCKET_RING_SIZE;
    _incoming_ringbuf.count--;
    return c;
}

void ring_clear(void) {
    _incoming_ringbuf.head = 0;
    _incoming_ringbuf.count = 0;
}

void reset_client_state(websocket_t *ws) {
    ws_frame_parser_init(&ws->parser, WEBSOCKET_MAX_PAYLOAD);
    ws->control_len = 0;
    ws->out_carry_len = 0;
}

// Ends the connection. Input still unread is dropped first, so that the host ends it with an
// orderly FIN (after the close frame, when one was sent) rather than a reset.
void drop_client(websocket_t *ws) {
    uint8_t scratch[64];
    for (int i = 0; i < 64 && socketpool_socket_recv_into(&ws->socket, scratch, sizeof(scratch)) > 0; i++) {
    }
    common_hal_socketpool_socket_close(&ws->socket);
    reset_client_state(ws);
}

bool send_bytes(websocket_t *ws, bool flush, const uint8_t *bytes, size_t length) {
    return web_workflow_send_raw(&ws->socket, flush, bytes, length);
}

// Answers a complete ping with a pong carrying the same data, and a close with a close that
// repeats its status; the connection ends after a close.
void answer_control(websocket_t *ws) {
    uint8_t opcode = ws->parser.opcode;
    if (opcode == WS_OPCODE_PONG) {
        return;
    }
    uint8_t frame[WS_MAX_HEADER + WS_MAX_CONTROL_PAYLOAD];
    uint8_t answer = opcode == WS_OPCODE_PING ? WS_OPCODE_PONG : WS_OPCODE_CLOSE;
    size_t n = ws_frame_write_header(frame, answer, true, ws->control_len);
    memcpy(frame + n, ws->control, ws->control_len);
    bool close = opcode == WS_OPCODE_CLOSE;
    send_bytes(ws, close, frame, n + ws->control_len);
    if (close) {
        drop_client(ws);
    }
}

void deliver(uint8_t c) {
    if (int(c) == qk_interrupt_char) {
        // Ctrl-C discards what was typed before it.
        ring_clear();
        qk_sched_keyboard_interrupt();
    } else {
        ring_put(c);
    }
}

// Feeds one received byte to the frame parser and acts on what it reports. False when the
// connection has ended.
bool decode(websocket_t *ws, uint8_t byte) {
    uint8_t out = 0;
    ws_feed_result_t r = ws_frame_parser_feed(&ws->parser, byte, &out);
    bool control = ws_opcode_is_control(ws->parser.opcode);
    switch (r) {
        case WS_FEED_ERROR:
            websocket_send_close(ws, ws->parser.close_status);
            drop_client(ws);
            return false;
        case WS_FEED_HEADER:
            return true;
        case WS_FEED_FRAME_START:
            ws->control_len = 0;
            break;
        case WS_FEED_PAYLOAD:
            if (control) {
                ws->control[ws->control_len++] = out;
            } else {
                // Text and binary frames alike are a byte stream; fragments simply follow on.
                deliver(out);
            }
            break;
    }
    if (control && ws_frame_parser_frame_done(&ws->parser)) {
        answer_control(ws);
        return !common_hal_socketpool_socket_get_closed(&ws->socket);
    }
    return true;
}

} // namespace

void websocket_init(void) {
    socketpool_socket_reset(&lk_serial.socket);
    reset_client_state(&lk_serial);
    ring_clear();
    _incoming_ringbuf.inited = true;
}

void websocket_send_close(websocket_t *ws, uint16_t code) {
    if (common_hal_socketpool_socket_get_closed(&ws->socket) ||
        !common_hal_socketpool_socket_get_connected(&ws->socket)) {
        return;
    }
    uint8_t frame[4];
    send_bytes(ws, true, frame, ws_frame_write_close(frame, code));
}

void websocket_take_socket(websocket_t *ws, socketpool_socket_obj_t *socket) {
    if (!common_hal_socketpool_socket_get_closed(&ws->socket)) {
        // The page that had the console learns that another one took it over.
        websocket_send_close(ws, WS_CLOSE_TAKEN_OVER);
        drop_client(ws);
    }
    ws->socket = *socket;
    socketpool_socket_reset(socket);
    common_hal_socketpool_socket_settimeout(&ws->socket, 0);
    reset_client_state(ws);
}

void websocket_handoff(socketpool_socket_obj_t *socket) {
    websocket_take_socket(&lk_serial, socket);
    supervisor_status_bar_request_update(true);
}

bool websocket_client_connected(void) {
    return _incoming_ringbuf.inited && !common_hal_socketpool_socket_get_closed(&lk_serial.socket) &&
        common_hal_socketpool_socket_get_connected(&lk_serial.socket);
}

void websocket_background(void) {
    if (in_web_background || !_incoming_ringbuf.inited) {
        return;
    }
    websocket_t *ws = &lk_serial;
    if (!common_hal_socketpool_socket_get_closed(&ws->socket) &&
        !common_hal_socketpool_socket_get_connected(&ws->socket)) {
        // A send found the peer gone: free the slot.
        drop_client(ws);
        return;
    }
    if (!websocket_client_connected()) {
        return;
    }
    in_web_background = true;
    while (ring_free() > 0) {
        uint8_t byte;
        ptrdiff_t n = socketpool_socket_recv_into(&ws->socket, &byte, 1);
        if (n == -11) {
            break;
        }
        if (n != 1) {
            // The peer went away, cleanly (0) or not.
            drop_client(ws);
            break;
        }
        if (!decode(ws, byte)) {
            break;
        }
    }
    in_web_background = false;
}

uint32_t websocket_client_available(void) {
    if (!websocket_client_connected()) {
        return 0;
    }
    websocket_background();
    return uint32_t(_incoming_ringbuf.count);
}

char websocket_client_read_char(void) {
    websocket_background();
    int c = ring_get();
    return c < 0 ? char(0xFF) : char(c);
}

void websocket_client_write(const char *text, uint32_t length) {
    if (!websocket_client_connected()) {
        return;
    }
    websocket_t *ws = &lk_serial;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(text);
    // Browsers end the connection on a text frame that is not UTF-8, so a character split between
    // two writes is held back until its end arrives, and output that is not UTF-8 at all goes as
    // a binary frame.
    utf8_scan_t scan = utf8_scan(ws->out_carry, ws->out_carry_len, bytes, length);
    size_t carry_len = ws->out_carry_len;
    size_t payload = scan.complete;
    if (payload == 0) {
        memcpy(ws->out_carry + carry_len, bytes, length);
        ws->out_carry_len = uint8_t(carry_len + length);
        return;
    }
    // The first frame piece: header, the held-back bytes and as much text as fits, in one send
    // so that short output leaves as one segment.
    uint8_t first[512];
    size_t n = ws_frame_write_header(first, scan.valid ? WS_OPCODE_TEXT : WS_OPCODE_BINARY, true, payload);
    memcpy(first + n, ws->out_carry, carry_len);
    n += carry_len;
    size_t from_text = payload - carry_len;
    size_t now = from_text < sizeof(first) - n ? from_text : sizeof(first) - n;
    memcpy(first + n, bytes, now);
    n += now;
    size_t rest_start = now;
    size_t tail = length - from_text;
    // The new carry: the start of a character left incomplete at the end.
    memcpy(ws->out_carry, bytes + from_text, tail);
    ws->out_carry_len = uint8_t(tail);
    bool sent = send_bytes(ws, false, first, n) && send_bytes(ws, false, bytes + rest_start, from_text - rest_start);
    if (!sent) {
        // A frame cut short cannot be followed by another: the client is gone or stalled.
        drop_client(ws);
    }
}
