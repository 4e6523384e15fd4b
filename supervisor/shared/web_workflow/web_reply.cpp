// The web workflow's reply step: the origin check, routing, the fixed replies, the device JSON,
// the static assets and the WebSocket upgrade.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include <mbedtls/sha1.h>

#include "extmod/vfs.h"
#include "py/qkstate.h"
#include "shared-bindings/microcontroller/processor.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/vfs_api.h"
#include "supervisor/shared/version.h"
#include "supervisor/shared/web_workflow/display_stream.h"
#include "supervisor/shared/web_workflow/web_internal.h"

namespace {

// Methods are compared case-insensitively, so "get" matches GET.
bool method_is(const web_request_t *request, const char *method) {
    return strcasecmp(request->method, method) == 0;
}

// A page served by the device itself, or any page on localhost at any port, may call the API;
// an origin that is not plain http is treated as absent. False when the origin is refused.
bool origin_allowed(web_request_t *request) {
    // A request with no origin value is allowed, and its CORS block later answers with "*".
    if (request->origin[0] == '\0') {
        return true;
    }
    // A non-http origin, such as an https page, is cleared, so the CORS block sends "*" instead of
    // echoing it.
    if (strncmp(request->origin, "http://", 7) != 0) {
        request->origin[0] = '\0';
        return true;
    }
    // An http origin can only be matched against the Host value, so without one it is refused.
    if (request->host[0] == '\0') {
        return false;
    }
    const char *rest = request->origin + 7;
    if (strcmp(rest, request->host) == 0) {
        return true;
    }
    size_t host_len = strcspn(rest, ":");
    return host_len == 9 && strncmp(rest, "localhost", 9) == 0;
}

void reply_preflight(socketpool_socket_obj_t *socket, web_request_t *request) {
    // The preflight is answered before any authentication check, since browsers send preflights
    // without credentials. It lists the request headers and methods the API accepts.
    web_send_str(socket,
                 "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n"
                 "Access-Control-Expose-Headers: Access-Control-Allow-Methods\r\n"
                 "Access-Control-Allow-Headers: X-Timestamp, X-Destination, Content-Type, Authorization\r\n"
                 "Access-Control-Allow-Methods:GET, OPTIONS, PUT, DELETE, MOVE\r\n");
    web_send_cors_block(socket, request);
    web_send_str_flushed(socket, "\r\n");
}

void reply_unauthorized(socketpool_socket_obj_t *socket, web_request_t *request) {
    // With no API password set, a 403 is sent instead of a 401 challenge.
    if (web_server.api_password[0] == '\0') {
        web_reply_status(socket, request, "HTTP/1.1 403 Forbidden\r\n");
        return;
    }
    web_send_str(socket,
                 "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n"
                 "WWW-Authenticate: Basic realm=\"Larkspur\"\r\n");
    web_send_cors_block(socket, request);
    web_send_str_flushed(socket, "\r\n");
}

void reply_devices(socketpool_socket_obj_t *socket, web_request_t *request) {
    web_send_json_header(socket, request);
    // The device list is always empty, with total 0.
    web_send_chunk(socket, "{\"total\": 0, \"devices\": [");
    web_send_chunk(socket, "]}");
    web_send_end_chunk(socket);
}

void reply_version(socketpool_socket_obj_t *socket, web_request_t *request) {
    web_send_json_header(socket, request);
    // hostname is sent as an empty string, and creator_id and creation_id as fixed values; the
    // port comes from web_server.
    web_send_chunk(socket,
                   "{\"web_api_version\": 4, \"version\": \"%s\", \"build_date\": \"%s\", \"board_name\": \"%s\", "
                   "\"mcu_name\": \"native\", \"board_id\": \"%s\", \"creator_id\": %u, \"creation_id\": %u, "
                   "\"hostname\": \"%s\", \"port\": %d, ",
                   LARKSPUR_VERSION, LARKSPUR_BUILD_DATE, WEB_BOARD_NAME, LARKSPUR_BOARD_ID, 0x1209u, 12u, "",
                   int(web_server.web_api_port));
    uint8_t uid[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(uid);
    char hex[2 * COMMON_HAL_MCU_PROCESSOR_UID_LENGTH + 1];
    // Each UID byte becomes two uppercase hex digits. snprintf with size 3 writes them plus a NUL
    // that the next byte overwrites, and the last NUL ends the string in its 2n+1 buffer; bytes 0A
    // FF give "0AFF".
    for (int i = 0; i < COMMON_HAL_MCU_PROCESSOR_UID_LENGTH; i++) {
        snprintf(hex + 2 * i, 3, "%02X", uid[i]);
    }
    web_send_chunk(socket, "\"UID\": \"%s\", ", hex);
    web_send_chunk(socket, "\"ip\": \"%s\"}", web_server.our_ip_encoded);
    web_send_end_chunk(socket);
}

void reply_diskinfo(socketpool_socket_obj_t *socket, web_request_t *request) {
    web_send_json_header(socket, request);
    web_send_chunk(socket, "[");
    bool first = true;
    // Walks every mount in the VM's table but lists only FAT mounts the supervisor VFS supports.
    // root is printed with %.*s from the mount's stored length, and commas go only between
    // entries.
    for (qk_vfs_mount_t *vfs = QK_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        if (!qk_obj_is_type(vfs->obj, &qk_type_vfs_fat)) {
            continue;
        }
        auto *mount = static_cast<fs_user_mount_t *>(QK_OBJ_TO_PTR(vfs->obj));
        if (!supervisor_vfs_supported(mount)) {
            continue;
        }
        uint32_t block_size = 0;
        uint32_t total = 0;
        uint32_t free_blocks = 0;
        supervisor_vfs_statfs(mount, &block_size, &total, &free_blocks);
        // This is the same lock probe as the directory listing: a successful exclusive lock is
        // released at once and only reported.
        bool writable = filesystem_lock_exclusive(mount);
        if (writable) {
            filesystem_unlock(mount);
        }
        if (!first) {
            web_send_chunk(socket, ",");
        }
        first = false;
        web_send_chunk(socket,
                       "{\"root\": \"%.*s\", \"free\": %u, \"total\": %u, \"block_size\": %u, \"writable\": %s}",
                       int(vfs->len), vfs->str, unsigned(free_blocks), unsigned(total), unsigned(block_size),
                       writable ? "true" : "false");
    }
    web_send_chunk(socket, "]");
    web_send_end_chunk(socket);
}

// Answers the upgrade handshake and hands the connection to its channel.
void reply_upgrade(socketpool_socket_obj_t *socket, web_request_t *request) {
    // The accept value follows the WebSocket handshake: SHA-1 of the client key followed by the
    // fixed GUID, then base64. The 20 digest bytes encode to 28 characters, and the NUL makes 29.
    static const char GUID[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    uint8_t digest[20];
    mbedtls_sha1_context sha;
    mbedtls_sha1_init(&sha);
    mbedtls_sha1_starts_ret(&sha);
    mbedtls_sha1_update_ret(&sha, reinterpret_cast<const uint8_t *>(request->websocket_key),
                            strlen(request->websocket_key));
    mbedtls_sha1_update_ret(&sha, reinterpret_cast<const uint8_t *>(GUID), sizeof(GUID) - 1);
    mbedtls_sha1_finish_ret(&sha, digest);
    mbedtls_sha1_free(&sha);
    char accept[29];
    web_base64_encode(digest, sizeof(digest), accept);
    // The two final "\r\n" pieces end the last header and then the header block; only the last
    // piece is flushed.
    web_send_strs(socket, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n",
                  "Sec-WebSocket-Accept: ", accept, "\r\n", "\r\n", nullptr);
    // The display path goes to the display stream. The only other upgrade that reaches here,
    // /lk/serial/, goes to the WebSocket channel.
    if (strcmp(request->path, "/lk/display/") == 0) {
        display_stream_handoff(socket, true);
    } else {
        websocket_handoff(socket);
    }
}

} // namespace

void web_send_cors_block(socketpool_socket_obj_t *socket, web_request_t *request) {
    // Echoes the request's origin when one is left after the origin check, otherwise "*".
    web_send_strs(socket, "Access-Control-Allow-Credentials: true\r\nVary: Origin, Accept, Upgrade\r\n",
                  "Access-Control-Allow-Origin: ", request->origin[0] != '\0' ? request->origin : "*", "\r\n", nullptr);
}

void web_reply_status(socketpool_socket_obj_t *socket, web_request_t *request, const char *status_line) {
    web_send_strs(socket, status_line, "Content-Length: 0\r\n", nullptr);
    web_send_cors_block(socket, request);
    web_send_str_flushed(socket, "\r\n");
}

void web_reply_409(socketpool_socket_obj_t *socket, web_request_t *request) {
    // Content-Length 19 is the length of "USB storage active.", so changing that text means
    // changing the number.
    web_send_str(socket, "HTTP/1.1 409 Conflict\r\nContent-Length: 19\r\n");
    web_send_cors_block(socket, request);
    web_send_str_flushed(socket, "\r\nUSB storage active.");
}

void web_send_json_header(socketpool_socket_obj_t *socket, web_request_t *request) {
    // Chunked coding lets the JSON be streamed without a known length. The header is not flushed
    // here; the chunks that follow carry it out.
    web_send_str(socket, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: application/json\r\n");
    web_send_cors_block(socket, request);
    web_send_str(socket, "\r\n");
}

bool web_reply(socketpool_socket_obj_t *socket, web_request_t *request) {
    const char *path = request->path;
    // Checks run in this order: redirect, origin, path length, then routing. So a refused origin
    // gets a 403 before any authentication or path check.
    if (request->redirect) {
        web_reply_status(socket, request, "HTTP/1.1 404 Not Found\r\n");
        return false;
    }
    if (!origin_allowed(request)) {
        // The refused origin is cleared first, so the 403's CORS block sends "*" rather than
        // echoing it.
        request->origin[0] = '\0';
        web_reply_status(socket, request, "HTTP/1.1 403 Forbidden\r\n");
        return false;
    }
    if (request->path_too_long) {
        web_reply_status(socket, request, "HTTP/1.1 414 URI Too Long\r\n");
        return false;
    }
    // The file API is the only route that can return true, and OPTIONS is answered before the
    // authentication check.
    if (strncmp(path, "/fs/", 4) == 0) {
        if (method_is(request, "OPTIONS")) {
            reply_preflight(socket, request);
            return false;
        }
        if (!request->authenticated) {
            reply_unauthorized(socket, request);
            return false;
        }
        return web_file_api(socket, request);
    }
    // /edit/ needs authentication, while /code/ below does not.
    if (strcmp(path, "/edit/") == 0) {
        if (!request->authenticated) {
            reply_unauthorized(socket, request);
            return false;
        }
        web_send_asset(socket, path);
        return false;
    }
    if (strcmp(path, "/code/") == 0) {
        web_send_asset(socket, path);
        return false;
    }
    // Every /lk/ route returns false, and apart from OPTIONS only GET is accepted.
    if (strncmp(path, "/lk/", 4) == 0) {
        if (method_is(request, "OPTIONS")) {
            reply_preflight(socket, request);
        } else if (!method_is(request, "GET")) {
            web_reply_status(socket, request, "HTTP/1.1 405 Method Not Allowed\r\n");
        } else if (strcmp(path, "/lk/devices.json") == 0) {
            reply_devices(socket, request);
        } else if (strcmp(path, "/lk/version.json") == 0) {
            reply_version(socket, request);
        } else if (strcmp(path, "/lk/diskinfo.json") == 0) {
            reply_diskinfo(socket, request);
        } else if (strcmp(path, "/lk/serial/") == 0 || strcmp(path, "/lk/display/") == 0) {
            // Serial and display need authentication. An upgrade needs both the websocket flag and
            // a non-empty key; otherwise the page asset is sent.
            if (!request->authenticated) {
                reply_unauthorized(socket, request);
            } else if (request->websocket && request->websocket_key[0] != '\0') {
                reply_upgrade(socket, request);
            } else {
                web_send_asset(socket, path);
            }
        } else {
            web_reply_status(socket, request, "HTTP/1.1 404 Not Found\r\n");
        }
        return false;
    }
    // Anything else is a static asset fetched by GET, "/" being the welcome page; an unknown path
    // gets 404.
    if (!method_is(request, "GET")) {
        web_reply_status(socket, request, "HTTP/1.1 405 Method Not Allowed\r\n");
        return false;
    }
    if (!web_send_asset(socket, path)) {
        web_reply_status(socket, request, "HTTP/1.1 404 Not Found\r\n");
    }
    return false;
}
