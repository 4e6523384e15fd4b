// The host interpreter `quokka`: runs a Python file, a -c string or a plain line prompt with the
// language core, over a port heap of the size given on the command line.
//
//   quokka [--heap=SIZE] [--pystack=SIZE] [-O LEVEL] FILE [ARGS...]
//   quokka [...] -c CODE [ARGS...]
//   quokka [...]                      (a prompt when standard input is a terminal, else its text)
//
// Exit status: 0 when the program ends normally, 1 after an uncaught exception (its traceback goes to
// standard error), the SystemExit code, 130 after KeyboardInterrupt, 2 for command-line errors.
#include <sys/resource.h>
#include <unistd.h>

#include <signal.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ports/quokka/quokka_host.h"
#include "py/builtin.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/traceback.h"
#include "supervisor/port_heap.h"

namespace {

struct options_t {
    size_t heap_size = 16 * 1024 * 1024;
    size_t pystack_size = 64 * 1024;
    int opt_level = 0;
    bool have_code = false;
    std::string code;              // -c CODE
    std::string file;              // FILE
    std::vector<std::string> args; // sys.argv
};

// "64K", "16M", "1000" -> bytes; 0 on a malformed size.
size_t parse_size(const char *text) {
    char *end;
    unsigned long long v = strtoull(text, &end, 10);
    if (end == text) {
        return 0;
    }
    if (*end == 'K' || *end == 'k') {
        v *= 1024;
        end++;
    } else if (*end == 'M' || *end == 'm') {
        v *= 1024 * 1024;
        end++;
    }
    if (*end != '\0' || v > (1ull << 30)) {
        return 0;
    }
    return (size_t)v;
}

[[noreturn]] void usage_error(const char *msg, const char *arg) {
    fprintf(stderr, "quokka: %s%s%s\n", msg, arg ? ": " : "", arg ? arg : "");
    fprintf(stderr, "usage: quokka [--heap=SIZE] [--pystack=SIZE] [-O LEVEL] [-c CODE | FILE] [ARGS...]\n");
    exit(2);
}

options_t parse_options(int argc, char **argv) {
    options_t opt;
    int i = 1;
    for (; i < argc; i++) {
        const char *a = argv[i];
        if (strncmp(a, "--heap=", 7) == 0) {
            opt.heap_size = parse_size(a + 7);
            if (opt.heap_size < 16 * 1024) {
                usage_error("bad heap size (at least 16K)", a + 7);
            }
        } else if (strncmp(a, "--pystack=", 10) == 0) {
            opt.pystack_size = parse_size(a + 10);
            if (opt.pystack_size < 256) {
                usage_error("bad Python stack size (at least 256)", a + 10);
            }
        } else if (a[0] == '-' && a[1] == 'O') {
            const char *level = a[2] != '\0' ? a + 2 : (i + 1 < argc ? argv[++i] : nullptr);
            if (level == nullptr || level[0] < '0' || level[0] > '3' || level[1] != '\0') {
                usage_error("-O needs a level from 0 to 3", level);
            }
            opt.opt_level = level[0] - '0';
        } else if (strcmp(a, "-c") == 0) {
            if (i + 1 >= argc) {
                usage_error("-c needs an argument", nullptr);
            }
            opt.have_code = true;
            opt.code = argv[++i];
            opt.args.push_back("-c");
            i++;
            break;
        } else if (a[0] == '-' && a[1] != '\0') {
            usage_error("unknown option", a);
        } else {
            opt.file = a;
            opt.args.push_back(a);
            i++;
            break;
        }
    }
    for (; i < argc; i++) {
        opt.args.push_back(argv[i]);
    }
    return opt;
}

void on_sigint(int) {
    qk_sched_exception(QK_OBJ_FROM_PTR(&QK_STATE_VM(qk_kbd_exception)));
}

// Bytes of machine stack the interpreter may use: the process's stack size, less a margin for the
// host's own frames and the signal handler.
size_t machine_stack_budget() {
    struct rlimit rl;
    size_t size = 8 * 1024 * 1024;
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < size) {
        size = rl.rlim_cur;
    }
    return size - 64 * 1024;
}

} // namespace

int main(int argc, char **argv) {
    options_t opt = parse_options(argc, argv);

    // The port heap: one region of the requested size; the GC heap and the Python stack come from it.
    void *region = aligned_alloc(16, opt.heap_size);
    if (region == nullptr) {
        fprintf(stderr, "quokka: can't reserve %zu bytes of heap\n", opt.heap_size);
        return 2;
    }
    port_heap_region_t r = {region, (char *)region + opt.heap_size};
    if (port_heap_init_regions(&r, 1, 0, nullptr) == 0) {
        fprintf(stderr, "quokka: can't set up the heap\n");
        return 2;
    }
    void *pystack = port_malloc(opt.pystack_size, false);
    // A small first area: the collector grows the heap as live data asks, and a large first area
    // would be filled (every page touched) before the first collection.
    size_t gc_first_area = opt.heap_size / 64;
    void *gc_area = port_malloc(gc_first_area, false);
    if (pystack == nullptr || gc_area == nullptr) {
        fprintf(stderr, "quokka: the heap is too small for a %zu-byte Python stack\n", opt.pystack_size);
        return 2;
    }

    qk_stack_ctrl_init();
    qk_stack_set_limit(machine_stack_budget());
    qk_pystack_init(pystack, (char *)pystack + opt.pystack_size);
    gc_init(gc_area, (char *)gc_area + gc_first_area);
    if (int status = quokka_init(); status != 0) {
        gc_deinit();
        return status;
    }
    QK_STATE_VM(qk_optimise_value) = (uint8_t)opt.opt_level;
    // Runaway recursion reports a few lines, not a thousand copies of one (the board prints them all).
    qk_traceback_set_collapse(true);

    // Without SA_RESTART, so that Ctrl-C also ends a read of the prompt.
    struct sigaction sa = {};
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);

    quokka_run_t run;
    run.file = opt.file.empty() ? nullptr : opt.file.c_str();
    run.code = opt.have_code ? opt.code.c_str() : nullptr;
    std::vector<const char *> argv_c;
    for (const std::string &a : opt.args) {
        argv_c.push_back(a.c_str());
    }
    run.argc = argv_c.size();
    run.argv = argv_c.data();
    int status = quokka_run(&run);

    gc_deinit();
    quokka_flush_output();
    return status;
}
