// The web workflow's static assets: pages, scripts, style sheet and icon, stored gzip-compressed
// and sent as they are, with a long cache lifetime.
#include <cstdio>
#include <cstring>

#include "supervisor/shared/web_workflow/web_internal.h"
#include "web_assets.h"

bool web_send_asset(socketpool_socket_obj_t *socket, const char *path) {
    for (const web_asset_t &asset : web_assets) {
        if (strcmp(asset.route, path) != 0) {
            continue;
        }
        char length[40];
        snprintf(length, sizeof(length), "Content-Length: %u\r\n", unsigned(asset.size));
        web_send_strs(socket, "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n", length, "Content-Type: ", asset.type,
                      "\r\nCache-Control: max-age=31536000\r\nVary: Accept\r\n\r\n", nullptr);
        web_workflow_send_raw(socket, true, asset.data, asset.size);
        return true;
    }
    return false;
}
