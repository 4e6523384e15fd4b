// The board's command line: option tables registered by the modules that own the options.
#pragma once

// One option, given as --name=value (or --name alone for a switch).
struct args_struct_t {
    const char *option;                         // name without the leading "--"
    const char *name;                           // value name shown in the help, e.g. "count"
    char type;                                  // 'i' 32-bit integer, 's' text, 'b' switch (no value)
    void *dest;                                 // int32_t *, const char ** or bool *
    void (*call_when_found)(const char *value); // may be null
    const char *descript;                       // help text
};

// Registers a table ending with an entry whose `option` is null. Call before cmdline_parse.
void native_add_command_line_opts(const args_struct_t *table);

// Parses argv[1..]. --help prints every registered option and exits with status 0; an unknown or
// malformed option prints an error to standard error and exits with status 2.
void cmdline_parse(int argc, char **argv);

// Reports a bad option value the way the parser does and exits with status 2 (for option checks).
[[noreturn]] void cmdline_usage_error(const char *message);

// Writes the help text for every registered option.
void cmdline_print_help(const char *program);
