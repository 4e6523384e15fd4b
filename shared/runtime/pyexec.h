// Executing source: result codes, execution flags, and the REPL modes that call it.
#pragma once

#include <cstddef>
#include <cstdint>

// The object word (as in py/obj.h).
typedef void *qk_obj_t;

// Result codes. Bit 0x100 carries a SystemExit with its exit value in the low byte(s); a run that
// is to leave the REPL has a bit of PYEXEC_LEAVE_REPL_MASK set.
constexpr int32_t PYEXEC_RESULT_DONE = 0;
constexpr int32_t PYEXEC_RESULT_ERROR = 1;
constexpr int32_t PYEXEC_RESULT_KEYBOARD_INTERRUPT = 130;
constexpr int32_t RESULT_SYSTEM_EXIT = 0x100;
constexpr int32_t RESULT_RELOAD = 0x800;
constexpr int32_t PYEXEC_LEAVE_REPL_MASK = RESULT_SYSTEM_EXIT | RESULT_RELOAD;

constexpr size_t PYEXEC_EXCEPTION_FILENAME_MAX = 32;

struct pyexec_result_t {
    int32_t return_code;
    qk_obj_t exception;     // the uncaught exception, or null
    int32_t exception_line; // -1 without a traceback, 0 when unset
    char exception_filename[PYEXEC_EXCEPTION_FILENAME_MAX + 1];
};

// Execution flags.
enum : int {
    RUN_FLAG_EOF_MARKERS = 0x01, // 0x04 after the output and another after any error output
    RUN_FLAG_INTERACTIVE = 0x04, // expression statements print their value
    RUN_FLAG_FROM_BUFFER = 0x10, // source: a pyexec_buffer_t
    RUN_FLAG_FROM_FILE = 0x20,   // source: a NUL-terminated file name
    RUN_FLAG_FROM_READER = 0x40, // source: a byte reader
    RUN_FLAG_NO_CTRL_C = 0x80,   // Ctrl-C is not the interrupt character while running
    RUN_FLAG_CALLBACK = 0x100,   // source: an exit-callback entry (atexit_callback_t) to call
};

// How the source is parsed.
enum pyexec_input_kind_t {
    PYEXEC_INPUT_SINGLE = 0, // one interactive statement
    PYEXEC_INPUT_FILE = 1,   // a module
    PYEXEC_INPUT_EVAL = 2,   // one expression
};

struct pyexec_buffer_t {
    const char *text;
    size_t length;
};

// One registered exit callback; `func` None (null here) marks an unregistered entry.
struct atexit_callback_t {
    size_t n_pos;
    size_t n_kw;
    qk_obj_t func;
    qk_obj_t *args; // n_pos positional values, then n_kw key/value pairs; null when none
};

enum pyexec_mode_kind_t {
    PYEXEC_MODE_FRIENDLY_REPL = 0,
    PYEXEC_MODE_RAW_REPL = 1,
};
extern pyexec_mode_kind_t pyexec_mode_kind;

// Runs `source` (interpreted by `flags`) and classifies how it ended; fills `result` when given.
// May allocate; never raises (errors are printed and become result codes).
int parse_compile_execute(const void *source, pyexec_input_kind_t input_kind, int flags, pyexec_result_t *result);
int pyexec_file(const char *filename, pyexec_result_t *result);
int pyexec_exit_handler(const atexit_callback_t *callback, pyexec_result_t *result);

// The REPLs; each returns its exit code (0 after a mode switch, else a code with a bit of
// PYEXEC_LEAVE_REPL_MASK).
// The friendly REPL prints the firmware's version banner, which the program defines.
extern const char pyexec_version_banner[];
int pyexec_friendly_repl(void);
int pyexec_raw_repl(void);
