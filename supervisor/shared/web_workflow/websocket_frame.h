// WebSocket framing without a transport: an incremental frame parser fed one received byte at a
// time, and the header writer for frames the device sends.
//
// The parser checks what a server must check of a client's frames (masking, known opcodes, the
// limits on control frames, the order of fragments, the length limit of its user) and reports the
// first violation with the close status to answer it with. It keeps no payload: each payload byte
// is handed back unmasked as it arrives, so a user decides what to keep.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum : uint8_t {
    WS_OPCODE_CONTINUATION = 0x0,
    WS_OPCODE_TEXT = 0x1,
    WS_OPCODE_BINARY = 0x2,
    WS_OPCODE_CLOSE = 0x8,
    WS_OPCODE_PING = 0x9,
    WS_OPCODE_PONG = 0xA,
};

// Close statuses the device sends.
enum : uint16_t {
    WS_CLOSE_NORMAL = 1000,
    WS_CLOSE_PROTOCOL_ERROR = 1002,
    WS_CLOSE_TOO_BIG = 1009,
    // Another page took over the connection.
    WS_CLOSE_TAKEN_OVER = 4000,
};

// The longest payload a control frame may carry.
constexpr uint32_t WS_MAX_CONTROL_PAYLOAD = 125;
// The longest header a frame can have: 2 bytes, 8 of extended length, 4 of mask.
constexpr size_t WS_MAX_HEADER = 14;

enum ws_feed_result_t : uint8_t {
    // The byte belonged to a header that is not complete yet.
    WS_FEED_HEADER,
    // The byte completed a header: `opcode`, `fin` and `payload_length` describe the frame.
    WS_FEED_FRAME_START,
    // The byte was payload; its unmasked value is in the out parameter.
    WS_FEED_PAYLOAD,
    // The frame broke the protocol; `close_status` says how to answer. Further bytes are refused
    // with the same result until the parser is reset.
    WS_FEED_ERROR,
};

struct ws_frame_parser_t {
    // The largest data-frame payload accepted; longer frames get WS_CLOSE_TOO_BIG.
    uint32_t max_payload;
    // Opcode (low four bits of the first byte), FIN bit and payload length of the current frame.
    uint8_t opcode;
    bool fin;
    bool masked;
    uint8_t mask[4];
    // Header bytes consumed of the current frame, and the header's full length once known.
    uint8_t header_index;
    uint8_t header_len;
    uint8_t payload_len_size;
    uint64_t payload_length;
    // Payload bytes consumed of the current frame.
    uint64_t payload_index;
    // A fragmented data message is in progress (its first frame had no FIN).
    bool in_message;
    // The last byte fed ended a frame.
    bool frame_done;
    bool failed;
    uint16_t close_status;
};

// Starts a parser between frames, with no message in progress.
void ws_frame_parser_init(ws_frame_parser_t *p, uint32_t max_payload);

// Takes one received byte. With WS_FEED_PAYLOAD, `*payload_byte` is the unmasked byte.
ws_feed_result_t ws_frame_parser_feed(ws_frame_parser_t *p, uint8_t byte, uint8_t *payload_byte);

// True when the last byte fed ended a frame (its last payload byte, or a header with an empty
// payload); the next byte starts a new frame.
bool ws_frame_parser_frame_done(const ws_frame_parser_t *p);

// True for the control opcodes (close, ping, pong).
bool ws_opcode_is_control(uint8_t opcode);

// Writes the header of an unmasked frame with FIN set (or not) into `out` (at least WS_MAX_HEADER
// bytes); returns its length: 2, 4 or 10 bytes.
size_t ws_frame_write_header(uint8_t *out, uint8_t opcode, bool fin, uint64_t payload_length);

// Writes a close frame with `status` into `out` (4 bytes); returns 4.
size_t ws_frame_write_close(uint8_t *out, uint16_t status);
