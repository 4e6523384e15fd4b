// Executing source: result codes, execution flags, and the classification of how a run ended.
//
// Compiling and running arrive with the interpreter. Until then no source can run: every call
// reports an error (result 1) without an exception object, with the raw REPL's framing kept.
#include "shared/runtime/pyexec.h"
#include "supervisor/shared/console_hal.h"

#include <cstring>

#include "supervisor/shared/interrupt_char.h"


pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

namespace {

void write_eof_marker(int flags) {
    if (flags & RUN_FLAG_EOF_MARKERS) {
        qk_hal_stdout_tx_strn("\x04", 1);
    }
}

}  // namespace

int parse_compile_execute(const void *source, pyexec_input_kind_t input_kind, int flags, pyexec_result_t *result) {
    static const char not_built[] = "Quokka is not built into this firmware yet.\r\n";
    qk_hal_set_interrupt_char(-1);
    write_eof_marker(flags);
    qk_hal_stdout_tx_strn(not_built, sizeof(not_built) - 1);
    int code = PYEXEC_RESULT_ERROR;
    if (result) {
        result->return_code = code;
        result->exception = nullptr;
        result->exception_line = -1;
        if (flags & RUN_FLAG_FROM_FILE) {
            strncpy(result->exception_filename, static_cast<const char *>(source), PYEXEC_EXCEPTION_FILENAME_MAX);
            result->exception_filename[PYEXEC_EXCEPTION_FILENAME_MAX] = '\0';
        }
    }
    write_eof_marker(flags);
    return code;
}

int pyexec_file(const char *filename, pyexec_result_t *result) {
    return parse_compile_execute(filename, PYEXEC_INPUT_FILE, RUN_FLAG_FROM_FILE, result);
}

int pyexec_exit_handler(const atexit_callback_t *callback, pyexec_result_t *result) {
    return parse_compile_execute(callback, PYEXEC_INPUT_FILE, RUN_FLAG_CALLBACK, result);
}
