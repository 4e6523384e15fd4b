// A seeded random-input driver for the web workflow: whole HTTP requests sent to the real server
// over loopback, and random settings files read by the settings reader.
//
// usage: fuzz_web [--iterations N] [--seconds S] [--seed SEED] [--max-len BYTES] [--verbose]
//
// The server runs in this process over a fresh drive in a scratch directory, with a password and
// a short idle time-out in its settings file. Each request is a mutation of a corpus of valid
// requests (every route and method, good and bad credentials, path tricks such as "..",
// "%2e%2e", "%00", doubled slashes and backslashes, odd lengths and headers) or random bytes; it
// is sent on a new connection whose sending side is then shut, and the server is run until it
// closes the connection. A request that keeps the server busy for more than 10 seconds aborts as
// a hang. Each settings input is a random file read through every typed getter. At the end the
// scratch directory must hold nothing but the flash image, whose volume must pass fsck.fat -n
// when that tool is installed. On a failure the driver prints the seed, the iteration and the
// input, and exits with status 1.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <random>
#include <string>
#include <vector>

#include "ports/zephyr-lk/os/flash.h"
#include "supervisor/flash.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/vfs_api.h"
#include "supervisor/shared/web_workflow/web_workflow.h"
#include "tests/fuzz/fuzz_options.h"

namespace {

std::mt19937 rng;
int port;
std::string scratch;

size_t pick(size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng);
}

[[noreturn]] void fail(const fuzz_options &o, unsigned long i, const std::string &input, const char *why) {
    fprintf(stderr, "fuzz_web: %s (seed %u, iteration %lu)\ninput: %s\n", why, unsigned(o.seed), i,
            escaped(input).c_str());
    exit(1);
}

bool write_file(const char *path, const std::string &data) {
    supervisor_vfs_file_t f;
    if (supervisor_vfs_open_file(filesystem_canopy(), path, VFS_OPEN_WRITE | VFS_OPEN_CREATE | VFS_OPEN_TRUNCATE, 0,
                                 &f) != FR_OK) {
        return false;
    }
    uint32_t n;
    supervisor_vfs_write_file(&f, data.data(), uint32_t(data.size()), &n);
    return supervisor_vfs_close_file(&f) == FR_OK;
}

const char *const PATHS[] = {
    "/",
    "/fs/",
    "/fs/code.py",
    "/fs/lib/",
    "/fs/new.txt",
    "/fs/a/b/c/",
    "/fs/sd/placeholder.txt",
    "/fs/../x",
    "/fs/%2e%2e/x",
    "/fs/%2E%2e%2fsettings.toml",
    "/fs//code.py",
    "/fs/x%00y",
    "/fs/a\\..\\b",
    "/fs/0:/x",
    "/fs/lib/../../etc/passwd",
    "/fs/.",
    "/fs/./code.py",
    "/fs/%",
    "/fs/%zz",
    "/lk/version.json",
    "/lk/devices.json",
    "/lk/diskinfo.json",
    "/lk/serial/",
    "/lk/display/",
    "/lk/nope",
    "/edit/",
    "/code/",
    "/directory.js",
    "/style.css",
    "/favicon.ico",
    "/nope",
    "/fs/boot_out.txt",
    "/fs/settings.toml",
};
const char *const METHODS[] = {"GET", "PUT", "DELETE", "MOVE", "OPTIONS", "POST", "get", "PATCH", "GETGETGETGET"};
const char *const HEADERS[] = {
    "Authorization: Basic OmZ1enpwYXNz",
    "Authorization: Basic OmZ1enpwYXNz",
    "Authorization: Basic eDp5",
    "Authorization: Bearer x",
    "Accept: application/json",
    "Expect: 100-continue",
    "Content-Length: 5",
    "Content-Length: 0",
    "Content-Length: 99999999999",
    "Content-Length: -1",
    "Content-Length: 4294967295",
    "X-Timestamp: 1700000000000",
    "X-Timestamp: 99999999999999999999",
    "X-Destination: /fs/moved.py",
    "X-Destination: /fs/../../x",
    "X-Destination: /fs/%2e%2e/y",
    "X-Destination: /xx/code.py",
    "X-Destination: /fs/lib/",
    "Origin: http://localhost:1234",
    "Origin: http://evil.example",
    "Origin: https://x",
    "Host: 127.0.0.1",
    "Host: larkspur.local",
    "Upgrade: websocket",
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==",
    "Connection: keep-alive",
};
const char *const TOKENS[] = {"%2e",  "%2f", "%00", "..",       "/",        "//",   "\\",   "%",   ":", " ",
                              "\r\n", "\r",  "\n",  "HTTP/1.1", "\r\n\r\n", "\xff", "\x00", "%25", "~", "*"};

std::string valid_request() {
    std::string r =
        std::string(METHODS[pick(std::size(METHODS))]) + " " + PATHS[pick(std::size(PATHS))] + " HTTP/1.1\r\n";
    size_t n = pick(6);
    for (size_t i = 0; i < n; i++) {
        r += std::string(HEADERS[pick(std::size(HEADERS))]) + "\r\n";
    }
    r += "\r\n";
    size_t body = pick(3) == 0 ? pick(200) : 0;
    for (size_t i = 0; i < body; i++) {
        r += char('a' + pick(26));
    }
    return r;
}

std::string mutate(std::string s, size_t max_len) {
    size_t edits = 1 + pick(4);
    for (size_t e = 0; e < edits; e++) {
        size_t at = pick(s.size() + 1);
        switch (pick(6)) {
            case 0:
                if (!s.empty() && at < s.size()) {
                    s[at] = char(pick(256));
                }
                break;
            case 1:
                s.insert(at, TOKENS[pick(std::size(TOKENS))]);
                break;
            case 2:
                if (at < s.size()) {
                    s.erase(at, 1 + pick(8));
                }
                break;
            case 3:
                s.insert(at, std::string(1 + pick(400), char("a/%.K "[pick(6)])));
                break;
            case 4:
                s.insert(at, std::string(HEADERS[pick(std::size(HEADERS))]) + "\r\n");
                break;
            default:
                s = s.substr(0, at);
                break;
        }
    }
    if (s.size() > max_len) {
        s.resize(max_len);
    }
    return s;
}

std::string random_bytes(size_t max_len) {
    std::string s(pick(max_len + 1), '\0');
    for (char &c : s) {
        c = char(pick(256));
    }
    return s;
}

// Sends the request, shuts the sending side, and runs the server until it closes the connection.
void serve_one(const fuzz_options &o, unsigned long i, const std::string &input) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0) {
        fail(o, i, input, "cannot connect to the server");
    }
    fcntl(fd, F_SETFL, O_NONBLOCK);
    size_t sent = 0;
    auto start = std::chrono::steady_clock::now();
    bool shut = false;
    char sink[4096];
    for (;;) {
        if (sent < input.size()) {
            ssize_t n = send(fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += size_t(n);
            } else if (n < 0 && errno != EAGAIN) {
                sent = input.size(); // the server has gone on; the rest does not matter
            }
        }
        if (sent == input.size() && !shut) {
            shutdown(fd, SHUT_WR);
            shut = true;
        }
        supervisor_web_workflow_background(nullptr);
        ssize_t n = recv(fd, sink, sizeof(sink), 0);
        if (n == 0 || (n < 0 && errno != EAGAIN)) {
            break;
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) {
            fail(o, i, input, "the server hung");
        }
    }
    close(fd);
}

std::string settings_input;
size_t settings_pos;

int fake_readbyte(void *) {
    return settings_pos < settings_input.size() ? uint8_t(settings_input[settings_pos++]) : -1;
}
void fake_close(void *) {}
bool fake_open(settings_reader_t *reader) {
    settings_pos = 0;
    *reader = {nullptr, fake_readbyte, fake_close};
    return true;
}

const char *const SETTINGS_PIECES[] = {
    "CANOPY_WEB_API_PASSWORD",
    "CANOPY_WEB_API_PORT",
    "K",
    " = ",
    "=",
    "\"",
    "\\u00e9",
    "\\U0010FFFF",
    "\\U00110000",
    "\\",
    "#",
    "\n",
    "\r\n",
    "[table]",
    "0x1F",
    "0o17",
    "0b1",
    "_",
    "-",
    "+",
    "inf",
    "nan",
    "1.5e3",
    "true",
    "false",
    "2147483648",
    " ",
    "\t",
    "\xc3\xa9",
};

void settings_one(const fuzz_options &o, unsigned long i) {
    settings_input.clear();
    size_t n = pick(40);
    for (size_t k = 0; k < n; k++) {
        settings_input +=
            pick(4) == 0 ? std::string(1, char(pick(256))) : SETTINGS_PIECES[pick(std::size(SETTINGS_PIECES))];
    }
    const char *keys[] = {"CANOPY_WEB_API_PASSWORD", "CANOPY_WEB_API_PORT", "K"};
    for (const char *key : keys) {
        char buf[16];
        memset(buf, 0x7f, sizeof(buf));
        settings_err_t r = settings_get_str(key, buf, sizeof(buf));
        if (r == SETTINGS_OK && memchr(buf, 0, sizeof(buf)) == nullptr) {
            fail(o, i, settings_input, "a string setting came back unterminated");
        }
        int32_t iv = 7;
        settings_get_int(key, &iv);
        bool bv = false;
        settings_get_bool(key, &bv);
        float fv = 0;
        settings_get_float(key, &fv);
        char raw[8];
        settings_buf_t out = {raw, sizeof(raw), 0};
        bool quoted = false;
        settings_get_raw(key, &out, &quoted);
    }
}

void check_scratch(const fuzz_options &o) {
    DIR *d = opendir(scratch.c_str());
    for (dirent *e; (e = readdir(d)) != nullptr;) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0 && strcmp(e->d_name, "flash.bin") != 0) {
            fprintf(stderr, "fuzz_web: a file appeared outside the drive: %s (seed %u)\n", e->d_name, unsigned(o.seed));
            exit(1);
        }
    }
    closedir(d);
}

} // namespace

int main(int argc, char **argv) {
    fuzz_options o;
    o.max_len = 700;
    if (!parse_fuzz_options(argc, argv, o)) {
        return 2;
    }
    rng.seed(o.seed);
    char tmpl[] = "/tmp/fuzz_web.XXXXXX";
    scratch = mkdtemp(tmpl);
    if (chdir(scratch.c_str()) != 0) {
        return 2;
    }
    // A free loopback port for the server.
    {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(sa);
        bind(s, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
        getsockname(s, reinterpret_cast<sockaddr *>(&sa), &len);
        port = ntohs(sa.sin_port);
        close(s);
    }
    port_heap_init();
    if (!flash_image_open_path((scratch + "/flash.bin").c_str()) || !filesystem_init(true, false)) {
        fprintf(stderr, "fuzz_web: no drive\n");
        return 2;
    }
    char settings[200];
    snprintf(settings, sizeof(settings),
             "CANOPY_WEB_API_PASSWORD = \"fuzzpass\"\nCANOPY_WEB_API_PORT = %d\nCANOPY_WEB_IDLE_TIMEOUT_MS = 200\n",
             port);
    write_file("/settings.toml", settings);
    settings_set_printer(nullptr);
    if (!supervisor_start_web_workflow()) {
        fprintf(stderr, "fuzz_web: the server did not start\n");
        return 2;
    }
    // The server has read its settings; from here on the settings reader reads the fuzzed files.
    settings_set_opener(fake_open);
    auto start = std::chrono::steady_clock::now();
    unsigned long i = 0;
    for (; o.iterations == 0 || i < o.iterations; i++) {
        if (o.seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::duration<double>(o.seconds)) {
            break;
        }
        std::string input;
        switch (pick(10)) {
            case 0:
                input = random_bytes(o.max_len);
                break;
            case 1:
            case 2:
                input = valid_request();
                break;
            default:
                input = mutate(valid_request(), o.max_len);
                break;
        }
        if (o.verbose) {
            fprintf(stderr, "%lu: %s\n", i, escaped(input).c_str());
        }
        serve_one(o, i, input);
        if (i % 50 == 0) {
            settings_one(o, i);
            if (i % 1000 == 0) {
                check_scratch(o);
            }
        }
        if (i % 2000 == 1999 && !filesystem_present()) {
            fprintf(stderr, "fuzz_web: the drive went away\n");
            return 1;
        }
    }
    filesystem_flush();
    check_scratch(o);
    int status = 0;
    if (access("/usr/sbin/fsck.fat", X_OK) == 0 || access("/sbin/fsck.fat", X_OK) == 0) {
        std::string cmd = "fsck.fat -n " + scratch + "/flash.bin > " + scratch + "/../fuzz_web_fsck.txt 2>&1";
        status = system(cmd.c_str());
        if (status != 0) {
            fprintf(stderr, "fuzz_web: fsck.fat -n failed on the drive (seed %u)\n", unsigned(o.seed));
        }
    }
    printf("fuzz_web: %lu requests, seed %u\n", i, unsigned(o.seed));
    unlink((scratch + "/flash.bin").c_str());
    rmdir(scratch.c_str());
    return status == 0 ? 0 : 1;
}
