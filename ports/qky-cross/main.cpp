// qky-cross: compiles a Python source file on the host into a compiled module file (.qky) that the
// board and quokka import like the source.
//
//   qky-cross [-O LEVEL] [-s SOURCE_NAME] FILE.py [-o FILE.qky]
//
// -O sets the compiler's optimisation level (as quokka -O does); -s the file name the module's
// tracebacks show (FILE.py as given by default); -o the output (FILE with .py replaced by .qky).
// Exit status 0, 1 when the source does not compile (the error is printed), 2 for bad usage or a
// file that cannot be read or written.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "ports/quokka/quokka_host.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "supervisor/port_heap.h"

namespace {

constexpr size_t HEAP_SIZE = 4 * 1024 * 1024;
constexpr size_t PYSTACK_SIZE = 16 * 1024;

struct options_t {
    const char *input = nullptr;
    const char *output = nullptr;
    const char *source_name = nullptr;
    int opt_level = 0;
};

[[noreturn]] void usage_error(const char *msg, const char *arg) {
    fprintf(stderr, "qky-cross: %s%s%s\n", msg, arg ? ": " : "", arg ? arg : "");
    fprintf(stderr, "usage: qky-cross [-O LEVEL] [-s SOURCE_NAME] FILE.py [-o FILE.qky]\n");
    exit(2);
}

options_t parse_options(int argc, char **argv) {
    options_t opt;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (a[0] == '-' && a[1] == 'O') {
            const char *level = a[2] != '\0' ? a + 2 : (i + 1 < argc ? argv[++i] : nullptr);
            if (level == nullptr || level[0] < '0' || level[0] > '3' || level[1] != '\0') {
                usage_error("-O needs a level from 0 to 3", level);
            }
            opt.opt_level = level[0] - '0';
        } else if (strcmp(a, "-o") == 0 || strcmp(a, "-s") == 0) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                usage_error(a[1] == 'o' ? "-o needs a file name" : "-s needs a source name", nullptr);
            }
            (a[1] == 'o' ? opt.output : opt.source_name) = argv[++i];
        } else if (a[0] == '-' && a[1] != '\0') {
            usage_error("unknown option", a);
        } else if (opt.input != nullptr) {
            usage_error("one source file only", a);
        } else {
            opt.input = a;
        }
    }
    if (opt.input == nullptr) {
        usage_error("no source file", nullptr);
    }
    return opt;
}

void file_write(void *data, const char *str, size_t len) {
    fwrite(str, 1, len, (FILE *)data);
}

// Compiles and writes under a handler; the frame owns no C++ object. 0, or 1 after printing what
// was raised.
int compile_to(const options_t *opt, FILE *out) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        qk_obj_print_exception(&quokka_stderr_print, (qk_obj_t)nlr.ret_val);
        quokka_flush_output();
        return 1;
    }
    qk_lexer_t *lex = qk_lexer_new_from_file(qstr_from_str(opt->input));
    qstr source_name = qstr_from_str(opt->source_name != nullptr ? opt->source_name : opt->input);
    lex->source_name = source_name;
    qk_parse_tree_t tree = qk_parse(lex, QK_PARSE_FILE_INPUT);
    qk_compiled_module_t cm;
    qk_compile_sizes_t sizes;
    cm.rc = qk_compile_to_raw_code_sized(&tree, source_name, &cm.context, &sizes);
    qk_print_t print = {out, file_write};
    qk_raw_code_save(&cm, sizes.n_qstr, sizes.n_obj, &print);
    nlr_pop();
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    options_t opt = parse_options(argc, argv);
    std::string output;
    if (opt.output != nullptr) {
        output = opt.output;
    } else {
        output = opt.input;
        size_t len = output.size();
        if (len > 3 && output.compare(len - 3, 3, ".py") == 0) {
            output.resize(len - 3);
        }
        output += ".qky";
    }
    if (access(opt.input, R_OK) != 0) {
        int e = errno;
        fprintf(stderr, "qky-cross: can't open file '%s': [Errno %d] %s\n", opt.input, e, strerror(e));
        return 2;
    }

    void *region = aligned_alloc(16, HEAP_SIZE);
    port_heap_region_t r = {region, (char *)region + HEAP_SIZE};
    if (region == nullptr || port_heap_init_regions(&r, 1, 0, nullptr) == 0) {
        fprintf(stderr, "qky-cross: can't set up the heap\n");
        return 2;
    }
    void *pystack = port_malloc(PYSTACK_SIZE, false);
    void *gc_area = port_malloc(HEAP_SIZE / 2, false);
    if (pystack == nullptr || gc_area == nullptr) {
        fprintf(stderr, "qky-cross: can't set up the heap\n");
        return 2;
    }
    qk_stack_ctrl_init();
    qk_stack_set_limit(1024 * 1024);
    qk_pystack_init(pystack, (char *)pystack + PYSTACK_SIZE);
    gc_init(gc_area, (char *)gc_area + HEAP_SIZE / 2);
    if (int status = quokka_init(); status != 0) {
        return status;
    }
    QK_STATE_VM(qk_optimise_value) = (uint8_t)opt.opt_level;

    // Written to a new file beside the output and renamed over it, so a failed compile leaves any
    // earlier output as it was.
    std::string temp = output + ".tmp";
    FILE *out = fopen(temp.c_str(), "wb");
    if (out == nullptr) {
        int e = errno;
        fprintf(stderr, "qky-cross: can't write '%s': [Errno %d] %s\n", temp.c_str(), e, strerror(e));
        return 2;
    }
    int status = compile_to(&opt, out);
    bool written = fclose(out) == 0;
    if (status != 0 || !written || rename(temp.c_str(), output.c_str()) != 0) {
        if (status == 0) {
            int e = errno;
            fprintf(stderr, "qky-cross: can't write '%s': [Errno %d] %s\n", output.c_str(), e, strerror(e));
            status = 2;
        }
        remove(temp.c_str());
    }
    gc_deinit();
    free(region);
    return status;
}
