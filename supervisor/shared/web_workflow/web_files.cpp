// The web workflow's file API under "/fs/": listing, download, upload, directories, delete, move.
//
// Paths are percent-decoded and then checked: a decoded NUL byte, a "." or ".." component, a
// backslash or a colon makes the request a bad one, so every operation names exactly the entry
// the client asked for, inside the drive.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/vfs_api.h"
#include "supervisor/shared/web_workflow/web_internal.h"
#include "supervisor/shared/workflow_files.h"

namespace {

// Each status line carries its own CRLF, because web_reply_status sends the Content-Length header
// right after it.
constexpr char BAD_REQUEST[] = "HTTP/1.1 400 Bad Request\r\n";
constexpr char NOT_FOUND[] = "HTTP/1.1 404 Not Found\r\n";

// Every reply sent through here has an empty body, the CORS headers and a flush, so one call
// completes the response.
void reply(socketpool_socket_obj_t *socket, web_request_t *request, const char *status_line) {
    web_reply_status(socket, request, status_line);
}

// Decodes a path in place and checks it; false when it must not be acted on.
bool decode_path(char *path) {
    // The decoder returns the decoded length, and a %00 leaves a NUL inside the string, so strlen
    // comes out shorter: "/fs/a%00b" decodes to 7 bytes while strlen sees 5, and the path is
    // refused.
    size_t len = web_percent_decode_in_place(path);
    if (len != strlen(path)) {
        return false;
    }
    // The component scan below splits only on '/', so a backslash or a colon anywhere refuses the
    // path without being scanned.
    if (strchr(path, '\\') != nullptr || strchr(path, ':') != nullptr) {
        return false;
    }
    // Each pass skips a run of slashes and measures one component up to the next '/'. Only a
    // component that is exactly "." or ".." is refused, so "/fs/a/..b/" passes while "/fs//a/../b"
    // stops at "..". A trailing slash leaves nothing after the skip and ends the loop.
    for (const char *p = path; *p != '\0';) {
        while (*p == '/') {
            p++;
        }
        size_t n = strcspn(p, "/");
        if ((n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.')) {
            return false;
        }
        p += n;
    }
    return true;
}

// Removes the final "/" (unless the path is the root); whether there was one.
bool strip_directory_slash(char *p) {
    // Examples: "/lib/" becomes "/lib" and gives true, "/" stays "/" and gives true, and "/lib" or
    // "" give false. The caller passes the path after "/fs", so "/fs/" yields the root "/" flagged
    // as a directory.
    size_t n = strlen(p);
    if (n == 0 || p[n - 1] != '/') {
        return false;
    }
    if (n > 1) {
        p[n - 1] = '\0';
    }
    return true;
}

// Looks at the text after the last dot of the whole path and compares case-sensitively. So
// "/lib.d/readme", whose dot is in a directory name, and "CODE.PY" both fall back to
// application/octet-stream.
const char *content_type(const char *path) {
    const char *dot = strrchr(path, '.');
    if (dot == nullptr) {
        return "Content-Type:application/octet-stream\r\n";
    }
    if (strcmp(dot, ".txt") == 0 || strcmp(dot, ".py") == 0 || strcmp(dot, ".toml") == 0) {
        return "Content-Type:text/plain;charset=UTF-8\r\n";
    }
    if (strcmp(dot, ".js") == 0) {
        return "Content-Type:text/javascript;charset=UTF-8\r\n";
    }
    if (strcmp(dot, ".html") == 0) {
        return "Content-Type:text/html;charset=UTF-8\r\n";
    }
    if (strcmp(dot, ".json") == 0) {
        return "Content-Type:application/json;charset=UTF-8\r\n";
    }
    return "Content-Type:application/octet-stream\r\n";
}

void list_directory(socketpool_socket_obj_t *socket, web_request_t *request, fs_user_mount_t *mount,
                    supervisor_vfs_dir_t *dir) {
    // The first entry is read before any header goes out, so a failure can still become a 404.
    // After that the 200 is sent, and an error can only cut the list short. An empty name ends the
    // listing.
    char name[256];
    bool is_dir = false;
    uint32_t size = 0;
    uint64_t mtime_ns = 0;
    if (supervisor_vfs_readdir(dir, name, sizeof(name), &is_dir, &size, &mtime_ns) != FR_OK) {
        reply(socket, request, NOT_FOUND);
        return;
    }
    uint32_t block_size = 0;
    uint32_t total = 0;
    uint32_t free_blocks = 0;
    supervisor_vfs_statfs(mount, &block_size, &total, &free_blocks);
    // Writable is only a probe: an exclusive lock that succeeds is released at once, so the value
    // says whether a write would have been allowed at this moment.
    bool writable = filesystem_lock_exclusive(mount);
    if (writable) {
        filesystem_unlock(mount);
    }
    web_send_json_header(socket, request);
    web_send_chunk(socket, "{\"free\": %u, \"total\": %u, \"block_size\": %u, \"writable\": %s, ",
                   unsigned(free_blocks), unsigned(total), unsigned(block_size), writable ? "true" : "false");
    web_send_chunk(socket, "\"files\": [");
    bool first = true;
    while (name[0] != '\0') {
        if (!first) {
            web_send_chunk(socket, ",");
        }
        first = false;
        char time_text[32];
        // Nanoseconds are printed as whole seconds followed by the remainder padded to nine
        // digits. For example, 12000000034 ns gives "12" then "000000034". Values below one second
        // are printed alone, so 0 stays "0".
        if (mtime_ns < 1000000000u) {
            snprintf(time_text, sizeof(time_text), "%u", unsigned(mtime_ns));
        } else {
            snprintf(time_text, sizeof(time_text), "%llu%09u", (unsigned long long)(mtime_ns / 1000000000u),
                     unsigned(mtime_ns % 1000000000u));
        }
        // Directories always report file_size 0, whatever size readdir returned.
        web_send_chunk(socket, "{\"name\": \"%s\", \"directory\": %s, \"modified_ns\": %s, \"file_size\": %u }", name,
                       is_dir ? "true" : "false", time_text, is_dir ? 0u : unsigned(size));
        // A failed read after the first entry still closes the JSON array normally; the 200 has
        // already been sent.
        if (supervisor_vfs_readdir(dir, name, sizeof(name), &is_dir, &size, &mtime_ns) != FR_OK) {
            break;
        }
    }
    web_send_chunk(socket, "]}");
    web_send_end_chunk(socket);
}

void get_file(socketpool_socket_obj_t *socket, web_request_t *request, fs_user_mount_t *mount, const char *path) {
    supervisor_vfs_file_t file;
    if (supervisor_vfs_open_file(mount, path, VFS_OPEN_READ, 0, &file) != FR_OK) {
        reply(socket, request, NOT_FOUND);
        return;
    }
    // The whole file size goes into Content-Length before the body, which is then read and sent in
    // pieces of up to 64 bytes.
    uint32_t total = supervisor_vfs_file_size(&file);
    char length[40];
    snprintf(length, sizeof(length), "Content-Length: %u\r\n", unsigned(total));
    web_send_strs(socket, "HTTP/1.1 200 OK\r\n", length, content_type(path), nullptr);
    web_send_cors_block(socket, request);
    web_send_str(socket, "\r\n");
    uint32_t left = total;
    bool nodelay = false;
    while (left > 0) {
        uint8_t buf[64];
        uint32_t n = 0;
        if (supervisor_vfs_read_file(&file, buf, left < sizeof(buf) ? left : sizeof(buf), &n) != FR_OK || n == 0) {
            break;
        }
        left -= n;
        // Once fewer than 64 unread bytes remain, TCP_NODELAY is switched on so the last pieces
        // are not held back by Nagle's algorithm. For a 150-byte file this happens after the
        // second read, with 22 bytes left. nodelay is true only when setsockopt returned 0, and
        // only then is the option turned off again after the loop.
        if (left < 64 && !nodelay) {
            int one = 1;
            nodelay = common_hal_socketpool_socket_setsockopt(socket, SOCKETPOOL_IPPROTO_TCP, SOCKETPOOL_TCP_NODELAY,
                                                              &one, sizeof(one)) == 0;
        }
        web_workflow_send_raw(socket, false, buf, n);
        // A closed connection ends the transfer early; the file is still closed below.
        if (!common_hal_socketpool_socket_get_connected(socket)) {
            break;
        }
    }
    if (nodelay) {
        int zero = 0;
        common_hal_socketpool_socket_setsockopt(socket, SOCKETPOOL_IPPROTO_TCP, SOCKETPOOL_TCP_NODELAY, &zero,
                                                sizeof(zero));
    }
    supervisor_vfs_close_file(&file);
}

// The name an upload over an existing file is written under until it is complete.
bool temporary_name(const char *path, char *out, size_t size) {
    // The temporary file sits next to the target, with ".upload~" before its name: "/lib/code.py"
    // gives "/lib/.upload~code.py" and "x" gives ".upload~x". The result is false when the name
    // does not fit in `size` (snprintf reports the untruncated length) or when snprintf fails.
    const char *slash = strrchr(path, '/');
    size_t dir_len = slash == nullptr ? 0 : size_t(slash - path) + 1;
    int n = snprintf(out, size, "%.*s.upload~%s", int(dir_len), path, path + dir_len);
    return n > 0 && size_t(n) < size;
}

// Receives the body into an open file; false when the peer went away, fell silent, or a write
// failed. `left` tells how much of the body was not read.
bool receive_body(socketpool_socket_obj_t *socket, supervisor_vfs_file_t *file, uint32_t *left) {
    // Each read asks for at most min(*left, 64) bytes, so nothing past the declared body is taken
    // off the socket. *left drops only after a chunk has been written in full.
    while (*left > 0) {
        uint8_t buf[64];
        ptrdiff_t n = web_recv_body(socket, buf, *left < sizeof(buf) ? *left : sizeof(buf));
        if (n <= 0) {
            return false;
        }
        uint32_t written = 0;
        if (supervisor_vfs_write_file(file, buf, uint32_t(n), &written) != FR_OK || written != uint32_t(n)) {
            return false;
        }
        *left -= uint32_t(n);
    }
    return true;
}

// Drops the body of a refused upload. A client that asked for 100-continue has not sent it, and
// waiting for it would only hold up the answer.
void discard_unsent_body(socketpool_socket_obj_t *socket, web_request_t *request) {
    if (!request->expect) {
        web_discard_body(socket, request->content_length);
    }
}

// An upload. A new file is written in place and removed if the upload fails; an existing file is
// replaced only once the whole body has arrived (it is written under a temporary name first), so
// a client that goes away mid-upload never costs the old content. Only when the drive has no room
// for both copies is the existing file overwritten in place.
bool put_file(socketpool_socket_obj_t *socket, web_request_t *request, fs_user_mount_t *mount, const char *path) {
    // Without a usable length the body cannot be drained, so the 400 goes out at once, and false
    // reports that nothing was written.
    if (request->bad_content_length) {
        reply(socket, request, BAD_REQUEST);
        return false;
    }
    uint32_t length = request->content_length;
    // From here on the exclusive lock is held, and each return below releases it before its reply.
    // A lock that cannot be taken refuses the upload with 409 and false.
    if (!filesystem_lock_exclusive(mount)) {
        discard_unsent_body(socket, request);
        web_reply_409(socket, request);
        return false;
    }
    // The request's millisecond timestamp becomes nanoseconds for the file's mtime; for example,
    // 1500 ms gives 1500000000 ns.
    uint64_t mtime_ns = request->timestamp_ms * 1000000u;
    supervisor_vfs_file_t file;
    bool is_dir = false;
    // The stat result picks the case. FR_NO_FILE means a new file, written directly. A directory
    // turns into FR_DENIED and so a 500. An existing file gets the temporary name, and a name too
    // long for the 300-byte buffer becomes FR_INVALID_NAME and so a 404. Any other stat error goes
    // straight to the error replies.
    fat_result_t r = supervisor_vfs_stat(mount, path, &is_dir, nullptr, nullptr);
    bool new_file = r == FR_NO_FILE;
    char temp[300];
    const char *target = path;
    if (r == FR_OK && is_dir) {
        r = FR_DENIED;
    } else if (r == FR_OK) {
        if (!temporary_name(path, temp, sizeof(temp))) {
            r = FR_INVALID_NAME;
        } else {
            target = temp;
        }
    }
    if (r == FR_OK || r == FR_NO_FILE) {
        // The truncating open only touches the temporary copy or a new file, never the existing
        // content.
        r = supervisor_vfs_open_file(mount, target, VFS_OPEN_WRITE | VFS_OPEN_TRUNCATE, mtime_ns, &file);
    }
    if (r != FR_OK) {
        // The lock is released and the body drained before the error reply; this path also returns
        // true.
        filesystem_unlock(mount);
        discard_unsent_body(socket, request);
        if (r == FR_NO_PATH || r == FR_INVALID_NAME) {
            reply(socket, request, NOT_FOUND);
        } else if (r == FR_WRITE_PROTECTED || r == FR_LOCKED) {
            web_reply_409(socket, request);
        } else {
            reply(socket, request, "HTTP/1.1 500 Internal Server Error\r\n");
        }
        return true;
    }
    // Room check: growing the file to its new size must work before any byte is accepted. When
    // there is no room for a second copy, the existing file is written in place after all.
    supervisor_vfs_seek_file(&file, length);
    // tell after the seek shows how far the file could grow: a 5000-byte upload with tell at 3000
    // means there is no room. Only the temporary copy falls back: it is removed, and the existing
    // file is reopened without truncation.
    if (supervisor_vfs_tell_file(&file) < length && target != path) {
        supervisor_vfs_close_file(&file);
        supervisor_vfs_unlink(mount, target);
        target = path;
        if (supervisor_vfs_open_file(mount, path, VFS_OPEN_WRITE, mtime_ns, &file) == FR_OK) {
            // old_size is kept so that a failed grow can be undone. The file is cut back to its
            // old length and rewound, leaving tell at 0, which the check below refuses for any
            // non-empty upload.
            uint32_t old_size = supervisor_vfs_file_size(&file);
            supervisor_vfs_seek_file(&file, length);
            if (supervisor_vfs_tell_file(&file) < length) {
                supervisor_vfs_seek_file(&file, old_size);
                supervisor_vfs_truncate_file(&file);
                supervisor_vfs_seek_file(&file, 0);
            }
        }
    }
    // On refusal, a temporary copy is always removed, a file this request created is removed, and
    // an existing file keeps its content. A client waiting on 100-continue gets 417 and has sent
    // no body; any other client's body is drained before the 413.
    if (!file.open || supervisor_vfs_tell_file(&file) < length) {
        if (target != path) {
            supervisor_vfs_close_file(&file);
            supervisor_vfs_unlink(mount, target);
        } else if (file.open) {
            supervisor_vfs_close_file(&file);
            if (new_file) {
                supervisor_vfs_unlink(mount, target);
            }
        }
        filesystem_unlock(mount);
        if (request->expect) {
            reply(socket, request, "HTTP/1.1 417 Expectation Failed\r\n");
        } else {
            web_discard_body(socket, length);
            reply(socket, request, "HTTP/1.1 413 Payload Too Large\r\n");
        }
        return true;
    }
    if (request->expect) {
        // 100 Continue is sent only after the room check passes, and it is flushed so the waiting
        // client starts sending the body.
        web_send_str(socket, "HTTP/1.1 100 Continue\r\n");
        web_send_cors_block(socket, request);
        web_send_str_flushed(socket, "\r\n");
    }
    // Truncating at the current position, which is `length`, drops anything beyond the new size.
    // For example, an 8000-byte file overwritten in place by 5000 bytes loses its last 3000. The
    // body is then written from the start.
    supervisor_vfs_truncate_file(&file);
    supervisor_vfs_seek_file(&file, 0);
    uint32_t left = length;
    bool ok = receive_body(socket, &file, &left);
    // The close runs before ok is tested, so the file is closed even when the body failed; a
    // failed close also fails the upload.
    ok = supervisor_vfs_close_file(&file) == FR_OK && ok;
    if (ok && target != path) {
        // The old file is removed and the temporary copy renamed into its place only after the
        // complete body has arrived.
        ok = supervisor_vfs_unlink(mount, path) == FR_OK && supervisor_vfs_rename(mount, target, path) == FR_OK;
    }
    // On failure the temporary copy, or a partly written new file, is removed; an existing file
    // overwritten in place keeps whatever was written.
    if (!ok && (target != path || new_file)) {
        supervisor_vfs_unlink(mount, target);
    }
    filesystem_unlock(mount);
    if (!ok) {
        // left still counts the body bytes not taken off the socket, so only those are drained
        // before the 500. Success answers 201 for a new file and 204 for a replaced one.
        web_discard_body(socket, left);
        reply(socket, request, "HTTP/1.1 500 Internal Server Error\r\n");
    } else {
        reply(socket, request, new_file ? "HTTP/1.1 201 Created\r\n" : "HTTP/1.1 204 No Content\r\n");
    }
    return true;
}

bool method_is(const web_request_t *request, const char *method) {
    return strcasecmp(request->method, method) == 0;
}

} // namespace

bool web_file_api(socketpool_socket_obj_t *socket, web_request_t *request) {
    // Decoding comes first, so every method below sees the checked, decoded path. A refused path
    // changes nothing and returns false.
    if (!decode_path(request->path)) {
        reply(socket, request, BAD_REQUEST);
        return false;
    }
    // Skipping "/fs" keeps the leading slash: "/fs/lib/a.py" gives "/lib/a.py". web_reply routes
    // only paths with a literal "/fs/" prefix here, and decoding leaves that prefix as it is.
    char *p = request->path + 3;
    // A trailing slash marks a directory request; it is removed from p in every case, and the flag
    // is what the branches below use.
    bool directory = strip_directory_slash(p);
    if (method_is(request, "DELETE")) {
        // The recursive delete works on the path without its slash, so "/fs/lib/" and "/fs/lib"
        // delete the same entry. It returns 204 and true on success, and write protection gives
        // 409.
        fat_result_t r = supervisor_workflow_delete_recursive(p);
        if (r == FR_OK) {
            reply(socket, request, "HTTP/1.1 204 No Content\r\n");
            return true;
        }
        if (r == FR_WRITE_PROTECTED) {
            web_reply_409(socket, request);
            return false;
        }
        reply(socket, request,
              r == FR_NO_FILE || r == FR_NO_PATH ? NOT_FOUND : "HTTP/1.1 500 Internal Server Error\r\n");
        return false;
    }
    if (method_is(request, "MOVE")) {
        char *dest = request->destination;
        // The destination gets the same decoding and checks and must itself lie under "/fs/". An
        // existing destination answers 412.
        if (!decode_path(dest) || strncmp(dest, "/fs/", 4) != 0) {
            reply(socket, request, BAD_REQUEST);
            return false;
        }
        strip_directory_slash(dest + 3);
        fat_result_t r = supervisor_workflow_move(p, dest + 3);
        if (r == FR_OK) {
            reply(socket, request, "HTTP/1.1 201 Created\r\n");
            return true;
        }
        if (r == FR_WRITE_PROTECTED) {
            web_reply_409(socket, request);
            return false;
        }
        reply(socket, request,
              r == FR_EXIST                            ? "HTTP/1.1 412 Precondition Failed\r\n"
                  : r == FR_NO_FILE || r == FR_NO_PATH ? NOT_FOUND
                                                       : "HTTP/1.1 500 Internal Server Error\r\n");
        return false;
    }
    if (directory && method_is(request, "PUT")) {
        // A PUT ending in a slash creates the directory and any missing parents. A directory that
        // already exists (FR_EXIST) answers 204 but returns false, as nothing changed.
        fat_result_t r = supervisor_workflow_mkdir_parents(request->timestamp_ms * 1000000u, p);
        if (r == FR_OK) {
            reply(socket, request, "HTTP/1.1 201 Created\r\n");
            return true;
        }
        if (r == FR_WRITE_PROTECTED) {
            web_reply_409(socket, request);
            return false;
        }
        reply(socket, request,
              r == FR_EXIST         ? "HTTP/1.1 204 No Content\r\n"
                  : r == FR_NO_PATH ? NOT_FOUND
                                    : "HTTP/1.1 500 Internal Server Error\r\n");
        return false;
    }
    const char *inner = nullptr;
    // filesystem_for_path splits p into its mount and the path inside that mount; an empty inner
    // path is opened as "/".
    fs_user_mount_t *mount = filesystem_for_path(p, &inner);
    if (mount == nullptr || !supervisor_vfs_supported(mount)) {
        reply(socket, request, NOT_FOUND);
        return false;
    }
    if (directory) {
        if (!method_is(request, "GET")) {
            reply(socket, request, "HTTP/1.1 405 Method Not Allowed\r\n");
            return false;
        }
        supervisor_vfs_dir_t dir;
        if (supervisor_vfs_opendir(mount, inner[0] != '\0' ? inner : "/", &dir) != FR_OK) {
            reply(socket, request, NOT_FOUND);
            return false;
        }
        // Only a JSON request gets the listing. A plain GET of "/fs/" gets the file browser page,
        // and any other directory a 404. The directory is closed on every branch.
        if (request->json) {
            list_directory(socket, request, mount, &dir);
        } else if (strcmp(p, "/") == 0) {
            web_send_asset(socket, "/fs/");
        } else {
            reply(socket, request, NOT_FOUND);
        }
        supervisor_vfs_closedir(&dir);
        return false;
    }
    if (method_is(request, "GET")) {
        // GET and PUT on a file use the path inside the mount, not p.
        get_file(socket, request, mount, inner);
        return false;
    }
    if (method_is(request, "PUT")) {
        // A refused upload (409, 400) changed nothing, so it must not restart the program.
        return put_file(socket, request, mount, inner);
    }
    // Any other method on a file path answers 405.
    reply(socket, request, "HTTP/1.1 405 Method Not Allowed\r\n");
    return false;
}
