// The host process that is the board: its arguments, its exit, its re-execution on reboot.
#include "ports/zephyr-lk/os/process.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int MAX_CLEANUPS = 8;

int saved_argc;
char **saved_argv;
void (*cleanups[MAX_CLEANUPS])(void);
volatile sig_atomic_t cleanup_count;
void (*reset_button_handler)(void);

// The environment for re-execution, built once: a reboot may start in a signal handler, where
// the environment cannot be changed safely. The last used slot takes the reset cause.
char **reexec_env;
size_t reexec_cause_slot;

void build_reexec_env() {
    size_t n = 0;
    while (environ[n]) {
        ++n;
    }
    reexec_env = static_cast<char **>(calloc(n + 2, sizeof(char *)));
    if (reexec_env == nullptr) {
        return;
    }
    size_t kept = 0;
    size_t prefix = strlen(RESET_CAUSE_ENV);
    for (size_t i = 0; i < n; ++i) {
        if (strncmp(environ[i], RESET_CAUSE_ENV, prefix) != 0 || environ[i][prefix] != '=') {
            reexec_env[kept++] = environ[i];
        }
    }
    reexec_cause_slot = kept;
}

void run_cleanups() {
    for (int i = cleanup_count - 1; i >= 0; --i) {
        cleanups[i]();
    }
}

void on_fatal_signal(int sig) {
    run_cleanups();
    signal(sig, SIG_DFL);
    raise(sig);
}

void on_reset_button(int) {
    if (reset_button_handler) {
        reset_button_handler();
    }
    process_reexec("pin");
}

} // namespace

void process_init(int argc, char **argv) {
    saved_argc = argc;
    saved_argv = argv;
    build_reexec_env();
    atexit(run_cleanups);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
        struct sigaction sa = {};
        sa.sa_handler = on_fatal_signal;
        sa.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(sig, &sa, nullptr);
    }
    struct sigaction sa = {};
    sa.sa_handler = on_reset_button;
    sigaction(SIGUSR1, &sa, nullptr);
    // A process re-executed from inside the button's handler inherits the handler's mask, in
    // which the button is blocked: without this, the button would work once only.
    sigset_t button;
    sigemptyset(&button);
    sigaddset(&button, SIGUSR1);
    sigprocmask(SIG_UNBLOCK, &button, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

const char *process_name(void) {
    return saved_argc > 0 ? saved_argv[0] : "larkspur";
}

void process_on_exit(void (*cleanup)(void)) {
    if (cleanup_count < MAX_CLEANUPS) {
        cleanups[cleanup_count] = cleanup;
        cleanup_count = cleanup_count + 1;
    }
}

void posix_exit(int status) {
    fflush(stdout);
    fflush(stderr);
    exit(status);
}

void process_set_reset_button_handler(void (*handler)(void)) {
    reset_button_handler = handler;
}

void process_reexec(const char *reset_cause) {
    run_cleanups();
    static char software[] = "LARKSPUR_RESET_CAUSE=software";
    static char pin[] = "LARKSPUR_RESET_CAUSE=pin";
    if (saved_argv && reexec_env) {
        reexec_env[reexec_cause_slot] = strcmp(reset_cause, "pin") == 0 ? pin : software;
        execve("/proc/self/exe", saved_argv, reexec_env);
    }
    static const char failed[] = "reboot: cannot re-execute the process\n";
    ssize_t ignored = write(2, failed, sizeof(failed) - 1);
    (void)ignored;
    _exit(1);
}

void sys_reboot(int type) {
    (void)type;
    fflush(stdout);
    fflush(stderr);
    process_reexec("software");
}
