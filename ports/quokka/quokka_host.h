// Pieces of the host interpreter shared by its files: running programs and the host's output streams.
#pragma once

#include <stddef.h>

#include "py/print.h"

// What to run: a file, a -c string, or (both null) the prompt or standard input.
typedef struct _quokka_run_t {
    const char *file;
    const char *code;
    size_t argc; // sys.argv
    const char *const *argv;
} quokka_run_t;

// Runs it in the interpreter (which must be initialised) and returns the process exit status.
int quokka_run(const quokka_run_t *run);
// Sets up the interpreter (qk_init); 0, or the exit status after reporting what it raised (a
// MemoryError when the heap cannot hold the built-in state).
int quokka_init(void);

// Standard error as a print target; like standard output it turns the console's "\r\n" into "\n".
extern const qk_print_t quokka_stderr_print;
// Writes any output held back by the line-end conversion.
void quokka_flush_output(void);
