// The web workflow's HTTP server: start-up from the settings file, one pass of the server as
// background work, the status-bar text, and sending.
//
// One connection is served at a time and carries one request; the socket is non-blocking and the
// server is polled every kernel tick, so it never holds up the program that runs meanwhile. A
// connection that goes silent for longer than the idle time-out is dropped, so that one stalled
// client cannot keep the others out.
#include "supervisor/shared/web_workflow/web_workflow.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "shared-bindings/microcontroller/processor.h"
#include "supervisor/port.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/web_workflow/display_stream.h"
#include "supervisor/shared/web_workflow/web_hooks.h"
#include "supervisor/shared/web_workflow/web_internal.h"

// Holds the one server record that every function here reads and writes. Start-up reads the
// settings once and then opens a non-blocking listener with a backlog of one. Each background pass
// runs http_pass, which feeds the active connection's bytes to the request parser, replies once
// the request is done, closes the connection and accepts the next one. The status functions
// remember what they printed last so the dirty check can report changes. The send and body-read
// helpers poll in short waits and give up once the idle time-out passes without progress.
web_server_t web_server = {};

namespace {

// Used when the time-out setting is missing, zero or negative; it bounds idle connections, stalled
// sends and body reads alike.
constexpr uint32_t DEFAULT_IDLE_TIMEOUT_MS = 10000;
// The longest single wait of a send or body read, so that the time-out is checked often.
constexpr int32_t WAIT_SLICE_MS = 10;
// Caps the connections one pass may serve, so a stream of clients cannot keep the pass from
// returning to the running program.
constexpr size_t MAX_REQUESTS_PER_PASS = 16;

// Set once the settings were read; later starts skip straight to reopening the listener.
bool configured;
// What the status bar showed last, compared by supervisor_web_workflow_status_dirty.
bool _last_enabled;
uint32_t _last_ip;
int32_t _last_web_api_port;
bool status_shown;
// Tick time of the last received byte or accept; the idle time-out of the active connection counts
// from here.
uint64_t last_activity_ms;

const char NOT_IMPLEMENTED[] = "HTTP/1.1 501 Not Implemented\r\n\r\n";

// True only when the option was set, so web_workflow_send_raw switches it back off only when it
// switched it on.
bool set_nodelay(socketpool_socket_obj_t *socket, int value) {
    return common_hal_socketpool_socket_setsockopt(socket, SOCKETPOOL_IPPROTO_TCP, SOCKETPOOL_TCP_NODELAY, &value,
                                                   sizeof(value)) == 0;
}

void close_active(void) {
    common_hal_socketpool_socket_close(&web_server.active);
}

// Drops the connection being served, lifting the autoreload suspension of its request.
void drop_active(void) {
    // in_progress means read_request_bytes suspended autoreload for this request, so suspend and
    // resume stay paired.
    if (web_server.active_request.in_progress) {
        autoreload_resume(AUTORELOAD_SUSPEND_WEB);
    }
    web_request_reset(&web_server.active_request, false);
    close_active();
}

void read_request_bytes(void) {
    web_request_t *request = &web_server.active_request;
    web_request_config_t config = {web_server.api_password};
    for (;;) {
        uint8_t c;
        // One byte at a time, so reading stops at the exact byte that completes or breaks the
        // request.
        ptrdiff_t n = socketpool_socket_recv_into(&web_server.active, &c, 1);
        // Zero means the peer closed; -107 is handled the same way, as a connection that is gone.
        if (n == 0 || n == -107) {
            drop_active();
            return;
        }
        if (n != 1) {
            // Would block, or another error: try again at the next pass.
            if (supervisor_ticks_ms64() - last_activity_ms > web_server.idle_timeout_ms) {
                drop_active();
            }
            return;
        }
        last_activity_ms = supervisor_ticks_ms64();
        // The first byte of a request suspends autoreload, which stays suspended until the reply
        // step or drop_active resumes it; clearing new_socket lets http_pass tell a started
        // request from a fresh, silent one.
        if (!request->in_progress) {
            autoreload_suspend(AUTORELOAD_SUSPEND_WEB);
            request->in_progress = true;
            request->new_socket = false;
        }
        web_parse_result_t r = web_request_feed(request, &config, c);
        // Later bytes stay unread; http_pass replies in this same pass.
        if (r == WEB_PARSE_DONE) {
            return;
        }
        if (r == WEB_PARSE_ERROR) {
            // No delay, so the short 501 leaves at once.
            set_nodelay(&web_server.active, 1);
            web_workflow_send_raw(&web_server.active, false, reinterpret_cast<const uint8_t *>(NOT_IMPLEMENTED),
                                  sizeof(NOT_IMPLEMENTED) - 1);
            request->done = true;
            // The reply step is skipped after a parser error: one answer per connection.
            request->method[0] = '\0';
            request->path[0] = '\0';
            return;
        }
    }
}

void http_pass(void) {
    for (size_t served = 0; served < MAX_REQUESTS_PER_PASS; served++) {
        web_request_t *request = &web_server.active_request;
        // An open socket that is no longer connected has lost its peer and is dropped.
        if (common_hal_socketpool_socket_get_connected(&web_server.active)) {
            read_request_bytes();
        } else if (!common_hal_socketpool_socket_get_closed(&web_server.active)) {
            drop_active();
        }
        if (request->done) {
            // An empty method marks a request already answered with 501. The drive hook runs only
            // after the socket is closed and autoreload resumed.
            bool changed = request->method[0] != '\0' && web_reply(&web_server.active, request);
            web_request_reset(request, false);
            close_active();
            autoreload_resume(AUTORELOAD_SUSPEND_WEB);
            if (changed) {
                web_workflow_drive_changed();
            }
        }
        // A half-read request keeps the slot, and a closed listener leaves nothing to accept.
        if (request->in_progress || common_hal_socketpool_socket_get_closed(&web_server.listening)) {
            return;
        }
        // A freshly accepted socket whose first byte has not arrived also keeps the slot.
        if (common_hal_socketpool_socket_get_connected(&web_server.active) && request->new_socket) {
            return;
        }
        // The slot is free: whatever is left in it is closed before accepting into it.
        close_active();
        int r = socketpool_socket_accept(&web_server.listening, nullptr, &web_server.active);
        // On -9 the listener is closed; the next supervisor_start_web_workflow reopens it because
        // it is closed.
        if (r == -9) {
            common_hal_socketpool_socket_close(&web_server.listening);
            return;
        }
        // Zero or any other negative result means nothing to accept this pass.
        if (r <= 0) {
            return;
        }
        // A time-out of 0 makes the socket non-blocking, which read_request_bytes relies on.
        common_hal_socketpool_socket_settimeout(&web_server.active, 0);
        web_request_reset(request, true);
        last_activity_ms = supervisor_ticks_ms64();
    }
}

} // namespace

bool supervisor_start_web_workflow(void) {
    mcu_reset_reason_t reason = common_hal_mcu_processor_get_reset_reason();
    // No server after a brownout or a rescue-debug reset.
    if (reason == MCU_RESET_REASON_BROWNOUT || reason == MCU_RESET_REASON_RESCUE_DEBUG) {
        return false;
    }
    if (!configured) {
        web_server.web_api_port = 80;
        // Falls back to the board name when the setting is missing or empty.
        if (settings_get_str("CANOPY_WEB_INSTANCE_NAME", web_server.web_instance_name,
                             sizeof(web_server.web_instance_name)) != SETTINGS_OK ||
            web_server.web_instance_name[0] == '\0') {
            snprintf(web_server.web_instance_name, sizeof(web_server.web_instance_name), "%s", WEB_BOARD_NAME);
        }
        settings_get_int("CANOPY_WEB_API_PORT", &web_server.web_api_port);
        // The password is read one byte in so that ':' can go in front, giving an empty user and
        // the password, which is then base64-encoded in place. Without a password start-up fails,
        // and configured stays false, so the next start tries again.
        if (settings_get_str("CANOPY_WEB_API_PASSWORD", web_server.api_password + 1,
                             sizeof(web_server.api_password) - 1) != SETTINGS_OK) {
            return false;
        }
        web_server.api_password[0] = ':';
        web_base64_in_place(web_server.api_password, strlen(web_server.api_password),
                            sizeof(web_server.api_password) - 1);
        int32_t idle_ms = int32_t(DEFAULT_IDLE_TIMEOUT_MS);
        settings_get_int("CANOPY_WEB_IDLE_TIMEOUT_MS", &idle_ms);
        // A zero or negative setting gives the default; e.g. -5 gives 10000.
        web_server.idle_timeout_ms = idle_ms > 0 ? uint32_t(idle_ms) : DEFAULT_IDLE_TIMEOUT_MS;
        web_server.encoded_ip = 0x0100007Fu; // 127.0.0.1 in network byte order
        // Formats the four bytes in memory order as the dotted text the status bar prints.
        const uint8_t *ip = reinterpret_cast<const uint8_t *>(&web_server.encoded_ip);
        snprintf(web_server.our_ip_encoded, sizeof(web_server.our_ip_encoded), "%d.%d.%d.%d", ip[0], ip[1], ip[2],
                 ip[3]);
        web_server.pool.base.type = &socketpool_socketpool_type;
        common_hal_socketpool_socketpool_construct(&web_server.pool);
        socketpool_socket_reset(&web_server.listening);
        socketpool_socket_reset(&web_server.active);
        web_request_reset(&web_server.active_request, false);
        websocket_init();
        display_stream_init();
        int32_t vnc_port = 0;
        bool vnc_keys = false;
        settings_get_int("CANOPY_WEB_VNC_PORT", &vnc_port);
        settings_get_bool("CANOPY_WEB_VNC_KEYS", &vnc_keys);
        display_stream_set_vnc(vnc_port, vnc_keys);
        configured = true;
    }
    // A connection left from before is dropped on every start, which also resumes autoreload if it
    // was mid-request.
    if (!common_hal_socketpool_socket_get_closed(&web_server.active)) {
        drop_active();
    }
    // The listener is opened only when closed, so repeated starts keep an open one.
    if (common_hal_socketpool_socket_get_closed(&web_server.listening)) {
        if (common_hal_socketpool_socket(&web_server.pool, SOCKETPOOL_AF_INET, SOCKETPOOL_SOCK_STREAM,
                                         SOCKETPOOL_IPPROTO_IP, &web_server.listening) != 0) {
            return false;
        }
        common_hal_socketpool_socket_settimeout(&web_server.listening, 0);
        if (common_hal_socketpool_socket_bind(&web_server.listening, 0, uint16_t(web_server.web_api_port)) != 0 ||
            common_hal_socketpool_socket_listen(&web_server.listening, 1) != 0) {
            common_hal_socketpool_socket_close(&web_server.listening);
            return false;
        }
        display_stream_listen(&web_server.pool);
        supervisor_status_bar_request_update(false);
    }
    socketpool_socket_poll_resume();
    return true;
}

void supervisor_web_workflow_background(void *data) {
    (void)data;
    http_pass();
    websocket_background();
    display_stream_background();
    socketpool_socket_poll_resume();
}

void supervisor_web_workflow_status(void) {
    bool enabled = configured && !common_hal_socketpool_socket_get_closed(&web_server.listening);
    if (enabled) {
        serial_write(web_server.our_ip_encoded);
        if (web_server.web_api_port != 80) {
            char port[16];
            snprintf(port, sizeof(port), ":%d", int(web_server.web_api_port));
            serial_write(port);
        }
    }
    _last_enabled = enabled;
    _last_ip = web_server.encoded_ip;
    _last_web_api_port = web_server.web_api_port;
    status_shown = true;
}

bool supervisor_web_workflow_status_dirty(void) {
    bool enabled = configured && !common_hal_socketpool_socket_get_closed(&web_server.listening);
    // Dirty before the first status and whenever enabled, the address or the port changed since
    // it.
    return !status_shown || enabled != _last_enabled || web_server.encoded_ip != _last_ip ||
        web_server.web_api_port != _last_web_api_port;
}

bool web_workflow_send_raw(socketpool_socket_obj_t *socket, bool flush, const uint8_t *bytes, size_t length) {
    // No-delay is set only for a flushed send, and cleared afterwards only if setting it
    // succeeded.
    bool nodelay = flush && set_nodelay(socket, 1);
    uint64_t last_progress = supervisor_ticks_ms64();
    while (length > 0 && common_hal_socketpool_socket_get_connected(socket)) {
        ptrdiff_t n = socketpool_socket_send(socket, bytes, length);
        if (n > 0) {
            bytes += n;
            length -= size_t(n);
            last_progress = supervisor_ticks_ms64();
            continue;
        }
        // -11 means the send would block. Any other failure ends the loop at once. A would-block
        // ends it only once the idle time-out passes with no bytes accepted; the timer restarts on
        // each progress, so a slow but steady reader is not cut off.
        if (n != -11 || supervisor_ticks_ms64() - last_progress > web_server.idle_timeout_ms) {
            break;
        }
        // The peer's window is full: wait until it reads, but not for ever.
        socketpool_socket_wait(socket, true, WAIT_SLICE_MS);
    }
    if (nodelay) {
        set_nodelay(socket, 0);
    }
    // False when the peer left or stalled with bytes still unsent.
    return length == 0;
}

void web_send_str(socketpool_socket_obj_t *socket, const char *text) {
    web_workflow_send_raw(socket, false, reinterpret_cast<const uint8_t *>(text), strlen(text));
}

void web_send_str_flushed(socketpool_socket_obj_t *socket, const char *text) {
    web_workflow_send_raw(socket, true, reinterpret_cast<const uint8_t *>(text), strlen(text));
}

void web_send_strs(socketpool_socket_obj_t *socket, const char *first, ...) {
    va_list ap;
    va_start(ap, first);
    const char *text = first;
    while (text != nullptr) {
        const char *next = va_arg(ap, const char *);
        // Only the last string is flushed, so the pieces can share segments and the end still
        // leaves at once.
        web_workflow_send_raw(socket, next == nullptr, reinterpret_cast<const uint8_t *>(text), strlen(text));
        text = next;
    }
    va_end(ap);
}

void web_send_chunk(socketpool_socket_obj_t *socket, const char *fmt, ...) {
    char body[512];
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf returns the length it wanted; longer output is cut to the 511 bytes that fit, e.g.
    // 600 wanted sends 511 with a size line of 1FF.
    int n = vsnprintf(body, sizeof(body), fmt, ap);
    va_end(ap);
    if (n <= 0) {
        return;
    }
    size_t len = size_t(n) < sizeof(body) ? size_t(n) : sizeof(body) - 1;
    char head[16];
    // The chunk size in hex, as HTTP chunked encoding requires.
    snprintf(head, sizeof(head), "%X\r\n", unsigned(len));
    web_send_str(socket, head);
    web_workflow_send_raw(socket, false, reinterpret_cast<const uint8_t *>(body), len);
    web_send_str(socket, "\r\n");
}

void web_send_end_chunk(socketpool_socket_obj_t *socket) {
    web_send_str_flushed(socket, "0\r\n\r\n");
}

ptrdiff_t web_recv_body(socketpool_socket_obj_t *socket, uint8_t *buf, size_t len) {
    uint64_t start = supervisor_ticks_ms64();
    for (;;) {
        ptrdiff_t n = socketpool_socket_recv_into(socket, buf, len);
        // Data, end of stream or an error returns at once; only -11 waits, and -110 comes back
        // once the idle time-out passes from the start of the call.
        if (n != -11) {
            return n;
        }
        if (supervisor_ticks_ms64() - start > web_server.idle_timeout_ms) {
            return -110;
        }
        socketpool_socket_wait(socket, false, WAIT_SLICE_MS);
    }
}

void web_discard_body(socketpool_socket_obj_t *socket, uint32_t count) {
    uint8_t buf[64];
    while (count > 0) {
        // Reads at most 64 bytes at a time; on end, error or time-out it stops early, leaving the
        // rest of the body unread.
        ptrdiff_t n = web_recv_body(socket, buf, count < sizeof(buf) ? count : sizeof(buf));
        if (n <= 0) {
            return;
        }
        count -= uint32_t(n);
    }
}
