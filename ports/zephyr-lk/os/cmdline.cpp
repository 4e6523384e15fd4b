// The board's command line: option tables registered by the modules that own the options.
#include "ports/zephyr-lk/os/cmdline.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Function-local static, so the list exists on first use; option tables can then be registered
// from static initialisers in other files whatever order those run in.
std::vector<const args_struct_t *> &tables() {
    static std::vector<const args_struct_t *> all;
    return all;
}

// Searches tables in registration order and returns the first match, so when two tables share an
// option name the earlier one wins. Each table must end with an entry whose option is null, or the
// inner loop runs past it.
const args_struct_t *find(const std::string &name) {
    for (const args_struct_t *table : tables()) {
        for (const args_struct_t *a = table; a->option; ++a) {
            if (name == a->option) {
                return a;
            }
        }
    }
    return nullptr;
}

// Writes the message and a hint naming --help to standard error, then exits with status 2 without
// returning.
[[noreturn]] void usage_error(const char *program, const std::string &message) {
    fprintf(stderr, "%s: %s\nTry '%s --help' for the list of options.\n", program, message.c_str(), program);
    exit(2);
}

// Base 0 lets strtoll read decimal, 0x hex or leading-zero octal: "0x10" gives 16, while "08"
// stops after the "0", leaves end on "8" and is rejected. Empty text, trailing characters
// ("12abc") and anything outside the int32_t range also give false, and *out is left untouched.
bool parse_int32(const char *text, int32_t *out) {
    if (*text == '\0') {
        return false;
    }
    char *end = nullptr;
    // strtoll sets errno only on failure, so it is cleared first to tell an overflow apart from a
    // leftover error.
    errno = 0;
    long long v = strtoll(text, &end, 0);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) {
        return false;
    }
    *out = int32_t(v);
    return true;
}

// Used by cmdline_usage_error; it holds the default until cmdline_parse stores argv[0].
const char *program_name = "larkspur";

} // namespace

// Option callbacks run inside cmdline_parse, so by then program_name already holds argv[0].
void cmdline_usage_error(const char *message) {
    usage_error(program_name, message);
}

void native_add_command_line_opts(const args_struct_t *table) {
    tables().push_back(table);
}

void cmdline_print_help(const char *program) {
    printf("usage: %s [options]\n\nOptions:\n", program);
    printf("  %-28s %s\n", "--help", "Print this help and exit.");
    for (const args_struct_t *table : tables()) {
        for (const args_struct_t *a = table; a->option; ++a) {
            std::string form = std::string("--") + a->option;
            if (a->type != 'b') {
                form += std::string("=") + a->name;
            }
            printf("  %-28s %s\n", form.c_str(), a->descript);
        }
    }
}

void cmdline_parse(int argc, char **argv) {
    const char *program = argc > 0 ? argv[0] : "larkspur";
    program_name = program;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            cmdline_print_help(program);
            exit(0);
        }
        // Anything not starting with "--" is rejected, and so is a bare "--"; "-h" is the only
        // single-dash form accepted.
        if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
            usage_error(program, "unexpected argument '" + arg + "'");
        }
        size_t eq = arg.find('=');
        // The name is the text between "--" and the first "=": "--flash=a=b" gives name "flash"
        // and value "a=b".
        std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        const args_struct_t *a = find(name);
        if (a == nullptr) {
            usage_error(program, "unknown option '--" + name + "'");
        }
        if (a->type == 'b') {
            if (eq != std::string::npos) {
                usage_error(program, "option '--" + name + "' takes no value");
            }
            *static_cast<bool *>(a->dest) = true;
            if (a->call_when_found) {
                a->call_when_found(nullptr);
            }
            continue;
        }
        if (eq == std::string::npos) {
            usage_error(program, "option '--" + name + "' needs a value: --" + name + "=" + a->name);
        }
        // The value points into argv rather than into the temporary std::string, so a pointer
        // stored for an 's' option stays valid after the loop. A repeated option overwrites the
        // earlier value.
        const char *value = argv[i] + eq + 1;
        if (a->type == 'i') {
            if (!parse_int32(value, static_cast<int32_t *>(a->dest))) {
                usage_error(program,
                            "invalid value '" + std::string(value) + "' for '--" + name +
                                "': expected a 32-bit integer");
            }
        } else {
            // Every type other than 'i' and 'b' is handled here as text.
            if (*value == '\0') {
                usage_error(program, "option '--" + name + "' needs a non-empty value");
            }
            *static_cast<const char **>(a->dest) = value;
        }
        // The callback runs after dest is written, so it can read the stored value or reject it
        // through cmdline_usage_error.
        if (a->call_when_found) {
            a->call_when_found(value);
        }
    }
}
