// The WebSocket frame parser and header writer, independent of any socket.
#include "supervisor/shared/web_workflow/websocket_frame.h"

namespace {

ws_feed_result_t fail(ws_frame_parser_t *p, uint16_t status) {
    p->failed = true;
    p->close_status = status;
    p->frame_done = false;
    return WS_FEED_ERROR;
}

bool opcode_known(uint8_t opcode) {
    return opcode <= WS_OPCODE_BINARY || (opcode >= WS_OPCODE_CLOSE && opcode <= WS_OPCODE_PONG);
}

// The first header byte: FIN, the reserved bits (no extension is agreed, so they must be clear)
// and the opcode, checked against the message in progress.
ws_feed_result_t first_byte(ws_frame_parser_t *p, uint8_t byte) {
    p->fin = (byte & 0x80) != 0;
    p->opcode = byte & 0x0F;
    p->masked = false;
    p->payload_length = 0;
    p->payload_index = 0;
    p->payload_len_size = 0;
    if ((byte & 0x70) != 0 || !opcode_known(p->opcode)) {
        return fail(p, WS_CLOSE_PROTOCOL_ERROR);
    }
    if (ws_opcode_is_control(p->opcode)) {
        // Control frames may come between the fragments of a message but are never fragmented.
        if (!p->fin) {
            return fail(p, WS_CLOSE_PROTOCOL_ERROR);
        }
    } else {
        bool continuation = p->opcode == WS_OPCODE_CONTINUATION;
        if (continuation != p->in_message) {
            return fail(p, WS_CLOSE_PROTOCOL_ERROR);
        }
        p->in_message = !p->fin;
    }
    p->header_index = 1;
    return WS_FEED_HEADER;
}

ws_feed_result_t second_byte(ws_frame_parser_t *p, uint8_t byte) {
    p->masked = (byte & 0x80) != 0;
    uint8_t len = byte & 0x7F;
    // Every frame from a client must be masked.
    if (!p->masked) {
        return fail(p, WS_CLOSE_PROTOCOL_ERROR);
    }
    if (len <= 125) {
        p->payload_length = len;
        p->payload_len_size = 0;
    } else {
        p->payload_len_size = len == 126 ? 2 : 8;
    }
    if (ws_opcode_is_control(p->opcode)) {
        if (len > WS_MAX_CONTROL_PAYLOAD) {
            return fail(p, WS_CLOSE_PROTOCOL_ERROR);
        }
    } else if (p->payload_len_size == 0 && len > p->max_payload) {
        return fail(p, WS_CLOSE_TOO_BIG);
    }
    p->header_len = uint8_t(2 + p->payload_len_size + 4);
    p->header_index = 2;
    return WS_FEED_HEADER;
}

// The header is complete: checks what depends on the whole length.
ws_feed_result_t header_done(ws_frame_parser_t *p) {
    if (p->opcode == WS_OPCODE_CLOSE && p->payload_length == 1) {
        // A close payload starts with a two-byte status.
        return fail(p, WS_CLOSE_PROTOCOL_ERROR);
    }
    p->frame_done = p->payload_length == 0;
    if (p->frame_done) {
        p->header_index = 0;
    }
    return WS_FEED_FRAME_START;
}

} // namespace

bool ws_opcode_is_control(uint8_t opcode) {
    return (opcode & 0x08) != 0;
}

void ws_frame_parser_init(ws_frame_parser_t *p, uint32_t max_payload) {
    *p = {};
    p->max_payload = max_payload;
}

bool ws_frame_parser_frame_done(const ws_frame_parser_t *p) {
    return p->frame_done;
}

ws_feed_result_t ws_frame_parser_feed(ws_frame_parser_t *p, uint8_t byte, uint8_t *payload_byte) {
    if (p->failed) {
        return WS_FEED_ERROR;
    }
    p->frame_done = false;
    if (p->header_index == 0) {
        return first_byte(p, byte);
    }
    if (p->header_index == 1) {
        return second_byte(p, byte);
    }
    if (p->header_index < p->header_len) {
        uint8_t length_end = uint8_t(2 + p->payload_len_size);
        if (p->header_index < length_end) {
            // Extended length, most significant byte first; the top bit of a 64-bit length must be 0.
            if (p->header_index == 2 && p->payload_len_size == 8 && (byte & 0x80) != 0) {
                return fail(p, WS_CLOSE_PROTOCOL_ERROR);
            }
            p->payload_length = (p->payload_length << 8) | byte;
            p->header_index++;
            if (p->header_index == length_end && p->payload_length > p->max_payload) {
                return fail(p, WS_CLOSE_TOO_BIG);
            }
        } else {
            p->mask[p->header_index - length_end] = byte;
            p->header_index++;
        }
        if (p->header_index == p->header_len) {
            return header_done(p);
        }
        return WS_FEED_HEADER;
    }
    *payload_byte = uint8_t(byte ^ p->mask[p->payload_index & 3]);
    p->payload_index++;
    if (p->payload_index == p->payload_length) {
        p->frame_done = true;
        p->header_index = 0;
    }
    return WS_FEED_PAYLOAD;
}

size_t ws_frame_write_header(uint8_t *out, uint8_t opcode, bool fin, uint64_t payload_length) {
    out[0] = uint8_t((fin ? 0x80 : 0x00) | (opcode & 0x0F));
    if (payload_length < 126) {
        out[1] = uint8_t(payload_length);
        return 2;
    }
    if (payload_length <= 0xFFFF) {
        out[1] = 126;
        out[2] = uint8_t(payload_length >> 8);
        out[3] = uint8_t(payload_length);
        return 4;
    }
    out[1] = 127;
    for (int i = 0; i < 8; i++) {
        out[2 + i] = uint8_t(payload_length >> (8 * (7 - i)));
    }
    return 10;
}

size_t ws_frame_write_close(uint8_t *out, uint16_t status) {
    out[0] = 0x80 | WS_OPCODE_CLOSE;
    out[1] = 2;
    out[2] = uint8_t(status >> 8);
    out[3] = uint8_t(status);
    return 4;
}
