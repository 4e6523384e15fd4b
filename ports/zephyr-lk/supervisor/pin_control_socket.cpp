// The --gpio=PATH control socket: the pin commands of pin_control.h over a UNIX-domain socket.
//
// Any number of clients (up to a few) connect to the path and send one command per line; each gets
// its answer lines and then "ok" or "error: ...". After "watch" a client also receives "event <pin>
// <level>" lines as levels change, until "unwatch" or it disconnects. One host thread serves every
// client; level changes reach it through a pipe, because they are noticed in whatever thread made
// them, with the emulator's lock held.
#include "ports/zephyr-lk/supervisor/pin_control_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ports/zephyr-lk/os/cmdline.h"
#include "ports/zephyr-lk/os/process.h"
#include "ports/zephyr-lk/supervisor/pin_control.h"

namespace {

constexpr int MAX_CLIENTS = 8;
constexpr size_t MAX_LINE = 1024;

const char *gpio_socket_path;
char bound_path[sizeof(sockaddr_un::sun_path)];
int listen_fd = -1;
int event_pipe[2] = {-1, -1};

struct client_t {
    int fd;
    bool watching;
    std::string input;
};

const args_struct_t pin_control_args[] = {
    {"gpio", "path", 's', &gpio_socket_path, nullptr,
     "Listen on this UNIX-domain socket for pin commands (see, press and wire the board's pins; "
     "tools/pins is a client). Example: --gpio=/tmp/larkspur-gpio"},
    {nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

void remove_socket() {
    if (bound_path[0] != '\0') {
        unlink(bound_path);
    }
}

// Runs with the emulator's lock held, in any thread: only hands the change on.
void level_changed(void *, uint8_t pin, int level) {
    uint8_t event[2] = {pin, uint8_t(level)};
    ssize_t ignored = write(event_pipe[1], event, sizeof(event));
    (void)ignored; // a full pipe drops the change: nobody is reading fast enough
}

void send_all(int fd, const std::string &text) {
    const char *p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = send(fd, p, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return; // the client has gone; its next read ends it
        }
        p += n;
        left -= size_t(n);
    }
}

void handle_line(client_t *c, const std::string &raw) {
    std::string line = raw;
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    std::string reply;
    if (line == "watch" || line == "unwatch") {
        c->watching = line == "watch";
        reply = "ok\n";
    } else {
        std::vector<std::string> lines;
        std::string error;
        if (pin_control_command(line, &lines, &error)) {
            for (const std::string &l : lines) {
                reply += l + "\n";
            }
            reply += "ok\n";
        } else {
            reply = "error: " + error + "\n";
        }
    }
    send_all(c->fd, reply);
}

// Reads what the client sent; false when it has gone.
bool serve(client_t *c) {
    char buffer[512];
    ssize_t n = read(c->fd, buffer, sizeof(buffer));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (n <= 0) {
        return false;
    }
    c->input.append(buffer, size_t(n));
    for (size_t nl; (nl = c->input.find('\n')) != std::string::npos;) {
        std::string line = c->input.substr(0, nl);
        c->input.erase(0, nl + 1);
        handle_line(c, line);
    }
    if (c->input.size() > MAX_LINE) {
        send_all(c->fd, "error: line too long\n");
        c->input.clear();
    }
    return true;
}

void *server_thread(void *) {
    std::vector<client_t> clients;
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({listen_fd, POLLIN, 0});
        fds.push_back({event_pipe[0], POLLIN, 0});
        for (const client_t &c : clients) {
            fds.push_back({c.fd, POLLIN, 0});
        }
        if (poll(fds.data(), nfds_t(fds.size()), -1) < 0) {
            continue;
        }
        if (fds[1].revents & POLLIN) {
            uint8_t events[256];
            ssize_t n = read(event_pipe[0], events, sizeof(events));
            std::string text;
            for (ssize_t i = 0; i + 1 < n; i += 2) {
                text += "event " + pin_control_name(events[i]) + " " + std::to_string(events[i + 1]) + "\n";
            }
            for (const client_t &c : clients) {
                if (c.watching) {
                    send_all(c.fd, text);
                }
            }
        }
        // Clients first, by the descriptors polled (the list may shrink as they go).
        std::vector<client_t> still;
        for (size_t i = 0; i < clients.size(); i++) {
            short revents = fds[i + 2].revents;
            if ((revents & (POLLIN | POLLHUP | POLLERR)) && !serve(&clients[i])) {
                close(clients[i].fd);
                continue;
            }
            still.push_back(std::move(clients[i]));
        }
        clients = std::move(still);
        if (fds[0].revents & POLLIN) {
            int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                if (clients.size() >= MAX_CLIENTS) {
                    send_all(fd, "error: too many clients\n");
                    close(fd);
                } else {
                    clients.push_back({fd, false, {}});
                }
            }
        }
    }
    return nullptr;
}

} // namespace

void pin_control_register_cmdline_opts(void) {
    native_add_command_line_opts(pin_control_args);
}

bool pin_control_socket_start(void) {
    if (gpio_socket_path == nullptr) {
        return true;
    }
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (strlen(gpio_socket_path) >= sizeof(address.sun_path)) {
        fprintf(stderr, "%s: --gpio path is too long: %s\n", process_name(), gpio_socket_path);
        return false;
    }
    strcpy(address.sun_path, gpio_socket_path);
    listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A socket left behind by an earlier run of the board (or by this one before a reboot) goes.
    struct stat st;
    if (lstat(gpio_socket_path, &st) == 0 && S_ISSOCK(st.st_mode)) {
        unlink(gpio_socket_path);
    }
    if (listen_fd < 0 || bind(listen_fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
        listen(listen_fd, MAX_CLIENTS) != 0) {
        fprintf(stderr, "%s: cannot listen on %s: %s\n", process_name(), gpio_socket_path, strerror(errno));
        return false;
    }
    strcpy(bound_path, gpio_socket_path);
    process_on_exit(remove_socket);
    if (pipe2(event_pipe, O_CLOEXEC | O_NONBLOCK) != 0 || pin_control_watch(level_changed, nullptr) < 0) {
        fprintf(stderr, "%s: cannot watch the pins: %s\n", process_name(), strerror(errno));
        return false;
    }
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    bool started = pthread_create(&thread, &attr, server_thread, nullptr) == 0;
    pthread_attr_destroy(&attr);
    return started;
}
